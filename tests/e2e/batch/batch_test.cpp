// zkhost run over many drawings and zkhost diff, the real program on a small
// project of copies of the example floor plan: saving, a dry run, drawings
// that fail in each way (damaged, a step that does not apply, a crash, a
// hang), Ctrl+C in the middle, bad arguments, and the settings left alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_process.h"
#include "temp_dir.h"

namespace {

const std::string kModules = std::string(ZK_BINARY_DIR) + "/tests/modules/";
const std::string kFloorplan = TempDir::read(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd");

// Reset the list to the metric scales, keeping what is used.
const char kResetScript[] =
    "{\"command\": \"ScaleListEdit\"}\n"
    "{\"click\": \"segments\", \"segment\": 2}\n"
    "{\"menu\": 1}\n"
    "{\"button\": 1001}\n"
    "{\"ok\": true}\n";
// Rename 1:20, the third row, after checking that it is 1:20.
const char kRenameScript[] =
    "{\"command\": \"ScaleListEdit\"}\n"
    "{\"begin\": [2, 0]}\n"
    "{\"expect\": {\"top\": {\"views\": {\"table\": {\"editing\": {\"text\": \"1:20\"}}}}}}\n"
    "{\"type\": \"Detail\"}\n"
    "{\"ok\": true}\n";

// Sets the current layer (a change to save), then lets the Rogue module act
// by the drawing's MEASUREMENT.
const char kTroubleScript[] = "{\"setvar\": \"CLAYER\", \"value\": \"Walls\"}\n{\"command\": \"TinyTrouble\"}\n";

std::string withMeasurement(int value) {
  std::string text = kFloorplan;
  std::string from = "\"MEASUREMENT\": 1";
  return text.replace(text.find(from), from.size(), "\"MEASUREMENT\": " + std::to_string(value));
}

struct Batch {
  int exitCode;
  std::string output;
  std::map<std::string, nlohmann::json> report;  // by file name
};

class BatchTest : public ::testing::Test {
 protected:
  // Drawings of the project folder, by name.
  void project(const std::map<std::string, std::string>& drawings) {
    for (const auto& [name, text] : drawings) mDir.write("project/" + name, text);
  }
  std::string path(const std::string& name) const { return mDir.file("project/" + name); }
  // The names in the project folder, hidden ones included.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(mDir.file("project")))
      names.push_back(e.path().filename().string());
    return names;
  }
  std::string settings() const { return mDir.file("settings.json"); }

  std::string commandLine(const std::string& args, const std::string& script, const std::string& bundle) const {
    return shellQuote(ZK_ZKHOST) + " run " + args + " --script " + shellQuote(mDir.write("script.jsonl", script)) +
           " --settings " + shellQuote(settings()) + " --bundle " + shellQuote(bundle) + " --report " +
           shellQuote(mDir.file("report.jsonl"));
  }
  Batch readReport(int exitCode, std::string output) const {
    Batch b{exitCode, std::move(output), {}};
    std::istringstream lines(TempDir::read(mDir.file("report.jsonl")));
    for (std::string line; std::getline(lines, line);) {
      auto record = nlohmann::json::parse(line);
      b.report[std::filesystem::path(record.at("path").get<std::string>()).filename().string()] = record;
    }
    std::filesystem::remove(mDir.file("report.jsonl"));
    return b;
  }
  Batch run(const std::string& args, const std::string& script = kResetScript,
            const std::string& bundle = ZK_BUNDLE_DIR) const {
    ProcessResult p = runProcess(commandLine(args, script, bundle));
    return readReport(p.exitCode, p.output);
  }
  // The batch of a command line, given Ctrl+C once ready returns (ready may
  // read the output so far from the batch's pipe), and again once again()
  // returns when there is one.
  Batch interrupted(const std::string& command,
                    const std::function<void(pid_t batch, int out, std::string& output)>& ready,
                    const std::function<void(pid_t batch)>& again = nullptr) const {
    int out[2];
    if (pipe(out) != 0) return {-1, "no pipe", {}};
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string output;
    ready(pid, out[0], output);
    kill(pid, SIGINT);
    if (again) {
      again(pid);
      kill(pid, SIGINT);
    }
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return readReport(WIFEXITED(status) ? WEXITSTATUS(status) : -1, output);
  }
  // Waits until the batch's (only) running process has been sent SIGTERM,
  // which it holds while it saves.
  static void askedToStop(pid_t batch) {
    const std::string children = "/proc/" + std::to_string(batch) + "/task/" + std::to_string(batch) + "/children";
    const std::string status = "/proc/" + std::to_string(std::atoi(TempDir::read(children).c_str())) + "/status";
    auto pending = [&status] {
      std::string text = TempDir::read(status);
      std::size_t at = text.find("ShdPnd:");
      return at == std::string::npos ? 0ull : std::stoull(text.substr(at + 7), nullptr, 16);
    };
    for (int i = 0; i < 10000 && !(pending() & (1ull << (SIGTERM - 1))); ++i) usleep(1000);
  }
  // environment: put before the command ("NAME=value ").
  ProcessResult diff(const std::string& a, const std::string& b, const std::string& options = "",
                     const std::string& environment = "") const {
    return runProcess(environment + shellQuote(ZK_ZKHOST) + " diff " + shellQuote(a) + " " + shellQuote(b) + " " +
                      options);
  }

  TempDir mDir;
};

TEST_F(BatchTest, SavesEveryDrawingOfAFolderAndReportsEach) {
  project({{"a.zkd", kFloorplan}, {"b.zkd", kFloorplan}, {"c.zkd", kFloorplan}, {"old/d.zkd", kFloorplan}});
  mDir.write("project/notes.txt", "not a drawing");
  Batch b = run(shellQuote(mDir.file("project")) + " --save --jobs 2");
  EXPECT_EQ(0, b.exitCode) << b.output;
  ASSERT_EQ(3u, b.report.size()) << "the subfolder only with --recursive: " << b.output;
  const std::string summary = "16 scales added, 1 moved";
  for (const std::string name : {"a.zkd", "b.zkd", "c.zkd"}) {
    const nlohmann::json& r = b.report[name];
    EXPECT_EQ("ok", r.at("result")) << r;
    EXPECT_EQ(true, r.at("saved")) << r;
    EXPECT_EQ(summary, r.at("summary")) << r;
    EXPECT_EQ(nullptr, r.at("failure")) << r;
    EXPECT_TRUE(r.at("changes").at("changed")) << r;
    EXPECT_NE(std::string::npos, b.output.find(path(name) + ": saved: " + summary)) << b.output;
    EXPECT_NE(kFloorplan, TempDir::read(path(name)));
  }
  EXPECT_EQ(kFloorplan, TempDir::read(path("old/d.zkd")));
  EXPECT_TRUE(std::regex_search(b.output, std::regex("\nsaved +3 +3\ntotal +3 "))) << b.output;
  EXPECT_FALSE(std::filesystem::exists(settings()));

  // The saved drawing against the original: the summary the run reported;
  // a drawing against itself: no difference.
  const std::string original = mDir.write("original.zkd", kFloorplan);
  ProcessResult changed = diff(original, path("a.zkd"));
  EXPECT_EQ(1, changed.exitCode) << changed.output;
  EXPECT_EQ(0u, changed.output.find(summary + "\n  added: ")) << changed.output;
  ProcessResult json = diff(original, path("a.zkd"), "--json");
  EXPECT_EQ(1, json.exitCode) << json.output;
  nlohmann::json expected = b.report["a.zkd"].at("changes");
  expected.erase("defaultLists");
  EXPECT_EQ(nlohmann::json::array(), expected.at("variables"));
  nlohmann::json got = nlohmann::json::parse(json.output);
  EXPECT_EQ(path("a.zkd"), got.at("to"));
  got.erase("from");
  got.erase("to");
  EXPECT_EQ(expected, got);
  for (const std::string options : {"", "--json"}) {
    ProcessResult same = diff(path("a.zkd"), path("a.zkd"), options);
    EXPECT_EQ(0, same.exitCode) << same.output;
    EXPECT_EQ(options.empty() ? "no differences in scales\n" : "", options.empty() ? same.output : "");
  }
  // In German the text is German and the JSON is the same.
  const std::string german = "LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8 ";
  EXPECT_EQ(0u, diff(original, path("a.zkd"), "", german).output.find("16 Maßstäbe hinzugefügt, 1 verschoben\n"
                                                                    "  hinzugefügt: "));
  EXPECT_EQ(json.output, diff(original, path("a.zkd"), "--json", german).output);
  EXPECT_EQ("keine Unterschiede in den Maßstäben\n", diff(path("a.zkd"), path("a.zkd"), "", german).output);
}

// A change of a drawing variable alone is a change: in the lines, the table
// and the report, as a single run's change line shows it.
TEST_F(BatchTest, AChangedVariableAloneIsAChange) {
  project({{"a.zkd", kFloorplan}, {"b.zkd", withMeasurement(0)}});
  Batch b = run(shellQuote(mDir.file("project")) + " --save",
                "{\"setvar\": \"ANNOALLVISIBLE\", \"value\": 1}\n{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n");
  EXPECT_EQ(0, b.exitCode) << b.output;
  ASSERT_EQ(2u, b.report.size()) << b.output;
  const nlohmann::json bothChanged = nlohmann::json::parse(
      R"([{"name": "MEASUREMENT", "from": 1, "to": 0}, {"name": "ANNOALLVISIBLE", "from": 0, "to": 1}])");
  const struct {
    std::string name, summary;
    nlohmann::json variables;
  } cases[] = {
      {"a.zkd", "MEASUREMENT: 1 → 0, ANNOALLVISIBLE: 0 → 1", bothChanged},
      {"b.zkd", "ANNOALLVISIBLE: 0 → 1", nlohmann::json::array({bothChanged[1]})},
  };
  for (const auto& c : cases) {
    const nlohmann::json& r = b.report[c.name];
    EXPECT_EQ(true, r.at("saved")) << r;
    EXPECT_EQ(true, r.at("changes").at("changed")) << r;
    EXPECT_EQ(c.variables, r.at("changes").at("variables")) << r;
    EXPECT_EQ(c.summary, r.at("summary")) << r;
    EXPECT_NE(std::string::npos, b.output.find(path(c.name) + ": saved: " + c.summary)) << b.output;
  }
  EXPECT_TRUE(std::regex_search(b.output, std::regex("\nsaved +2 +2\n"))) << b.output;
  // A script that sets a variable to the value it has changes nothing.
  Batch same = run(shellQuote(mDir.file("project")), "{\"setvar\": \"ANNOALLVISIBLE\", \"value\": 1}\n");
  EXPECT_EQ(0, same.exitCode) << same.output;
  for (const auto& [name, r] : same.report) {
    EXPECT_EQ(false, r.at("changes").at("changed")) << r;
    EXPECT_EQ(nlohmann::json::array(), r.at("changes").at("variables")) << r;
    EXPECT_EQ("nothing changed", r.at("summary")) << r;
  }
  EXPECT_TRUE(std::regex_search(same.output, std::regex("\nran +2 +0\n"))) << same.output;
}

// What a folder holds under a drawing's name but cannot be read as a file is
// listed as skipped, with why: a line, a row of the table, a record of the report.
TEST_F(BatchTest, WhatIsNoDrawingFileIsListedAsSkipped) {
  project({{"a.zkd", kFloorplan}, {"folder.zkd/inner.zkd", kFloorplan}});
  ASSERT_EQ(0, mkfifo(path("fifo.zkd").c_str(), 0600));
  std::filesystem::create_symlink(path("missing.zkd"), path("dangling.zkd"));
  const std::map<std::string, std::string> why = {{"dangling.zkd", "it is a link to nothing"},
                                                  {"fifo.zkd", "it is a FIFO, not a regular file"},
                                                  {"folder.zkd", "it is a folder, not a regular file"}};
  Batch b = run(shellQuote(mDir.file("project")) + " --save");
  EXPECT_EQ(0, b.exitCode) << b.output;
  ASSERT_EQ(4u, b.report.size()) << b.output;
  EXPECT_EQ(true, b.report["a.zkd"].at("saved"));
  for (const auto& [name, reason] : why) {
    const nlohmann::json& r = b.report[name];
    EXPECT_EQ("skipped", r.at("result")) << r;
    EXPECT_EQ(false, r.at("saved")) << r;
    EXPECT_EQ(reason, r.at("failure")) << r;
    EXPECT_NE(std::string::npos, b.output.find(path(name) + ": skipped: " + reason)) << b.output;
  }
  EXPECT_TRUE(std::regex_search(b.output, std::regex("\nskipped +3 +0\ntotal +4 "))) << b.output;
  EXPECT_EQ(kFloorplan, TempDir::read(path("folder.zkd/inner.zkd")));
  // With --recursive a folder is searched, not skipped.
  Batch deep = run(shellQuote(mDir.file("project")) + " --recursive");
  EXPECT_EQ(0, deep.exitCode) << deep.output;
  EXPECT_EQ("ok", deep.report["inner.zkd"].at("result")) << deep.output;
  EXPECT_EQ(0u, deep.report.count("folder.zkd")) << deep.output;
  EXPECT_EQ("skipped", deep.report["fifo.zkd"].at("result")) << deep.output;
}

TEST_F(BatchTest, ADryRunSavesNothingAndReportsWhatTheRunDoes) {
  project({{"a.zkd", kFloorplan}, {"sub/b.zkd", kFloorplan}, {"sub/deeper/c.zkd", withMeasurement(0)}});
  Batch dry = run(shellQuote(mDir.file("project")) + " --recursive --save --dry-run");
  EXPECT_EQ(0, dry.exitCode) << dry.output;
  ASSERT_EQ(3u, dry.report.size()) << dry.output;
  for (const std::string name : {"a.zkd", "sub/b.zkd", "sub/deeper/c.zkd"}) {
    EXPECT_EQ(name == "sub/deeper/c.zkd" ? withMeasurement(0) : kFloorplan, TempDir::read(path(name))) << name;
  }
  EXPECT_NE(std::string::npos, dry.output.find(path("a.zkd") + ": dry run: 16 scales added")) << dry.output;
  // The report is for programs: in German its summary stays English.
  const std::string german = "LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8 ";
  const std::string args = shellQuote(mDir.file("project")) + " --recursive --save --dry-run";
  Batch inGerman = readReport(0, runProcess(german + commandLine(args, kResetScript, ZK_BUNDLE_DIR)).output);
  for (const auto& [name, record] : dry.report) EXPECT_EQ(record.at("summary"), inGerman.report[name].at("summary"));
  // Its lines and closing table are for people: German.
  EXPECT_NE(std::string::npos, inGerman.output.find(path("a.zkd") + ": Probelauf: 16 Maßstäbe hinzugefügt"))
      << inGerman.output;
  EXPECT_TRUE(std::regex_search(inGerman.output, std::regex("\nErgebnis +Zeichnungen +geändert\nProbelauf +3 +3\n"
                                                            "gesamt +3   in [0-9.]+ s, [0-9.]+ Zeichnungen pro Sekunde\n")))
      << inGerman.output;

  Batch real = run(shellQuote(mDir.file("project")) + " --recursive --save");
  EXPECT_EQ(0, real.exitCode) << real.output;
  for (const auto& [name, record] : real.report) {
    EXPECT_EQ(true, record.at("saved")) << record;
    EXPECT_EQ(false, dry.report[name].at("saved"));
    EXPECT_EQ(dry.report[name].at("changes"), record.at("changes")) << name;
  }
}

// Each drawing that cannot be played is reported with why, nothing of it is
// saved, and the others go on.
TEST_F(BatchTest, AFailingDrawingFailsAloneAndIsLeftAsItWas) {
  // Its third scale is not 1:20.
  std::string other = kFloorplan;
  const std::string third = "\"name\": \"1:20\"";
  other.replace(other.find(third), third.size(), "\"name\": \"1:25\"");
  const std::string damaged = kFloorplan.substr(0, 400);
  project({{"a.zkd", kFloorplan}, {"damaged.zkd", damaged}, {"other.zkd", other}, {"z.zkd", kFloorplan}});
  Batch b = run(shellQuote(mDir.file("project")) + " --save", kRenameScript);
  EXPECT_EQ(1, b.exitCode) << b.output;
  for (const std::string name : {"a.zkd", "z.zkd"}) {
    EXPECT_EQ("1 scale renamed (1:20 → Detail)", b.report[name].at("summary")) << b.output;
    EXPECT_EQ(true, b.report[name].at("saved"));
  }
  const struct {
    std::string name, text, failure;
  } failed[] = {
      {"damaged.zkd", damaged, path("damaged.zkd") + ":12:13: scales: invalid JSON: unexpected end of file"},
      {"other.zkd", other, "line 3: expect failed at top.views.table.editing.text"},
  };
  for (const auto& f : failed) {
    const nlohmann::json& r = b.report[f.name];
    EXPECT_EQ("failed", r.at("result")) << r;
    EXPECT_EQ(false, r.at("saved")) << r;
    EXPECT_EQ(0u, r.at("failure").get<std::string>().find(f.failure)) << r;
    EXPECT_EQ(f.text, TempDir::read(path(f.name))) << f.name;
    EXPECT_NE(std::string::npos, b.output.find(path(f.name) + ": failed: " + f.failure)) << b.output;
  }
  EXPECT_TRUE(std::regex_search(b.output, std::regex("\nsaved +2 +2\nfailed +2 +0\ntotal +4 "))) << b.output;
}

// A module that crashes in one drawing and hangs in another: those two are
// reported, the others are played and saved all the same.
TEST_F(BatchTest, ACrashOrAHangHarmsOnlyItsOwnDrawing) {
  project({{"a.zkd", kFloorplan}, {"crash.zkd", withMeasurement(7)}, {"hang.zkd", withMeasurement(8)},
           {"z.zkd", kFloorplan}});
  Batch b = run(shellQuote(mDir.file("project")) + " --save --timeout 1.5 --jobs 4",
                "{\"command\": \"TinyTrouble\"}\n", kModules + "Rogue.bundle");
  EXPECT_EQ(1, b.exitCode) << b.output;
  EXPECT_EQ("crashed", b.report["crash.zkd"].at("result")) << b.output;
  EXPECT_EQ("ended on signal 6 (Aborted)", b.report["crash.zkd"].at("failure"));
  EXPECT_EQ("timed out", b.report["hang.zkd"].at("result")) << b.output;
  EXPECT_EQ("ran longer than the time limit of 1.5 s", b.report["hang.zkd"].at("failure"));
  for (const std::string name : {"crash.zkd", "hang.zkd"}) EXPECT_EQ(false, b.report[name].at("saved"));
  // The others ran through; the command changed nothing in them, so they were not written.
  for (const std::string name : {"a.zkd", "z.zkd"}) {
    EXPECT_EQ("ok", b.report[name].at("result")) << b.output;
    EXPECT_EQ(false, b.report[name].at("saved"));
    EXPECT_NE(std::string::npos, b.output.find(path(name) + ": unchanged\n")) << b.output;
    EXPECT_EQ(kFloorplan, TempDir::read(path(name)));
  }
}

// Every member starts from the batch as it was before the first drawing,
// set apart from it (a process group of its own, only its standard
// descriptors, no terminal input, no signal caught or blocked): a crash, a
// time-out and the module's global changed in one drawing reach none after
// it, and neither do the default lists it changed.
TEST_F(BatchTest, EveryMemberStartsAloneFromTheBatchWhateverTheOnesBeforeDid) {
  project({{"a.zkd", kFloorplan}, {"b.zkd", withMeasurement(7)}, {"c.zkd", withMeasurement(8)}, {"d.zkd", kFloorplan}});
  Batch b = run(shellQuote(mDir.file("project")) + " --jobs 1 --timeout 1",
                "{\"command\": \"TinyState\"}\n{\"command\": \"TinyTrouble\"}\n", kModules + "Rogue.bundle");
  EXPECT_EQ(1, b.exitCode) << b.output;
  EXPECT_EQ("crashed", b.report["b.zkd"].at("result")) << b.output;
  EXPECT_EQ("timed out", b.report["c.zkd"].at("result")) << b.output;
  const nlohmann::json alone = {"run 1, group own, fds 0 1 2, stdin null, signals default"};
  for (const std::string name : {"a.zkd", "d.zkd"}) {
    EXPECT_EQ("ok", b.report[name].at("result")) << b.output;
    EXPECT_EQ(alone, b.report[name].at("changes").at("defaultLists").at("metric").at("added")) << name;
  }
}

// Ctrl+C while the second of three drawings hangs: it is cancelled, the third
// is not started, and the batch says that the first was saved.
TEST_F(BatchTest, CtrlCInTheMiddleCancelsAndSaysWhatWasSaved) {
  project({{"a.zkd", kFloorplan}, {"b.zkd", withMeasurement(8)}, {"c.zkd", kFloorplan}});
  std::string command = commandLine(shellQuote(path("a.zkd")) + " " + shellQuote(path("b.zkd")) + " " +
                                        shellQuote(path("c.zkd")) + " --save --jobs 1",
                                    "{\"setvar\": \"CLAYER\", \"value\": \"Walls\"}\n{\"command\": \"TinyTrouble\"}\n",
                                    kModules + "Rogue.bundle");
  Batch b = interrupted(command, [](pid_t pid, int out, std::string& output) {
    char buf[4096];
    // The first drawing's line: the second one is running (and hanging) now.
    while (output.find("[1/3]") == std::string::npos || output.find('\n', output.find("[1/3]")) == std::string::npos) {
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) break;
      output.append(buf, static_cast<std::size_t>(n));
    }
    // The second drawing's process has started.
    const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    for (int i = 0; i < 10000 && TempDir::read(children).empty(); ++i) usleep(1000);
  });
  EXPECT_EQ(1, b.exitCode) << b.output;
  EXPECT_NE(std::string::npos, b.output.find("cancelled: 1 drawing was saved:\n  " + path("a.zkd") + "\n"))
      << b.output;
  EXPECT_EQ("cancelled", b.report["b.zkd"].at("result"));
  EXPECT_EQ("not started", b.report["c.zkd"].at("result"));
  EXPECT_NE(kFloorplan, TempDir::read(path("a.zkd")));
  EXPECT_EQ(withMeasurement(8), TempDir::read(path("b.zkd")));
  EXPECT_EQ(kFloorplan, TempDir::read(path("c.zkd")));
}

