// What a batch and diff give people, the real program on copies of the
// example floor plan: the report as CSV read back by Python's csv module,
// a dry run's lines on a terminal (a pseudo-terminal), and diff of two
// folders and of two drawings whose variables differ.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_process.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;

// Each test puts copies of one floor plan under the fixture's mDir, builds a shell command line
// with the fixture's helpers, runs the program and checks its exit code with its output or the
// report it wrote. The plan's text is read once, before any test runs, and stays constant: a
// damaged or altered drawing is made from a copy of it.
const std::string kFloorplan = TempDir::read(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd");
// Reset the list to the metric scales, keeping what is used: 16 scales added.
const char kResetScript[] =
    "{\"command\": \"ScaleListEdit\"}\n{\"click\": \"segments\", \"segment\": 2}\n{\"menu\": 1}\n{\"button\": 1001}\n"
    "{\"ok\": true}\n";
const char kRenameScript[] = R"({"command": "ScaleListLine", "input": ["rename", "1:20", "Detail", "done"]})";

// Only the first occurrence is replaced, and the text must occur in the plan: otherwise find gives
// npos and replace throws std::out_of_range, which fails the test instead of comparing two equal
// drawings.
std::string withVariable(const std::string& from, const std::string& to) {
  std::string text = kFloorplan;
  return text.replace(text.find(from), from.size(), to);
}

class ForPeopleTest : public ::testing::Test {
 protected:
  // The assignment before the command holds for that one process and keeps the configuration of
  // the user running the tests out of it. The arguments go in as they stand, so callers quote each
  // path themselves.
  std::string zkhost(const std::string& args) const {
    return "XDG_CONFIG_HOME=" + shellQuote(mDir.file("config")) + " " + shellQuote(ZK_ZKHOST) + " " + args;
  }
  // The file is written while the command line is being built, so it exists before the program
  // starts. The name is fixed: a later call in the same test replaces the earlier script.
  std::string script(const std::string& text) const { return shellQuote(mDir.write("script.jsonl", text)); }

  TempDir mDir;
};

TEST_F(ForPeopleTest, ACsvReportReadsBackWithPythonsCsvModule) {
  // A name with a comma and quotes, in a drawing that cannot be read (its
  // failure names it too), beside one that changes.
  const std::string odd = "bad, \"quoted\".zkd";
  mDir.write("project/a.zkd", kFloorplan);
  mDir.write("project/" + odd, kFloorplan.substr(0, kFloorplan.size() / 2));
  // The command stops at --report so that the two runs differ in the report's file name alone.
  const std::string run = zkhost("run " + shellQuote(mDir.file("project")) + " --dry-run --jobs 1 --script " +
                                 script(kResetScript) + " --report ");
  ProcessResult csv = runProcess(run + shellQuote(mDir.file("report.csv")));
  ProcessResult jsonLines = runProcess(run + shellQuote(mDir.file("report.jsonl")));
  // One unreadable drawing among two is enough for exit code 1.
  EXPECT_EQ(csv.exitCode, 1) << csv.output;
  EXPECT_EQ(jsonLines.exitCode, 1) << jsonLines.output;

  // The single quotes keep the shell out of the Python code, and the path comes in as an argument.
  // The rows come back as JSON, so commas and quotes inside a field survive the way here.
  ProcessResult read = runProcess(
      "python3 -c 'import csv, json, sys; r = csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")); "
      "print(json.dumps(list(r)))' " + shellQuote(mDir.file("report.csv")));
  ASSERT_EQ(read.exitCode, 0) << read.output;
  const json rows = json::parse(read.output);
  ASSERT_EQ(rows.size(), 3u) << read.output;
  EXPECT_EQ(rows[0], json({"path", "result", "saved", "changed", "summary", "failure", "seconds"}));
  // Row by row what the JSON Lines report says (the seconds apart).
  std::istringstream lines(TempDir::read(mDir.file("report.jsonl")));
  std::size_t i = 1;
  for (std::string line; std::getline(lines, line); ++i) {
    const json r = json::parse(line);
    // Stops before an index past the end, which is undefined for a const json array.
    ASSERT_LT(i, rows.size());
    const json& row = rows[i];
    EXPECT_EQ(row[0], r["path"]);
    EXPECT_EQ(row[1], r["result"]);
    EXPECT_EQ(row[2], r["saved"].get<bool>() ? "true" : "false");
    // An entry without a changes object counts as unchanged; the type is checked first because a
    // const null cannot be indexed.
    EXPECT_EQ(row[3], r["changes"].is_object() && r["changes"]["changed"].get<bool>() ? "true" : "false");
    EXPECT_EQ(row[4], r["summary"].is_null() ? "" : r["summary"].get<std::string>());
    EXPECT_EQ(row[5], r["failure"].is_null() ? "" : r["failure"].get<std::string>());
    EXPECT_GE(std::stod(row[6].get<std::string>()), 0.0);
  }
  // Two lines leave i at 3, the header and two rows, so neither report has an entry the other
  // lacks.
  EXPECT_EQ(i, rows.size());
  EXPECT_EQ(rows[1][0], mDir.file("project/a.zkd"));
  EXPECT_EQ(rows[1][4], "16 scales added, 1 moved");
  EXPECT_EQ(rows[2][0], mDir.file("project/" + odd));
  EXPECT_NE(rows[2][5].get<std::string>().find(odd), std::string::npos) << rows[2];
}

