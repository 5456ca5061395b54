// zkhost run of one drawing (run.h): the writer lock, the drawing, the module,
// the script and the save.
#include "zkhost/jobs/run.h"

#include <iostream>

#include "zkhost/core/console.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/modules.h"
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

}  // namespace

int runDrawing(const RunOptions& options) {
  std::vector<std::string> lines;
  try {
    // A folder, a device or a FIFO is refused, not read as empty.
    lines = scriptLines(files::readWholeFile(options.script));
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

  std::string settingsPath = options.settings.empty() ? defaultSettingsPath() : options.settings;
  if (!settingsPath.empty()) {
    if (auto message = loadSettings(appSettings(), settingsPath)) console().print(*message);
  }

  // Whoever may save holds the drawing's writer lock from before it is read
  // to the end; a batch member says when it has it (its time limit starts then).
  const bool writes = options.save && !(options.member && options.batch.dryRun);
  std::unique_ptr<files::WriterLock> lock;
  if (writes) {
    try {
      lock = std::make_unique<files::WriterLock>(options.drawing, "zkhost run", options.wait);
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
    if (options.member) transcript.write({{"lock", "held"}});
  }

  std::unique_ptr<db::Database> drawing;
  files::FileIdentity identity;
  try {
    drawing = files::loadDrawing(options.drawing, &identity);
  } catch (const std::exception& e) {
    std::cerr << "zkhost run: " << e.what() << "\n";
    return 1;
  }
  db::Database& db = *drawing;
  BatchMember member(options.member, options.batch.dryRun, db);
  if (writes) member.writeLoaded(identity, transcript);
  DocumentScope document(std::move(drawing), options.drawing);

  ModuleScope module(options.bundle);
  if (!module.ok()) {
    std::cerr << "zkhost run: " << module.loadResult().error << "\n";
    return 1;
  }

  HistoryCommands historyCommands;
  ScriptDriver driver(std::move(lines), options.script, transcript);
  {
    DriverScope scope(&driver);
    SelectionPromptScope prompt(promptThroughModalStack());
    driver.runToEnd();
  }
  if (driver.errorLine())
    std::cerr << "zkhost run: " << options.script << ":" << driver.errorLine() << ": " << driver.error() << "\n";
  // The module's farewell goes into the transcript before the run's result.
  ModuleResult unloaded = module.unload();
  if (!unloaded.ok) console().print(unloaded.error);
  member.writeChanges(db, transcript);
  if (driver.failed()) {
    transcript.write({{"result", "failed"}, {"saved", false}});
    std::cerr << "zkhost run: " << hostLocalizedString("IDS_ZKHOST_RUN_FAILED") << "\n";
    return 1;
  }
  if (!member.saves(options.save)) {
    transcript.write({{"result", "ok"}, {"saved", false}});
    return 0;
  }
  // The settings first and the drawing last: a drawing on disk is never
  // newer than the settings it was edited with, and the result names every
  // file that was written.
  nlohmann::json written = nlohmann::json::array();
  BatchMember::SaveGuard guard(member);
  removeLeftovers(options.drawing);
  // A drawing the run did not change (nothing since it was loaded, or only
  // what was undone) is not written: its bytes, inode and time stay.
  const bool unchanged = !db.modified();
  try {
    // A drawing another program changed is not saved, nor the settings with it.
    if (!unchanged) files::checkUnchangedOnDisk(options.drawing, identity);
    if (member.savesSettings() && appSettings().modified() && !settingsPath.empty()) {
      saveSettings(appSettings(), settingsPath);
      written.push_back(settingsPath);
    }
    if (!unchanged) {
      files::saveDrawing(db, options.drawing, &identity);
      written.push_back(options.drawing);
    }
  } catch (const std::exception& e) {
    std::cerr << "zkhost run: " << e.what() << "\n";
    if (!written.empty())
      std::cerr << "zkhost run: " << hostFormattedString("IDS_ZKHOST_RUN_SAVED_ONLY", {written[0].get<std::string>()})
                << "\n";
    transcript.write({{"result", "failed"}, {"saved", false}, {"savedFiles", written}, {"error", e.what()}});
    return 1;
  }
  if (unchanged)
    transcript.write({{"result", "ok"}, {"saved", false}, {"unchanged", true}, {"savedFiles", written}});
  else
    transcript.write({{"result", "ok"}, {"saved", true}, {"savedFiles", written}});
  return 0;
}


}  // namespace zkhost::jobs