// A drawing whose process ends in the middle of its save, by a crash or by a
// second Ctrl+C, is left as it was, and the temporary file of that save is
// gone: the folder holds its drawing only.
TEST_F(BatchTest, ASaveEndedHalfWayLeavesNoTemporaryFile) {
  const struct {
    int measurement;  // 10: the process crashes in the save, 9: the save never returns
    bool ctrlC;
    std::string result;
  } cases[] = {{10, false, "crashed"}, {9, true, "cancelled"}};
  const std::string script = kTroubleScript;
  const std::string folder = mDir.file("project");
  // Ctrl+C once the save has made its temporary file; again once the batch
  // has asked the drawing's process to stop (which waits for the save).
  auto saving = [this](pid_t, int, std::string&) {
    auto temporary = [&] {
      for (const std::string& name : entries())
        if (name.rfind(".a.zkd.tmp-", 0) == 0) return true;
      return false;
    };
    for (int i = 0; i < 10000 && !temporary(); ++i) usleep(1000);
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder);
    project({{"a.zkd", withMeasurement(c.measurement)}});
    const std::string args = shellQuote(path("a.zkd")) + " --save --jobs 1";
    const std::string bundle = kModules + "Rogue.bundle";
    Batch b = c.ctrlC ? interrupted(commandLine(args, script, bundle), saving, askedToStop) : run(args, script, bundle);
    EXPECT_EQ(1, b.exitCode) << b.output;
    EXPECT_EQ(c.result, b.report["a.zkd"].at("result")) << b.output;
    EXPECT_EQ(false, b.report["a.zkd"].at("saved"));
    // The run had set CLAYER when it stopped: that change is counted, not saved.
    EXPECT_TRUE(std::regex_search(b.output, std::regex("\n" + c.result + " +1 +1\ntotal +1 "))) << b.output;
    EXPECT_EQ(c.ctrlC, b.output.find("cancelled: no drawing was saved\n") != std::string::npos) << b.output;
    EXPECT_EQ(withMeasurement(c.measurement), TempDir::read(path("a.zkd")));
    EXPECT_EQ(std::vector<std::string>{"a.zkd"}, entries()) << c.result;
  }
}

