// An archive split over machines: the shards of audit and of a batch split a
// project's drawings by their paths in the folder, whatever the folder is
// called, and the joined reports of four audit shards are the report of
// one audit, in every form.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_process.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;

const std::string kExamples = std::string(ZK_SOURCE_DIR) + "/examples/batch/";
const std::string kStandard = kExamples + "office-standard.json";

class ShardsTest : public ::testing::Test {
 protected:
  // The example project and copies of its drawings under other names, some
  // in subfolders: enough drawings for every one of four shards.
  void SetUp() override {
    std::filesystem::copy(kExamples + "project", mDir.file("project"), std::filesystem::copy_options::recursive);
    const std::string site = TempDir::read(kExamples + "project/site.zkd");
    const std::string ground = TempDir::read(kExamples + "project/ground-floor.zkd");
    for (int i = 0; i < 6; ++i) {
      mDir.write("project/copies/site-" + std::to_string(i) + ".zkd", site);
      mDir.write("project/level " + std::to_string(i) + ".zkd", ground);
    }
  }
  ProcessResult zkhost(const std::string& args) const {
    return runProcess("cd " + shellQuote(mDir.path()) + " && XDG_CONFIG_HOME=" + shellQuote(mDir.file("config")) + " " +
                      shellQuote(ZK_ZKHOST) + " " + args);
  }
  // The drawings of a JSON report (records of "drawing" or "path").
  static std::set<std::string> drawingsOf(const std::string& report, const char* field = "drawing") {
    std::set<std::string> out;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
      json r = json::parse(line);
      if (r.contains(field)) out.insert(r[field].get<std::string>());
    }
    return out;
  }

  TempDir mDir;
};

TEST_F(ShardsTest, FourJoinedShardsGiveTheReportOfOneAudit) {
  const std::string audit = "audit project --recursive --standard " + shellQuote(kStandard) + " ";
  std::vector<std::string> reports;
  std::set<std::string> seen;
  std::size_t records = 0;
  for (int k = 1; k <= 4; ++k) {
    const std::string report = "shard-" + std::to_string(k) + ".jsonl";
    zkhost(audit + "--json --shard " + std::to_string(k) + "/4 > " + report);
    const std::set<std::string> drawings = drawingsOf(TempDir::read(mDir.file(report)));
    EXPECT_FALSE(drawings.empty()) << k;
    records += drawings.size();
    seen.insert(drawings.begin(), drawings.end());
    reports.push_back(report);
  }
  std::string joined = "audit --join";
  for (const std::string& r : reports) joined += " " + r;

  for (const std::string form : {"--json", "--csv", ""}) {
    SCOPED_TRACE(form);
    ProcessResult one = zkhost(audit + form + " --jobs 3 --html one.html --fix-script one.jsonl");
    ProcessResult all = zkhost(joined + " " + form + " --html joined.html --fix-script joined.jsonl");
    EXPECT_EQ(one.exitCode, 1);  // the damaged drawing
    EXPECT_EQ(all.exitCode, one.exitCode);
    EXPECT_EQ(all.output, one.output);
    EXPECT_EQ(TempDir::read(mDir.file("joined.html")), TempDir::read(mDir.file("one.html")));
    EXPECT_EQ(TempDir::read(mDir.file("joined.jsonl")), TempDir::read(mDir.file("one.jsonl")));
    if (form == "--json") {
      EXPECT_EQ(drawingsOf(one.output), seen);
      EXPECT_EQ(records, seen.size());  // no drawing in two shards
      EXPECT_EQ(seen.size(), 17u);
    }
  }

  // The reports must be whole, of one standard, each drawing in one of them.
  const std::string first = TempDir::read(mDir.file(reports[2]));
  mDir.write("cut.jsonl", first.substr(0, first.rfind("{\"summary\"")));
  zkhost("audit project/site.zkd --json > other.jsonl");
  for (const std::string& bad : std::vector<std::string>{"cut.jsonl", reports[0], "other.jsonl", "nothing.jsonl"}) {
    ProcessResult p = zkhost("audit --join " + reports[0] + " " + reports[1] + " " + bad);
    EXPECT_EQ(p.exitCode, 2) << bad << "\n" << p.output;
    EXPECT_NE(p.output.find(bad), std::string::npos) << p.output;
  }
  EXPECT_EQ(zkhost("audit --join " + reports[0] + " --standard " + shellQuote(kStandard)).exitCode, 2);
  EXPECT_EQ(zkhost("audit project --shard 5/4").exitCode, 2);
}

TEST_F(ShardsTest, AShardIsChosenByThePathInTheFolderWhereverTheFolderIs) {
  auto names = [](const std::set<std::string>& paths, const std::string& folder) {
    std::set<std::string> out;
    for (const std::string& p : paths) out.insert(p.substr(folder.size() + 1));
    return out;
  };
  std::filesystem::create_directories(mDir.file("mounted"));
  std::filesystem::copy(mDir.file("project"), mDir.file("mounted/elsewhere"), std::filesystem::copy_options::recursive);
  for (int k = 1; k <= 4; ++k) {
    const std::string shard = " --json --shard " + std::to_string(k) + "/4";
    const std::set<std::string> here = drawingsOf(zkhost("audit project --recursive" + shard).output);
    const std::set<std::string> there = drawingsOf(zkhost("audit mounted/elsewhere --recursive" + shard).output);
    EXPECT_EQ(names(here, "project"), names(there, "mounted/elsewhere")) << k;
    // A drawing given as a file counts by its name: in the shard its folder gives it.
    const bool siteHere = here.count("project/site.zkd") > 0;
    EXPECT_EQ(drawingsOf(zkhost("audit mounted/elsewhere/site.zkd" + shard).output).size(), siteHere ? 1u : 0u) << k;
  }
}

TEST_F(ShardsTest, TheShardsOfABatchPlayEveryDrawingOnce) {
  const std::string script = mDir.write("purge.jsonl", R"({"command": "ScaleListLine", "input": ["purge", "done"]})");
  std::multiset<std::string> played;
  for (int k = 1; k <= 3; ++k) {
    const std::string report = mDir.file("run-" + std::to_string(k) + ".jsonl");
    zkhost("run project --recursive --dry-run --jobs 2 --script " + shellQuote(script) + " --shard " + std::to_string(k) +
           "/3 --report " + shellQuote(report));
    for (const std::string& p : drawingsOf(TempDir::read(report), "path")) played.insert(p);
  }
  const std::set<std::string> all = drawingsOf(zkhost("audit project --recursive --json").output);
  EXPECT_EQ(played, std::multiset<std::string>(all.begin(), all.end()));
}

}  // namespace