TEST_F(ForPeopleTest, ADryRunOnATerminalListsEachDrawingsChangesWithTheNames) {
  mDir.write("project/a.zkd", kFloorplan);
  mDir.write("project/b.zkd", kFloorplan);
  const std::string command = zkhost("run " + shellQuote(mDir.file("project")) + " --dry-run --jobs 1 --script " +
                                     script(kResetScript));
  int terminal = -1;
  // The child gets the pseudo-terminal as its standard input, output and error, so the program
  // finds a terminal there and not a pipe.
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves without running the exit handlers or flushing
    // the buffers copied from the test process.
    _exit(127);
  }
  std::string output;
  char buf[4096];
  // Read to the end before waitpid: a child blocked on a full terminal buffer would never exit. On
  // Linux the end shows as a read error once the child's side is closed, so a negative result ends
  // the loop normally.
  for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  // The bar was drawn, and each drawing's line with the names stands above it.
  EXPECT_NE(output.find("\r\x1b[K["), std::string::npos) << output;
  // The terminal turns each \n into \r\n.
  const std::string added = "  added: 100:1, 50:1, 20:1, 10:1, 5:1, 2:1, 1:2, 1:2.5, 1:4, 1:5, 1:8, 1:16, 1:25, 1:250, "
                            "1:500, 1:1000\r\n";
  for (const char* name : {"a.zkd", "b.zkd"}) {
    const std::string line = mDir.file(std::string("project/") + name) + ": dry run: 16 scales added, 1 moved\r\n";
    const std::size_t at = output.find(line);
    ASSERT_NE(at, std::string::npos) << name << "\n" << output;
    // Compared exactly where the drawing's line ends, so nothing may stand between it and the
    // names.
    EXPECT_EQ(output.compare(at + line.size(), added.size(), added), 0) << output.substr(at);
  }
}