// A drawing whose process is ended right after its save renamed the new
// file into place, by a crash, the time limit or a second Ctrl+C, is saved:
// the line, the table and the report say so, as the disk shows.
TEST_F(BatchTest, AMemberEndedRightAfterItsRenameIsReportedSaved) {
  const struct {
    int measurement;  // 12: the process crashes right after the rename, 11: it never returns from there
    std::string how;  // "crash", "timeout", "ctrl+c"
  } cases[] = {{12, "crash"}, {11, "timeout"}, {11, "ctrl+c"}};
  const std::string script = kTroubleScript;
  const std::string folder = mDir.file("project");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove_all(folder);
    const std::string original = withMeasurement(c.measurement);
    project({{"a.zkd", original}});
    std::string args = shellQuote(path("a.zkd")) + " --save --jobs 1";
    if (c.how == "timeout") args += " --timeout 1";
    const std::string bundle = kModules + "Rogue.bundle";
    Batch b;
    if (c.how == "ctrl+c") {
      // Ctrl+C once the new file is in place; again once the process was asked to stop.
      auto renamed = [&](pid_t, int, std::string&) {
        for (int i = 0; i < 10000 && TempDir::read(path("a.zkd")) == original; ++i) usleep(1000);
      };
      b = interrupted(commandLine(args, script, bundle), renamed, askedToStop);
    } else {
      b = run(args, script, bundle);
    }
    EXPECT_NE(original, TempDir::read(path("a.zkd")));
    EXPECT_EQ("ok", b.report["a.zkd"].at("result")) << b.output;
    EXPECT_EQ(true, b.report["a.zkd"].at("saved")) << b.output;
    EXPECT_EQ(nullptr, b.report["a.zkd"].at("failure"));
    EXPECT_NE(std::string::npos, b.output.find(path("a.zkd") + ": saved: CLAYER: \"Annotation\" → \"Walls\" (its process was ended after the save: "))
        << b.output;
    EXPECT_TRUE(std::regex_search(b.output, std::regex("\nsaved +1 +1\ntotal +1 "))) << b.output;
    EXPECT_EQ(c.how == "ctrl+c", b.output.find("cancelled: 1 drawing was saved:\n  " + path("a.zkd") + "\n") !=
                                     std::string::npos)
        << b.output;
    EXPECT_EQ(std::vector<std::string>{"a.zkd"}, entries());
  }
}

