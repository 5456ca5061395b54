// zkhost run over many drawings (batch.h): the drawings of the arguments and
// folders, a pool of member processes fed from the list, their transcripts
// read as they come, the progress on the terminal or one line a drawing,
// cancelling on Ctrl+C, the report and the closing table.
#include "zkhost/jobs/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "zkhost/core/application.h"
#include "zkhost/core/bundle.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/files/writer_lock.h"
#include "zkhost/jobs/batch_report.h"
#include "zkhost/jobs/member_process.h"
#include "zkhost/jobs/results.h"
#include "zkhost/jobs/run.h"
#include "zk/zkfoundation.h"

namespace zkhost::jobs {

using Clock = std::chrono::steady_clock;

namespace {

// --- The drawings --------------------------------------------------------

}  // namespace

std::string foundPrefix(const std::string& folder) {
  // What the folder's iterator puts before the names it finds.
  std::string prefix = (std::filesystem::path(folder) / "x").string();
  prefix.pop_back();
  return prefix;
}

std::vector<std::string> collectDrawings(const std::vector<std::string>& inputs, bool recursive, std::string& error,
                                         std::vector<std::pair<std::string, std::string>>& skipped,
                                         const Shard& shard) {
  std::vector<std::string> drawings;
  std::set<std::filesystem::path> seen;
  bool any = false;
  // relative: the path the shard is chosen by.
  auto take = [&](const std::filesystem::path& p, std::string_view relative) {
    any = true;
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(p, ec);
    if (seen.insert(ec ? p : key).second && shard.takes(relative)) drawings.push_back(p.string());
  };
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (!std::filesystem::is_directory(input, ec)) {
      take(input, std::filesystem::path(input).filename().string());
      continue;
    }
    const std::string prefix = foundPrefix(input);
    auto relativeOf = [&prefix](const std::filesystem::path& p) { return std::string_view(p.native()).substr(prefix.size()); };
    std::vector<std::filesystem::path> found;
    auto collect = [&](auto it) {
      for (auto end = decltype(it){}; it != end; it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() != ".zkd") continue;
        std::string why = files::whyNotARegularFile(it->path().string());
        if (why.empty())
          found.push_back(it->path());
        else if ((!recursive || !it->is_directory(ec)) && shard.takes(relativeOf(it->path())))
          skipped.emplace_back(it->path().string(), why);
      }
    };
    if (recursive)
      collect(std::filesystem::recursive_directory_iterator(input, std::filesystem::directory_options::none, ec));
    else
      collect(std::filesystem::directory_iterator(input, ec));
    if (ec) {
      error = "cannot read the folder " + input + ": " + ec.message();
      return {};
    }
    std::sort(found.begin(), found.end());
    for (const auto& p : found) take(p, relativeOf(p));
  }
  std::sort(skipped.begin(), skipped.end());
  if (!any) error = "no drawing files (*.zkd) in " + inputs.front();
  return drawings;
}

