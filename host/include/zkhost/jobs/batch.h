// zkhost run over many drawings: each drawing is played in a process of its
// own (the program started again on that one drawing, as a member of the
// batch), a few at a time, with a progress display, a report and a closing
// table. docs/batch.md describes it.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "zkhost/db/change_summary.h"
#include "zkhost/db/db.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/script/script.h"

namespace zkhost::jobs {

struct BatchOptions {
  std::vector<std::string> inputs;  // drawings and folders, as given
  std::string script, settings, bundle, report;
  bool save = false;
  bool dryRun = false;
  bool recursive = false;
  unsigned jobs = 0;     // 0: one per processor
  double timeout = 0;    // seconds per drawing once it holds its lock; 0: no limit
  double wait = 0;       // seconds each drawing waits for its writer lock
  bool batchOnly = false;  // an option that only a batch has was given
};

// Plays the script on every drawing. Exit status 0 when every drawing ran
// through, 1 when some did not (or the report could not be written), 2 for
// bad arguments.
int runBatch(const BatchOptions& options);

// The option the batch gives each of its members: one drawing of a batch.
inline constexpr const char* kMemberOption = "--batch-member";

// What a member of a batch does apart from a run of one drawing: it adds the
// change summary of the whole run to its transcript before the result
// ({"runChanges": JSON, "runSummary": TEXT}), never writes the settings (the
// default lists belong to the user, not to the drawings), and saves nothing
// in a dry run. Off, it changes nothing.
class BatchMember {
 public:
  BatchMember(bool on, bool dryRun, const db::Database& drawing);
  void writeChanges(const db::Database& drawing, Transcript& transcript) const;
  // Says which file it loaded ({"loaded": {"device", "inode", "size",
  // "modified": [s, ns]}}), so that the batch can tell from the drawing
  // whether a save of it replaced the file after the process is gone.
  void writeLoaded(const files::FileIdentity& identity, Transcript& transcript) const;
  bool saves(bool save) const { return save && !(mOn && mDryRun); }
  bool savesSettings() const { return !mOn; }

  // While the drawing is written, a cancel of the batch waits for the write
  // (and the result that says so) before it ends the process.
  class SaveGuard {
   public:
    explicit SaveGuard(const BatchMember& member);
    ~SaveGuard();
    SaveGuard(const SaveGuard&) = delete;
    SaveGuard& operator=(const SaveGuard&) = delete;

   private:
    bool mOn;
    sigset_t mOld;
  };

 private:
  bool mOn;
  bool mDryRun;
  db::ScaleState mBefore;
};

}  // namespace zkhost::jobs
