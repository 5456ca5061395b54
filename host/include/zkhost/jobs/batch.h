// zkhost run over many drawings: each drawing is played in a process of its
// own (a member of the batch, forked from the batch once it has loaded the
// module and read what every drawing's run reads), a few at a time, with a
// progress display, a report and a closing table. docs/batch.md describes it.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "zkhost/db/change_summary.h"
#include "zkhost/db/db.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/jobs/shard.h"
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
  Shard shard;             // the share of the drawings to play
};

// Plays the script on every drawing. Exit status 0 when every drawing ran
// through, 1 when some did not (or the report could not be written), 2 for
// bad arguments.
int runBatch(const BatchOptions& options);

// The drawings of the inputs, each once: a file as given, a folder's drawing
// files (*.zkd) sorted by name, those of its subfolders too when recursive.
// What a folder holds under a drawing's name but is no file to read (a FIFO,
// a folder that is not searched, a link to nothing) is skipped: path, why.
// error set (and nothing returned) when a folder cannot be read or nothing is found.
// With a shard, only the drawings (and skipped names) of that shard; none is
// no error then.
std::vector<std::string> collectDrawings(const std::vector<std::string>& inputs, bool recursive, std::string& error,
                                         std::vector<std::pair<std::string, std::string>>& skipped,
                                         const Shard& shard = {});

// What the drawings collectDrawings finds in a folder have before their path
// relative to it.
std::string foundPrefix(const std::string& folder);

// The progress of a batch: on a terminal a bar (drawings done, failed, time
// elapsed and left) with only the lines that need a look above it; else
// every drawing's line.
class Progress {
 public:
  Progress(std::size_t total, bool terminal);
  // One drawing more done; ok: nothing to look at (its line is left out on a
  // terminal unless shown).
  void finished(bool ok, const std::string& line, bool shown = false);
  void draw(bool force = false);
  void clear();
  double elapsed() const;
  std::size_t done() const { return mDone; }

 private:
  std::size_t mTotal, mDone = 0, mFailed = 0;
  bool mTerminal;
  std::chrono::steady_clock::time_point mStart, mLastDraw{};
  bool mDrawn = false;
};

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
