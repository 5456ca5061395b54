// zkhost run over many drawings (batch.h): the drawings of the arguments and
// folders, a pool of member processes fed from the list, their transcripts
// read as they come, the progress on the terminal or one line a drawing,
// cancelling on Ctrl+C, the report and the closing table.
#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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

#include "subcommand.h"
#include "zkhost/core/application.h"
#include "zkhost/core/bundle.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/files/writer_lock.h"

namespace zkhost::app {

using Clock = std::chrono::steady_clock;

bool takeBatchOption(const std::vector<std::string>& args, std::size_t& i, BatchOptions& options,
                     std::string& error) {
  const std::string& a = args[i];
  if (a == "--dry-run") {
    options.dryRun = true;
  } else if (a == "--recursive") {
    options.recursive = true;
  } else if (a == "--jobs" || a == "--timeout" || a == "--report") {
    if (i + 1 >= args.size()) {
      error = a + (a == "--report" ? " needs a path" : " needs a number");
      return true;
    }
    const std::string& value = args[++i];
    if (a == "--report") {
      options.report = value;
    } else {
      char* end = nullptr;
      errno = 0;
      double number = std::strtod(value.c_str(), &end);
      bool whole = number == std::floor(number);
      if (a == "--jobs" && (value.empty() || *end || errno || !whole || number < 1 || number > 1024)) {
        error = "--jobs takes a whole number from 1 to 1024, not '" + value + "'";
        return true;
      }
      if (a == "--timeout" && (value.empty() || *end || errno || !std::isfinite(number) || number <= 0)) {
        error = "--timeout takes a number of seconds greater than 0, not '" + value + "'";
        return true;
      }
      if (a == "--jobs") options.jobs = static_cast<unsigned>(number);
      else options.timeout = number;
    }
  } else {
    return false;
  }
  options.batchOnly = true;
  return true;
}

namespace {

// --- The drawings --------------------------------------------------------

// The drawings of the inputs, each once: a file as given, a folder's drawing
// files (*.zkd) sorted by name, those of its subfolders too when recursive.
// What a folder holds under a drawing's name but is no file to read (a FIFO,
// a folder that is not searched, a link to nothing) is skipped: path, why.
std::vector<std::string> collectDrawings(const BatchOptions& options, std::string& error,
                                         std::vector<std::pair<std::string, std::string>>& skipped) {
  std::vector<std::string> drawings;
  std::set<std::filesystem::path> seen;
  auto take = [&](const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(p, ec);
    if (seen.insert(ec ? p : key).second) drawings.push_back(p.string());
  };
  for (const std::string& input : options.inputs) {
    std::error_code ec;
    if (!std::filesystem::is_directory(input, ec)) {
      take(input);
      continue;
    }
    std::vector<std::filesystem::path> found;
    auto collect = [&](auto it) {
      for (auto end = decltype(it){}; it != end; it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() != ".zkd") continue;
        std::string why = files::whyNotARegularFile(it->path().string());
        if (why.empty())
          found.push_back(it->path());
        else if (!options.recursive || !it->is_directory(ec))
          skipped.emplace_back(it->path().string(), why);
      }
    };
    if (options.recursive)
      collect(std::filesystem::recursive_directory_iterator(input, std::filesystem::directory_options::none, ec));
    else
      collect(std::filesystem::directory_iterator(input, ec));
    if (ec) {
      error = "cannot read the folder " + input + ": " + ec.message();
      return {};
    }
    std::sort(found.begin(), found.end());
    for (const auto& p : found) take(p);
  }
  std::sort(skipped.begin(), skipped.end());
  if (drawings.empty()) error = "no drawing files (*.zkd) in " + options.inputs.front();
  return drawings;
}

// --- One drawing's outcome -------------------------------------------------

struct Outcome {
  std::string path;
  std::string result = "not started";  // ok, locked, failed, crashed, timed out, cancelled, not started, skipped
  bool saved = false;
  nlohmann::json changes;  // null when the member did not get that far
  std::string summary;
  std::string failure;
  double seconds = 0;

  bool changed() const { return changes.is_object() && changes.value("changed", false); }
};

nlohmann::json reportRecord(const Outcome& o) {
  auto orNull = [](const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); };
  return {{"path", o.path},
          {"result", o.result},
          {"saved", o.saved},
          {"changes", o.changes},
          {"summary", orNull(o.summary)},
          {"failure", orNull(o.failure)},
          {"seconds", std::round(o.seconds * 1000) / 1000}};
}