namespace {

// --- Member processes --------------------------------------------------------

nlohmann::json identityJson(const files::FileIdentity& f) {
  return {{"device", static_cast<std::uint64_t>(f.device)},
          {"inode", static_cast<std::uint64_t>(f.inode)},
          {"size", static_cast<std::int64_t>(f.size)},
          {"modified", {static_cast<std::int64_t>(f.modified.tv_sec), static_cast<std::int64_t>(f.modified.tv_nsec)}}};
}

// The identity a member said it loaded; not known when the record is not one.
files::FileIdentity identityFromJson(const nlohmann::json& j) {
  files::FileIdentity f;
  try {
    f.device = static_cast<dev_t>(j.at("device").get<std::uint64_t>());
    f.inode = static_cast<ino_t>(j.at("inode").get<std::uint64_t>());
    f.size = static_cast<off_t>(j.at("size").get<std::int64_t>());
    f.modified.tv_sec = static_cast<time_t>(j.at("modified").at(0).get<std::int64_t>());
    f.modified.tv_nsec = static_cast<long>(j.at("modified").at(1).get<std::int64_t>());
    f.known = true;
  } catch (const nlohmann::json::exception&) {
    f.known = false;
  }
  return f;
}

// A member made ahead of its drawing, waiting with its pipes: the next
// drawing to start begins in it at once.
class Spare {
 public:
  explicit Spare(const MemberStart& start) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + strerror(errno));
    if (pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      throw std::runtime_error(std::string("cannot make a pipe: ") + strerror(errno));
    }
    try {
      // The member plays its drawing from the batch's start and ends there.
      mProcess = std::make_unique<WaitingMember>(
          out[1], err[1], [&start](const std::string& drawing) { return start.playToEnd(drawing, std::cout); });
    } catch (...) {
      for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
      throw;
    }
    ::close(out[1]);
    ::close(err[1]);
    mFds[0] = out[0];
    mFds[1] = err[0];
  }
  ~Spare() {
    mProcess.reset();
    for (int fd : mFds)
      if (fd >= 0) ::close(fd);
  }
  Spare(const Spare&) = delete;
  Spare& operator=(const Spare&) = delete;

  // Its drawing begins: the process and the reading ends of its pipes are the caller's.
  pid_t begin(const std::string& drawing, int (&fds)[2]) {
    const pid_t pid = mProcess->begin(drawing);
    mProcess.reset();
    for (int which = 0; which < 2; ++which) {
      fds[which] = mFds[which];
      mFds[which] = -1;
    }
    return pid;
  }

 private:
  std::unique_ptr<WaitingMember> mProcess;
  int mFds[2] = {-1, -1};
};

