// The processes of a batch or an audit: each one forked from a parent that
// made ready, once, what every one of them needs, and then set apart from
// it, so that it runs alone as a program of its own would: its own process
// group, ended with the parent, the parent's signal handlers back to their
// defaults, no terminal input, none of the parent's descriptors but the
// ones it writes to.
#pragma once

#include <sys/types.h>

#include <functional>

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

}  // namespace zkhost::jobs
