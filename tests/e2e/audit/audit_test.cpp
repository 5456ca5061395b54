// zkhost audit, the real program on a copy of the example project: each
// finding kind, both forms of the standard, JSON and CSV, the exit statuses
// with --fail-on, a damaged drawing among good ones, the rules that must
// agree with ScaleListLine's purge and merge auto (played by zkhost run),
// and the fix script clearing what it was made for.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_process.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;

// Ends in a slash because file and folder names are appended to it directly. The tests only read
// from here; whatever they change is a copy in the temporary folder.
const std::string kExamples = std::string(ZK_SOURCE_DIR) + "/examples/batch/";
const std::string kStandard = kExamples + "office-standard.json";

// The example site plan with "1:50 Plan" in its list: a name off the standard.
std::string planDrawing() {
  // The edit is made on the text, so the marker must match the file exactly, line break included.
  // The new entry lands right after the first entry marked as the unit scale, inside the list, and
  // brings its own trailing comma to keep the JSON valid.
  std::string text = TempDir::read(kExamples + "project/site.zkd");
  const std::string after = "\"unit\": true},\n";
  text.insert(text.find(after) + after.size(),
              "    {\"handle\": \"2F\", \"name\": \"1:50 Plan\", \"paperUnits\": 1, \"drawingUnits\": 50},\n");
  return text;
}

// One run of the audit with --json, taken apart. The raw output is kept beside the parsed records
// so that a failed check can print what the program really said.
struct Audit {
  int exitCode;
  std::string output;
  std::map<std::string, json> records;  // by file name
  json summary;
};

// Each test gets its own copy of the example project, because gtest builds a new fixture per test.
// Tests may therefore add, delete and save drawings without touching the examples or each other.
class AuditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(kExamples + "project", mDir.file("project"), std::filesystem::copy_options::recursive);
  }
  std::string project() const { return mDir.file("project"); }
  // The damaged drawing alone makes the audit exit with 1, so tests that expect 0, or that want
  // the status to depend on findings, remove it first.
  void withoutDamaged() const { std::filesystem::remove(mDir.file("project/damaged.zkd")); }

  // The program with the settings of the temporary folder (the factory lists).
  std::string program(const std::string& subcommand) const {
    // The setting is a shell assignment before the command, so it holds for that one process only.
    // It keeps the settings of whoever runs the tests from changing the results.
    return "XDG_CONFIG_HOME=" + shellQuote(mDir.file("config")) + " " + shellQuote(ZK_ZKHOST) + " " + subcommand;
  }
  ProcessResult audit(const std::string& args) const { return runProcess(program("audit " + args)); }
  // Sorts the output lines into drawing records and the summary by the key they carry. Records are
  // stored under the bare file name, so drawings in different subfolders must have different
  // names, and the order in which parallel jobs report does not matter.
  Audit auditJson(const std::string& args) const {
    ProcessResult p = audit(shellQuote(project()) + " --recursive --json " + args);
    Audit a{p.exitCode, p.output, {}, {}};
    std::istringstream lines(p.output);
    for (std::string line; std::getline(lines, line);) {
      // Parsing with exceptions off turns a line that is not JSON into a discarded value. That
      // value contains no key, so the line is passed over here and still shows in the raw output.
      json r = json::parse(line, nullptr, false);
      if (r.contains("summary")) a.summary = r["summary"];
      else if (r.contains("drawing")) a.records[std::filesystem::path(r["drawing"].get<std::string>()).filename().string()] = r;
    }
    return a;
  }
  // The script is written beside the project folder, not in it, so the recursive search for
  // drawings does not come across it.
  ProcessResult run(const std::string& script, const std::string& args) const {
    return runProcess(program("run " + shellQuote(project()) + " --recursive --jobs 2 --script " +
                              shellQuote(mDir.write("script.jsonl", script)) + " " + args));
  }

  TempDir mDir;
};

// The findings of one kind in a record: the scale (or the group's names) of each.
std::vector<std::string> scalesOf(const json& record, const std::string& kind) {
  std::vector<std::string> out;
  // Findings keep the order of the report, so the expected lists depend on order. A duplicate
  // finding has an array under "scales" in place of one "scale"; it is compared as compact JSON
  // text, such as ["1:20","1:20_XREF"].
  for (const json& f : record["findings"])
    if (f["kind"] == kind) out.push_back(f.contains("scale") ? f["scale"].get<std::string>() : f["scales"].dump());
  return out;
}