// A member process: its pipes, what it said so far, and how it is doing.
// saves: whether it may write its drawing back, which a kill can stop half way.
class Member {
 public:
  Member(std::size_t index, std::string drawing, bool saves, Spare& spare)
      : mIndex(index), mDrawing(std::move(drawing)), mSaves(saves), mStart(Clock::now()), mLimitFrom(mStart) {
    // On the clock of file times, so that whatever the process makes is not older.
    clock_gettime(CLOCK_REALTIME_COARSE, &mStartedAt);
    mPid = spare.begin(mDrawing, mFds);
    // Readable once the process is gone (-1 where the system has none: it is then waited for).
    mPidFd = static_cast<int>(syscall(SYS_pidfd_open, mPid, 0));
  }
  ~Member() {
    for (int& fd : mFds)
      if (fd >= 0) ::close(fd);
    if (mPidFd >= 0) ::close(mPidFd);
    if (mPid > 0 && !mReaped) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
      if (mSaves) {
        files::removeStoppedSaveFiles(mDrawing, mStartedAt);
        files::removeLockLeftBy(mDrawing, mPid);
      }
    }
  }
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  std::size_t index() const { return mIndex; }
  int fd(int which) const { return mFds[which]; }
  bool open() const { return mFds[0] >= 0 || mFds[1] >= 0; }
  // Its drawing is done with: it said its result and closed its pipes; what
  // is left is its process ending, which takes no place in the pool.
  bool done() const { return !open() && mResult.is_object(); }
  // What to wait on for the end of its process once its pipes are closed (-1: none).
  int endFd() const { return mReaped ? -1 : mPidFd; }
  // Whether the process is gone (reaped now), waiting for it where it cannot be watched.
  bool reap() {
    if (mReaped) return true;
    const int flags = mPidFd >= 0 ? WNOHANG : 0;
    pid_t r;
    while ((r = waitpid(mPid, &mStatus, flags)) < 0 && errno == EINTR) {
    }
    if (r == 0) return false;
    mReaped = true;
    return true;
  }
  // Where its time limit starts: once it holds its drawing's lock.
  Clock::time_point start() const { return mLimitFrom; }

  // Reads what is there on one of its pipes.
  void read(int which) {
    char buf[65536];
    ssize_t n = ::read(mFds[which], buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      ::close(mFds[which]);
      mFds[which] = -1;
      if (!mPending[which].empty()) line(which, mPending[which]);
      mPending[which].clear();
      return;
    }
    std::string& pending = mPending[which];
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (std::size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1)
      line(which, pending.substr(from, nl - from));
    pending.erase(0, from);
  }

  void signal(int sig, bool cancelling) {
    if (mReaped || done()) return;
    if (cancelling) mCancelled = true;
    else mTimedOut = true;
    kill(mPid, sig);
  }
  bool timedOut() const { return mTimedOut; }
  // What could not be removed of a save the process did not finish.
  const std::vector<std::string>& leftovers() const { return mLeftovers; }

  // Says how it went, once its process is reaped.
  void finish(Outcome& o, double timeout) {
    const int status = mStatus;
    o.seconds = std::chrono::duration<double>(Clock::now() - mStart).count();
    o.changes = mChanges;
    o.summary = mSummary;
    MemberEnd end;
    end.result = mResult;
    end.timedOut = mTimedOut;
    end.cancelled = mCancelled;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.timeout = timeout;
    end.failure = mFailure;
    end.lastError = mLastError;
    // A process that ended without its result (killed, crashed) may have
    // been stopped after its save renamed the new file into place: its
    // drawing, which it alone wrote while it held the lock, tells. Looked at
    // before that lock is removed.
    if (mSaves && !mResult.is_object() && mLoaded.known)
      end.drawingReplaced = !mLoaded.sameFile(files::FileIdentity::ofDisk(mDrawing));
    decideOutcome(o, end);
    // Or it was stopped in the middle of writing its drawing: the temporary
    // file of that save goes, the drawing itself was never touched. Its
    // result comes after the save, whose failure removes the file itself.
    if (mSaves && !mResult.is_object()) {
      mLeftovers = files::removeStoppedSaveFiles(mDrawing, mStartedAt);
      files::removeLockLeftBy(mDrawing, mPid);
    }
  }

 private:
  void line(int which, const std::string& text) {
    if (which == 1) {
      // Standard error: its last line says why a drawing was not played.
      std::string t = text.rfind("zkhost run: ", 0) == 0 ? text.substr(12) : text;
      if (!t.empty() && t != "the script failed; nothing was saved") mLastError = t;
      return;
    }
    nlohmann::json r = nlohmann::json::parse(text, nullptr, false);
    if (!r.is_object()) return;
    auto textOf = [](const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    if (r.contains("result") && r.contains("saved")) {
      // The run's result, last; a save that failed says why in it.
      mResult = r;
      if (r.contains("error") && mFailure.empty()) mFailure = textOf(r["error"]);
    } else if (r.value("lock", "") == "held") {
      mLimitFrom = Clock::now();
    } else if (r.contains("loaded")) {
      mLoaded = identityFromJson(r["loaded"]);
    } else if (r.contains("runChanges")) {
      mChanges = r["runChanges"];
      mSummary = r.value("runSummary", "");
    } else if (r.contains("error") && mFailure.empty()) {
      mFailure = (r.contains("line") ? "line " + r["line"].dump() + ": " : "") + textOf(r["error"]);
    } else if (r.contains("cancelledStack") && mFailure.empty()) {
      mFailure = textOf(r["cancelledStack"]);
    }
  }

  std::size_t mIndex;
  std::string mDrawing;
  bool mSaves;
  Clock::time_point mStart, mLimitFrom;
  timespec mStartedAt{};
  files::FileIdentity mLoaded;  // the drawing's file as the process loaded it, when it said
  std::vector<std::string> mLeftovers;
  pid_t mPid = -1;
  int mPidFd = -1;
  int mStatus = 0;
  int mFds[2] = {-1, -1};
  std::string mPending[2];
  bool mReaped = false, mTimedOut = false, mCancelled = false;
  nlohmann::json mResult, mChanges;
  std::string mSummary, mFailure, mLastError;
};

// --- Ctrl+C --------------------------------------------------------------------

volatile sig_atomic_t gInterrupts = 0;
int gWakeFd = -1;

void onInterrupt(int) {
  gInterrupts = gInterrupts + 1;
  int saved = errno;
  char c = 1;
  if (gWakeFd >= 0) (void)!write(gWakeFd, &c, 1);
  errno = saved;
}

