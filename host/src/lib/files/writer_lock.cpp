#include "zkhost/files/writer_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "zkhost/core/bundle.h"

namespace zkhost::files {

namespace {

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

std::string userName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  if (const char* user = std::getenv("USER")) return user;
  return std::to_string(::geteuid());
}

// A process's start time as /proc/PID/stat gives it (field 22); empty when
// there is no such process.
std::string processStart(long long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name (field 2) is in parentheses and may hold spaces; fields count from after it.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return field;
  return {};
}

std::string localTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
  return text;
}

// A holder whose process is gone: of this machine, and its id is free or
// taken by a process with another start time.
bool holderIsGone(const LockHolder& h) {
  if (h.host != hostName() || h.pid <= 0 || h.pid > INT_MAX) return false;
  if (::kill(static_cast<pid_t>(h.pid), 0) != 0 && errno == ESRCH) return true;
  const std::string started = processStart(h.pid);
  return !started.empty() && started != h.started;
}

LockHolder parseHolder(const std::string& text, const std::string& lockFile) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  auto str = [&j](const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
  };
  if (!j.is_object() || !j.contains("pid") || !j["pid"].is_number_integer() || str("host").empty())
    throw FileError("cannot read the lock file " + lockFile +
                    ": it is not a writer lock (zkhost unlock removes it)");
  LockHolder h;
  h.user = str("user");
  h.host = str("host");
  h.pid = j["pid"].get<long long>();
  h.started = j.contains("started") && j["started"].is_number() ? j["started"].dump() : str("started");
  h.since = str("since");
  h.command = str("command");
  return h;
}

std::string holderJson(const std::string& command) {
  const std::string started = processStart(::getpid());
  nlohmann::json j{{"user", userName()},
                   {"host", hostName()},
                   {"pid", static_cast<long long>(::getpid())},
                   {"started", started.empty() ? nlohmann::json(nullptr) : nlohmann::json(std::stoull(started))},
                   {"since", localTimeNow()},
                   {"command", command}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Reads an open lock file whole.
std::string readAll(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

bool sameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string LockHolder::describe() const {
  // Today's time alone, another day's with its date.
  std::string shown = since;
  if (since.size() >= 16) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
    shown = since.compare(0, 10, today) == 0 ? since.substr(11, 5) : since.substr(0, 10) + " " + since.substr(11, 5);
  }
  return hostFormattedString("IDS_ZKHOST_LOCK_HOLDER",
                             {command.empty() ? "?" : command, user.empty() ? "?" : user, host, shown,
                              std::to_string(pid)});
}

LockedError::LockedError(const std::string& drawing, LockHolder holder)
    : FileError(hostFormattedString("IDS_ZKHOST_LOCKED", {drawing, holder.describe()})), mHolder(std::move(holder)) {}

LockUnavailableError::LockUnavailableError(const std::string& drawing, const std::string& lockFile, int err)
    : FileError("cannot save " + drawing + ": cannot make the lock file " + lockFile + ": " + std::strerror(err) +
                " (the file on disk is unchanged)"),
      mReason("cannot make the lock file " + lockFile + ": " + std::strerror(err)) {}

std::string lockFilePath(const std::string& drawing) {
  std::filesystem::path target(linkTarget(drawing));
  return (target.parent_path() / ("." + target.filename().string() + ".lock")).string();
}

WriterLock::WriterLock(const std::string& drawing, const std::string& command, double waitSeconds)
    : mDrawing(drawing), mLockPath(lockFilePath(drawing)) {
  // The lock is written whole into a file of its own, locked with flock, and
  // then linked in under the lock's name: the name appears at once, with its
  // whole text, or not at all. The file has no name of its own where the
  // system allows it, so a process killed while it waits leaves nothing.
  std::string tempPath;
  int tempFd = ::open(std::filesystem::path(mLockPath).parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (tempFd < 0 || ::access("/proc/self/fd", F_OK) != 0) {
    if (tempFd >= 0) ::close(tempFd);
    tempPath = temporaryPattern(mLockPath);
    tempFd = ::mkstemp(tempPath.data());
  }
  if (tempFd < 0) throw LockUnavailableError(drawing, mLockPath, errno);
  struct Temp {
    int& fd;
    const std::string& path;
    ~Temp() {
      if (fd >= 0) ::close(fd);
      if (!path.empty()) ::unlink(path.c_str());
    }
  } temp{tempFd, tempPath};
  const std::string text = holderJson(command);
  ::fchmod(tempFd, 0644);
  if (::write(tempFd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw LockUnavailableError(drawing, mLockPath, errno ? errno : EIO);
  ::flock(tempFd, LOCK_EX | LOCK_NB);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                              std::chrono::duration<double>(waitSeconds));
  for (;;) {
    try {
      if (tryOnce(tempFd, tempPath)) {
        mFd = std::exchange(tempFd, -1);
        return;
      }
    } catch (const LockedError&) {
      if (std::chrono::steady_clock::now() >= deadline) throw;
      // Waiters a little apart, so that they do not all look at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + ::getpid() % 23));
    }
  }
}

bool WriterLock::tryOnce(int tempFd, const std::string& tempPath) {
  const int linked = tempPath.empty()
                         ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(tempFd)).c_str(), AT_FDCWD,
                                    mLockPath.c_str(), AT_SYMLINK_FOLLOW)
                         : ::link(tempPath.c_str(), mLockPath.c_str());
  if (linked == 0) return true;
  if (errno != EEXIST) throw LockUnavailableError(mDrawing, mLockPath, errno);
  int fd = ::open(mLockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return false;  // removed meanwhile: try again
    throw FileError("cannot read the lock file " + mLockPath + ": " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const std::string text = readAll(fd);
  LockHolder holder = parseHolder(text, mLockPath);
  // A holder that is gone is taken over; its flock tells a gone process
  // from a live one for certain, and of two programs taking it over at the
  // same time only the one that gets it removes the file.
  if (holderIsGone(holder) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (sameFile(fd, mLockPath)) {
      ::unlink(mLockPath.c_str());
      mTookOver = holder;
    }
    return false;
  }
  throw LockedError(mDrawing, std::move(holder));
}

WriterLock::~WriterLock() {
  if (mFd < 0) return;
  if (sameFile(mFd, mLockPath)) ::unlink(mLockPath.c_str());
  ::close(mFd);
}

std::string WriterLock::tookOverMessage() const {
  if (!mTookOver) return {};
  return hostFormattedString("IDS_ZKHOST_LOCK_TAKEN_OVER", {mDrawing, mTookOver->describe()});
}

std::optional<LockHolder> readLock(const std::string& drawing) {
  const std::string path = lockFilePath(drawing);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw FileError("cannot read the lock file " + path + ": " + std::strerror(errno));
  }
  const std::string text = readAll(fd);
  ::close(fd);
  return parseHolder(text, path);
}

bool removeLock(const std::string& drawing) {
  const std::string path = lockFilePath(drawing);
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw FileError("cannot remove the lock file " + path + ": " + std::strerror(errno));
}

void removeLockLeftBy(const std::string& drawing, long long pid) {
  const std::string path = lockFilePath(drawing);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  try {
    LockHolder holder = parseHolder(readAll(fd), path);
    if (holder.pid == pid && holder.host == hostName() && sameFile(fd, path)) ::unlink(path.c_str());
  } catch (const FileError&) {
    // Not a lock of that process: left alone.
  }
  ::close(fd);
}

}  // namespace zkhost::files
