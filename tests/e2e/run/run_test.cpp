// zkhost run, the real program on copies of the example floor plan: the
// host-level steps and their transcript, steps that fail, a script that
// ends with a modal window open, and writing the drawing back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_process.h"
#include "temp_dir.h"

namespace {

const std::string kAskingBundle = std::string(ZK_BINARY_DIR) + "/tests/modules/Asking.bundle";

struct RunResult {
  int exitCode;
  std::vector<nlohmann::json> records;  // the transcript (standard output)
  std::string errors;                   // standard error
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDrawing = mDir.write("plan.zkd", TempDir::read(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd"));
    mOriginal = TempDir::read(mDrawing);
  }

  RunResult run(const std::string& script, const std::string& options = "", const std::string& bundle = kAskingBundle) {
    std::string scriptPath = mDir.write("script.jsonl", script);
    std::string command = mEnvironment + shellQuote(ZK_ZKHOST) + " run " + shellQuote(mDrawing) + " --script " +
                          shellQuote(scriptPath) + " --settings " + shellQuote(mDir.file("settings.json")) +
                          " --bundle " + shellQuote(bundle) + " " + options;
    ProcessResult p = runProcess("(" + command + " 2>" + shellQuote(mDir.file("stderr.txt")) + ")");
    RunResult r{p.exitCode, {}, TempDir::read(mDir.file("stderr.txt"))};
    std::istringstream lines(p.output);
    for (std::string line; std::getline(lines, line);) {
      auto record = nlohmann::json::parse(line, nullptr, false);
      EXPECT_FALSE(record.is_discarded()) << "not a JSON line: " << line;
      r.records.push_back(record);
    }
    return r;
  }

  TempDir mDir;
  std::string mDrawing;
  std::string mOriginal;
  std::string mEnvironment;  // put before the command: "NAME=value "
};

nlohmann::json records(const RunResult& r) { return nlohmann::json(r.records); }

TEST_F(RunTest, HostStepsAndTheirTranscript) {
  RunResult r = run(
      "{\"setvar\": \"measurement\", \"value\": 0}\n"
      "{\"pickfirst\": [\"101\", \"110\"]}\n"
      "\n"
      "{\"command\": \"tinypick\"}\n"
      "{\"expect\": {\"top\": {\"kind\": \"prompt\", \"text\": \"Select objects:\"}}}\n"
      "{\"pick\": [\"102\", {\"block\": \"110\", \"attribute\": 9}]}\n"
      "{\"command\": \"KleinFrage\"}\n"
      "{\"button\": \"alternate\"}\n");
  EXPECT_EQ(0, r.exitCode) << r.errors;
  nlohmann::json expected = nlohmann::json::parse(R"([
    {"console": "tiny: message 1"},
    {"line": 1, "step": "setvar", "name": "MEASUREMENT", "value": 0},
    {"line": 1, "changes": "MEASUREMENT: 1 → 0"},
    {"line": 2, "step": "pickfirst", "count": 2},
    {"console": "Command: tinypick"},
    {"line": 5, "step": "expect", "result": "matched"},
    {"line": 6, "step": "pick", "result": "picked", "count": 2, "stack": []},
    {"console": "tiny: selection 5100, 2 picked"},
    {"line": 4, "step": "command", "command": "TinyPick", "result": "ran"},
    {"line": 4, "changes": "TinyPick: nothing changed"},
    {"console": "Command: KleinFrage"},
    {"line": 8, "step": "button", "result": "alternate", "value": 0, "stack": []},
    {"console": "tiny: answered 0"},
    {"line": 7, "step": "command", "command": "TinyAlert", "result": "ran"},
    {"line": 7, "changes": "TinyAlert: nothing changed"},
    {"console": "tiny: message 2"},
    {"result": "ok", "saved": false}
  ])");
  EXPECT_EQ(expected, records(r));
  EXPECT_EQ(mOriginal, TempDir::read(mDrawing)) << "written back without --save";
}

// Each script fails at its last line: the error names the line and what is
// wrong, the run exits non-zero, and --save writes nothing.
TEST_F(RunTest, AStepThatFailsNamesItsLineAndNothingIsSaved) {
  const struct {
    std::string script;
    std::string error;
  } cases[] = {
      {"{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n{\"command\": \"TinyHello\"\n",
       "the line ends before the step is complete (expected '}')"},
      {"{\"ok\": tru}\n", "column 8: `tru` is not a JSON value"},
      {"{\"ok\": true,}\n", "column 13: `}` is out of place (expected a field name in quotes)"},
      {"{\"setvar\": \"MEASUREMENT\", \"value\": 1e999}\n", "a number is too large: '1e999'"},
      {"{\"command\": \"TinyHello\", \"command\": \"UNDO\"}\n", "the field \"command\" is given twice"},
      {"\xEF\xBB\xBF{\"command\": \"TinyHello\"}\n", "the line starts with a byte order mark"},
      {"[1, 2]\n", "a step is a JSON object"},
      {"{\"jump\": true}\n", "unknown step {\"jump\":true}"},
      {"{\"comand\": \"TinyHello\"}\n", "unknown step \"comand\" (did you mean \"command\"?)"},
      {"{\"command\": \"TinyHello\", \"sav\": true}\n", "unknown field \"sav\"; \"command\" takes \"input\", \"ifPresent\" and \"count\""},
      {"{\"setvar\": \"MEASUREMENT\", \"valeu\": 1}\n", "unknown field \"valeu\" (did you mean \"value\"?)"},
      {"{\"command\": \"TinyAlert\"}\n{\"button\": \"default\", \"view\": \"x\"}\n",
       "unknown field \"view\"; \"button\" takes no other field"},
      {"{\"command\": \"TinyHelo\"}\n", "Unknown command \"TinyHelo\" (did you mean \"TinyHello\"?)"},
      {"{\"ok\": true, \"cancel\": true}\n", "not both"},
      {"{\"command\": \"NoSuchCommand\"}\n", "Unknown command \"NoSuchCommand\""},
      {"{\"setvar\": \"MEASUREMENT\", \"value\": 2}\n", "MEASUREMENT takes a value from 0 to 1, not 2"},
      {"{\"setvar\": \"CLAYER\", \"value\": 1}\n", "CLAYER takes a text"},
      {"{\"setvar\": \"CLAYER\", \"value\": \"NoSuchLayer\"}\n", "CLAYER refused"},
      {"{\"setvar\": \"NOSUCHVAR\", \"value\": 1}\n", "No system variable is named \"NOSUCHVAR\""},
      {"{\"setvar\": \"measurment\", \"value\": 1}\n", "(did you mean \"MEASUREMENT\"?)"},
      {"{\"pickfirst\": [\"101\", \"FFFF\"]}\n", "no object of the drawing has the handle \"FFFF\""},
      {"{\"pickfirst\": [\"31\"]}\n", "not an entity"},
      {"{\"ok\": true}\n", "no modal window is open"},
      {"{\"command\": \"TinyPick\"}\n{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n", "selection prompt is open"},
      {"{\"command\": \"TinyPick\"}\n{\"pick\": [\"FFFF\"]}\n", "no object of the drawing has the handle"},
      {"{\"ok\": " + std::string(100000, '[') + std::string(100000, ']') + "}\n", "nest deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.script, "--save");
    int lastLine = static_cast<int>(std::count(c.script.begin(), c.script.end(), '\n'));
    EXPECT_EQ(1, r.exitCode) << c.script;
    nlohmann::json error;
    for (const auto& record : r.records)
      if (record.contains("error")) error = record;
    ASSERT_TRUE(error.is_object()) << c.script << records(r).dump();
    EXPECT_EQ(lastLine, error.value("line", 0)) << c.script;
    EXPECT_NE(std::string::npos, error.value("error", "").find(c.error)) << c.script << error.dump();
    EXPECT_NE(std::string::npos, r.errors.find("script.jsonl:" + std::to_string(lastLine) + ": ")) << r.errors;
    EXPECT_EQ((nlohmann::json{{"result", "failed"}, {"saved", false}}), r.records.back());
    EXPECT_EQ(mOriginal, TempDir::read(mDrawing)) << c.script;
  }
}

// A command's questions: answered from the command step's "input" and then
// from the next lines, an absent name passing with "ifPresent", a refused
// answer failing its line, and a cancelled command leaving no undo step.
TEST_F(RunTest, QuestionsAreAnsweredByInputStepsAndARefusalFailsItsLine) {
  RunResult r = run(
      "{\"command\": \"TinyAsk\", \"input\": [\"a\", \"nothing\"], \"ifPresent\": true}\n"
      "{\"input\": \"\"}\n"
      "{\"command\": \"KleinFragen\", \"input\": [\"b\"]}\n"
      "{\"input\": \"taken\"}\n");
  EXPECT_EQ(1, r.exitCode);
  nlohmann::json expected = nlohmann::json::parse(R"([
    {"console": "tiny: message 1"},
    {"console": "Command: TinyAsk"},
    {"line": 1, "step": "input", "prompt": "Name (Enter ends):", "input": "a"},
    {"console": "tiny: got a"},
    {"line": 1, "step": "input", "prompt": "Name (Enter ends):", "input": "nothing"},
    {"console": "tiny: no nothing"},
    {"line": 1, "passed": "tiny: no nothing"},
    {"console": "tiny: passed nothing"},
    {"line": 2, "step": "input", "prompt": "Name (Enter ends):", "input": "", "stack": []},
    {"line": 1, "step": "command", "command": "TinyAsk", "result": "ran"},
    {"line": 1, "changes": "TinyAsk: MEASUREMENT 1 → 0"},
    {"console": "Command: KleinFragen"},
    {"line": 3, "step": "input", "prompt": "Name (Enter ends):", "input": "b"},
    {"console": "tiny: got b"},
    {"line": 4, "step": "input", "prompt": "Name (Enter ends):", "input": "taken", "stack": []},
    {"console": "tiny: \"taken\" is taken"},
    {"line": 4, "error": "tiny: \"taken\" is taken"},
    {"console": "TinyAsk cancelled: nothing changed"},
    {"line": 3, "step": "command", "command": "TinyAsk", "result": "cancelled"},
    {"console": "tiny: message 2"},
    {"result": "failed", "saved": false}
  ])");
  EXPECT_EQ(expected, records(r));

  // Without "ifPresent" an absent name fails the step; answers not asked for fail it too.
  for (const char* script : {"{\"command\": \"TinyAsk\", \"input\": [\"nowhere\"]}\n",
                             "{\"command\": \"TinyAsk\", \"input\": [\"a\", \"\", \"extra\"]}\n"}) {
    RunResult failed = run(script, "--save");
    EXPECT_EQ(1, failed.exitCode) << script;
    EXPECT_NE(std::string::npos, failed.errors.find("script.jsonl:1: ")) << failed.errors;
    EXPECT_EQ(mOriginal, TempDir::read(mDrawing)) << script;
  }
}

TEST_F(RunTest, ACommandCancelledAtAQuestionLeavesNothingOfItself) {
  // Esc at the question: the command's change is taken back and leaves no
  // step for UNDO (the variable set at line 1 changed nothing, so it is none either).
  RunResult r = run(
      "{\"setvar\": \"MEASUREMENT\", \"value\": 1}\n"
      "{\"command\": \"TinyAsk\"}\n"
      "{\"cancel\": true}\n"
      "{\"command\": \"UNDO\"}\n");
  EXPECT_EQ(0, r.exitCode) << r.errors;
  std::vector<std::string> changes;
  for (const auto& record : r.records)
    if (record.contains("changes")) changes.push_back(record["changes"]);
  EXPECT_EQ((std::vector<std::string>{"MEASUREMENT: nothing changed"}), changes) << records(r).dump();
  EXPECT_NE(std::string::npos, records(r).dump().find("Nothing to undo.")) << "the cancelled command left no step";
  // Saved, the drawing is as the variable alone leaves it: MEASUREMENT 1, not the command's 0.
  run("{\"setvar\": \"MEASUREMENT\", \"value\": 1}\n", "--save");
  const std::string variableOnly = TempDir::read(mDrawing);
  mDir.write("plan.zkd", mOriginal);
  RunResult saved = run("{\"command\": \"TinyAsk\"}\n{\"cancel\": true}\n", "--save");
  EXPECT_EQ(0, saved.exitCode) << saved.errors;
  EXPECT_EQ(variableOnly, TempDir::read(mDrawing));
  mDir.write("plan.zkd", mOriginal);
  // A script that ends at the question: cancelled too, and the run fails unsaved.
  RunResult ended = run("{\"command\": \"TinyAsk\"}\n", "--save");
  EXPECT_EQ(1, ended.exitCode);
  EXPECT_NE(std::string::npos, records(ended).dump().find("TinyAsk cancelled: nothing changed")) << records(ended).dump();
  EXPECT_EQ(mOriginal, TempDir::read(mDrawing));
}

// A script that leaves a modal window open: the stack is cancelled (the
// command goes on with the cancel), the transcript says so, and nothing is saved.
TEST_F(RunTest, AScriptEndingWithAModalOpenCancelsTheStack) {
  for (std::string command : {"TinyPick", "TinyAlert"}) {
    RunResult r = run("{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n{\"command\": \"" + command + "\"}\n", "--save");
    EXPECT_EQ(1, r.exitCode) << command;
    std::string open = command == "TinyPick" ? "selection prompt" : "alert";
    nlohmann::json cancelled = {
        {"cancelledStack", "input ended while a modal window was open; cancelled 1 modal window: " + open}};
    auto at = std::find(r.records.begin(), r.records.end(), cancelled);
    ASSERT_NE(r.records.end(), at) << records(r).dump();
    EXPECT_EQ((nlohmann::json{{"line", 2}, {"step", "command"}, {"command", command}, {"result", "ran"}}),
              *std::find_if(at, r.records.end(), [](const nlohmann::json& j) { return j.contains("command"); }));
    EXPECT_EQ((nlohmann::json{{"result", "failed"}, {"saved", false}}), r.records.back());
    EXPECT_EQ(mOriginal, TempDir::read(mDrawing)) << command;
    // Standard error says which window was cancelled, beside what it means.
    EXPECT_NE(std::string::npos, r.errors.find(cancelled["cancelledStack"].get<std::string>())) << r.errors;
    EXPECT_NE(std::string::npos, r.errors.find("nothing was saved")) << r.errors;
  }
}

// --save writes the drawing back (and nothing else when the default lists
// did not change); zkhost show reads what was saved.
TEST_F(RunTest, SaveWritesTheDrawingBackAndShowReadsIt) {
  RunResult r = run(
      "{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n"
      "{\"setvar\": \"CLAYER\", \"value\": \"Walls\"}\n"
      "{\"pickfirst\": [\"110\", \"102\"]}\n",
      "--save");
  ASSERT_EQ(0, r.exitCode) << r.errors;
  EXPECT_EQ((nlohmann::json{{"result", "ok"}, {"saved", true}, {"savedFiles", {mDrawing}}}), r.records.back());
  EXPECT_EQ(std::vector<std::string>({"plan.zkd", "script.jsonl", "stderr.txt"}), mDir.entries())
      << "no temporary file left, no settings written";

  ProcessResult shown = runProcess(shellQuote(ZK_ZKHOST) + " show " + shellQuote(mDrawing));
  EXPECT_EQ(0, shown.exitCode);
  EXPECT_EQ(mDrawing + "\n" + R"(variables: MEASUREMENT 0, HIDEXREFSCALES 1, ANNOALLVISIBLE 0, CLAYER "Walls", CURRENTSCALE "1:50"
8 scales in list order:
  1:1          1 : 1     unit
  1:10         1 : 10
  1:20         1 : 20    used by 1 object
  1:50         1 : 50    used by 14 objects
  1:100        1 : 100   used by 9 objects
  1:200        1 : 200   used by 1 object
  Site|1:500   1 : 500   external reference, used by 1 object
  Site|1:1000  1 : 1000  external reference
21 annotative objects: attdef 4, attribute 5, dimension 3, leader 1, mtext 1, proxy 1, text 6
1 of them carries no scale
selected before a command: 110 102
)",
            shown.output);

