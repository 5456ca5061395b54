// zkhost run of one drawing (run.h): the writer lock, the drawing, the module,
// the script and the save.
#include "zkhost/jobs/run.h"

#include <iostream>
#include <optional>

#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/modules.h"
#include "zkhost/core/strings.h"
#include "zkhost/db/db.h"
#include "zkhost/db/selection.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/files/settings.h"
#include "zkhost/files/writer_lock.h"
#include "zkhost/script/history.h"
#include "zkhost/script/script.h"
#include "zkhost/script/script_driver.h"
#include "zkhost/script/selection_prompt.h"
#include "zkhost/ui/json_resources.h"
#include "zkhost/ui/ui.h"

namespace zkhost::jobs {

namespace {

nlohmann::json holderJson(const files::LockHolder& h) {
  return {{"user", h.user}, {"host", h.host}, {"pid", h.pid}, {"started", h.started}, {"since", h.since}, {"command", h.command}};
}

// What a killed save of the drawing left behind goes, said once; the caller
// holds the drawing's writer lock.
void removeLeftovers(const std::string& drawing) {
  files::SaveLeftovers left = files::removeSaveLeftovers(drawing);
  if (!left.removed.empty()) {
    std::string names;
    for (const std::string& path : left.removed) names += (names.empty() ? "" : ", ") + path;
    console().print(hostFormattedString("IDS_ZKHOST_SAVE_LEFTOVERS", {names}));
  }
  for (const std::string& problem : left.problems) console().print(problem);
}

// What the host says on its command line goes into the transcript.
class ConsoleToTranscript {
 public:
  explicit ConsoleToTranscript(Transcript& t)
      : mId(console().addListener([&t](const std::string& line) { t.write({{"console", line}}); })) {}
  ~ConsoleToTranscript() { console().removeListener(mId); }
  ConsoleToTranscript(const ConsoleToTranscript&) = delete;
  ConsoleToTranscript& operator=(const ConsoleToTranscript&) = delete;

 private:
  int mId;
};

// The run of one drawing, step by step; each step false (its result written)
// when the run ends there.
class SingleRun {
 public:
  SingleRun(const RunOptions& options, std::ostream& out)
      : mOptions(options),
        mTranscript(out),
        mConsoleRecords(mTranscript),
        // Whoever may save holds the drawing's writer lock from before it is read to the end.
        mWrites(options.save && !(options.member && options.batch.dryRun)) {}

  // The script's lines; a folder, a device or a FIFO is refused, not read as empty.
  static bool readScript(const std::string& script, std::vector<std::string>& lines, std::string& error) {
    try {
      lines = scriptLines(files::readWholeFile(script));
      return true;
    } catch (const files::FileError& e) {
      error = std::string("the script: ") + e.what();
      return false;
    }
  }

  void loadUserSettings() {
    mSettingsPath = mOptions.settings.empty() ? defaultSettingsPath() : mOptions.settings;
    if (!mSettingsPath.empty()) {
      if (auto message = loadSettings(appSettings(), mSettingsPath)) console().print(*message);
    }
  }

  // The writer lock, when the run may save; a batch member says when it has
  // it (its time limit starts then).
  bool takeLock() {
    if (!mWrites) return true;
    try {
      mLock = std::make_unique<files::WriterLock>(mOptions.drawing, "zkhost run", mOptions.wait);
    } catch (const files::LockedError& e) {
      std::cerr << "zkhost run: " << e.what() << "\n"
                << "zkhost run: " << hostLocalizedString("IDS_ZKHOST_RUN_NOT_PLAYED") << "\n";
      mTranscript.write({{"result", "locked"}, {"saved", false}, {"error", e.what()}, {"lockedBy", holderJson(e.holder())}});
      return false;
    } catch (const std::exception& e) {
      std::cerr << "zkhost run: " << e.what() << "\n";
      mTranscript.write({{"result", "failed"}, {"saved", false}, {"error", e.what()}});
      return false;
    }
    if (mLock->tookOver()) console().print(mLock->tookOverMessage());
    if (mOptions.member) mTranscript.write({{"lock", "held"}});
    return true;
  }

