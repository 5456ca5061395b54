// Members forked from a ready parent and set apart (member_process.h).
#include "zkhost/jobs/member_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace zkhost::jobs {

namespace {

// Every signal the process catches goes back to its default, as a program
// started anew has it; those it ignores stay ignored, as they would.
void resetSignalHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;  // one the C library keeps for itself
    const bool caught = (old.sa_flags & SA_SIGINFO) ? true : old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN;
    if (caught) ::signal(sig, SIG_DFL);
  }
}

// Closes every descriptor from first on.
void closeInherited(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  // A kernel without close_range: the descriptors the process has, as it lists them.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) {
    for (int fd = first; fd < 1024; ++fd) ::close(fd);
    return;
  }
  const int own = dirfd(dir);
  for (dirent* e; (e = readdir(dir));) {
    const int fd = std::atoi(e->d_name);
    if (fd >= first && fd != own) ::close(fd);
  }
  closedir(dir);
}

// A member's memory comes from a region at the end of its heap that huge
// pages back as it is first touched: a drawing takes a few megabytes, which
// in pages of 4 KB cost a fault each, as much time again as the work. The
// host's heap policy (core/heap.cpp) already serves blocks of every size
// from the heap and keeps what is freed, so the region stays whole.
//
// The heap grows once, by the region, through a block that ends just below
// the region's first 2 MB boundary and is never freed: the C library writes
// only at the ends of a block, and a page written before the advice would
// keep its 2 MB in small pages. Untouched, the block costs no memory.
void prepareHeap() {
  constexpr std::uintptr_t kHuge = 2u << 20;
  constexpr std::uintptr_t kRegion = 128u << 20;  // below the heap's trim threshold
  const struct mallinfo2 info = mallinfo2();
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t top = end - info.keepcost;  // where the heap's free end begins
  const std::uintptr_t boundary = (end + 64 + kHuge - 1) & ~(kHuge - 1);
  // The block's chunk ends 16 bytes below the boundary, where the free end's header goes.
  const std::size_t request = boundary - top - 16 - 8;
  mallopt(M_TOP_PAD, static_cast<int>(kRegion));
  void* block = std::malloc(request);
  mallopt(M_TOP_PAD, 128 << 10);
  const auto grown = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (!block) return;
  if (reinterpret_cast<std::uintptr_t>(block) != top + 16 || grown < boundary + kHuge) {
    // Not laid out as expected (a heap that is not one piece): no advice.
    std::free(block);
    return;
  }
  madvise(reinterpret_cast<void*>(boundary), (grown - boundary) & ~(kHuge - 1), MADV_HUGEPAGE);
}

// Forks the member; keep, when not -1, is the one descriptor beyond the
// standard three that it keeps, as its descriptor 3.
pid_t forkMember(int out, int err, int keep, const std::function<int()>& work) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t parent = getpid();
  // Every signal waits while the process is made: one sent to it before it
  // has its default handlers back is held until then, not taken by the
  // parent's handler it starts with.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) {
    // In a process group of its own, so that the terminal's Ctrl+C reaches
    // the parent only, which decides; gone when the parent is gone.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    resetSignalHandlers();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Out of the way of the standard three before they are set.
    if (keep >= 0) keep = fcntl(keep, F_DUPFD, 10);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != 0) dup2(null, 0);
    if (out >= 0 && out != 1) dup2(out, 1);
    if (err >= 0 && err != 2) dup2(err, 2);
    if (keep >= 0) dup2(keep, 3);
    closeInherited(keep >= 0 ? 4 : 3);
    prepareHeap();
    int status = 1;
    try {
      status = work();
    } catch (const std::exception& e) {
      std::cerr << "zkhost: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "zkhost: the process ended on an unknown error\n";
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Its streams end here, not once the process is gone: the parent has
    // all it says now, while the address space is taken down.
    ::close(1);
    ::close(2);
    _exit(status);
  }
  const int saved = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) throw std::runtime_error(std::string("cannot start a process: ") + strerror(saved));
  return pid;
}

// What a waiting member reads on its descriptor 3 (up to the end of the
// pipe): "g" and its argument, or nothing when it is not needed.
constexpr int kGoFd = 3;

}  // namespace

pid_t startMember(int out, int err, const std::function<int()>& work) { return forkMember(out, err, -1, work); }

WaitingMember::WaitingMember(int out, int err, const std::function<int(const std::string&)>& work) {
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + strerror(errno));
  try {
    mPid = forkMember(out, err, go[0], [&work]() -> int {
      std::string told;
      char buf[4096];
      for (ssize_t n; (n = ::read(kGoFd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 1;
        told.append(buf, static_cast<std::size_t>(n));
      }
      ::close(kGoFd);
      if (told.empty() || told[0] != 'g') return 0;  // not needed after all
      return work(told.substr(1));
    });
  } catch (...) {
    ::close(go[0]);
    ::close(go[1]);
    throw;
  }
  ::close(go[0]);
  mGo = go[1];
}

WaitingMember::~WaitingMember() {
  if (mGo < 0) return;
  // Never told its work: it ends, and goes.
  ::close(mGo);
  kill(mPid, SIGKILL);
  while (waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

pid_t WaitingMember::begin(const std::string& argument) {
  const std::string told = "g" + argument;
  // A member that is gone already (killed from outside) ends the write with
  // EPIPE, not this process with SIGPIPE; its end says how it went.
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeSignal, &before);
  std::size_t done = 0;
  while (done < told.size()) {
    ssize_t n = ::write(mGo, told.data() + done, told.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done < told.size()) {
    const timespec now{};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(mGo);
  mGo = -1;
  return mPid;
}

}  // namespace zkhost::jobs