// SIGINT and SIGTERM wake the batch's loop for the time of the batch.
class InterruptScope {
 public:
  InterruptScope() {
    if (pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) mWake[0] = mWake[1] = -1;
    gWakeFd = mWake[1];
    gInterrupts = 0;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &mOldInt);
    sigaction(SIGTERM, &sa, &mOldTerm);
  }
  ~InterruptScope() {
    sigaction(SIGINT, &mOldInt, nullptr);
    sigaction(SIGTERM, &mOldTerm, nullptr);
    gWakeFd = -1;
    for (int fd : mWake)
      if (fd >= 0) ::close(fd);
  }
  int fd() const { return mWake[0]; }
  void drain() const {
    char buf[64];
    while (mWake[0] >= 0 && ::read(mWake[0], buf, sizeof buf) > 0) {
    }
  }

 private:
  int mWake[2];
  struct sigaction mOldInt {}, mOldTerm {};
};

// --- What the person sees ------------------------------------------------------

// text followed by spaces up to width characters (UTF-8 characters, not bytes).
std::string paddedTo(const std::string& text, std::size_t width) {
  std::size_t n = zkCharacterCount(text);
  return n >= width ? text : text + std::string(width - n, ' ');
}
// The text right-aligned in width characters.
std::string alignedRight(const std::string& text, std::size_t width) {
  std::size_t n = zkCharacterCount(text);
  return n >= width ? text : std::string(width - n, ' ') + text;
}

std::string minutes(double seconds) {
  long s = std::lround(seconds);
  std::ostringstream out;
  out << s / 60 << ":" << std::setw(2) << std::setfill('0') << s % 60;
  return out.str();
}

}  // namespace

Progress::Progress(std::size_t total, bool terminal) : mTotal(total), mTerminal(terminal), mStart(Clock::now()) {}

void Progress::finished(bool ok, const std::string& line, bool shown) {
  ++mDone;
  if (!ok) ++mFailed;
  // On a terminal only what needs a look is printed above the bar.
  if (!mTerminal || !ok || shown) {
    clear();
    std::cout << line << std::endl;
  }
  draw(true);
}

void Progress::draw(bool force) {
  if (!mTerminal) return;
  auto now = Clock::now();
  if (!force && now - mLastDraw < std::chrono::milliseconds(200)) return;
  mLastDraw = now;
  double elapsed = std::chrono::duration<double>(now - mStart).count();
  constexpr std::size_t kWidth = 30;
  std::size_t filled = mTotal ? kWidth * mDone / mTotal : kWidth;
  std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
  std::cout << "\r\x1b[K[" << bar << "] " << mDone << "/" << mTotal;
  if (mFailed) std::cout << "  " << mFailed << " " << resultWord("failed");
  std::cout << "  " << hostFormattedString("IDS_ZKHOST_BATCH_ELAPSED", {minutes(elapsed)});
  if (mDone && mDone < mTotal)
    std::cout << "  " << hostFormattedString("IDS_ZKHOST_BATCH_LEFT", {minutes(elapsed / mDone * (mTotal - mDone))});
  std::cout << std::flush;
  mDrawn = true;
}

void Progress::clear() {
  if (mTerminal && mDrawn) std::cout << "\r\x1b[K";
  mDrawn = false;
}

double Progress::elapsed() const { return std::chrono::duration<double>(Clock::now() - mStart).count(); }