// A drawing the script did not change, or changed and took back, is not
// written by --save, whatever its layout: bytes, inode and time stay, and
// the line, the table and the report say unchanged.
TEST_F(BatchTest, AnUnchangedDrawingIsNotWritten) {
  // a.zkd in another layout than the host's own (indented twice as far); b.zkd as written.
  project({{"a.zkd", std::regex_replace(kFloorplan, std::regex("\n( +)"), "\n$1$1")}, {"b.zkd", kFloorplan}});
  struct stat before[2];
  for (int i = 0; i < 2; ++i) {
    const std::string p = path(i ? "b.zkd" : "a.zkd");
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, p.c_str(), old, 0);
    stat(p.c_str(), &before[i]);
  }
  const std::string texts[2] = {TempDir::read(path("a.zkd")), TempDir::read(path("b.zkd"))};
  Batch b = run(shellQuote(path("a.zkd")) + " " + shellQuote(path("b.zkd")) + " --save --jobs 2",
                "{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n{\"command\": \"UNDO\"}\n");
  EXPECT_EQ(0, b.exitCode) << b.output;
  for (int i = 0; i < 2; ++i) {
    const std::string name = i ? "b.zkd" : "a.zkd";
    SCOPED_TRACE(name);
    const nlohmann::json& r = b.report[name];
    EXPECT_EQ("ok", r.at("result")) << r;
    EXPECT_EQ(false, r.at("saved")) << r;
    EXPECT_EQ(false, r.at("changes").at("changed")) << r;
    EXPECT_EQ("nothing changed", r.at("summary")) << r;
    EXPECT_NE(std::string::npos, b.output.find(path(name) + ": unchanged\n")) << b.output;
    struct stat after {};
    stat(path(name).c_str(), &after);
    EXPECT_EQ(texts[i], TempDir::read(path(name)));
    EXPECT_EQ(before[i].st_ino, after.st_ino);
    EXPECT_EQ(before[i].st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before[i].st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  }
  EXPECT_TRUE(std::regex_search(b.output, std::regex("\nunchanged +2 +0\ntotal +2 "))) << b.output;
}