  EXPECT_EQ(1, runProcess(shellQuote(ZK_ZKHOST) + " show " + shellQuote(mDir.file("missing.zkd"))).exitCode);
}

// Default lists a command changed are the application's settings: written
// with the drawing by --save, and not at all when the run fails.
TEST_F(RunTest, SaveWritesChangedDefaultListsToTheSettingsFile) {
  const std::string settings = mDir.file("settings.json");
  RunResult failed = run("{\"command\": \"TinyDefaults\"}\n{\"ok\": true}\n", "--save");
  EXPECT_EQ(1, failed.exitCode);
  EXPECT_FALSE(std::filesystem::exists(settings));

  RunResult kept = run("{\"command\": \"TinyDefaults\"}\n");
  EXPECT_EQ(0, kept.exitCode) << kept.errors;
  EXPECT_NE(kept.records.end(), std::find(kept.records.begin(), kept.records.end(),
                                          nlohmann::json{{"console", "tiny: defaults 5100"}}));
  EXPECT_FALSE(std::filesystem::exists(settings)) << "written without --save";

  RunResult saved = run("{\"command\": \"TinyDefaults\"}\n", "--save");
  EXPECT_EQ(0, saved.exitCode) << saved.errors;
  auto written = nlohmann::json::parse(TempDir::read(settings));
  EXPECT_EQ("zk-settings/1", written.at("format"));
  EXPECT_NE(std::string::npos, written.dump().find("1:1")) << written.dump();
  EXPECT_EQ(std::string::npos, written.dump().find("1:50")) << "still the factory lists: " << written.dump();
}

