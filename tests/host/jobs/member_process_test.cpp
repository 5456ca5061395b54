// Members made ahead of their work: what they run once told, what they do
// when dropped, and where their memory comes from.
#include "zkhost/jobs/member_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

namespace zkhost::jobs {
namespace {

// The reading end of a pipe whose writing end a member gets as its standard output.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(mFds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : mFds)
      if (fd >= 0) ::close(fd);
  }
  int writer() const { return mFds[1]; }
  // Everything the member wrote, once the parent's own writing end is closed.
  std::string readAll() {
    ::close(mFds[1]);
    mFds[1] = -1;
    std::string all;
    char buf[256];
    for (ssize_t n; (n = ::read(mFds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }

 private:
  int mFds[2] = {-1, -1};
};

int exitStatusOf(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WaitingMember, RunsItsWorkOnTheArgumentItIsGivenAndEndsWithItsStatus) {
  Pipe out;
  pid_t pid = -1;
  {
    WaitingMember member(out.writer(), -1, [](const std::string& argument) {
      std::cout << "played " << argument << "\n";
      return argument.size() == 9 ? 3 : 4;
    });
    pid = member.begin("plan.zkd ");
  }
  EXPECT_EQ(out.readAll(), "played plan.zkd \n");
  EXPECT_EQ(exitStatusOf(pid), 3);
}

TEST(WaitingMember, ADroppedMemberRunsNothingAndIsGone) {
  Pipe out;
  bool begun = false;
  { WaitingMember member(out.writer(), -1, [&](const std::string&) { return std::puts("ran"), begun = true, 0; }); }
  // Its copy of the pipe is closed: the process ended, and the parent reaped it.
  EXPECT_EQ(out.readAll(), "");
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_FALSE(begun);
}

// The heap mapping that holds a block of a few megabytes, as smaps describes it.
std::string mappingHolding(const void* block) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line, current;
  bool inside = false;
  const auto at = reinterpret_cast<unsigned long>(block);
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
      if (inside) break;
      inside = from <= at && at < to;
    }
    if (inside) current += line + "\n";
  }
  return current;
}

TEST(Member, ItsLargeBlocksComeFromHugePagesWhereTheSystemHasThem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has a heap of its own";
#endif
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(thp, modes);
  if (modes.empty() || modes.find("[never]") != std::string::npos) GTEST_SKIP() << "no transparent huge pages here";
  Pipe out;
  const pid_t pid = startMember(out.writer(), -1, [] {
    void* block = std::malloc(6u << 20);
    std::memset(block, 1, 6u << 20);
    std::cout << mappingHolding(block);
    return 0;
  });
  const std::string mapping = out.readAll();
  EXPECT_EQ(exitStatusOf(pid), 0);
  EXPECT_NE(mapping.find("[heap]"), std::string::npos) << mapping;
  const std::size_t eligible = mapping.find("THPeligible:");
  ASSERT_NE(eligible, std::string::npos) << mapping;
  EXPECT_EQ(std::atoi(mapping.c_str() + eligible + 12), 1) << mapping;
}

}  // namespace
}  // namespace zkhost::jobs