// The default lists belong to the user: a batch leaves the settings file
// alone even when a command changed them, where one drawing's run saves them.
TEST_F(BatchTest, ABatchNeverWritesTheSettings) {
  project({{"a.zkd", kFloorplan}, {"b.zkd", kFloorplan}});
  const struct {
    const char* script;
    std::string bundle;
  } cases[] = {
      {"{\"command\": \"TinyDefaults\"}\n", kModules + "Asking.bundle"},
      {"{\"command\": \"DefaultScaleListLine\", \"input\": [\"metric\", \"add\", \"1:75\", \"1:75\", \"done\"]}\n",
       ZK_BUNDLE_DIR},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(settings());
    Batch b = run(shellQuote(path("a.zkd")) + " " + shellQuote(path("b.zkd")) + " --save", c.script, c.bundle);
    EXPECT_EQ(0, b.exitCode) << b.output;
    EXPECT_EQ(false, b.report["a.zkd"].at("saved"));  // the drawing itself did not change
    EXPECT_NE(std::string::npos, b.report["a.zkd"].at("summary").get<std::string>().find("metric list")) << b.output;
    EXPECT_FALSE(std::filesystem::exists(settings())) << c.script;

    ProcessResult one = runProcess(shellQuote(ZK_ZKHOST) + " run " + shellQuote(path("a.zkd")) + " --script " +
                                   shellQuote(mDir.write("script.jsonl", c.script)) + " --settings " +
                                   shellQuote(settings()) + " --bundle " + shellQuote(c.bundle) + " --save");
    EXPECT_EQ(0, one.exitCode) << one.output;
    EXPECT_TRUE(std::filesystem::exists(settings())) << c.script;
  }
}