  // The drawing, read with the identity of its file, as the current document.
  bool loadDocument() {
    std::unique_ptr<db::Database> drawing;
    try {
      drawing = files::loadDrawing(mOptions.drawing, &mIdentity);
    } catch (const std::exception& e) {
      std::cerr << "zkhost run: " << e.what() << "\n";
      return false;
    }
    mDb = drawing.get();
    mMember = std::make_unique<BatchMember>(mOptions.member, mOptions.batch.dryRun, *mDb);
    if (mWrites) mMember->writeLoaded(mIdentity, mTranscript);
    mDocument = std::make_unique<DocumentScope>(std::move(drawing), mOptions.drawing);
    return true;
  }

  // The module loaded, the script played, the module unloaded; false when
  // the module did not load or a step failed. A member of a batch plays with
  // the module its start loaded, and leaves it loaded.
  bool play(std::vector<std::string> lines) {
    std::optional<ModuleScope> module;
    if (!mOptions.member) {
      module.emplace(mOptions.bundle);
      if (!module->ok()) {
        std::cerr << "zkhost run: " << module->loadResult().error << "\n";
        return false;
      }
    }
    HistoryCommands historyCommands;
    ScriptDriver driver(std::move(lines), mOptions.script, mTranscript);
    {
      DriverScope scope(&driver);
      SelectionPromptScope prompt(promptThroughModalStack());
      InputPromptScope question(ui::inputThroughModalStack());
      driver.runToEnd();
    }
    if (driver.errorLine())
      std::cerr << "zkhost run: " << mOptions.script << ":" << driver.errorLine() << ": " << driver.error() << "\n";
    // Which windows were left open and cancelled, beside the failure it makes.
    for (const std::string& cancelled : driver.cancelled()) std::cerr << "zkhost run: " << cancelled << "\n";
    // The module's farewell goes into the transcript before the run's result.
    if (module) {
      ModuleResult unloaded = module->unload();
      if (!unloaded.ok) console().print(unloaded.error);
    }
    mMember->writeChanges(*mDb, mTranscript);
    if (driver.failed()) {
      mTranscript.write({{"result", "failed"}, {"saved", false}});
      std::cerr << "zkhost run: " << hostLocalizedString("IDS_ZKHOST_RUN_FAILED") << "\n";
      return false;
    }
    return true;
  }

  // The files written back, when asked: the settings first and the drawing
  // last, so that a drawing on disk is never newer than the settings it was
  // edited with; the result names every file that was written.
  bool save() {
    if (!mMember->saves(mOptions.save)) {
      mTranscript.write({{"result", "ok"}, {"saved", false}});
      return true;
    }
    nlohmann::json written = nlohmann::json::array();
    BatchMember::SaveGuard guard(*mMember);
    removeLeftovers(mOptions.drawing);
    // A drawing the run did not change (nothing since it was loaded, or only
    // what was undone) is not written: its bytes, inode and time stay.
    const bool unchanged = !mDb->modified();
    try {
      // A drawing another program changed is not saved, nor the settings with it.
      if (!unchanged) files::checkUnchangedOnDisk(mOptions.drawing, mIdentity);
      if (mMember->savesSettings() && appSettings().modified() && !mSettingsPath.empty()) {
        saveSettings(appSettings(), mSettingsPath);
        written.push_back(mSettingsPath);
      }
      if (!unchanged) {
        files::saveDrawing(*mDb, mOptions.drawing, &mIdentity);
        written.push_back(mOptions.drawing);
      }
    } catch (const std::exception& e) {
      std::cerr << "zkhost run: " << e.what() << "\n";
      if (!written.empty())
        std::cerr << "zkhost run: "
                  << hostFormattedString("IDS_ZKHOST_RUN_SAVED_ONLY", {written[0].get<std::string>()}) << "\n";
      mTranscript.write({{"result", "failed"}, {"saved", false}, {"savedFiles", written}, {"error", e.what()}});
      return false;
    }
    if (unchanged)
      mTranscript.write({{"result", "ok"}, {"saved", false}, {"unchanged", true}, {"savedFiles", written}});
    else
      mTranscript.write({{"result", "ok"}, {"saved", true}, {"savedFiles", written}});
    return true;
  }