TEST_F(ForPeopleTest, DiffOfTwoFoldersPairsTheirDrawingsByPath) {
  const std::string changedVariable = withVariable("\"ANNOALLVISIBLE\": 0", "\"ANNOALLVISIBLE\": 1");
  for (const char* folder : {"A", "B"}) {
    mDir.write(std::string(folder) + "/plan.zkd", kFloorplan);
    mDir.write(std::string(folder) + "/sub/same.zkd", kFloorplan);
  }
  mDir.write("A/view.zkd", kFloorplan);
  mDir.write("B/view.zkd", changedVariable);
  mDir.write("A/old.zkd", kFloorplan);
  mDir.write("B/sub/new.zkd", kFloorplan);
  // Must succeed before the diffs, which expect B/plan.zkd to hold the new name.
  ProcessResult renamed = runProcess(zkhost("run " + shellQuote(mDir.file("B/plan.zkd")) + " --save --script " +
                                            script(kRenameScript)));
  ASSERT_EQ(renamed.exitCode, 0) << renamed.output;

  auto diff = [&](const std::string& a, const std::string& b, const std::string& options = "") {
    return runProcess(zkhost("diff " + shellQuote(mDir.file(a)) + " " + shellQuote(mDir.file(b)) + " " + options));
  };
  ProcessResult text = diff("A", "B");
  EXPECT_EQ(text.exitCode, 1);
  // Pairs come first, then what is only in the first folder, then only in the second. Of the three
  // pairs plan.zkd and view.zkd differ, hence 2.
  EXPECT_EQ(text.output, "plan.zkd: 1 scale renamed (1:20 → Detail)\n"
                         "sub/same.zkd: no differences in scales\n"
                         "view.zkd: ANNOALLVISIBLE: 0 → 1\n"
                         "old.zkd: only in " + mDir.file("A") + "\n"
                         "sub/new.zkd: only in " + mDir.file("B") + "\n"
                         "3 drawings in both folders, 2 of them differ; 1 only in the first, 1 only in the second\n");

  ProcessResult asJson = diff("A", "B", "--json");
  EXPECT_EQ(asJson.exitCode, 1);
  const json j = json::parse(asJson.output);
  EXPECT_EQ(j["differ"], 2);
  EXPECT_EQ(j["onlyInFrom"], json({"old.zkd"}));
  EXPECT_EQ(j["onlyInTo"], json({"sub/new.zkd"}));
  ASSERT_EQ(j["drawings"].size(), 3u);
  EXPECT_EQ(j["drawings"][0]["scaleList"]["renamed"], json::parse(R"([{"from": "1:20", "to": "Detail"}])"));
  EXPECT_EQ(j["drawings"][2]["path"], "view.zkd");
  EXPECT_EQ(j["drawings"][2]["variables"], json::parse(R"([{"name": "ANNOALLVISIBLE", "from": 0, "to": 1}])"));

  // Two drawings: the variables are in the summary too.
  ProcessResult pair = diff("A/view.zkd", "B/view.zkd");
  EXPECT_EQ(pair.exitCode, 1);
  EXPECT_EQ(pair.output, "ANNOALLVISIBLE: 0 → 1\n");
  EXPECT_EQ(json::parse(diff("A/view.zkd", "B/view.zkd", "--json").output)["changed"], true);

  mDir.write("C/sub/same.zkd", kFloorplan);
  // Equal folders give 0; a folder against a file or a missing path gives 2. C/sub must still hold
  // just the intact same.zkd here, as the steps below change it.
  const struct {
    std::string a, b;
    int exitCode;
  } statuses[] = {{"A", "A", 0}, {"A/sub", "C/sub", 0}, {"A", "B/plan.zkd", 2}, {"A", "nowhere", 2}};
  for (const auto& s : statuses) EXPECT_EQ(diff(s.a, s.b).exitCode, s.exitCode) << s.a << " " << s.b;
  // A drawing that cannot be read is named, the rest still compared.
  mDir.write("C/sub/same.zkd", kFloorplan.substr(0, 100));
  mDir.write("C/sub/new.zkd", kFloorplan);
  ProcessResult unreadable = diff("A/sub", "C/sub");
  // The unreadable drawing outweighs the difference new.zkd makes, which alone would give 1.
  EXPECT_EQ(unreadable.exitCode, 2);
  // Searching backwards from position 0 can match only at the start, so the error must come first.
  EXPECT_EQ(unreadable.output.rfind("zkhost diff: " + mDir.file("C/sub/same.zkd"), 0), 0u) << unreadable.output;
  EXPECT_NE(unreadable.output.find("new.zkd: only in " + mDir.file("C/sub") + "\n"), std::string::npos)
      << unreadable.output;
  const std::string jsonOut = diff("A/sub", "C/sub", "--json").output;  // after the error line
  const json cannotRead = json::parse(jsonOut.substr(jsonOut.find('{')))["unreadable"];
  ASSERT_EQ(cannotRead.size(), 1u) << cannotRead;
  EXPECT_EQ(cannotRead[0]["path"], "same.zkd");
}

}  // namespace