namespace {

void printTable(std::ostream& out, const std::vector<Outcome>& outcomes, bool dryRun, double seconds) {
  // Rows in a fixed order; those with no drawing are left out.
  const char* const kRows[] = {"saved",   "unchanged", "ran",       "dry run",   "locked",     "failed",
                               "crashed", "timed out", "cancelled", "not started", "skipped"};
  std::map<std::string, std::pair<std::size_t, std::size_t>> counts;  // drawings, changed
  for (const Outcome& o : outcomes) {
    std::string row = rowOf(o, dryRun);
    ++counts[row].first;
    if (o.changed()) ++counts[row].second;
  }
  // Headers in the process's language; a column is as wide as its header needs.
  const std::string heads[] = {hostLocalizedString("IDS_ZKHOST_BATCH_HEAD_RESULT"),
                               hostLocalizedString("IDS_ZKHOST_BATCH_HEAD_DRAWINGS"),
                               hostLocalizedString("IDS_ZKHOST_BATCH_HEAD_CHANGED")};
  std::size_t first = 14;
  for (const auto& [row, count] : counts) first = std::max(first, zkCharacterCount(resultWord(row)) + 1);
  const std::size_t drawings = std::max<std::size_t>(9, zkCharacterCount(heads[1]) + 1);
  const std::size_t changed = std::max<std::size_t>(9, zkCharacterCount(heads[2]) + 1);
  out << "\n" << paddedTo(heads[0], first) << alignedRight(heads[1], drawings) << alignedRight(heads[2], changed) << "\n";
  for (const char* row : kRows) {
    auto it = counts.find(row);
    if (it == counts.end()) continue;
    out << paddedTo(resultWord(row), first) << alignedRight(std::to_string(it->second.first), drawings)
        << alignedRight(std::to_string(it->second.second), changed) << "\n";
  }
  std::ostringstream time, rate;
  time << std::fixed << std::setprecision(seconds < 10 ? 2 : 1) << seconds;
  rate << std::fixed << std::setprecision(1) << (seconds > 0 ? static_cast<double>(outcomes.size()) / seconds : 0.0);
  out << paddedTo(hostLocalizedString("IDS_ZKHOST_BATCH_TOTAL"), first)
      << alignedRight(std::to_string(outcomes.size()), drawings) << "   "
      << hostFormattedString("IDS_ZKHOST_BATCH_RATE", {time.str(), rate.str()}) << "\n";
}

// The script and the report's folder, checked before anything runs; empty when fine.
std::string checkScriptAndReport(const BatchOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(options.script, ec)) return "cannot read the script " + options.script;
  if (!options.report.empty()) {
    std::filesystem::path folder = std::filesystem::path(options.report).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
      return "the folder of the report " + options.report + " does not exist";
  }
  return {};
}

// One batch: the outcomes of its drawings and the pool of members playing them.
class BatchRun {
 public:
  BatchRun(const BatchOptions& options, const MemberStart& start, const std::vector<std::string>& drawings,
           const std::vector<std::pair<std::string, std::string>>& skipped)
      : mOptions(options),
        mStart(start),
        mDrawings(drawings),
        mProgress(drawings.size(), isatty(STDOUT_FILENO) == 1) {
    unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    mJobs = static_cast<unsigned>(std::min<std::size_t>(jobs, drawings.size()));
    mOutcomes.resize(drawings.size());
    for (std::size_t i = 0; i < drawings.size(); ++i) mOutcomes[i].path = drawings[i];
    listSkipped(skipped);
  }

  // Plays every drawing (until Ctrl+C), a few at a time.
  void playAll() {
    InterruptScope interrupts;
    for (;;) {
      startMembers();
      if (mRunning.empty()) break;
      readMembers(interrupts);
      stopOnInterrupt();
      enforceLimits();
      finishEnded();
      mProgress.draw();
    }
    mSpare.reset();
    mProgress.clear();
  }

  // The closing table, and after Ctrl+C which drawings were saved.
  void printClosing() const {
    printTable(std::cout, mOutcomes, mOptions.dryRun, mProgress.elapsed());
    if (mInterruptsSeen == 0) return;
    std::vector<std::string> saved;
    for (const Outcome& o : mOutcomes)
      if (o.saved) saved.push_back(o.path);
    if (saved.empty()) std::cout << hostLocalizedString("IDS_ZKHOST_BATCH_CANCELLED_NONE_SAVED") << "\n";
    else if (saved.size() == 1) std::cout << hostLocalizedString("IDS_ZKHOST_BATCH_CANCELLED_SAVED_ONE") << "\n";
    else std::cout << hostFormattedString("IDS_ZKHOST_BATCH_CANCELLED_SAVED", {std::to_string(saved.size())}) << "\n";
    for (const std::string& p : saved) std::cout << "  " << p << "\n";
  }