TEST_F(AuditTest, EachKindIsFoundAndADamagedDrawingIsReportedAmongGoodOnes) {
  mDir.write("project/plan.zkd", planDrawing());
  Audit a = auditJson("--standard " + shellQuote(kStandard) + " --max-scales 12 --jobs 2");
  EXPECT_EQ(a.exitCode, 1) << a.output;  // the damaged drawing
  // Stops the test here if a drawing is absent: indexing the map below would quietly create a null
  // record, and the checks would then read findings from it.
  ASSERT_EQ(a.records.size(), 6u) << a.output;
  EXPECT_NE(a.records["damaged.zkd"].value("error", "").find("invalid JSON"), std::string::npos);

  const json& ground = a.records["ground-floor.zkd"];
  EXPECT_EQ(scalesOf(ground, "external"),
            (std::vector<std::string>{"Site|1:500", "Site|1:1000", "1:50_1", "1:100_1", "1:50_1_1", "Site|1:500_1",
                                      "1:20_XREF", "1:1000_1"}));
  EXPECT_EQ(scalesOf(ground, "unused"), (std::vector<std::string>{"1:10", "1:50_1", "1:100_1", "1:50_1_1",
                                                                  "Site|1:500_1", "1:20_XREF", "1:1000_1"}));
  EXPECT_EQ(scalesOf(ground, "duplicate"),
            (std::vector<std::string>{R"(["1:20","1:20_XREF"])", R"(["1:50","1:50_1","1:50_1_1"])",
                                      R"(["1:100","1:100_1"])"}));
  // The drawing does hold "Site|1:500" and "Site|1:500_1", but neither stands in for the
  // standard's own "1:500".
  EXPECT_EQ(scalesOf(ground, "missing"), std::vector<std::string>{"1:500"});
  // 14 scales exceed the limit of 12 given with --max-scales.
  EXPECT_EQ(scalesOf(ground, "bloated").size(), 1u);
  EXPECT_EQ(ground["scales"], 14);
  EXPECT_EQ(ground["used"], 5);
  EXPECT_EQ(ground["objects"], 27);
  EXPECT_EQ(ground["annotative"], 21);
  for (const json& f : ground["findings"]) EXPECT_FALSE(f.value("fix", "").empty()) << f;

  const json& plan = a.records["plan.zkd"];
  EXPECT_EQ(scalesOf(plan, "off-standard"), std::vector<std::string>{"1:50 Plan"});
  // The findings are searched as dumped JSON, where a quote inside a text is written with a
  // backslash. The literal therefore needs both the backslash and the quote escaped.
  EXPECT_NE(plan["findings"].dump().find("\\\"1:50 Plan\\\" is \\\"1:50\\\" in the standard"), std::string::npos);
  // Both names off the unit scale, 1:50 in the standard: a duplicate kept as 1:50.
  EXPECT_EQ(scalesOf(plan, "duplicate"), std::vector<std::string>{R"(["1:50 Plan","1:50"])"});
  EXPECT_TRUE(scalesOf(plan, "bloated").empty());

  // The project table counts a scale once: ground floor's 1:50_1 is external,
  // not unused too; plan's 1:50 Plan unused, not a duplicate too.
  EXPECT_EQ(a.summary["drawings"], 6);
  EXPECT_EQ(a.summary["unreadable"], 1);
  EXPECT_EQ(a.summary["kinds"]["external"]["scales"], 2 * 5 + 1 + 3 + 6);
  // Ground floor adds only 1 here: of its seven unused scales, six are already counted as
  // external, which leaves "1:10".
  EXPECT_EQ(a.summary["kinds"]["unused"]["scales"], 4);
  // Zero scales but four drawings: every duplicate scale is already counted under another kind,
  // while the drawings figure still counts each drawing that has such a finding.
  EXPECT_EQ(a.summary["kinds"]["duplicate"]["scales"], 0);
  EXPECT_EQ(a.summary["kinds"]["duplicate"]["drawings"], 4);
}

