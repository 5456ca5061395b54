#include "zkhost/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <xxhash.h>

namespace zkhost::files {

namespace {

// The errno an injected fault gives the operation, or 0.
int injected(const char* operation) { return faults::injectedFault(operation); }

std::string describe(int err) { return std::strerror(err); }

// What a path that is there but not a regular file is, for messages.
const char* describeType(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// What follows the target's name in a temporary name; mkstemp fills the Xs.
constexpr std::string_view kTemporarySuffix = ".tmp-XXXXXX";
constexpr std::size_t kRandomPart = 6;

// The longest name a folder entry may have.
std::size_t maxNameLength(const std::filesystem::path& dir) {
  long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void takeStatus(FileIdentity& identity, const struct stat& st) {
  identity.known = true;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.modified = st.st_mtim;
}

}  // namespace

bool FileIdentity::matchesDisk(const std::string& path) const { return sameFile(ofDisk(path)); }

std::string linkTarget(const std::string& path) {
  std::filesystem::path p(path);
  // As many hops as the system follows itself.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(p, ec)) break;
    std::filesystem::path next = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p.string();
}

std::string temporaryPattern(const std::string& path) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // The target's name with a prefix and a suffix, shortened so that it stays
  // within the longest name the folder allows.
  std::string stem = "." + target.filename().string();
  const std::size_t longest = maxNameLength(dir);
  if (stem.size() + kTemporarySuffix.size() > longest)
    stem.resize(longest > kTemporarySuffix.size() + 8 ? longest - kTemporarySuffix.size() : 8);
  return (dir / (stem + std::string(kTemporarySuffix))).string();
}

namespace {

// Removes the files of path's temporary pattern in its folder: regular files
// of this user (links and others are left alone), when since is given only
// those made and last changed at or after it. Never the file at path itself.
SaveLeftovers removeTemporaryFiles(const std::string& path, const timespec* since) {
  const std::string file = linkTarget(path);
  const std::filesystem::path pattern(temporaryPattern(file));
  const std::string name = pattern.filename().string();
  const std::string prefix = name.substr(0, name.size() - kRandomPart);
  const std::string target = std::filesystem::path(file).filename().string();
  SaveLeftovers out;
  int dirFd = ::open(pattern.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return out;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return out;
  }
  auto notBefore = [since](const timespec& t) {
    return !since || t.tv_sec > since->tv_sec || (t.tv_sec == since->tv_sec && t.tv_nsec >= since->tv_nsec);
  };
  while (const dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry.size() != name.size() || entry.compare(0, prefix.size(), prefix) != 0 || entry == target) continue;
    // mkstemp's part is letters and digits.
    if (!std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !notBefore(st.st_mtim) || !notBefore(st.st_ctim)) continue;
    const std::string where = (pattern.parent_path() / entry).string();
    if (::unlinkat(dirFd, e->d_name, 0) == 0) {
      out.removed.push_back(where);
    } else if (errno != ENOENT) {
      const int err = errno;
      out.problems.push_back("cannot remove the temporary file " + where + ": " + describe(err));
    }
  }
  ::closedir(dir);
  std::sort(out.removed.begin(), out.removed.end());
  return out;
}

}  // namespace

std::vector<std::string> removeStoppedSaveFiles(const std::string& path, const timespec& since) {
  return removeTemporaryFiles(path, &since).problems;
}

SaveLeftovers removeSaveLeftovers(const std::string& path) { return removeTemporaryFiles(path, nullptr); }

FileIdentity FileIdentity::ofDisk(const std::string& path) {
  FileIdentity identity;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) takeStatus(identity, st);
  return identity;
}

bool FileIdentity::sameFile(const FileIdentity& other) const {
  return known && other.known && device == other.device && inode == other.inode && size == other.size &&
         sameTime(modified, other.modified);
}

AtomicFileWriter::AtomicFileWriter(std::string path) : mPath(std::move(path)), mTarget(linkTarget(mPath)) {
  // A read-only file is kept as the user marked it (judged by its mode bits,
  // which hold for root too); what is not a regular file is never replaced.
  struct stat st {};
  const bool exists = ::stat(mTarget.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode))
    throw FileError("cannot save " + mPath + ": it is " + describeType(st.st_mode) + ", not a regular file");
  if (exists && (st.st_mode & 0222) == 0)
    throw FileError("cannot save " + mPath + ": the file is read-only (the file on disk is unchanged)");
  std::string pattern = temporaryPattern(mTarget);
  if (int err = injected("create")) fail("cannot create a temporary file", err);
  mFd = ::mkstemp(pattern.data());
  if (mFd < 0) fail("cannot create a temporary file", errno);
  mTempPath = pattern;
  // The new file gets the old one's permissions, or the usual ones for a new file.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(mFd, mode);
  mHash = XXH3_createState();
  if (!mHash) fail("cannot start the hash of the file", ENOMEM);
  XXH3_64bits_reset(static_cast<XXH3_state_t*>(mHash));
}

AtomicFileWriter::~AtomicFileWriter() {
  if (mHash) XXH3_freeState(static_cast<XXH3_state_t*>(mHash));
  if (mFd >= 0) ::close(mFd);
  if (!mCommitted && !mTempPath.empty()) ::unlink(mTempPath.c_str());
}

void AtomicFileWriter::write(std::string_view text) {
  // Made at the first write: a writer with a buffer of its own never needs it.
  if (mBuffer.capacity() < kChunk) mBuffer.reserve(kChunk + kChunk / 4);
  mBuffer.append(text);
  if (mBuffer.size() >= kChunk) flush();
}