// UNDO and REDO as script steps: ObjectScale adds 1:10 to three objects;
// taken back, the saved file is the one saved before; put forward again, the one
// after. A variable set is a step too, one that changed nothing is none, and
// UNDO with nothing left says so.
TEST_F(RunTest, UndoAndRedoOfACommandAndAVariable) {
  const std::string bundle = std::string(ZK_BUNDLE_DIR);
  // A selection alone is no change to save: the drawing starts with one.
  std::string before = mOriginal;
  before.replace(before.find("\"pickfirst\": []"), 15, "\"pickfirst\": [\"101\", \"102\", \"103\"]");
  mDir.write("plan.zkd", before);
  const std::string command =
      "{\"command\": \"ObjectScale\"}\n"
      "{\"click\": \"segControl\", \"segment\": 0}\n"
      "{\"select\": [1]}\n"
      "{\"ok\": true}\n"
      "{\"ok\": true}\n";
  ASSERT_EQ(0, run(command, "--save", bundle).exitCode);
  const std::string after = TempDir::read(mDrawing);
  ASSERT_NE(before, after);
  const std::string kDone = "ObjectScale: 1:10 added to 3 objects";
  const struct {
    std::string steps;
    const std::string& file;
    std::vector<std::string> lines;  // console and change records from the command's on
  } cases[] = {
      {"{\"command\": \"UNDO\"}\n", before, {kDone, "Command: UNDO", "Undo ObjectScale: 1:10 removed from 3 objects"}},
      {"{\"command\": \"undo\"}\n{\"command\": \"Redo\"}\n", after,
       {kDone, "Command: undo", "Undo ObjectScale: 1:10 removed from 3 objects", "Command: Redo",
        "Redo ObjectScale: 1:10 added to 3 objects"}},
      {"{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n{\"command\": \"UNDO\"}\n{\"command\": \"UNDO\"}\n"
       "{\"command\": \"UNDO\"}\n",
       before,
       {kDone, "MEASUREMENT: 1 → 0", "Command: UNDO", "Undo MEASUREMENT: 0 → 1", "Command: UNDO",
        "Undo ObjectScale: 1:10 removed from 3 objects", "Command: UNDO", "Nothing to undo."}},
      // A dialog cancelled and a variable set to its value change nothing: no
      // steps, so UNDO takes the change before them.
      {"{\"command\": \"ObjectScale\"}\n{\"cancel\": true}\n{\"setvar\": \"MEASUREMENT\", \"value\": 1}\n"
       "{\"command\": \"UNDO\"}\n",
       before,
       {kDone, "Command: ObjectScale", "ObjectScale: nothing changed", "MEASUREMENT: nothing changed", "Command: UNDO",
        "Undo ObjectScale: 1:10 removed from 3 objects"}},
  };
  for (const auto& c : cases) {
    mDir.write("plan.zkd", before);
    RunResult r = run(command + c.steps, "--save", bundle);
    ASSERT_EQ(0, r.exitCode) << c.steps << r.errors;
    EXPECT_EQ(c.file, TempDir::read(mDrawing)) << c.steps;
    std::vector<std::string> lines;
    bool afterCommand = false;
    for (const auto& record : r.records) {
      if (record.value("command", "") == "ObjectScale") afterCommand = true;
      if (afterCommand && record.contains("console")) lines.push_back(record["console"]);
      if (afterCommand && record.contains("changes")) lines.push_back(record["changes"]);
    }
    EXPECT_EQ(c.lines, lines) << c.steps;
  }
}

// The lines the user reads come in the process's language, as the module's
// texts do: the command's echo, the change line after a command and after
// UNDO (singular or plural by the count), an unknown command, a refused
// value, and the stack cancelled when the script ends with a dialog open.
TEST_F(RunTest, HostLinesInTheProcesssLanguage) {
  const std::string bundle = std::string(ZK_BUNDLE_DIR);
  auto objectScale = [](const std::string& objects) {
    return "{\"pickfirst\": [" + objects + "]}\n{\"command\": \"ObjectScale\"}\n"
           "{\"click\": \"segControl\", \"segment\": 0}\n{\"select\": [1]}\n{\"ok\": true}\n{\"ok\": true}\n";
  };
  const struct {
    const char* language;
    std::string steps;
    int exitCode;
    std::vector<std::string> lines;  // console, change, error and cancel records
  } cases[] = {
      {"de_DE.UTF-8", objectScale("\"101\", \"102\", \"103\"") + "{\"command\": \"UNDO\"}\n", 0,
       {"Befehl: ObjectScale", "ObjectScale: 1:10 zu 3 Objekten hinzugefügt", "Befehl: UNDO",
        "Zurück ObjectScale: 1:10 von 3 Objekten entfernt"}},
      {"de_DE.UTF-8", objectScale("\"102\""), 0,
       {"Befehl: ObjectScale", "ObjectScale: 1:10 zu 1 Objekt hinzugefügt"}},
      {"de", "{\"command\": \"ScaleListEdit\"}\n", 1,
       {"Befehl: ScaleListEdit",
        "Die Eingabe endete, während ein modales Fenster offen war; 1 modales Fenster abgebrochen: AnnotationScaling",
        "ScaleListEdit: nichts geändert"}},
      {"de_DE.UTF-8", "{\"command\": \"Nichts\"}\n", 1, {"Unbekannter Befehl „Nichts“"}},
      // A NUL in the name is shown, not the end of the message.
      {"C.UTF-8", "{\"command\": \"AB\\u0000CD\"}\n", 1, {"Unknown command \"AB\\u0000CD\""}},
      {"de_DE.UTF-8", "{\"setvar\": \"MEASUREMENT\", \"value\": 5}\n", 1,
       {"MEASUREMENT verlangt einen Wert von 0 bis 1, nicht 5"}},
      {"C.UTF-8", objectScale("\"102\""), 0, {"Command: ObjectScale", "ObjectScale: 1:10 added to 1 object"}},
  };
  for (const auto& c : cases) {
    mEnvironment = std::string("LC_ALL= LC_MESSAGES= LANG=") + c.language + " ";
    RunResult r = run(c.steps, "", bundle);
    EXPECT_EQ(c.exitCode, r.exitCode) << c.steps << r.errors;
    std::vector<std::string> lines;
    for (const auto& record : r.records)
      for (const char* key : {"console", "changes", "error", "cancelledStack"})
        if (record.contains(key)) lines.push_back(record[key]);
    EXPECT_EQ(c.lines, lines) << c.language << " " << c.steps;
  }
}

// The 501st step of a run (each a new value) drops the first from the history, and the command
// line says so once, in the process's language.
TEST_F(RunTest, TheHistorySaysWhenItDropsSteps) {
  std::string script;
  for (int i = 0; i <= 500; ++i) script += "{\"setvar\": \"MEASUREMENT\", \"value\": " + std::to_string(i % 2) + "}\n";
  for (const auto& [language, notice] :
       {std::pair<std::string, std::string>{"C.UTF-8", "older steps can no longer be undone: the history keeps 500 steps"},
        {"de_DE.UTF-8", "ältere Schritte lassen sich nicht mehr zurücknehmen: der Verlauf behält 500 Schritte"}}) {
    mEnvironment = "LC_ALL= LC_MESSAGES= LANG=" + language + " ";
    RunResult r = run(script);
    EXPECT_EQ(0, r.exitCode) << r.errors;
    std::vector<std::string> notices;
    for (const auto& record : r.records)
      if (record.contains("console") && !record["console"].get<std::string>().starts_with("tiny: ")) notices.push_back(record["console"]);
    EXPECT_EQ(std::vector<std::string>{notice}, notices) << language;
  }
}