TEST_F(BatchTest, BadArgumentsAreRefusedBeforeAnythingRuns) {
  project({{"a.zkd", kFloorplan}});
  mDir.write("empty/notes.txt", "");
  const std::string a = shellQuote(path("a.zkd"));
  const struct {
    std::string args, message;
  } cases[] = {
      {a + " --jobs 0", "--jobs takes a whole number from 1 to 1024, not '0'"},
      {a + " --jobs 2.5", "--jobs takes a whole number"},
      {a + " --timeout -1", "--timeout takes a number of seconds greater than 0, not '-1'"},
      {shellQuote(mDir.file("empty")), "no drawing files (*.zkd) in "},
      {a + " --dry-run --report " + shellQuote(mDir.file("missing/report.jsonl")), "the folder of the report"},
  };
  for (const auto& c : cases) {
    ProcessResult p = runProcess(shellQuote(ZK_ZKHOST) + " run " + c.args + " --script " +
                                 shellQuote(mDir.write("script.jsonl", kResetScript)));
    EXPECT_EQ(2, p.exitCode) << c.args << p.output;
    EXPECT_NE(std::string::npos, p.output.find(c.message)) << c.args << p.output;
  }
  EXPECT_EQ(kFloorplan, TempDir::read(path("a.zkd")));
  EXPECT_EQ(2, diff(path("a.zkd"), mDir.file("missing.zkd")).exitCode);
  EXPECT_EQ(2, runProcess(shellQuote(ZK_ZKHOST) + " diff " + shellQuote(path("a.zkd"))).exitCode);
}

