// zkhost run DRAWING --script FILE [--save] [--settings FILE] [--bundle DIR]:
// opens a drawing as the current document with the module loaded, plays a
// script of JSON Lines against it (docs/script-steps.md) and writes the
// transcript on standard output, one JSON object a line. The drawing (and
// the settings, when the default lists changed) is written back only with
// --save and only when every step applied and no modal window was left open.
// Several drawings, a folder or an option of batches make it a batch (batch.h),
// which runs each drawing here again as a member: the member adds the change
// summary to its transcript, never writes the settings, and saves nothing in
// a dry run.
#include <signal.h>

#include <filesystem>
#include <sstream>
#include <iostream>
#include <optional>

#include "batch.h"
#include "modal_prompt.h"
#include "subcommand.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/core/console.h"
#include "zkhost/db/change_summary.h"
#include "zkhost/db/db.h"
#include "zkhost/core/documents.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/modules.h"
#include "zkhost/script/script.h"
#include "zkhost/script/history.h"
#include "zkhost/db/selection.h"
#include "zkhost/files/settings.h"

namespace zkhost::app {

namespace {

struct RunOptions {
  std::string drawing;
  std::string script;
  std::string settings;
  std::string bundle;
  bool save = false;
  bool member = false;  // one drawing of a batch
  BatchOptions batch;   // the batch, when it is one
  bool isBatch = false;
};

const char kUsage[] =
    "usage: zkhost run DRAWING --script FILE [--save] [--settings FILE] [--bundle DIR]\n"
    "       zkhost run DRAWING... --script FILE [--save] [--dry-run] [--jobs N] [--report FILE] [--recursive]\n"
    "                  [--timeout SECONDS] [--settings FILE] [--bundle DIR]\n";

std::optional<RunOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
  RunOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* target = a == "--script" ? &options.script
                          : a == "--settings" ? &options.settings
                          : a == "--bundle"   ? &options.bundle
                                              : nullptr;
    if (target) {
      if (i + 1 >= args.size()) {
        error = a + " needs a path";
        return std::nullopt;
      }
      *target = args[++i];
    } else if (a == "--save") {
      options.save = true;
    } else if (a == kMemberOption) {
      options.member = true;
    } else if (takeBatchOption(args, i, options.batch, error)) {
      if (!error.empty()) return std::nullopt;
    } else if (!a.empty() && a.front() == '-') {
      error = "unknown option '" + a + "'";
      return std::nullopt;
    } else {
      options.batch.inputs.push_back(a);
    }
  }
  const std::vector<std::string>& inputs = options.batch.inputs;
  std::error_code ec;
  options.isBatch = !options.member && (inputs.size() > 1 || options.batch.batchOnly ||
                                        (inputs.size() == 1 && std::filesystem::is_directory(inputs[0], ec)));
  if (inputs.empty()) error = "no drawing given";
  else if (options.script.empty()) error = "no script given (--script FILE)";
  else if (!options.isBatch && !takeDrawingArgument(inputs[0], options.drawing, error)) return std::nullopt;
  if (!error.empty()) return std::nullopt;
  options.batch.script = options.script;
  options.batch.settings = options.settings;
  options.batch.bundle = options.bundle;
  options.batch.save = options.save;
  return options;
}

// What a member of a batch adds to a run: the change summary before the
// result, no settings written, and no saving in a dry run.
class MemberRun {
 public:
  MemberRun(const RunOptions& options, const db::Database& drawing)
      : mOn(options.member), mDryRun(options.batch.dryRun) {
    if (mOn) mBefore = db::captureScaleState(drawing, appSettings());
  }
  void writeChanges(const db::Database& drawing, Transcript& transcript) const {
    if (!mOn) return;
    db::ChangeSummary summary = db::summarizeChanges(mBefore, db::captureScaleState(drawing, appSettings()));
    transcript.write({{"runChanges", db::changesJson(summary)}, {"runSummary", db::describeChanges(summary)}});
  }
  bool saves(bool save) const { return save && !(mOn && mDryRun); }
  // The default lists belong to the user, not to the drawings of a batch.
  bool savesSettings() const { return !mOn; }
  // A batch cancelled while the drawing is being written waits for the
  // write (and the result saying so) before it ends this process.
  struct SaveGuard {
    explicit SaveGuard(bool on) : mOn(on) {
      if (!mOn) return;
      sigset_t block;
      sigemptyset(&block);
      sigaddset(&block, SIGTERM);
      sigaddset(&block, SIGINT);
      sigprocmask(SIG_BLOCK, &block, &mOld);
    }
    ~SaveGuard() {
      if (mOn) sigprocmask(SIG_SETMASK, &mOld, nullptr);
    }
    bool mOn;
    sigset_t mOld;
  };
  SaveGuard guardSave() const { return SaveGuard(mOn); }

 private:
  bool mOn;
  bool mDryRun;
  db::ScaleState mBefore;
};

// Feeds the script's steps, one a line, to their handlers whenever the host
// waits for the user: at the command line (the top-level loop) and in every
// modal loop. The first step that fails ends the input.
class ScriptDriver : public Driver {
 public:
  ScriptDriver(std::vector<std::string> lines, std::string path, Transcript& transcript)
      : mLines(std::move(lines)), mPath(std::move(path)), mTranscript(transcript) {}

  bool step() override {
    while (mNext < mLines.size() && mLines[mNext].find_first_not_of(" \t\r") == std::string::npos) ++mNext;
    if (mFailed || mNext >= mLines.size()) return false;
    int line = static_cast<int>(++mNext);
    try {
      apply(mLines[static_cast<std::size_t>(line - 1)], line);
    } catch (const std::exception& e) {
      fail(line, e.what());
      return false;
    }
    return true;
  }