// A save of several files writes the settings first and the drawing last,
// and the result names what was written: a settings file that cannot be
// written leaves the drawing alone; a drawing that cannot be written (marked
// read-only) leaves the settings saved, and the result says so.
TEST_F(RunTest, ASaveThatFailsNamesTheFilesItWrote) {
  const std::string settings = mDir.file("settings.json");
  std::filesystem::create_directory(settings);  // cannot be replaced by a file
  RunResult r = run("{\"command\": \"TinyDefaults\"}\n", "--save");
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("failed", r.records.back().value("result", ""));
  EXPECT_EQ(nlohmann::json::array(), r.records.back().at("savedFiles"));
  EXPECT_NE(std::string::npos, r.records.back().value("error", "").find(settings)) << r.records.back();
  EXPECT_EQ(mOriginal, TempDir::read(mDrawing));

  std::filesystem::remove(settings);
  chmod(mDrawing.c_str(), 0444);
  r = run("{\"command\": \"TinyDefaults\"}\n{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n", "--save");
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ((nlohmann::json{settings}), r.records.back().at("savedFiles"));
  EXPECT_NE(std::string::npos, r.records.back().value("error", "").find("read-only")) << r.records.back();
  EXPECT_NE(std::string::npos, r.errors.find("saved only " + settings)) << r.errors;
  EXPECT_TRUE(std::filesystem::is_regular_file(settings));
  EXPECT_EQ(mOriginal, TempDir::read(mDrawing));
}