TEST_F(AuditTest, BothFormsOfTheStandardGiveTheSameFindings) {
  withoutDamaged();
  mDir.write("project/plan.zkd", planDrawing());
  json standard = json::parse(TempDir::read(kStandard));
  // Wraps the very same two lists in the layout of a settings file, so any difference between the
  // two audits can come only from how the file is read.
  const std::string settingsFile = mDir.write(
      "settings-standard.json", "{\"format\": \"zk-settings/1\", \"defaultScaleLists\": {\"imperial\": " +
                                    standard["imperial"].dump() + ", \"metric\": " + standard["metric"].dump() + "}}");
  Audit own = auditJson("--standard " + shellQuote(kStandard));
  Audit fromSettings = auditJson("--standard " + shellQuote(settingsFile));
  EXPECT_EQ(own.exitCode, 0) << own.output;
  EXPECT_EQ(own.records, fromSettings.records);
  // Shows that the standard was really applied; two audits that both ignored it would have equal
  // records as well.
  EXPECT_EQ(scalesOf(own.records["plan.zkd"], "off-standard"), std::vector<std::string>{"1:50 Plan"});

  ProcessResult bad = audit(shellQuote(project()) + " --standard " +
                            shellQuote(mDir.write("bad.json", "{\"format\": \"zk-standard/1\", \"metric\": []}")));
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.output.find("bad.json:1:"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("missing field \"imperial\""), std::string::npos) << bad.output;
}

TEST_F(AuditTest, FailOnSetsTheExitStatus) {
  withoutDamaged();
  const std::string standard = " --standard " + shellQuote(kStandard);
  // Status 1 means a finding of a named kind is present, and 2 that the command line is refused.
  // "bloated" passes with the default limit and fails with 8, since ground floor has 14 scales. A
  // misspelt kind such as "unusd" is an error, not a condition that never holds.
  const struct {
    std::string args;
    int exitCode;
  } cases[] = {
      {"", 0},
      {"--fail-on bloated", 0},
      {"--fail-on bloated --max-scales 8", 1},
      {"--fail-on unused,missing", 1},
      {"--fail-on off-standard", 1},
      {"--fail-on duplicate --standard-less", 2},
      {"--fail-on unusd", 2},
      {"--json --csv", 2},
      {"--jobs 0", 2},
  };
  for (const auto& c : cases) {
    ProcessResult p = audit(shellQuote(project()) + " --recursive" + standard + " " + c.args);
    EXPECT_EQ(p.exitCode, c.exitCode) << c.args << "\n" << p.output;
  }
  ProcessResult site = audit(shellQuote(project() + "/site.zkd") + " --fail-on duplicate,unused");
  EXPECT_EQ(site.exitCode, 0) << site.output;
  // A path that does not exist counts as a drawing that could not be read, hence 1 and not 2.
  EXPECT_EQ(audit(shellQuote(mDir.file("nothing-here"))).exitCode, 1);
}

TEST_F(AuditTest, TextAndCsvSayTheSameFindings) {
  ProcessResult text = audit(shellQuote(project()) + " --recursive");
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_NE(text.output.find("project/damaged.zkd: cannot be read: "), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("  unused: \"1:10\" is used by no object (fix: ScaleListLine purge)"), std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("most findings:"), std::string::npos);

  ProcessResult csv = audit(shellQuote(project()) + " --recursive --csv --jobs 3");
  std::istringstream lines(csv.output);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // The header, the four readable drawings and the damaged one.
  ASSERT_EQ(rows.size(), 6u) << csv.output;
  EXPECT_EQ(rows[0], "drawing,error,scales,used,objects,annotative,external,unused,duplicate,missing,off-standard,"
                     "bloated,findings");
  std::map<std::string, std::string> byName;
  for (std::size_t i = 1; i < rows.size(); ++i)
    byName[std::filesystem::path(rows[i].substr(0, rows[i].find(','))).filename().string()] = rows[i];
  // The count columns of an unreadable drawing are left empty, not filled with 0, so it cannot be
  // mistaken for a drawing without findings.
  EXPECT_NE(byName["damaged.zkd"].find("invalid JSON: unexpected end of file,,,,,"), std::string::npos) << byName["damaged.zkd"];
  // The numbers follow the header from "scales" to "bloated". "missing" is 0 here, though 1 in the
  // test with a standard, because this run is given none to compare with.
  EXPECT_NE(byName["ground-floor.zkd"].find(",14,5,27,21,8,7,3,0,0,0,"), std::string::npos) << byName["ground-floor.zkd"];
  // CSV doubles the quotes inside a quoted field.
  EXPECT_NE(byName["ground-floor.zkd"].find("unused: \"\"1:10\"\" is used by no object"), std::string::npos);
}