  // The report, when one was asked for; false when it could not be written.
  bool writeReport() const {
    if (mOptions.report.empty()) return true;
    try {
      files::writeFileAtomically(mOptions.report, batchReport(mOutcomes, mOptions.report));
    } catch (const std::exception& e) {
      std::cerr << "zkhost run: the report: " << e.what() << "\n";
      return false;
    }
    return true;
  }

  bool allRan() const {
    return std::all_of(mOutcomes.begin(), mOutcomes.end(),
                       [](const Outcome& o) { return o.result == "ok" || o.result == "skipped"; });
  }

 private:
  // What was skipped is said first, and listed after the drawings.
  void listSkipped(const std::vector<std::pair<std::string, std::string>>& skipped) {
    for (const auto& [path, why] : skipped) {
      Outcome& o = mOutcomes.emplace_back();
      o.path = path;
      o.result = "skipped";
      o.failure = why;
      std::cout << path << ": skipped: " << why << std::endl;
    }
  }

  // Fills the pool from the list, unless cancelled or a process cannot be made.
  // While drawings are left, one member waits ready for the next of them,
  // made while the others play.
  void startMembers() {
    try {
      while (!gInterrupts && !mCannotStart && playing() < mJobs && mNext < mDrawings.size()) {
        if (!mSpare) mSpare = std::make_unique<Spare>(mStart);
        mRunning.push_back(
            std::make_unique<Member>(mNext, mDrawings[mNext], mOptions.save && !mOptions.dryRun, *mSpare));
        mSpare.reset();
        ++mNext;
      }
      if (!gInterrupts && !mCannotStart && !mSpare && mNext < mDrawings.size())
        mSpare = std::make_unique<Spare>(mStart);
    } catch (const std::exception& e) {
      mProgress.clear();
      std::cerr << "zkhost run: " << e.what() << "\n";
      mCannotStart = true;
    }
    if (gInterrupts || mCannotStart) mSpare.reset();
  }

  // The members that take a place in the pool: all but those whose process is only ending.
  std::size_t playing() const {
    return static_cast<std::size_t>(
        std::count_if(mRunning.begin(), mRunning.end(), [](const auto& m) { return !m->done(); }));
  }

  Clock::time_point limitOf(const Member& m) const {
    return m.start() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(mOptions.timeout));
  }

  // Reads what the members wrote, waking for the next deadline at the latest:
  // a time limit, the end of a cancel, the bar.
  void readMembers(const InterruptScope& interrupts) {
    std::vector<pollfd> fds{{interrupts.fd(), POLLIN, 0}};
    std::vector<std::pair<Member*, int>> owners{{nullptr, 0}};
    for (auto& m : mRunning) {
      for (int which = 0; which < 2; ++which)
        if (m->fd(which) >= 0) {
          fds.push_back({m->fd(which), POLLIN, 0});
          owners.push_back({m.get(), which});
        }
      if (!m->open() && m->endFd() >= 0) {
        fds.push_back({m->endFd(), POLLIN, 0});
        owners.push_back({nullptr, 0});
      }
    }
    auto now = Clock::now();
    auto wake = mKillAt;
    if (mOptions.timeout > 0)
      for (auto& m : mRunning)
        if (!m->timedOut() && !m->done()) wake = std::min(wake, limitOf(*m));
    int waitMs = wake == Clock::time_point::max()
                     ? 250
                     : static_cast<int>(std::clamp<long long>(
                           std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1, 0, 250));
    poll(fds.data(), fds.size(), waitMs);
    for (std::size_t k = 1; k < fds.size(); ++k)
      if (fds[k].revents && owners[k].first) owners[k].first->read(owners[k].second);
    interrupts.drain();
  }

  // Ctrl+C: no new drawing; the running ones are asked to stop, and ended a
  // few seconds later (or at once on a second Ctrl+C).
  void stopOnInterrupt() {
    if (gInterrupts > mInterruptsSeen) {
      mInterruptsSeen = gInterrupts;
      bool first = mKillAt == Clock::time_point::max();
      for (auto& m : mRunning) m->signal(first ? SIGTERM : SIGKILL, true);
      mKillAt = first ? Clock::now() + std::chrono::seconds(3) : Clock::now();
    }
    if (Clock::now() >= mKillAt)
      for (auto& m : mRunning) m->signal(SIGKILL, true);
  }

  // A member past its time limit is ended.
  void enforceLimits() {
    if (mOptions.timeout <= 0) return;
    auto now = Clock::now();
    for (auto& m : mRunning)
      if (!m->timedOut() && !m->done() && now >= limitOf(*m)) m->signal(SIGKILL, false);
  }

  // The members whose pipes closed and whose processes are gone: their
  // outcomes, their lines.
  void finishEnded() {
    for (std::size_t k = 0; k < mRunning.size();) {
      Member& m = *mRunning[k];
      if (m.open() || !m.reap()) {
        ++k;
        continue;
      }
      Outcome& o = mOutcomes[m.index()];
      m.finish(o, mOptions.timeout);
      const std::vector<std::string> leftovers = m.leftovers();
      mRunning.erase(mRunning.begin() + static_cast<std::ptrdiff_t>(k));
      // Its place is taken before its line is printed: once a drawing's
      // line is there, the next drawing has begun.
      startMembers();
      for (const std::string& problem : leftovers) {
        mProgress.clear();
        std::cerr << "zkhost run: " << problem << "\n";
      }
      // A dry run is for reading: every drawing's changes, with the names.
      const bool named = mOptions.dryRun && o.result == "ok";
      mProgress.finished(o.result == "ok", drawingLine(o, mProgress.done() + 1, mDrawings.size(), mOptions.dryRun) +
                                               (named ? changedNamesOf(o) : std::string()),
                         named);
    }
  }

  const BatchOptions& mOptions;
  const MemberStart& mStart;
  const std::vector<std::string>& mDrawings;
  std::vector<Outcome> mOutcomes;
  Progress mProgress;
  unsigned mJobs = 1;
  std::vector<std::unique_ptr<Member>> mRunning;
  std::unique_ptr<Spare> mSpare;
  std::size_t mNext = 0;
  int mInterruptsSeen = 0;
  Clock::time_point mKillAt = Clock::time_point::max();
  bool mCannotStart = false;
};

}  // namespace

