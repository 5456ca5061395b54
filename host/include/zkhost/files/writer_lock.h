// Writer locks on drawings: one program at a time opens a drawing to change
// it. The lock is a file ".NAME.lock" beside the drawing (beside a symbolic
// link's target) holding one JSON object that names its holder; it is made
// whole and at once (a link of a written file), held open with flock for as
// long as the holder runs, and removed when the holder ends. docs/writer-locks.md
// describes the format and the rules.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "zkhost/files/atomic_file.h"

namespace zkhost::files {

// Who holds a lock, as its file says.
struct LockHolder {
  std::string user;
  std::string host;     // as gethostname gives it
  long long pid = 0;
  std::string started;  // the process's start time (/proc/PID/stat, clock ticks after boot)
  std::string since;    // local time the lock was taken, "2024-05-02T09:14:03+0200"
  std::string command;  // "zkhost serve", "zkhost run"

  // "zkhost serve of anna on cad-07 since 09:14 (process 4711)", in the host's language.
  std::string describe() const;
};

// A second writer: the drawing is locked by another program.
class LockedError : public FileError {
 public:
  LockedError(const std::string& drawing, LockHolder holder);
  const LockHolder& holder() const { return mHolder; }

 private:
  LockHolder mHolder;
};

// No lock can be made beside the drawing (a read-only folder): the drawing
// can be read but not saved.
class LockUnavailableError : public FileError {
 public:
  LockUnavailableError(const std::string& drawing, const std::string& lockFile, int err);
  // Why, for the read-only session: "cannot make the lock file F: REASON".
  const std::string& reason() const { return mReason; }

 private:
  std::string mReason;
};

// The lock file of a drawing: ".NAME.lock" beside its link target.
std::string lockFilePath(const std::string& drawing);

class WriterLock {
 public:
  // Takes the lock of drawing for command, waiting up to waitSeconds while
  // another holds it (0: not at all). A lock left by a process of this
  // machine that no longer runs is taken over (tookOver() says whose).
  // Throws LockedError, LockUnavailableError, or FileError when the lock
  // file there cannot be read.
  WriterLock(const std::string& drawing, const std::string& command, double waitSeconds = 0);
  // Removes the lock file (when it is still this one's).
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  const std::optional<LockHolder>& tookOver() const { return mTookOver; }
  // The line that says so on the command line, empty when nothing was taken over.
  std::string tookOverMessage() const;
  const std::string& drawing() const { return mDrawing; }

 private:
  bool tryOnce(int tempFd, const std::string& tempPath);
  std::string mDrawing;
  std::string mLockPath;
  int mFd = -1;
  std::optional<LockHolder> mTookOver;
};

// The holder of drawing's lock; none when there is no lock. Throws FileError
// when the lock file cannot be read or is not a lock.
std::optional<LockHolder> readLock(const std::string& drawing);
// Removes drawing's lock file whoever holds it (zkhost unlock); false when
// there was none. Throws FileError when it cannot be removed.
bool removeLock(const std::string& drawing);
// Removes drawing's lock when it is the one the process pid of this machine
// left (a batch's member that was ended before it could).
void removeLockLeftBy(const std::string& drawing, long long pid);

}  // namespace zkhost::files