  // A run from its lock to its save, stopping at the first part that fails.
  bool playThrough(std::vector<std::string> lines) {
    return takeLock() && loadDocument() && play(std::move(lines)) && save();
  }

  // The drawing free for others: its writer lock released.
  void releaseLock() { mLock.reset(); }

 private:
  const RunOptions& mOptions;
  Transcript mTranscript;
  ConsoleToTranscript mConsoleRecords;
  const bool mWrites;
  std::string mSettingsPath;
  std::unique_ptr<files::WriterLock> mLock;
  files::FileIdentity mIdentity;
  db::Database* mDb = nullptr;  // owned by the document
  std::unique_ptr<BatchMember> mMember;
  std::unique_ptr<DocumentScope> mDocument;
};

}  // namespace

int runDrawing(const RunOptions& options) {
  std::vector<std::string> lines;
  std::string error;
  if (!SingleRun::readScript(options.script, lines, error)) {
    std::cerr << "zkhost run: " << error << "\n";
    return 1;
  }
  SingleRun run(options, std::cout);
  run.loadUserSettings();
  return run.playThrough(std::move(lines)) ? 0 : 1;
}

MemberStart::MemberStart(const BatchOptions& options) : mOptions(options) {
  if (!SingleRun::readScript(options.script, mLines, mError)) return;
  // The settings every member starts from; what is wrong with them is said once.
  const std::string settings = options.settings.empty() ? defaultSettingsPath() : options.settings;
  if (!settings.empty())
    if (auto message = loadSettings(appSettings(), settings)) std::cerr << "zkhost run: " << *message << "\n";
  mModule = std::make_unique<ModuleScope>(options.bundle);
  if (!mModule->ok()) {
    mError = mModule->loadResult().error;
    return;
  }
  // What the members' dialogs and lines read: the interface files and task
  // dialogs, the host's texts (the module read its own as it registered
  // its commands), ICU for the names and numbers.
  for (const LoadedModuleInfo& m : dynamicLinker().loadedModules())
    if (auto bundle = ZkBundle::bundleWithPath(m.bundlePath)) ui::keepJsonResources(bundle->resourcePath());
  if (auto host = hostBundle()) {
    ui::keepJsonResources(host->resourcePath());
    // Any text reads the whole table, in the process's language and in English.
    hostLocalizedString("IDS_ZKHOST_RUN_FAILED");
    hostLocalizedString("IDS_ZKHOST_RUN_FAILED", TextLanguage::English);
  }
  loadUnicodeLibraries();
}

MemberStart::~MemberStart() = default;

RunOptions MemberStart::optionsFor(const std::string& drawing) const {
  RunOptions options;
  options.drawing = drawing;
  options.script = mOptions.script;
  options.settings = mOptions.settings;
  options.bundle = mOptions.bundle;
  options.save = mOptions.save;
  options.wait = mOptions.wait;
  options.member = true;
  options.batch = mOptions;
  return options;
}

int MemberStart::play(const std::string& drawing, std::ostream& out) const {
  const RunOptions options = optionsFor(drawing);
  SingleRun run(options, out);
  return run.playThrough(mLines) ? 0 : 1;
}

int MemberStart::playToEnd(const std::string& drawing, std::ostream& out) const {
  // Kept to the end of the process, which takes it all back at once.
  const auto* options = new RunOptions(optionsFor(drawing));
  auto* run = new SingleRun(*options, out);
  const bool ok = run->playThrough(mLines);
  run->releaseLock();
  return ok ? 0 : 1;
}

}  // namespace zkhost::jobs