BatchMember::BatchMember(bool on, bool dryRun, const db::Database& drawing) : mOn(on), mDryRun(dryRun) {
  if (mOn) mBefore = db::captureScaleState(drawing, appSettings());
}

void BatchMember::writeChanges(const db::Database& drawing, Transcript& transcript) const {
  if (!mOn) return;
  db::ChangeSummary summary = db::summarizeChanges(mBefore, db::captureScaleState(drawing, appSettings()));
  // A record for programs: its summary is English whatever the language.
  transcript.write({{"runChanges", db::changesJson(summary)},
                    {"runSummary", db::describeChanges(summary, {}, TextLanguage::English)}});
}

void BatchMember::writeLoaded(const files::FileIdentity& identity, Transcript& transcript) const {
  if (mOn && identity.known) transcript.write({{"loaded", identityJson(identity)}});
}

BatchMember::SaveGuard::SaveGuard(const BatchMember& member) : mOn(member.mOn) {
  if (!mOn) return;
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, &mOld);
}

BatchMember::SaveGuard::~SaveGuard() {
  if (mOn) sigprocmask(SIG_SETMASK, &mOld, nullptr);
}

int runBatch(const BatchOptions& options) {
  std::string error;
  std::vector<std::pair<std::string, std::string>> skipped;
  std::vector<std::string> drawings = collectDrawings(options.inputs, options.recursive, error, skipped, options.shard);
  if (error.empty()) error = checkScriptAndReport(options);
  if (!error.empty()) {
    std::cerr << "zkhost run: " << error << "\n";
    return 2;
  }
  // Made ready once, before any drawing: each member starts from it.
  MemberStart start(options);
  if (!start.error().empty()) {
    std::cerr << "zkhost run: " << start.error() << "\n";
    return 2;
  }
  BatchRun batch(options, start, drawings, skipped);
  batch.playAll();
  batch.printClosing();
  if (!batch.writeReport()) return 1;
  std::cout << std::flush;
  return batch.allRan() ? 0 : 1;
}

}  // namespace zkhost::jobs