// A script, drawing or settings path that is not a regular file is refused
// with a message naming it, at once: a folder is not an empty script, a
// device is not read until memory runs out, a FIFO does not block.
TEST(RunArguments, PathsThatAreNotRegularFilesAreRefused) {
  TempDir dir;
  const std::string plan = dir.write("plan.zkd", TempDir::read(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd"));
  const std::string original = TempDir::read(plan);
  const std::string script = dir.write("script.jsonl", "{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n");
  const std::string folder = dir.file("folder");
  const std::string fifo = dir.file("fifo");
  std::filesystem::create_directory(folder);
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string zkhost = "timeout 60 " + shellQuote(ZK_ZKHOST);
  struct Case {
    std::string arguments;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"run " + shellQuote(plan) + " --save --script " + shellQuote(folder), folder},
      {"run " + shellQuote(plan) + " --save --script /dev/zero", "/dev/zero"},
      {"run " + shellQuote(plan) + " --save --script " + shellQuote(fifo), fifo},
      {"run " + shellQuote(fifo) + " --save --script " + shellQuote(script), fifo},
      {"show /dev/zero", "/dev/zero"},
      {"show " + shellQuote(folder), folder},
      {"show " + shellQuote(fifo), fifo},
      {"serve /dev/zero --port 0", "/dev/zero"},
      {"serve " + shellQuote(fifo) + " --port 0", fifo},
  };
  for (const Case& c : cases) {
    ProcessResult p = runProcess(zkhost + " " + c.arguments + " </dev/null");
    EXPECT_EQ(1, p.exitCode) << c.arguments << "\n" << p.output;
    EXPECT_NE(std::string::npos, p.output.find(c.named + ": it is a")) << c.arguments << "\n" << p.output;
    EXPECT_NE(std::string::npos, p.output.find("not a regular file")) << p.output;
  }
  EXPECT_EQ(original, TempDir::read(plan));
  // A settings file that is a FIFO is reported, and the factory lists serve.
  ProcessResult p = runProcess(zkhost + " run " + shellQuote(plan) + " --script " + shellQuote(script) +
                               " --settings " + shellQuote(fifo) + " </dev/null");
  EXPECT_EQ(0, p.exitCode) << p.output;
  EXPECT_NE(std::string::npos, p.output.find(fifo + ": it is a FIFO")) << p.output;
}

// --- ScaleListLine ----------------------------------------------------------------------

// The example floor plan with its scale list in another order (the unit
// scale stays marked) and two reference duplicates of 1:50: 1:50_1 unused,
// 1:50_XREF carried by the text 102, the attribute 111 and the definition
// 31 of the ROOMTAG block.
std::string floorplanWithDuplicates(const std::vector<std::string>& order) {
  nlohmann::ordered_json d = nlohmann::ordered_json::parse(TempDir::read(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd"));
  nlohmann::ordered_json scales = d["scales"];
  scales.push_back({{"handle", "28"}, {"name", "1:50_1"}, {"paperUnits", 1}, {"drawingUnits", 50}});
  scales.push_back({{"handle", "29"}, {"name", "1:50_XREF"}, {"paperUnits", 1}, {"drawingUnits", 50}});
  nlohmann::ordered_json ordered = nlohmann::ordered_json::array();
  for (const auto& name : order)
    for (const auto& s : scales)
      if (s["name"] == name) ordered.push_back(s);
  d["scales"] = ordered;
  auto carry = [](nlohmann::ordered_json& entity) {
    for (const char* h : {"102", "111", "31"})
      if (entity["handle"] == h) entity["scales"].push_back("29");
  };
  for (auto& e : d["entities"]) {
    carry(e);
    if (e.contains("attributes"))
      for (auto& a : e["attributes"]) carry(a);
  }
  for (auto& b : d["blocks"])
    for (auto& e : b["entities"]) carry(e);
  return d.dump(2);
}

const std::vector<std::string> kFloorplanScales = {"1:1",   "1:10",       "1:20",        "1:50",   "1:100",
                                                   "1:200", "Site|1:500", "Site|1:1000", "1:50_1", "1:50_XREF"};

// The lines the command printed after the last "list" answer.
std::vector<std::string> listed(const RunResult& r) {
  std::vector<std::string> lines;
  for (const auto& record : r.records) {
    if (!record.contains("console")) continue;
    const std::string line = record["console"];
    if (line.find("scales in list order") != std::string::npos) lines.clear();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> consoleLines(const RunResult& r) {
  std::vector<std::string> lines;
  for (const auto& record : r.records)
    if (record.contains("console")) lines.push_back(record["console"]);
  return lines;
}

bool hasLine(const RunResult& r, const std::string& text) {
  const auto lines = consoleLines(r);
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string show(const std::string& drawing, const std::string& options = "") {
  return runProcess(shellQuote(ZK_ZKHOST) + " show " + shellQuote(drawing) + " " + options + " 2>&1").output;
}

const std::string kModule = std::string(ZK_BUNDLE_DIR);

// One script renames, merges the duplicates, purges and sorts: drawings whose
// lists come in different orders end with the same list.
TEST_F(RunTest, ScaleListLineGivesTheSameListWhateverTheOrder) {
  const std::string script =
      "{\"command\": \"ScaleListLine\", \"input\": [\"rename\", \"1:20\", \"1:20 Detail\", \"merge\", \"auto\", "
      "\"purge\", \"sort\", \"list\", \"done\"]}\n";
  std::vector<std::string> reversed(kFloorplanScales.rbegin(), kFloorplanScales.rend());
  std::vector<std::string> rotated(kFloorplanScales.begin() + 4, kFloorplanScales.end());
  rotated.insert(rotated.end(), kFloorplanScales.begin(), kFloorplanScales.begin() + 4);
  std::optional<std::vector<std::string>> first;
  for (const auto& order : {kFloorplanScales, reversed, rotated}) {
    mDir.write("plan.zkd", floorplanWithDuplicates(order));
    RunResult r = run(script, "--save", kModule);
    ASSERT_EQ(0, r.exitCode) << r.errors << records(r).dump();
    const std::vector<std::string> lines = listed(r);
    EXPECT_EQ((std::vector<std::string>{"7 scales in list order:",
                                        "  1:1  1 : 1  (unit scale)",
                                        "  1:20 Detail  1 : 20  (used by 1 object)",
                                        "  1:50  1 : 50  (used by 14 objects)",
                                        "  1:100  1 : 100  (used by 9 objects)",
                                        "  1:200  1 : 200  (used by 1 object)",
                                        "  Site|1:500  1 : 500  (used by 1 object, from an external reference)",
                                        "  Site|1:1000  1 : 1000  (from an external reference)"}),
              lines)
        << records(r).dump();
    if (first) {
      EXPECT_EQ(*first, lines);
    }
    first = lines;
  }
}

// merge re-points every object that carried a merged scale, attributes and
// block contents included; UNDO brings all back.
TEST_F(RunTest, ScaleListLineMergeRepointsEveryObjectAndUndoBringsItBack) {
  const std::string drawing = floorplanWithDuplicates(kFloorplanScales);
  mDir.write("plan.zkd", drawing);
  const std::string before = show(mDrawing, "--scale 1:50_XREF");
  ASSERT_NE(std::string::npos, before.find("3 objects carry 1:50_XREF")) << before;
  const std::string merge =
      "{\"command\": \"ScaleListLine\", \"input\": [\"merge\", \"1:50_*\", \"1:50\", \"done\"]}\n";
  RunResult r = run(merge, "--save", kModule);
  ASSERT_EQ(0, r.exitCode) << r.errors << records(r).dump();
  EXPECT_TRUE(hasLine(r, "Merged 1:50_1, 1:50_XREF into 1:50.") && hasLine(r, "3 objects changed.")) << records(r).dump();
  const std::string after = show(mDrawing, "--scale 1:50");
  EXPECT_NE(std::string::npos, after.find("14 objects carry 1:50")) << after << "102, 111 and 31 carried 1:50 already";
  for (const char* line : {"  102     text", "  111     attribute", "  31      attdef"})
    EXPECT_NE(std::string::npos, after.find(line)) << after;
  EXPECT_EQ(std::string::npos, show(mDrawing).find("1:50_")) << show(mDrawing);

  mDir.write("plan.zkd", drawing);
  RunResult undone = run(merge + "{\"command\": \"UNDO\"}\n", "--save", kModule);
  ASSERT_EQ(0, undone.exitCode) << undone.errors;
  EXPECT_EQ(before, show(mDrawing, "--scale 1:50_XREF"));
  EXPECT_NE(std::string::npos, show(mDrawing).find("1:50_1")) << show(mDrawing);
}

// A scale merged into one no object carried makes that one used: a purge
// later in the same command keeps it.
TEST_F(RunTest, ScaleListLineKeepsWhatAMergeMadeUsed) {
  RunResult r = run(
      "{\"command\": \"ScaleListLine\", \"input\": [\"add\", \"Detail 20\", \"1:20\", \"merge\", \"1:20\", "
      "\"Detail 20\", \"purge\", \"list\", \"done\"]}\n",
      "--save", kModule);
  ASSERT_EQ(0, r.exitCode) << r.errors << records(r).dump();
  EXPECT_TRUE(hasLine(r, "Merged 1:20 into Detail 20.")) << records(r).dump();
  const std::vector<std::string> lines = listed(r);
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "  Detail 20  1 : 20  (used by 1 object)"))
      << records(r).dump();
  for (const std::string& line : consoleLines(r))
    EXPECT_FALSE(line.starts_with("Purged") && line.find("Detail 20") != std::string::npos) << line;
}

// A protected scale is refused with its reason and the others go; a name
// that is taken and one that is absent fail the step, unless "ifPresent"
// lets the absent one pass.
TEST_F(RunTest, ScaleListLineRefusesProtectedClashingAndAbsentScales) {
  RunResult deleted = run(
      "{\"command\": \"ScaleListLine\", \"input\": [\"delete\", \"1:1, 1:50, Site|1:500, 1:10\", \"done\"]}\n",
      "--save", kModule);
  ASSERT_EQ(0, deleted.exitCode) << deleted.errors;
  for (const char* line : {"1:1 stays: unit scale.", "1:50 stays: used by 14 objects.",
                           "Site|1:500 stays: used by 1 object, from an external reference.", "Deleted 1:10."})
    EXPECT_TRUE(hasLine(deleted, line)) << line << records(deleted).dump();
  EXPECT_EQ(std::string::npos, show(mDrawing).find("1:10 ")) << show(mDrawing);

  const struct {
    const char* input;
    bool ifPresent;
    int exitCode;
    const char* said;
  } cases[] = {
      {R"(["add", "1:50", "1:75", "done"])", false, 1, "1:50 exists already with other units (1 : 50)."},
      {R"(["add", "1:50", "1:75", "done"])", true, 1, "1:50 exists already with other units (1 : 50)."},
      {R"(["add", "1:50", "1=50", "done"])", false, 0, "1:50 exists already with these units; nothing changed."},
      {R"(["rename", "1:20", "1:100", "done"])", false, 1, "A scale named “1:100” exists already."},
      {R"(["rename", "1:7", "1:8", "done"])", false, 1, "The drawing has no scale named “1:7”."},
      {R"(["rename", "1:7", "done"])", true, 0, "The drawing has no scale named “1:7”."},
      {R"(["delete", "1:7, 1:200_*", "done"])", true, 0, "The drawing has no scale named “1:7, 1:200_*”."},
      {R"(["units", "1:50", "1:60", "done"])", false, 1,
       "1:50 is used by objects or is the unit scale: only its name may change."},
  };
  for (const auto& c : cases) {
    mDir.write("plan.zkd", mOriginal);
    RunResult r = run(std::string("{\"command\": \"ScaleListLine\", \"input\": ") + c.input +
                          (c.ifPresent ? ", \"ifPresent\": true" : "") + "}\n",
                      "--save", kModule);
    EXPECT_EQ(c.exitCode, r.exitCode) << c.input << records(r).dump();
    EXPECT_TRUE(hasLine(r, c.said)) << c.input << records(r).dump();
    if (c.exitCode) {
      EXPECT_NE(std::string::npos, r.errors.find(c.said)) << r.errors;
      EXPECT_EQ(mOriginal, TempDir::read(mDrawing)) << c.input;
    }
  }
}

// The current annotation scale is kept in the file by handle, so it follows
// a rename; purge keeps it as used; deleting it (nothing refuses that) puts
// the unit scale back and says so.
TEST_F(RunTest, TheCurrentScaleIsSavedFollowsARenameAndFallsBackWhenErased) {
  auto currentScaleField = [&] {
    const std::string text = TempDir::read(mDrawing);
    const auto at = text.find("\"currentScale\": ");
    return at == std::string::npos ? std::string() : text.substr(at + 16, text.find('\n', at) - at - 16);
  };
  ASSERT_EQ("\"23\",", currentScaleField()) << "the example shows 1:50";
  RunResult set = run("{\"setvar\": \"CURRENTSCALE\", \"value\": \"1:10\"}\n"
                      "{\"command\": \"ScaleListLine\", \"input\": [\"purge\", \"rename\", \"1:10\", \"1:10 Detail\", \"done\"]}\n",
                      "--save", kModule);
  ASSERT_EQ(0, set.exitCode) << set.errors << records(set).dump();
  EXPECT_EQ("\"21\",", currentScaleField()) << "1:10 is kept by purge and renamed";
  EXPECT_NE(std::string::npos, TempDir::read(mDrawing).find("\"name\": \"1:10 Detail\""));

  RunResult erased = run(
      "{\"command\": \"ScaleListLine\", \"input\": [\"delete\", \"1:10 detail\", \"done\"]}\n", "--save", kModule);
  ASSERT_EQ(0, erased.exitCode) << erased.errors << records(erased).dump();
  EXPECT_TRUE(hasLine(erased, "The current scale 1:10 Detail was erased: 1:1 is the current scale now."))
      << records(erased).dump();
  EXPECT_EQ("", currentScaleField()) << "the unit scale is current again, and the field is left out";

  mDir.write("plan.zkd", mOriginal);
  RunResult undone = run("{\"setvar\": \"CURRENTSCALE\", \"value\": \"1:1\"}\n"
                         "{\"command\": \"ScaleListLine\", \"input\": [\"delete\", \"1:50\", \"done\"]}\n"
                         "{\"command\": \"UNDO\", \"count\": 2}\n",
                         "--save", kModule);
  ASSERT_EQ(0, undone.exitCode) << undone.errors;
  EXPECT_EQ(mOriginal, TempDir::read(mDrawing)) << "1:50 stays (used), and UNDO takes the variable back";

  // UNDO and REDO of the rename say that the current scale's name goes with it.
  RunResult renamedBack = run("{\"setvar\": \"CURRENTSCALE\", \"value\": \"1:10\"}\n"
                              "{\"command\": \"ScaleListLine\", \"input\": [\"rename\", \"1:10\", \"Detail\", \"done\"]}\n"
                              "{\"command\": \"UNDO\"}\n{\"command\": \"REDO\"}\n",
                              "", kModule);
  ASSERT_EQ(0, renamedBack.exitCode) << renamedBack.errors;
  std::vector<std::string> changes;
  for (const auto& record : renamedBack.records)
    if (record.contains("changes")) changes.push_back(record["changes"]);
  EXPECT_EQ((std::vector<std::string>{
                "CURRENTSCALE: \"1:50\" → \"1:10\"",
                "ScaleListLine: 1 scale renamed (1:10 → Detail); CURRENTSCALE \"1:10\" → \"Detail\"",
                "Undo ScaleListLine: 1 scale renamed (Detail → 1:10); CURRENTSCALE \"Detail\" → \"1:10\"",
                "Redo ScaleListLine: 1 scale renamed (1:10 → Detail); CURRENTSCALE \"1:10\" → \"Detail\""}),
            changes);
}

// UNDO and REDO with a count take so many steps, each reported, and stop
// when none is left; a count is refused on other commands.
TEST_F(RunTest, UndoWithACountTakesSoManySteps) {
  const std::string steps =
      "{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n{\"setvar\": \"ANNOALLVISIBLE\", \"value\": 1}\n"
      "{\"setvar\": \"CURRENTSCALE\", \"value\": \"1:100\"}\n{\"setvar\": \"HIDEXREFSCALES\", \"value\": 0}\n";
  RunResult r = run(steps + "{\"command\": \"UNDO\", \"count\": 3}\n", "--save", kModule);
  ASSERT_EQ(0, r.exitCode) << r.errors;
  std::vector<std::string> changes;
  for (const auto& record : r.records)
    if (record.contains("changes")) changes.push_back(record["changes"]);
  EXPECT_EQ((std::vector<std::string>{"MEASUREMENT: 1 → 0", "ANNOALLVISIBLE: 0 → 1", "CURRENTSCALE: \"1:50\" → \"1:100\"",
                                      "HIDEXREFSCALES: 1 → 0", "Undo HIDEXREFSCALES: 0 → 1",
                                      "Undo CURRENTSCALE: \"1:100\" → \"1:50\"", "Undo ANNOALLVISIBLE: 1 → 0"}),
            changes);
  EXPECT_NE(std::string::npos, TempDir::read(mDrawing).find("\"MEASUREMENT\": 0, \"HIDEXREFSCALES\": 1, \"ANNOALLVISIBLE\": 0"));

  RunResult all = run(steps + "{\"command\": \"UNDO\", \"count\": 9}\n{\"command\": \"REDO\", \"count\": 9}\n", "--save",
                      kModule);
  ASSERT_EQ(0, all.exitCode) << all.errors;
  EXPECT_TRUE(hasLine(all, "Nothing to undo.") && hasLine(all, "Nothing to redo.")) << records(all).dump();
  EXPECT_NE(std::string::npos, TempDir::read(mDrawing).find("\"currentScale\": \"24\""));

  for (const char* bad : {R"({"command": "ScaleListLine", "count": 2})", R"({"command": "UNDO", "count": 0})",
                          R"({"command": "UNDO", "count": "3"})"}) {
    RunResult refused = run(std::string(bad) + "\n", "", kModule);
    EXPECT_EQ(1, refused.exitCode) << bad;
    EXPECT_NE(std::string::npos, refused.errors.find("count")) << refused.errors;
  }
}

// where lists the carriers and selects what holds them, for ObjectScale.
TEST_F(RunTest, ScaleListLineWhereListsAndSelects) {
  // A change of a variable after it, so that the drawing (and the selection with it) is saved.
  RunResult r = run("{\"command\": \"ScaleListLine\", \"input\": [\"where\", \"1:100\", \"done\"]}\n"
                    "{\"setvar\": \"ANNOALLVISIBLE\", \"value\": 1}\n",
                    "--save", kModule);
  ASSERT_EQ(0, r.exitCode) << r.errors;
  for (const char* line : {"9 objects carry 1:100:", "  33  AttributeDefinition  layer Annotation  in block reference 110",
                           "  101  Text  layer Annotation", "  118  Attribute  layer Annotation  in block reference 117",
                           "Selected 8 objects for the next command."})
    EXPECT_TRUE(hasLine(r, line)) << line << records(r).dump();
  EXPECT_NE(std::string::npos, show(mDrawing).find("selected before a command: 110 113 101 103 104 106 107 117"))
      << show(mDrawing);
}

// German words and English words both work in German; the prompt is German.
TEST_F(RunTest, ScaleListLineTakesGermanAndEnglishWords) {
  mEnvironment = "LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8 ";
  for (const char* input : {R"(["umb", "1:20", "Detail", "fertig"])", R"(["rename", "1:20", "Detail", "done"])"}) {
    mDir.write("plan.zkd", mOriginal);
    RunResult r = run(std::string("{\"command\": \"Maßstabszeile\", \"input\": ") + input + "}\n", "--save", kModule);
    ASSERT_EQ(0, r.exitCode) << input << r.errors;
    EXPECT_TRUE(hasLine(r, "1:20 in Detail umbenannt.")) << input << records(r).dump();
    EXPECT_NE(std::string::npos, records(r).dump().find("Maßstabsliste (liste, neu")) << records(r).dump();
  }
}

// A script that ends at a prompt, or Esc at one, cancels the command: nothing of it stays.
TEST_F(RunTest, ScaleListLineEndingAtAPromptCancelsCleanly) {
  RunResult ended = run("{\"command\": \"ScaleListLine\", \"input\": [\"rename\", \"1:20\", \"Detail\", \"purge\"]}\n",
                        "--save", kModule);
  EXPECT_EQ(1, ended.exitCode);
  EXPECT_TRUE(hasLine(ended, "Renamed 1:20 to Detail.")) << records(ended).dump();
  EXPECT_TRUE(hasLine(ended, "ScaleListLine cancelled: nothing changed")) << records(ended).dump();
  EXPECT_EQ(mOriginal, TempDir::read(mDrawing));

  ASSERT_EQ(0, run("{\"setvar\": \"MEASUREMENT\", \"value\": 1}\n", "--save", kModule).exitCode);
  const std::string unchanged = TempDir::read(mDrawing);
  RunResult escaped = run(
      "{\"command\": \"ScaleListLine\", \"input\": [\"rename\", \"1:20\", \"Detail\", \"purge\", \"units\"]}\n"
      "{\"cancel\": true}\n",
      "--save", kModule);
  ASSERT_EQ(0, escaped.exitCode) << escaped.errors;
  EXPECT_TRUE(hasLine(escaped, "Purged 1:10.")) << records(escaped).dump();
  EXPECT_EQ(unchanged, TempDir::read(mDrawing));
}

// --- ObjectScaleLine -------------------------------------------------------------------

// The objects keep their last scale, those on a locked layer are reported as
// the dialog's OK reports them, and both views are listed.
TEST_F(RunTest, ObjectScaleLineKeepsTheLastScaleAndReportsLockedLayers) {
  const struct {
    const char* pick;
    const char* input;
    std::vector<std::string> said;
    const char* changes;
  } cases[] = {
      // 102 carries 1:50 alone and keeps it; 101 carries 1:50 and 1:100.
      {R"(["101", "102"])", R"(["list", "delete", "1:5?", "done"])",
       {"The 2 objects carry: 1:50, 1:100", "Common to all: 1:50",
        "To delete when done: 1:50 (each object keeps its last scale)."},
       "ObjectScaleLine: 1:50 removed from 1 object"},
      // 10A is on the locked layer Furniture.
      {R"(["102", "10A"])", R"(["add", "1:10, 1:50", "list", "done"])",
       {"Every object carries 1:50 already.", "To add when done: 1:10.", "The 2 objects carry: 1:50, 1:10",
        "Common to all: 1:50, 1:10", "1 object was not changed: it is on a locked layer."},
       "ObjectScaleLine: 1:10 added to 1 object"},
  };
  for (const auto& c : cases) {
    mDir.write("plan.zkd", mOriginal);
    RunResult r = run(std::string("{\"pickfirst\": ") + c.pick + "}\n{\"command\": \"ObjectScaleLine\", \"input\": " +
                          c.input + "}\n",
                      "--save", kModule);
    ASSERT_EQ(0, r.exitCode) << c.input << r.errors << records(r).dump();
    for (const auto& line : c.said) EXPECT_TRUE(hasLine(r, line)) << line << records(r).dump();
    EXPECT_NE(std::string::npos, records(r).dump().find(c.changes)) << records(r).dump();
  }
  EXPECT_NE(std::string::npos, show(mDrawing, "--scale 1:50").find("  102 ")) << show(mDrawing, "--scale 1:50");

  // The whole command is one step: UNDO takes back every object's change.
  mDir.write("plan.zkd", mOriginal);
  RunResult undone = run("{\"pickfirst\": [\"101\", \"102\"]}\n{\"command\": \"ObjectScaleLine\", \"input\": "
                         "[\"add\", \"1:10\", \"delete\", \"1:100\", \"done\"]}\n{\"command\": \"UNDO\"}\n",
                         "--save", kModule);
  ASSERT_EQ(0, undone.exitCode) << undone.errors << records(undone).dump();
  EXPECT_NE(std::string::npos, records(undone).dump().find("Undo ObjectScaleLine: 1:100 added to 1 object, 1:10 removed from 2"))
      << records(undone).dump();
  EXPECT_EQ(mOriginal, TempDir::read(mDrawing));
}

// An absent name fails the step unless "ifPresent" lets it pass; Esc cancels
// every answer given before it.
TEST_F(RunTest, ObjectScaleLineRefusesAbsentNamesAndEscCancels) {
  RunResult absent = run("{\"pickfirst\": [\"101\"]}\n{\"command\": \"ObjectScaleLine\", \"input\": "
                         "[\"delete\", \"1:7\", \"done\"]}\n",
                         "--save", kModule);
  EXPECT_EQ(1, absent.exitCode) << records(absent).dump();
  EXPECT_NE(std::string::npos, absent.errors.find("No object carries a scale named “1:7”.")) << absent.errors;
  EXPECT_EQ(mOriginal, TempDir::read(mDrawing));

  RunResult passed = run("{\"pickfirst\": [\"101\"]}\n{\"command\": \"ObjectScaleLine\", \"input\": "
                         "[\"add\", \"1:7, 1:10\", \"done\"], \"ifPresent\": true}\n",
                         "--save", kModule);
  ASSERT_EQ(0, passed.exitCode) << passed.errors << records(passed).dump();
  EXPECT_NE(std::string::npos, records(passed).dump().find("ObjectScaleLine: 1:10 added to 1 object"));

  mDir.write("plan.zkd", mOriginal);
  RunResult escaped = run("{\"pickfirst\": [\"101\"]}\n{\"command\": \"ObjectScaleLine\", \"input\": "
                          "[\"add\", \"1:10\"]}\n{\"cancel\": true}\n{\"setvar\": \"MEASUREMENT\", \"value\": 1}\n",
                          "--save", kModule);
  ASSERT_EQ(0, escaped.exitCode) << escaped.errors << records(escaped).dump();
  EXPECT_TRUE(hasLine(escaped, "ObjectScaleLine cancelled: nothing changed")) << records(escaped).dump();
  EXPECT_EQ(mOriginal, TempDir::read(mDrawing));
}

// --- DefaultScaleListLine --------------------------------------------------------------

// The scales of a default list, by name, from the settings file.
std::map<std::string, std::pair<double, double>> defaultList(const std::string& settings, const char* list) {
  std::map<std::string, std::pair<double, double>> scales;
  const nlohmann::json read = nlohmann::json::parse(TempDir::read(settings));
  for (const auto& s : read.at("defaultScaleLists").at(list))
    scales[s.at("name").get<std::string>()] = {s.at("paperUnits").get<double>(), s.at("drawingUnits").get<double>()};
  return scales;
}

// The two default lists may share a name only for the same scale: a name
// the other list holds with other units is refused, with the same units it
// is taken, and new units of a shared name go to both lists when the user
// says yes. Both lists are written once, at the end, with --save.
TEST_F(RunTest, DefaultScaleListLineKeepsSharedNamesTheSameScale) {
  const std::string settings = mDir.file("settings.json");
  const struct {
    const char* input;
    int exitCode;
    const char* said;
  } refused[] = {
      {R"(["imperial", "add", "1:50", "1:60", "done"])", 1,
       "The other default list holds “1:50” with other units: both lists may share a name only for the same scale."},
      {R"(["imperial", "rename", "1\" = 10'", "1:100", "done"])", 1,
       "The other default list holds “1:100” with other units: both lists may share a name only for the same scale."},
      {R"(["metric", "rename", "1:20", "1:25", "done"])", 1, "The metric default list has a scale named “1:25” already."},
      {R"(["metric", "units", "1:1", "2:1", "done"])", 1, "1:1 is the list's unit scale: only its name may change."},
      {R"(["metric", "delete", "1:1, 1:7", "done"])", 1, "The default list has no scale named “1:7”."},
  };
  for (const auto& c : refused) {
    RunResult r = run(std::string("{\"command\": \"DefaultScaleListLine\", \"input\": ") + c.input + "}\n",
                      "--save", kModule);
    EXPECT_EQ(c.exitCode, r.exitCode) << c.input << records(r).dump();
    EXPECT_TRUE(hasLine(r, c.said)) << c.input << records(r).dump();
    EXPECT_FALSE(std::filesystem::exists(settings)) << c.input;
  }

  RunResult r = run(
      "{\"command\": \"DefaultScaleListLine\", \"input\": [\"imperial\", \"add\", \"1:50\", \"1=50\", \"units\", "
      "\"1:50\", \"1:40\", \"yes\", \"delete\", \"1:1, 1/*\", \"sort\", \"list\", \"done\"]}\n",
      "--save", kModule);
  ASSERT_EQ(0, r.exitCode) << r.errors << records(r).dump();
  EXPECT_TRUE(hasLine(r, "1:1 stays: unit scale.")) << records(r).dump();
  EXPECT_TRUE(hasLine(r, "  1:1  1 : 1  (unit scale)")) << records(r).dump();
  EXPECT_NE(std::string::npos, records(r).dump().find("metric list 1 re-proportioned (1:50: 1 : 50 → 1 : 40)"))
      << records(r).dump();
  const auto imperial = defaultList(settings, "imperial");
  EXPECT_EQ((std::pair<double, double>{1, 40}), imperial.at("1:50"));
  EXPECT_EQ(0u, imperial.count("1/4\" = 1'-0\"")) << "deleted by its pattern";
  EXPECT_EQ((std::pair<double, double>{1, 40}), defaultList(settings, "metric").at("1:50"));
}

// Esc or a script that ends at a question writes nothing, whatever the
// answers before it changed.
TEST_F(RunTest, DefaultScaleListLineWritesNothingWhenCancelled) {
  const std::string settings = mDir.file("settings.json");
  for (const char* tail : {"]}\n", "]}\n{\"cancel\": true}\n"}) {
    RunResult r = run(std::string("{\"command\": \"DefaultScaleListLine\", \"input\": [\"metric\", \"add\", "
                                  "\"1:75\", \"1:75\", \"sort\"") +
                          tail,
                      "--save", kModule);
    EXPECT_TRUE(hasLine(r, "Added 1:75 (1 : 75).")) << records(r).dump();
    EXPECT_TRUE(hasLine(r, "DefaultScaleListLine cancelled: nothing changed")) << records(r).dump();
    EXPECT_FALSE(std::filesystem::exists(settings)) << tail;
  }
}
}  // namespace

namespace {

// --help (and -h) of the program and of every subcommand explains it on
// standard output and exits 0; each usage names every option it explains.
TEST(ZkhostHelp, EverySubcommandExplainsItselfAndExitsZero) {
  const struct {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"", {"run", "serve", "show", "commands", "diff", "unlock", "--version"}},
      {"run", {"--script", "--save", "--wait", "--settings", "--bundle", "--dry-run", "--jobs", "--report", "--recursive", "--timeout"}},
      {"serve", {"--port", "--wait", "--settings", "--bundle"}},
      {"unlock", {"--yes"}},
      {"show", {"DRAWING"}},
      {"commands", {"--bundle"}},
      {"diff", {"--json"}},
  };
  for (const auto& c : cases) {
    for (const char* flag : {"--help", "-h"}) {
      const std::string name = c.name;
      ProcessResult p = runProcess(shellQuote(ZK_ZKHOST) + (name.empty() ? "" : " " + name) + " " + flag + " 2>&1");
      EXPECT_EQ(0, p.exitCode) << name << " " << flag << ": " << p.output;
      EXPECT_TRUE(p.output.starts_with("usage: zkhost " + name)) << p.output;
      const std::string usage = p.output.substr(0, p.output.find("\n\n"));
      for (const std::string& option : c.options)
        EXPECT_NE(std::string::npos, (name.empty() ? p.output : usage).find(option)) << name << ": " << option;
    }
  }
  // A wrong call shows the same usage lines on standard error.
  ProcessResult wrong = runProcess(shellQuote(ZK_ZKHOST) + " serve 2>&1");
  EXPECT_EQ(2, wrong.exitCode);
  EXPECT_NE(std::string::npos, wrong.output.find("usage: zkhost serve DRAWING [--port N] [--wait SECONDS] [--settings FILE] [--bundle DIR]"))
      << wrong.output;
}

TEST(ZkhostHelp, VersionNamesTheProgramAndTheModuleBundle) {
  ProcessResult p = runProcess(shellQuote(ZK_ZKHOST) + " --version 2>&1");
  EXPECT_EQ(0, p.exitCode) << p.output;
  EXPECT_TRUE(p.output.starts_with("zkhost 0.")) << p.output;
  EXPECT_NE(std::string::npos, p.output.find("\nScaleList.bundle 0.")) << p.output;
}

// The program finds its libraries beside it and in the system's folders, never
// in the folder it is started from: a file there named like the C++ library
// is not loaded.
TEST(ZkhostHelp, StartsAlikeInAFolderHoldingALibraryOfTheSameName) {
  TempDir dir;
  dir.write("libstdc++.so.6", "not a library");
  const std::string drawing = shellQuote(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd");
  for (const std::string& arguments : {std::string("--version"), "show " + drawing}) {
    ProcessResult p = runProcess("cd " + shellQuote(dir.path()) + " && " + shellQuote(ZK_ZKHOST) + " " + arguments + " 2>&1");
    EXPECT_EQ(0, p.exitCode) << arguments << ": " << p.output;
    EXPECT_TRUE(p.output.starts_with(arguments == "--version" ? "zkhost 0." : std::string(ZK_SOURCE_DIR))) << p.output;
  }
}

}  // namespace

namespace {

// zkhost show speaks the process's language, as the command line does.
TEST(ZkhostShow, SpeaksGermanInGerman) {
  const std::string drawing = shellQuote(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd");
  ProcessResult p = runProcess("LANG=de_DE.UTF-8 LC_ALL= " + shellQuote(ZK_ZKHOST) + " show " + drawing + " 2>&1");
  EXPECT_EQ(0, p.exitCode) << p.output;
  for (const char* line : {"Variablen: MEASUREMENT 1", "8 Maßstäbe in Listenreihenfolge:", "Einheit",
                           "von 14 Objekten verwendet", "Beschriftungsobjekte", "Vor einem Befehl gewählt:"})
    EXPECT_NE(std::string::npos, p.output.find(line)) << line << "\n" << p.output;
}

}  // namespace
// A drawing longer than the reader can take is refused by its size before any
// of it is read (a sparse file stands in for a large one: reading it would
// take gigabytes of memory and minutes).
TEST(RunArguments, ADrawingTooLargeToReadIsRefusedByItsSize) {
  TempDir dir;
  const std::string plan = dir.file("huge.zkd");
  const std::string script = dir.write("script.jsonl", "{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n");
  std::filesystem::resize_file(dir.write("huge.zkd", ""), 0x100000000);  // one byte over
  const std::string zkhost = "timeout 60 " + shellQuote(ZK_ZKHOST);
  for (const std::string& arguments :
       {"show " + shellQuote(plan), "run " + shellQuote(plan) + " --save --script " + shellQuote(script)}) {
    ProcessResult p = runProcess(zkhost + " " + arguments + " </dev/null");
    EXPECT_EQ(1, p.exitCode) << arguments << "\n" << p.output;
    EXPECT_NE(std::string::npos,
              p.output.find(plan + ": the file is 4,294,967,296 bytes, more than the 4,294,967,295 bytes the reader can take"))
        << arguments << "\n" << p.output;
  }
  EXPECT_EQ(0x100000000u, std::filesystem::file_size(plan));
}

// A run that changes nothing in the drawing, or only what it takes back,
// writes nothing with --save, also for a file in another layout than the
// host's own: bytes, inode and time stay, and the result says unchanged.
TEST_F(RunTest, AnUnchangedDrawingIsNotWritten) {
  const std::string relaid = std::regex_replace(mOriginal, std::regex("\n( +)"), "\n$1$1");
  const char* const scripts[] = {
      "{\"pickfirst\": [\"101\"]}\n",
      "{\"setvar\": \"MEASUREMENT\", \"value\": 0}\n{\"command\": \"UNDO\"}\n",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    mDir.write("plan.zkd", relaid);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, mDrawing.c_str(), old, 0);
    struct stat before {}, after {};
    stat(mDrawing.c_str(), &before);
    RunResult r = run(script, "--save", ZK_BUNDLE_DIR);
    EXPECT_EQ(0, r.exitCode) << r.errors;
    EXPECT_EQ((nlohmann::json{{"result", "ok"}, {"saved", false}, {"unchanged", true}, {"savedFiles", nlohmann::json::array()}}),
              r.records.back());
    stat(mDrawing.c_str(), &after);
    EXPECT_EQ(relaid, TempDir::read(mDrawing));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  }
}

// A run killed in the middle of its save leaves its temporary file; the next
// save of that drawing, holding its lock, removes it and says so once. A link
// or a file of another name is left alone.
TEST_F(RunTest, TheNextSaveRemovesWhatAKilledSaveLeft) {
  std::string stalls = mOriginal;  // its save stops once its temporary file is written
  stalls.replace(stalls.find("\"MEASUREMENT\": 1"), 16, "\"MEASUREMENT\": 9");
  mDir.write("plan.zkd", stalls);
  const std::string script = mDir.write("killed.jsonl", "{\"setvar\": \"CLAYER\", \"value\": \"Walls\"}\n{\"command\": \"TinyTrouble\"}\n");
  const std::string folder = std::filesystem::path(mDrawing).parent_path().string();
  auto temporaries = [&folder] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind(".plan.zkd.tmp-", 0) == 0) names.push_back(e.path().string());
    return names;
  };
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string bundle = std::string(ZK_BINARY_DIR) + "/tests/modules/Rogue.bundle";
    execl(ZK_ZKHOST, ZK_ZKHOST, "run", mDrawing.c_str(), "--script", script.c_str(), "--bundle", bundle.c_str(),
          "--settings", mDir.file("settings.json").c_str(), "--save", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 10000 && temporaries().empty(); ++i) usleep(1000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  const std::vector<std::string> left = temporaries();
  ASSERT_EQ(1u, left.size());
  std::filesystem::create_symlink(left[0], folder + "/.plan.zkd.tmp-link00");
  mDir.write(".plan.zkd.tmp-short", "another name");

  RunResult r = run("{\"setvar\": \"CLAYER\", \"value\": \"Walls\"}\n", "--save", ZK_BUNDLE_DIR);
  EXPECT_EQ(0, r.exitCode) << r.errors;
  EXPECT_EQ(true, r.records.back().value("saved", false)) << records(r);
  const std::string said = "removed what a save that was stopped before it finished left behind: " + left[0];
  EXPECT_EQ(1, std::count_if(r.records.begin(), r.records.end(), [&](const nlohmann::json& record) {
              return record.value("console", "") == said;
            })) << records(r);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(left[0])));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/.plan.zkd.tmp-link00"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/.plan.zkd.tmp-short"));
}