void AtomicFileWriter::writeThrough(std::string_view text) {
  flush();
  writeOut(text.data(), text.size());
}

void AtomicFileWriter::flush() {
  writeOut(mBuffer.data(), mBuffer.size());
  mBuffer.clear();
}

// Hashes and writes a piece of the file.
void AtomicFileWriter::writeOut(const char* p, std::size_t left) {
  XXH3_64bits_update(static_cast<XXH3_state_t*>(mHash), p, left);
  while (left > 0) {
    if (int err = injected("write")) fail("writing failed", err);
    ssize_t n = ::write(mFd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("writing failed", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    mOut += static_cast<std::uint64_t>(n);
  }
  // Every few megabytes the disk is set to work on what is written so far,
  // while the rest of the text is made: the sync at the end then has little
  // left to wait for. (A hint: where the system cannot, the sync does it all.)
  if (mOut - mStarted >= kStartEvery) {
    ::sync_file_range(mFd, static_cast<off_t>(mStarted), static_cast<off_t>(mOut - mStarted), SYNC_FILE_RANGE_WRITE);
    mStarted = mOut;
  }
}

void AtomicFileWriter::commit() {
  flush();
  if (int err = injected("sync")) fail("flushing to the disk failed", err);
  if (::fsync(mFd) != 0) fail("flushing to the disk failed", errno);
  struct stat st {};
  if (::fstat(mFd, &st) != 0) fail("reading the file's status failed", errno);
  int fd = mFd;
  mFd = -1;
  if (::close(fd) != 0) fail("closing failed", errno);
  if (int err = injected("rename")) fail("replacing the file failed", err);
  if (::rename(mTempPath.c_str(), mTarget.c_str()) != 0) fail("replacing the file failed", errno);
  mCommitted = true;
  // A point for tests that stop the process once the new file is in place;
  // nothing is left to fail, so what the hook answers is not used.
  (void)injected("renamed");
  takeStatus(mWritten, st);
  mWritten.hash = XXH3_64bits_digest(static_cast<XXH3_state_t*>(mHash));
  // Make the rename itself durable (best effort: not every file system allows it).
  std::filesystem::path target(mTarget);
  std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void AtomicFileWriter::fail(const std::string& what, int err) {
  throw FileError("cannot save " + mPath + ": " + what + ": " + describe(err) + " (the file on disk is unchanged)");
}

void writeFileAtomically(const std::string& path, std::string_view text) {
  AtomicFileWriter writer(path);
  writer.write(text);
  writer.commit();
}

namespace {
// 4294967295 as "4,294,967,295".
std::string withThousands(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
}  // namespace

std::string whyNotARegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return S_ISREG(st.st_mode) ? std::string() : "it is " + std::string(describeType(st.st_mode)) + ", not a regular file";
  const int err = errno;
  if (err == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "it is a link to nothing";
  return describe(err);
}

std::string tooLargeRule(std::uint64_t size, std::uint64_t largest) {
  return "the file is " + withThousands(size) + " bytes, more than the " + withThousands(largest) +
         " bytes the reader can take";
}

namespace {

// Reads the file at path whole into a buffer that room(n, kept) makes at
// least n bytes long, keeping its first kept bytes, and returns where it is;
// returns the bytes read.
template <class Room>
std::size_t readWhole(const std::string& path, std::uint64_t largest, FileIdentity* identity, Room&& room) {
  // Opened without waiting, so that a FIFO cannot block; only a regular file
  // is read (a device such as /dev/zero never ends).
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw FileError("cannot open " + path + ": " + describe(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw FileError("cannot read " + path + ": " + describe(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError("cannot read " + path + ": it is " + std::string(describeType(st.st_mode)) + ", not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > largest) {
    ::close(fd);
    throw FileError("cannot read " + path + ": " + tooLargeRule(static_cast<std::uint64_t>(st.st_size), largest));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Room for the read that finds the end, so the text is not copied to grow
  // (which also leaves the padding a parser may want after it). A file that
  // grows while it is read grows the buffer by half each time.
  std::size_t size = static_cast<std::size_t>(st.st_size) + 4096;
  char* bytes = room(size, 0);
  std::size_t got = 0;
  while (true) {
    if (got == size) bytes = room(size += size / 2 + 4096, got);
    ssize_t n = ::read(fd, bytes + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw FileError("cannot read " + path + ": " + describe(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The status after the read: a file that changed while it was read is
  // then told from the one described.
  if (identity) {
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      throw FileError("cannot read " + path + ": " + describe(err));
    }
    takeStatus(*identity, st);
    identity->hash = XXH3_64bits(bytes, got);
  }
  ::close(fd);
  return got;
}

}  // namespace

std::string readWholeFile(const std::string& path, std::uint64_t largest, FileIdentity* identity) {
  std::string out;
  out.resize(readWhole(path, largest, identity, [&out](std::size_t n, std::size_t) {
    out.resize(n);
    return out.data();
  }));
  return out;
}

FileBytes readFileBytes(const std::string& path, std::uint64_t largest, FileIdentity* identity) {
  FileBytes out;
  out.size = readWhole(path, largest, identity, [&out](std::size_t n, std::size_t kept) {
    // Not filled first: every byte up to the end is read.
    std::unique_ptr<char[]> bigger(new char[n]);
    if (kept) std::memcpy(bigger.get(), out.bytes.get(), kept);
    out.bytes = std::move(bigger);
    out.capacity = n;
    return out.bytes.get();
  });
  return out;
}

}  // namespace zkhost::files