  void modalStackCancelled(const std::string& message) override {
    mFailed = true;
    mTranscript.write({{"cancelledStack", message}});
  }

  bool failed() const { return mFailed; }

 private:
  void apply(const std::string& text, int line) {
    nlohmann::json step;
    try {
      step = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      throw StepError(std::string("not JSON: ") + e.what());
    }
    if (!step.is_object()) throw StepError("a step is a JSON object, not " + step.dump());
    // The step's name: its one key that names a step.
    std::string name;
    const StepHandler* handler = nullptr;
    for (const auto& [key, value] : step.items()) {
      const StepHandler* h = findStepHandler(key);
      if (!h) continue;
      if (handler) throw StepError("a step names one thing to do, not both \"" + name + "\" and \"" + key + "\"");
      handler = h;
      name = key;
    }
    if (!handler) throw StepError("unknown step " + step.dump());
    StepContext context{mTranscript, line, mPath};
    (*handler)(step, context);
  }

  void fail(int line, const std::string& what) {
    mFailed = true;
    mTranscript.write({{"line", line}, {"error", what}});
    std::cerr << "zkhost run: " << mPath << ":" << line << ": " << what << "\n";
  }

  std::vector<std::string> mLines;
  std::size_t mNext = 0;
  std::string mPath;
  Transcript& mTranscript;
  bool mFailed = false;
};

// The script's lines; throws files::FileError naming it when it cannot be
// read (a folder, a device or a FIFO is refused, not read as empty).
std::vector<std::string> readLines(const std::string& path) {
  std::istringstream in(files::readWholeFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int runRun(const std::vector<std::string>& args) {
  std::string error;
  auto options = parseOptions(args, error);
  if (!options) {
    std::cerr << "zkhost run: " << error << "\n" << kUsage;
    return 2;
  }
  if (options->isBatch) return runBatch(options->batch);
  std::vector<std::string> lines;
  try {
    lines = readLines(options->script);
  } catch (const files::FileError& e) {
    std::cerr << "zkhost run: the script: " << e.what() << "\n";
    return 1;
  }
  Transcript transcript(std::cout);
  // What the host says on its command line goes into the transcript.
  struct ConsoleToTranscript {
    int id;
    explicit ConsoleToTranscript(Transcript& t)
        : id(console().addListener([&t](const std::string& line) { t.write({{"console", line}}); })) {}
    ~ConsoleToTranscript() { console().removeListener(id); }
  } consoleRecords(transcript);

  std::string settingsPath = options->settings.empty() ? defaultSettingsPath() : options->settings;
  if (!settingsPath.empty()) {
    if (auto message = loadSettings(appSettings(), settingsPath)) console().print(*message);
  }

  std::unique_ptr<db::Database> drawing;
  try {
    drawing = files::loadDrawing(options->drawing);
  } catch (const std::exception& e) {
    std::cerr << "zkhost run: " << e.what() << "\n";
    return 1;
  }
  db::Database& db = *drawing;
  MemberRun member(*options, db);
  DocumentScope document(std::move(drawing), options->drawing);

  ModuleScope module(options->bundle.empty() ? defaultBundlePath() : options->bundle);
  if (!module.ok()) {
    std::cerr << "zkhost run: " << module.loadResult().error << "\n";
    return 1;
  }

  HistoryCommands historyCommands;
  ScriptDriver driver(std::move(lines), options->script, transcript);
  {
    DriverScope scope(&driver);
    SelectionPromptScope prompt(promptThroughModalStack());
    while (driver.step()) {
    }
  }
  // The module's farewell goes into the transcript before the run's result.
  ModuleResult unloaded = module.unload();
  if (!unloaded.ok) console().print(unloaded.error);
  member.writeChanges(db, transcript);
  if (driver.failed()) {
    transcript.write({{"result", "failed"}, {"saved", false}});
    std::cerr << "zkhost run: the script failed; nothing was saved\n";
    return 1;
  }
  if (!member.saves(options->save)) {
    transcript.write({{"result", "ok"}, {"saved", false}});
    return 0;
  }
  // The settings first and the drawing last: a drawing on disk is never
  // newer than the settings it was edited with, and the result names every
  // file that was written.
  nlohmann::json written = nlohmann::json::array();
  auto guard = member.guardSave();
  try {
    if (member.savesSettings() && appSettings().modified() && !settingsPath.empty()) {
      saveSettings(appSettings(), settingsPath);
      written.push_back(settingsPath);
    }
    files::saveDrawing(db, options->drawing);
    written.push_back(options->drawing);
  } catch (const std::exception& e) {
    std::cerr << "zkhost run: " << e.what() << "\n";
    if (!written.empty()) std::cerr << "zkhost run: saved only " << written[0].get<std::string>() << "\n";
    transcript.write({{"result", "failed"}, {"saved", false}, {"savedFiles", written}, {"error", e.what()}});
    return 1;
  }
  transcript.write({{"result", "ok"}, {"saved", true}, {"savedFiles", written}});
  return 0;
}

const Subcommand kRun("run",
                      "DRAWING... --script FILE [--save] [--settings FILE] [--bundle DIR] [--dry-run] [--jobs N]\n"
                      "             [--report FILE] [--recursive] [--timeout SECONDS]   play a script",
                      runRun);

}  // namespace

}  // namespace zkhost::app