// docs/batch.md shows each example job with its output: every "$ zkhost run"
// there, played on a fresh copy of the example project, prints its lines.
TEST_F(BatchTest, TheExampleJobsPrintWhatTheirDocumentShows) {
  std::ifstream docs(std::string(ZK_SOURCE_DIR) + "/docs/batch.md");
  std::vector<std::pair<std::string, std::string>> examples;  // command, lines up to the total
  bool open = false;
  for (std::string line; std::getline(docs, line);) {
    if (line.rfind("$ zkhost run ", 0) == 0) examples.push_back({line.substr(2), ""});
    else if (open && line.rfind("total ", 0) != 0) examples.back().second += line + "\n";
    open = line.rfind("$ zkhost run ", 0) == 0 || (open && line.rfind("total ", 0) != 0);
  }
  ASSERT_EQ(6u, examples.size());
  const std::string source = std::string(ZK_SOURCE_DIR) + "/";
  for (auto& [command, expected] : examples) {
    std::filesystem::remove_all(mDir.file("copy"));
    std::filesystem::create_directories(mDir.file("copy"));
    std::filesystem::copy(source + "examples/batch/project", mDir.file("copy/project"),
                          std::filesystem::copy_options::recursive);
    std::string line = command;
    line.replace(0, 6, shellQuote(ZK_ZKHOST));
    for (std::size_t at; (at = line.find(" examples/")) != std::string::npos;) line.insert(at + 1, source);
    ProcessResult p = runProcess("cd " + shellQuote(mDir.file("copy")) + " && " + line + " --settings " +
                                 shellQuote(settings()));
    EXPECT_EQ(1, p.exitCode) << command;
    EXPECT_EQ(expected, p.output.substr(0, p.output.find("\ntotal ") + 1)) << command;
  }
}

}  // namespace