// --- Member processes --------------------------------------------------------

std::string programPath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::vector<std::string> memberArguments(const BatchOptions& options, const std::string& drawing) {
  // A path that looks like an option is passed so that it cannot be read as one.
  std::string path = !drawing.empty() && drawing.front() == '-' ? "./" + drawing : drawing;
  std::vector<std::string> args{programPath(), "run", path, "--script", options.script, kMemberOption};
  if (options.save) args.push_back("--save");
  if (options.wait > 0) {
    std::ostringstream wait;
    wait << options.wait;
    args.insert(args.end(), {"--wait", wait.str()});
  }
  if (options.dryRun) args.push_back("--dry-run");
  if (!options.settings.empty()) args.insert(args.end(), {"--settings", options.settings});
  if (!options.bundle.empty()) args.insert(args.end(), {"--bundle", options.bundle});
  return args;
}

// A member process: its pipes, what it said so far, and how it is doing.
// saves: whether it may write its drawing back, which a kill can stop half way.
class Member {
 public:
  Member(std::size_t index, std::string drawing, bool saves, const std::vector<std::string>& args)
      : mIndex(index), mDrawing(std::move(drawing)), mSaves(saves), mStart(Clock::now()), mLimitFrom(mStart) {
    // On the clock of file times, so that whatever the process makes is not older.
    clock_gettime(CLOCK_REALTIME_COARSE, &mStartedAt);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + strerror(errno));
    if (pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      throw std::runtime_error(std::string("cannot make a pipe: ") + strerror(errno));
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t parent = getpid();
    // Ctrl+C waits while the process is made: a cancel sent to it before it
    // has the default handlers back is held until then, not taken by the
    // batch's handler it starts with.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &before);
    mPid = fork();
    if (mPid == 0) {
      // In a process group of its own, so that the terminal's Ctrl+C reaches
      // the batch only, which decides; gone when the batch is gone.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      execv(argv[0], argv.data());
      const char* what = "zkhost run: cannot start the program for a drawing\n";
      (void)!write(2, what, strlen(what));
      _exit(127);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(out[1]);
    ::close(err[1]);
    if (mPid < 0) {
      ::close(out[0]);
      ::close(err[0]);
      throw std::runtime_error(std::string("cannot start a process: ") + strerror(errno));
    }
    mFds[0] = out[0];
    mFds[1] = err[0];
  }
  ~Member() {
    for (int& fd : mFds)
      if (fd >= 0) ::close(fd);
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
    if (mReaped) return;
    if (cancelling) mCancelled = true;
    else mTimedOut = true;
    kill(mPid, sig);
  }
  bool timedOut() const { return mTimedOut; }
  // What could not be removed of a save the process did not finish.
  const std::vector<std::string>& leftovers() const { return mLeftovers; }

  // Waits for the process (its pipes are closed) and says how it went.
  void finish(Outcome& o, double timeout) {
    int status = 0;
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
    mReaped = true;
    o.seconds = std::chrono::duration<double>(Clock::now() - mStart).count();
    o.changes = mChanges;
    o.summary = mSummary;
    if (mResult.is_object()) {
      // The member's own word: a drawing it says it saved is saved, even when
      // it was cancelled while it wrote it.
      const std::string result = mResult.value("result", "");
      o.result = result == "ok" || result == "locked" ? result : "failed";
      o.saved = mResult.value("saved", false);
    } else if (mTimedOut) {
      std::ostringstream limit;
      limit << timeout;
      o.result = "timed out";
      mFailure = "ran longer than the time limit of " + limit.str() + " s";
    } else if (mCancelled) {
      o.result = "cancelled";
    } else if (WIFSIGNALED(status)) {
      o.result = "crashed";
      mFailure = "ended on signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    } else {
      o.result = "failed";
    }
    if (o.result != "ok" && o.result != "cancelled" && mFailure.empty())
      mFailure = !mLastError.empty() ? mLastError
                                     : "ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (o.result != "ok") o.failure = mFailure;
    // A process that ended without its result (killed, crashed) may have been
    // stopped in the middle of writing its drawing: the temporary file of that
    // save goes, the drawing itself was never touched. Its result comes after
    // the save, whose failure removes the file itself.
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
  std::vector<std::string> mLeftovers;
  pid_t mPid = -1;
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

std::string minutes(double seconds) {
  long s = std::lround(seconds);
  std::ostringstream out;
  out << s / 60 << ":" << std::setw(2) << std::setfill('0') << s % 60;
  return out.str();
}

// A drawing's result as a person reads it, in the process's language
// ("dry run": "Probelauf"); the report keeps the English word.
std::string resultWord(const std::string& result) {
  std::string key = "IDS_ZKHOST_BATCH_";
  for (char c : result) key += c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string text = hostLocalizedString(key);
  return text == key ? result : text;
}

// The line of one drawing: "[3/10] a.zkd: saved: 1 scale renamed (1:20 → Detail)".
std::string drawingLine(const Outcome& o, std::size_t done, std::size_t total, bool dryRun) {
  std::string head = "[" + std::to_string(done) + "/" + std::to_string(total) + "] " + o.path + ": ";
  if (o.result == "ok") return head + resultWord(o.saved ? "saved" : dryRun ? "dry run" : "ran") + ": " + o.summary;
  return head + resultWord(o.result) + (o.failure.empty() ? "" : ": " + o.failure);
}

class Progress {
 public:
  Progress(std::size_t total, bool terminal, bool dryRun)
      : mTotal(total), mTerminal(terminal), mDryRun(dryRun), mStart(Clock::now()) {}

  void finished(const Outcome& o) {
    ++mDone;
    if (o.result != "ok") ++mFailed;
    // On a terminal only what needs a look is printed above the bar.
    if (!mTerminal || o.result != "ok") {
      clear();
      std::cout << drawingLine(o, mDone, mTotal, mDryRun) << std::endl;
    }
    draw(true);
  }
  void draw(bool force = false) {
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
    std::cout << "  " << minutes(elapsed) << " elapsed";
    if (mDone && mDone < mTotal) std::cout << "  " << minutes(elapsed / mDone * (mTotal - mDone)) << " left";
    std::cout << std::flush;
    mDrawn = true;
  }
  void clear() {
    if (mTerminal && mDrawn) std::cout << "\r\x1b[K";
    mDrawn = false;
  }
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - mStart).count(); }

 private:
  std::size_t mTotal, mDone = 0, mFailed = 0;
  bool mTerminal, mDryRun;
  Clock::time_point mStart, mLastDraw{};
  bool mDrawn = false;
};

void printTable(std::ostream& out, const std::vector<Outcome>& outcomes, bool dryRun, double seconds) {
  // Rows in a fixed order; those with no drawing are left out.
  const char* const kRows[] = {"saved",     "ran",       "dry run",     "locked",  "failed",
                               "crashed",   "timed out", "cancelled",   "not started", "skipped"};
  std::map<std::string, std::pair<std::size_t, std::size_t>> counts;  // drawings, changed
  for (const Outcome& o : outcomes) {
    std::string row = o.result == "ok" ? (o.saved ? "saved" : dryRun ? "dry run" : "ran") : o.result;
    ++counts[row].first;
    if (o.changed()) ++counts[row].second;
  }
  out << "\n" << std::left << std::setw(14) << "result" << std::right << std::setw(9) << "drawings" << std::setw(9)
      << "changed" << "\n";
  for (const char* row : kRows) {
    auto it = counts.find(row);
    if (it == counts.end()) continue;
    out << padded(resultWord(row), 14) << std::right << std::setw(9) << it->second.first << std::setw(9)
        << it->second.second << "\n";
  }
  std::ostringstream rate;
  rate << std::fixed << std::setprecision(seconds < 10 ? 2 : 1) << seconds << " s, " << std::setprecision(1)
       << (seconds > 0 ? static_cast<double>(outcomes.size()) / seconds : 0.0) << " drawings a second";
  out << std::left << std::setw(14) << "total" << std::right << std::setw(9) << outcomes.size() << "   in "
      << rate.str() << "\n";
}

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
  std::vector<std::string> drawings = collectDrawings(options, error, skipped);
  if (!error.empty()) {
    std::cerr << "zkhost run: " << error << "\n";
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(options.script, ec)) {
    std::cerr << "zkhost run: cannot read the script " << options.script << "\n";
    return 2;
  }
  if (!options.report.empty()) {
    std::filesystem::path folder = std::filesystem::path(options.report).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      std::cerr << "zkhost run: the folder of the report " << options.report << " does not exist\n";
      return 2;
    }
  }
  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, drawings.size()));

  std::vector<Outcome> outcomes(drawings.size());
  for (std::size_t i = 0; i < drawings.size(); ++i) outcomes[i].path = drawings[i];
  // What was skipped is said first, and listed after the drawings.
  for (const auto& [path, why] : skipped) {
    Outcome& o = outcomes.emplace_back();
    o.path = path;
    o.result = "skipped";
    o.failure = why;
    std::cout << path << ": skipped: " << why << std::endl;
  }
  Progress progress(drawings.size(), isatty(STDOUT_FILENO) == 1, options.dryRun);
  std::vector<std::unique_ptr<Member>> running;
  std::size_t next = 0;
  int interruptsSeen = 0;
  Clock::time_point killAt = Clock::time_point::max();
  bool cannotStart = false;
  {
    InterruptScope interrupts;
    for (;;) {
      while (!gInterrupts && !cannotStart && running.size() < jobs && next < drawings.size()) {
        try {
          running.push_back(std::make_unique<Member>(next, drawings[next], options.save && !options.dryRun,
                                                     memberArguments(options, drawings[next])));
          ++next;
        } catch (const std::exception& e) {
          progress.clear();
          std::cerr << "zkhost run: " << e.what() << "\n";
          cannotStart = true;
        }
      }
      if (running.empty()) break;

      std::vector<pollfd> fds{{interrupts.fd(), POLLIN, 0}};
      std::vector<std::pair<Member*, int>> owners{{nullptr, 0}};
      for (auto& m : running)
        for (int which = 0; which < 2; ++which)
          if (m->fd(which) >= 0) {
            fds.push_back({m->fd(which), POLLIN, 0});
            owners.push_back({m.get(), which});
          }
      // Wake for the next deadline: a time limit, the end of a cancel, the bar.
      auto now = Clock::now();
      auto wake = killAt;
      if (options.timeout > 0)
        for (auto& m : running)
          if (!m->timedOut())
            wake = std::min(wake, m->start() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(options.timeout)));
      int waitMs = wake == Clock::time_point::max()
                       ? 250
                       : static_cast<int>(std::clamp<long long>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1, 0, 250));
      poll(fds.data(), fds.size(), waitMs);
      for (std::size_t k = 1; k < fds.size(); ++k)
        if (fds[k].revents) owners[k].first->read(owners[k].second);
      interrupts.drain();

      // Ctrl+C: no new drawing; the running ones are asked to stop, and
      // ended a few seconds later (or at once on a second Ctrl+C).
      if (gInterrupts > interruptsSeen) {
        interruptsSeen = gInterrupts;
        bool first = killAt == Clock::time_point::max();
        for (auto& m : running) m->signal(first ? SIGTERM : SIGKILL, true);
        killAt = first ? Clock::now() + std::chrono::seconds(3) : Clock::now();
      }
      now = Clock::now();
      if (now >= killAt)
        for (auto& m : running) m->signal(SIGKILL, true);
      if (options.timeout > 0)
        for (auto& m : running)
          if (!m->timedOut() && now - m->start() >= std::chrono::duration<double>(options.timeout))
            m->signal(SIGKILL, false);

      for (auto it = running.begin(); it != running.end();) {
        if ((*it)->open()) {
          ++it;
          continue;
        }
        Outcome& o = outcomes[(*it)->index()];
        (*it)->finish(o, options.timeout);
        for (const std::string& problem : (*it)->leftovers()) {
          progress.clear();
          std::cerr << "zkhost run: " << problem << "\n";
        }
        progress.finished(o);
        it = running.erase(it);
      }
      progress.draw();
    }
  }
  progress.clear();
  bool cancelled = interruptsSeen > 0;

  printTable(std::cout, outcomes, options.dryRun, progress.elapsed());
  if (cancelled) {
    std::vector<std::string> saved;
    for (const Outcome& o : outcomes)
      if (o.saved) saved.push_back(o.path);
    std::cout << "cancelled: ";
    if (saved.empty()) std::cout << "no drawing was saved\n";
    else std::cout << saved.size() << (saved.size() == 1 ? " drawing was" : " drawings were") << " saved:\n";
    for (const std::string& p : saved) std::cout << "  " << p << "\n";
  }
  bool allRan = std::all_of(outcomes.begin(), outcomes.end(),
                            [](const Outcome& o) { return o.result == "ok" || o.result == "skipped"; });
  if (!options.report.empty()) {
    std::string text;
    for (const Outcome& o : outcomes)
      text += reportRecord(o).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    try {
      files::writeFileAtomically(options.report, text);
    } catch (const std::exception& e) {
      std::cerr << "zkhost run: the report: " << e.what() << "\n";
      return 1;
    }
  }
  std::cout << std::flush;
  return allRan ? 0 : 1;
}

}  // namespace zkhost::app