// Without a module the audit applies ScaleListLine's rules itself: what it
// calls unused is what purge removes, its duplicates what merge auto joins.
TEST_F(AuditTest, UnusedAndDuplicatesAgreeWithScaleListLine) {
  withoutDamaged();
  struct {
    std::string kind, script;
  } cases[] = {{"unused", R"({"command": "ScaleListLine", "input": ["purge", "done"]})"},
               {"duplicate", R"({"command": "ScaleListLine", "input": ["merge", "auto", "done"]})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Taken anew for each case, because the cases share one project and the purge has already
    // saved its changes when the merge begins.
    Audit before = auditJson("");
    ProcessResult ran = run(c.script, "--save");
    ASSERT_EQ(ran.exitCode, 0) << ran.output;
    Audit after = auditJson("");
    for (auto& [name, record] : before.records) {
      // Counts the scales the command should remove. An unused finding stands for one scale; a
      // duplicate finding for its "merge" list, as the scale the others are joined into stays.
      // Ground floor has 14 scales and 7 unused ones, so 7 must be left after the purge.
      std::size_t gone = 0;
      for (const json& f : record["findings"])
        if (f["kind"] == c.kind) gone += c.kind == "unused" ? 1 : f["merge"].size();
      EXPECT_EQ(after.records[name]["scales"].get<std::size_t>(), record["scales"].get<std::size_t>() - gone) << name;
      EXPECT_TRUE(scalesOf(after.records[name], c.kind).empty()) << name;
    }
  }
}

TEST_F(AuditTest, TheFixScriptClearsWhatItWasMadeFor) {
  withoutDamaged();
  mDir.write("project/plan.zkd", planDrawing());
  const std::string fix = mDir.file("fix.jsonl");
  const std::string standard = "--standard " + shellQuote(kStandard);
  Audit before = auditJson(standard + " --fix-script " + shellQuote(fix));
  ASSERT_TRUE(std::filesystem::exists(fix)) << before.output;
  const std::string script = TempDir::read(fix);

  const std::string siteBefore = TempDir::read(project() + "/site.zkd");
  // The dry run comes first, while the drawings are still as audited, and must leave the file's
  // text unchanged. The saving run then starts from the same state the script was made for.
  ProcessResult dry = run(script, "--dry-run");
  EXPECT_EQ(dry.exitCode, 0) << dry.output;
  EXPECT_EQ(TempDir::read(project() + "/site.zkd"), siteBefore);
  ProcessResult saved = run(script, "--save");
  ASSERT_EQ(saved.exitCode, 0) << saved.output;

  Audit after = auditJson(standard);
  for (auto& [name, record] : before.records) {
    // Kind and text together identify a finding, so one that remains is recognised even if its
    // place in the list has changed.
    std::set<std::string> now;
    for (const json& f : after.records[name]["findings"]) now.insert(f["kind"].get<std::string>() + " " + f["text"].get<std::string>());
    for (const json& f : record["findings"]) {
      if (f["fix"].get<std::string>().rfind("ScaleListLine", 0) != 0) continue;  // an external reference's own
      EXPECT_EQ(now.count(f["kind"].get<std::string>() + " " + f["text"].get<std::string>()), 0u) << name << ": " << f;
    }
    // Goes further than the comparison above: a finding of these kinds with a new wording, perhaps
    // brought about by the fixes themselves, would not match an old text but still fails here.
    EXPECT_TRUE(scalesOf(after.records[name], "missing").empty()) << name;
    EXPECT_TRUE(scalesOf(after.records[name], "off-standard").empty()) << name;
    EXPECT_TRUE(scalesOf(after.records[name], "duplicate").empty()) << name;
  }
}

}  // namespace
