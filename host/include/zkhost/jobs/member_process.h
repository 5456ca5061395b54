// The processes of a batch or an audit: each one forked from a parent that
// made ready, once, what every one of them needs, and then set apart from
// it, so that it runs alone as a program of its own would: its own process
// group, ended with the parent, the parent's signal handlers back to their
// defaults, no terminal input, none of the parent's descriptors but the
// ones it writes to.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace zkhost::jobs {

// Forks a member that does work and ends with the status work returns (1,
// its message on standard error, for an exception that leaves it), its
// standard streams flushed, without the exit handlers and destructors of
// the parent's objects (the module's unload among them, which the parent
// sends once, at the end). In the parent: the member's process id
// (std::runtime_error when no process can be made).
//
// Before work begins, the member is set apart: in a process group of its
// own, killed when the parent ends, every signal the parent caught back to
// its default and none blocked, standard input from /dev/null, standard
// output onto out and standard error onto err (-1 keeps the parent's),
// every other descriptor closed. The parent's standard streams are flushed
// first, so the member repeats nothing of theirs. The parent must have one
// thread only.
pid_t startMember(int out, int err, const std::function<int()>& work);

// A member forked before its work is known, set apart as startMember's
// are, that waits for the argument of its work: making the process and
// setting it apart are then paid while the batch's other members play,
// not between one drawing and the next. work(argument) runs only once
// begin gives the argument; a member dropped before is killed and reaped.
class WaitingMember {
 public:
  // std::runtime_error when no process can be made.
  WaitingMember(int out, int err, const std::function<int(const std::string&)>& work);
  ~WaitingMember();
  WaitingMember(const WaitingMember&) = delete;
  WaitingMember& operator=(const WaitingMember&) = delete;

  // Starts its work; from then on the process is the caller's to reap.
  pid_t begin(const std::string& argument);

 private:
  pid_t mPid = -1;
  int mGo = -1;  // the pipe it reads its argument from
};

}  // namespace zkhost::jobs
