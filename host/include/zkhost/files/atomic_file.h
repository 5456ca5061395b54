// Files written whole or not at all: the text goes to a temporary file beside
// the target, is flushed to the disk, and then replaces the target by a
// rename. A failure at any point (or a crash) leaves the old file as it was.
// A path that is a symbolic link is written through: its target is replaced,
// the link stays.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zkhost/core/faults.h"

namespace zkhost::files {

// An error of a file: its message names the file, the place and the rule, or
// the operation that failed and why.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Faults of a save for tests (zkhost/faults.h): the operations are named
// "create", "write", "sync" and "rename"; a hook's non-zero result is the
// errno with which the operation fails. "renamed" comes once the new file
// has replaced the target, for a test that stops the process there; its
// result is not used.
using FaultHook = faults::Hook;
using FaultHookScope = faults::HookScope;

// Which file a path named when it was read or written, and what it held: the
// file system's identity of it (device, inode, size, modification time to
// the nanosecond) and a hash (XXH3, 64 bits) of its bytes. Another program
// that changes or replaces the file changes the identity.
struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  std::uint64_t hash = 0;

  // Whether the file at path (a link followed) is still the one described.
  // Reads only its status, never its bytes.
  bool matchesDisk(const std::string& path) const;
  // The status of the file at path (a link followed), without its hash; not
  // known when there is none.
  static FileIdentity ofDisk(const std::string& path);
  // Whether both are known and name the same file in the same state (the hash aside).
  bool sameFile(const FileIdentity& other) const;
};

// The path whose file is read and written for path: a symbolic link's final
// target (made absolute only as far as needed), else path itself.
std::string linkTarget(const std::string& path);

class AtomicFileWriter {
 public:
  // Creates the temporary file; throws FileError (naming the file) when it cannot.
  explicit AtomicFileWriter(std::string path);
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Buffers text; writes to the disk in large pieces. Throws FileError.
  void write(std::string_view text);
  // Writes text at once, after what is buffered: for a writer that keeps a
  // large buffer of its own. Throws FileError.
  void writeThrough(std::string_view text);
  // Writes the rest, syncs, and renames over the target. Throws FileError.
  void commit();
  // After commit: the identity of the file now at the target.
  const FileIdentity& written() const { return mWritten; }

  static constexpr std::size_t kChunk = 1 << 20;

 private:
  void flush();
  void writeOut(const char* p, std::size_t n);
  [[noreturn]] void fail(const std::string& what, int err);
  std::string mPath;    // as given, for messages
  std::string mTarget;  // what is replaced: a link's target
  std::string mTempPath;
  FileIdentity mWritten;
  void* mHash = nullptr;  // the hash of what was written so far (XXH3_state_t)
  std::string mBuffer;
  std::uint64_t mOut = 0;      // bytes written
  std::uint64_t mStarted = 0;  // bytes the disk was set to work on
  static constexpr std::uint64_t kStartEvery = 8 << 20;
  int mFd = -1;
  bool mCommitted = false;
};

// The temporary file of a save of path, as a pattern for mkstemp: the folder's
// ".NAME.tmp-XXXXXX", NAME shortened to fit the longest name the folder allows.
std::string temporaryPattern(const std::string& path);
// Removes what a save of path that was stopped before it finished (its
// process killed) left behind: the files of its temporary pattern in that
// folder, only regular files of this user made and last changed at or after
// since (taken with CLOCK_REALTIME_COARSE, the clock of file times). Never
// the file at path itself. Returns a message for each one it could not remove.
std::vector<std::string> removeStoppedSaveFiles(const std::string& path, const timespec& since);

// What removeSaveLeftovers found: the files it removed, and a message for
// each one it could not remove.
struct SaveLeftovers {
  std::vector<std::string> removed;
  std::vector<std::string> problems;
};
// Removes the files a killed save of path left behind, whenever it was: every
// regular file of this user named exactly as path's temporary pattern (a
// link, another's file or another name is left alone). Only for a caller that
// holds path's writer lock, so that no save of path can be running.
SaveLeftovers removeSaveLeftovers(const std::string& path);

// Writes a whole text atomically. Throws FileError.
void writeFileAtomically(const std::string& path, std::string_view text);
// Reads a whole file. Throws FileError naming it; a file of more than largest
// bytes is refused before any of it is read, with its size and that limit.
// identity, when given, gets the file's identity and the hash of the bytes read.
std::string readWholeFile(const std::string& path, std::uint64_t largest = UINT64_MAX,
                          FileIdentity* identity = nullptr);
// A file's bytes as read whole, with room after them (up to capacity) for a
// parser's padding.
struct FileBytes {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0, capacity = 0;
  std::string_view text() const { return {bytes.get(), size}; }
};
// As readWholeFile, without filling the buffer before the bytes are read into
// it: for large files read once.
FileBytes readFileBytes(const std::string& path, std::uint64_t largest, FileIdentity* identity = nullptr);
// Why path is no file to read, following links: empty for a regular file,
// else "it is a FIFO, not a regular file", "it is a link to nothing", or
// why it cannot be looked at.
std::string whyNotARegularFile(const std::string& path);
// The message for a file or text of size bytes when at most largest can be read.
std::string tooLargeRule(std::uint64_t size, std::uint64_t largest);

}  // namespace zkhost::files
