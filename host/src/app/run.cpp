// zkhost run DRAWING --script FILE [--save] [--settings FILE] [--bundle DIR]:
// opens a drawing as the current document with the module loaded, plays a
// script of JSON Lines against it (docs/script-steps.md) and writes the
// transcript on standard output, one JSON object a line. The drawing (and
// the settings, when the default lists changed) is written back only with
// --save and only when every step applied and no modal window was left open.
// Several drawings, a folder or an option of batches make it a batch (batch.h),
// which runs each drawing here again as a member of the batch.
#include <filesystem>
#include <iostream>
#include <optional>

#include "zkhost/core/bundle.h"
#include "zkhost/script/selection_prompt.h"
#include "zkhost/ui/ui.h"
#include "batch.h"
#include "subcommand.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/core/console.h"
#include "zkhost/db/db.h"
#include "zkhost/core/documents.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/modules.h"
#include "zkhost/script/script.h"
#include "zkhost/script/script_driver.h"
#include "zkhost/script/history.h"
#include "zkhost/db/selection.h"
#include "zkhost/files/settings.h"
#include "zkhost/files/writer_lock.h"

namespace zkhost::app {

namespace {

struct RunOptions {
  std::string drawing;
  std::string script;
  std::string settings;
  std::string bundle;
  bool save = false;
  double wait = 0;      // seconds to wait for the writer lock
  bool member = false;  // one drawing of a batch
  BatchOptions batch;   // the batch, when it is one
  bool isBatch = false;
};

const SubcommandHelp kHelp{
    "run",
    {"DRAWING --script FILE [--save] [--wait SECONDS] [--settings FILE] [--bundle DIR]",
     "DRAWING... --script FILE [--save] [--wait SECONDS] [--dry-run] [--jobs N] [--report FILE] [--recursive] "
     "[--timeout SECONDS] [--settings FILE] [--bundle DIR]"},
    "play a script of steps on a drawing, or on many as a batch",
    {{"DRAWING", "a drawing (.zkd); several, or a folder, make a batch"},
     {"--script FILE", "the steps, one JSON object a line (docs/script-steps.md)"},
     {"--save", "write the drawing (and changed settings) back when the script ran through"},
     {"--wait SECONDS", "wait up to that long for another program's writer lock on a drawing (docs/writer-locks.md)"},
     {"--settings FILE", "the application's settings (default $XDG_CONFIG_HOME/zkhost/settings.json)"},
     {"--bundle DIR", "the module bundle to load (default ../lib/ScaleList.bundle beside the program)"},
     {"--dry-run", "batch: play every drawing but write none, and say what would change"},
     {"--jobs N", "batch: drawings played at once, 1 to 1024 (default one per processor)"},
     {"--report FILE", "batch: write a JSON report of every drawing to FILE"},
     {"--recursive", "batch: take the drawings of folders inside the folders given too"},
     {"--timeout SECONDS", "batch: stop a drawing that takes longer"}},
    "One drawing plays in this process and the transcript goes to standard output; any batch option\n"
    "makes even one drawing a batch (docs/batch.md). Exit status 0 when it ran through, 1 when a step\n"
    "or a file failed, 2 for bad arguments."};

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
    } else if (a == "--wait") {
      if (i + 1 >= args.size()) {
        error = "--wait needs a number of seconds";
        return std::nullopt;
      }
      if (!parseWaitSeconds(args[++i], options.wait, error)) return std::nullopt;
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
  options.batch.wait = options.wait;
  return options;
}

nlohmann::json holderJson(const files::LockHolder& h) {
  return {{"user", h.user}, {"host", h.host}, {"pid", h.pid}, {"started", h.started}, {"since", h.since}, {"command", h.command}};
}

int runRun(const std::vector<std::string>& args) {
  std::string error;
  auto options = parseOptions(args, error);
  if (!options) {
    std::cerr << "zkhost run: " << error << "\n" << kHelp.usage();
    return 2;
  }
  if (options->isBatch) return runBatch(options->batch);
  std::vector<std::string> lines;
  try {
    // A folder, a device or a FIFO is refused, not read as empty.
    lines = scriptLines(files::readWholeFile(options->script));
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

  // Whoever may save holds the drawing's writer lock from before it is read
  // to the end; a batch member says when it has it (its time limit starts then).
  const bool writes = options->save && !(options->member && options->batch.dryRun);
  std::unique_ptr<files::WriterLock> lock;
  if (writes) {
    try {
      lock = std::make_unique<files::WriterLock>(options->drawing, "zkhost run", options->wait);
    } catch (const files::LockedError& e) {
      std::cerr << "zkhost run: " << e.what() << "\n"
                << "zkhost run: " << hostLocalizedString("IDS_ZKHOST_RUN_NOT_PLAYED") << "\n";
      transcript.write({{"result", "locked"}, {"saved", false}, {"error", e.what()}, {"lockedBy", holderJson(e.holder())}});
      return 1;
    } catch (const std::exception& e) {
      std::cerr << "zkhost run: " << e.what() << "\n";
      transcript.write({{"result", "failed"}, {"saved", false}, {"error", e.what()}});
      return 1;
    }
    if (lock->tookOver()) console().print(lock->tookOverMessage());
    if (options->member) transcript.write({{"lock", "held"}});
  }

  std::unique_ptr<db::Database> drawing;
  files::FileIdentity identity;
  try {
    drawing = files::loadDrawing(options->drawing, &identity);
  } catch (const std::exception& e) {
    std::cerr << "zkhost run: " << e.what() << "\n";
    return 1;
  }
  db::Database& db = *drawing;
  BatchMember member(options->member, options->batch.dryRun, db);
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
    InputPromptScope question(ui::inputThroughModalStack());
    driver.runToEnd();
  }
  if (driver.errorLine())
    std::cerr << "zkhost run: " << options->script << ":" << driver.errorLine() << ": " << driver.error() << "\n";
  // Which windows were left open and cancelled, beside the failure it makes.
  for (const std::string& cancelled : driver.cancelled()) std::cerr << "zkhost run: " << cancelled << "\n";
  // The module's farewell goes into the transcript before the run's result.
  ModuleResult unloaded = module.unload();
  if (!unloaded.ok) console().print(unloaded.error);
  member.writeChanges(db, transcript);
  if (driver.failed()) {
    transcript.write({{"result", "failed"}, {"saved", false}});
    std::cerr << "zkhost run: " << hostLocalizedString("IDS_ZKHOST_RUN_FAILED") << "\n";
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
  BatchMember::SaveGuard guard(member);
  try {
    // A drawing another program changed is not saved, nor the settings with it.
    files::checkUnchangedOnDisk(options->drawing, identity);
    if (member.savesSettings() && appSettings().modified() && !settingsPath.empty()) {
      saveSettings(appSettings(), settingsPath);
      written.push_back(settingsPath);
    }
    files::saveDrawing(db, options->drawing, &identity);
    written.push_back(options->drawing);
  } catch (const std::exception& e) {
    std::cerr << "zkhost run: " << e.what() << "\n";
    if (!written.empty())
      std::cerr << "zkhost run: " << hostFormattedString("IDS_ZKHOST_RUN_SAVED_ONLY", {written[0].get<std::string>()})
                << "\n";
    transcript.write({{"result", "failed"}, {"saved", false}, {"savedFiles", written}, {"error", e.what()}});
    return 1;
  }
  transcript.write({{"result", "ok"}, {"saved", true}, {"savedFiles", written}});
  return 0;
}

const Subcommand kRun(kHelp, runRun);

}  // namespace

}  // namespace zkhost::app
