// Writer locks through the real program: two zkhost run --save on one
// drawing at once (with and without --wait), two batches over one folder,
// a lock of a gone process taken over, another machine's lock refused and
// removed by zkhost unlock, and a drawing given as a symbolic link.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_process.h"
#include "temp_dir.h"

namespace {

const std::string kFloorplan = TempDir::read(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd");

// A script that sets one drawing variable, after as many steps as given
// (which keeps the drawing's lock held a while).
std::string setting(const std::string& name, int value, int before = 0) {
  std::string script;
  for (int i = 0; i < before; ++i) script += "{\"setvar\": \"" + name + "\", \"value\": " + std::to_string(1 - value) + "}\n";
  return script + "{\"setvar\": \"" + name + "\", \"value\": " + std::to_string(value) + "}\n";
}

nlohmann::json variables(const std::string& drawing) {
  return nlohmann::json::parse(TempDir::read(drawing)).at("variables");
}

std::string hostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

class WriterLockRun : public ::testing::Test {
 protected:
  void SetUp() override { mDrawing = mDir.write("d.zkd", kFloorplan); }
  // The command line of zkhost run with a script; its output and errors go to files named by tag.
  std::string run(const std::string& drawing, const std::string& tag, const std::string& script,
                  const std::string& options = "--save") const {
    return "(" + shellQuote(ZK_ZKHOST) + " run " + shellQuote(drawing) + " --script " +
           shellQuote(mDir.write(tag + ".jsonl", script)) + " --settings " + shellQuote(mDir.file("settings.json")) +
           " " + options + " >" + shellQuote(mDir.file(tag + ".out")) + " 2>" + shellQuote(mDir.file(tag + ".err")) + ")";
  }
  // Runs first in the background, and second once first holds the lock.
  std::string together(const std::string& first, const std::string& second) const {
    const std::string lock = shellQuote(mDir.file(".d.zkd.lock"));
    return "(" + first + "; echo $? >" + shellQuote(mDir.file("first.rc")) + ") & until [ -e " + lock +
           " ]; do :; done; " + second + "; echo $? >" + shellQuote(mDir.file("second.rc")) + "; wait";
  }
  int status(const std::string& tag) const { return std::stoi(TempDir::read(mDir.file(tag + ".rc"))); }
  nlohmann::json result(const std::string& tag) const {
    std::istringstream lines(TempDir::read(mDir.file(tag + ".out")));
    nlohmann::json last;
    for (std::string line; std::getline(lines, line);) last = nlohmann::json::parse(line);
    return last;
  }
  TempDir mDir;
  std::string mDrawing;
};

TEST_F(WriterLockRun, TwoRunsAtOnceOneIsRefusedNamingTheHolderOrWaitsItsTurn) {
  const std::string a = setting("MEASUREMENT", 0, 20000), b = setting("ANNOALLVISIBLE", 1);
  runProcess(together(run(mDrawing, "a", a), run(mDrawing, "b", b)));
  EXPECT_EQ(0, status("first"));
  EXPECT_EQ(1, status("second"));
  EXPECT_EQ(true, result("a").at("saved"));
  EXPECT_EQ("locked", result("b").at("result"));
  EXPECT_EQ(false, result("b").at("saved"));
  EXPECT_EQ("zkhost run", result("b").at("lockedBy").at("command"));
  const std::string errors = TempDir::read(mDir.file("b.err"));
  EXPECT_NE(std::string::npos, errors.find(mDrawing + " is open for writing by zkhost run of ")) << errors;
  EXPECT_NE(std::string::npos, errors.find("the script was not played; nothing was saved")) << errors;
  EXPECT_EQ(0, variables(mDrawing).at("MEASUREMENT"));
  EXPECT_EQ(0, variables(mDrawing).at("ANNOALLVISIBLE"));

  // With --wait the second runs once the first is done: both changes are on disk.
  mDir.write("d.zkd", kFloorplan);
  runProcess(together(run(mDrawing, "a", a), run(mDrawing, "b", b, "--save --wait 300")));
  EXPECT_EQ(0, status("first"));
  EXPECT_EQ(0, status("second")) << TempDir::read(mDir.file("b.err"));
  EXPECT_EQ(0, variables(mDrawing).at("MEASUREMENT"));
  EXPECT_EQ(1, variables(mDrawing).at("ANNOALLVISIBLE"));
  EXPECT_FALSE(std::filesystem::exists(mDir.file(".d.zkd.lock")));

  // Read-only uses take no lock and are never refused.
  runProcess(together(run(mDrawing, "a", a), run(mDrawing, "b", b, "")));
  EXPECT_EQ(0, status("second"));
  EXPECT_EQ(false, result("b").at("saved"));
}

TEST_F(WriterLockRun, AGoneProcesssLockIsTakenOverAnotherMachinesIsRefusedUntilUnlocked) {
  auto lockOf = [&](const std::string& host, long long pid) {
    mDir.write(".d.zkd.lock", nlohmann::json{{"user", "anna"}, {"host", host}, {"pid", pid}, {"started", 1},
                                             {"since", "2020-03-04T09:14:00+0100"}, {"command", "zkhost serve"}}
                                  .dump());
  };
  // A process id that no longer runs: a shell that has ended.
  const long long gone = std::stoll(runProcess("sh -c 'echo $$'").output);
  lockOf(hostName(), gone);
  EXPECT_EQ(0, runProcess(run(mDrawing, "a", setting("MEASUREMENT", 0))).exitCode);
  const std::string transcript = TempDir::read(mDir.file("a.out"));
  EXPECT_NE(std::string::npos, transcript.find("took over the lock of " + mDrawing + " left by zkhost serve of anna on " +
                                               hostName() + " since 2020-03-04 09:14 (process " + std::to_string(gone) +
                                               "), which no longer runs"))
      << transcript;
  EXPECT_EQ(0, variables(mDrawing).at("MEASUREMENT"));

  lockOf("cad-07", gone);
  EXPECT_EQ(1, runProcess(run(mDrawing, "b", setting("ANNOALLVISIBLE", 1))).exitCode);
  EXPECT_NE(std::string::npos, TempDir::read(mDir.file("b.err")).find("by zkhost serve of anna on cad-07 since"))
      << TempDir::read(mDir.file("b.err"));
  const std::string unlock = shellQuote(ZK_ZKHOST) + " unlock " + shellQuote(mDrawing);
  ProcessResult shown = runProcess(unlock);
  EXPECT_EQ(1, shown.exitCode);
  EXPECT_NE(std::string::npos, shown.output.find("--yes removes the lock")) << shown.output;
  EXPECT_TRUE(std::filesystem::exists(mDir.file(".d.zkd.lock")));
  ProcessResult removed = runProcess(unlock + " --yes");
  EXPECT_EQ(0, removed.exitCode);
  EXPECT_NE(std::string::npos, removed.output.find("removed the lock of " + mDrawing + ", held by zkhost serve of anna on cad-07"))
      << removed.output;
  EXPECT_EQ(0, runProcess(run(mDrawing, "b", setting("ANNOALLVISIBLE", 1))).exitCode);
  EXPECT_EQ(1, variables(mDrawing).at("ANNOALLVISIBLE"));
  EXPECT_NE(std::string::npos, runProcess(unlock).output.find("is not locked"));
}

// A writer killed while it waits for the lock leaves nothing of its own
// beside the drawing.
TEST_F(WriterLockRun, AWriterKilledWhileItWaitsLeavesNoFileBehind) {
  mDir.write(".d.zkd.lock", nlohmann::json{{"user", "anna"}, {"host", "cad-07"}, {"pid", 1}, {"started", 1},
                                           {"since", "2020-03-04T09:14:00+0100"}, {"command", "zkhost serve"}}
                                .dump());
  runProcess(run(mDrawing, "a", setting("MEASUREMENT", 0), "--save --wait 30") + " & sleep 0.5; pkill -9 -P $!; kill -9 $!; wait");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(mDir.path()))
    if (e.path().filename().string().find("d.zkd") != std::string::npos) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ((std::vector<std::string>{".d.zkd.lock", "d.zkd"}), left);
}

TEST_F(WriterLockRun, ADrawingGivenAsALinkIsSavedThroughIt) {
  std::filesystem::create_directory(mDir.file("links"));
  const std::string link = mDir.file("links/plan.zkd");
  std::filesystem::create_symlink("../d.zkd", link);
  EXPECT_EQ(0, runProcess(run(link, "a", setting("MEASUREMENT", 0))).exitCode) << TempDir::read(mDir.file("a.err"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(0, variables(mDrawing).at("MEASUREMENT"));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(mDir.file("links")), {}));
}

// Two batches over one folder: a drawing one holds is the other's "locked",
// none loses a change, and a batch run again later picks the locked ones up.
TEST_F(WriterLockRun, TwoBatchesOverOneFolderLoseNothing) {
  constexpr int kDrawings = 12;
  for (int i = 0; i < kDrawings; ++i) mDir.write("project/p" + std::to_string(i) + ".zkd", kFloorplan);
  const std::string folder = mDir.file("project");
  auto batch = [&](const std::string& tag, const std::string& script, const std::string& options = "") {
    return shellQuote(ZK_ZKHOST) + " run " + shellQuote(folder) + " --jobs 3 --save " + options + " --script " +
           shellQuote(mDir.write(tag + ".jsonl", script)) + " --settings " + shellQuote(mDir.file("settings.json")) +
           " --report " + shellQuote(mDir.file(tag + ".report")) + " >" + shellQuote(mDir.file(tag + ".out")) +
           "; echo $? >" + shellQuote(mDir.file(tag + ".rc"));
  };
  auto report = [&](const std::string& tag) {
    std::map<std::string, std::string> results;
    std::istringstream lines(TempDir::read(mDir.file(tag + ".report")));
    for (std::string line; std::getline(lines, line);) {
      auto r = nlohmann::json::parse(line);
      results[std::filesystem::path(r.at("path").get<std::string>()).filename().string()] =
          r.at("saved").get<bool>() ? "saved" : r.at("result").get<std::string>();
    }
    return results;
  };
  // Every drawing of a batch that saw it locked is missing only that batch's change.
  const std::string a = setting("MEASUREMENT", 0, 3000), b = setting("ANNOALLVISIBLE", 1, 3000);
  runProcess("(" + batch("a", a) + ") & (" + batch("b", b) + ") & wait");
  auto ra = report("a"), rb = report("b");
  int locked = 0;
  for (int i = 0; i < kDrawings; ++i) {
    const std::string name = "p" + std::to_string(i) + ".zkd";
    const nlohmann::json v = variables(mDir.file("project/" + name));
    ASSERT_TRUE(ra[name] == "saved" || ra[name] == "locked") << name << ": " << ra[name];
    ASSERT_TRUE(rb[name] == "saved" || rb[name] == "locked") << name << ": " << rb[name];
    EXPECT_EQ(ra[name] == "saved" ? 0 : 1, v.at("MEASUREMENT")) << name;
    EXPECT_EQ(rb[name] == "saved" ? 1 : 0, v.at("ANNOALLVISIBLE")) << name;
    locked += (ra[name] == "locked") + (rb[name] == "locked");
  }
  EXPECT_GT(locked, 0) << "the batches did not meet";
  for (const std::string tag : {"a", "b"}) {
    const bool anyLocked = TempDir::read(mDir.file(tag + ".out")).find("locked") != std::string::npos;
    EXPECT_EQ(anyLocked ? 1 : 0, status(tag));
  }
  // Run again one after the other with --wait: every drawing has both changes.
  runProcess(batch("a", setting("MEASUREMENT", 0), "--wait 30") + "; " + batch("b", setting("ANNOALLVISIBLE", 1)));
  for (int i = 0; i < kDrawings; ++i) {
    const nlohmann::json v = variables(mDir.file("project/p" + std::to_string(i) + ".zkd"));
    EXPECT_EQ(0, v.at("MEASUREMENT"));
    EXPECT_EQ(1, v.at("ANNOALLVISIBLE"));
  }
  EXPECT_EQ(0, status("b"));
}

}  // namespace
