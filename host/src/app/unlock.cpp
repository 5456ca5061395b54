// zkhost unlock DRAWING [--yes]: shows who holds the drawing's writer lock
// and, with --yes, removes it (a lock left by another machine, which is
// never taken over by itself).
#include <iostream>

#include "subcommand.h"
#include "zkhost/core/bundle.h"
#include "zkhost/files/writer_lock.h"

namespace zkhost::app {

namespace {

const SubcommandHelp kHelp{"unlock",
                           {"DRAWING [--yes]"},
                           "show who holds a drawing's writer lock; remove it with --yes",
                           {{"DRAWING", "the drawing (.zkd) whose lock is shown"},
                            {"--yes", "remove the lock (one left by another machine is never taken over by itself)"}},
                           "Exit status 0 when the drawing is not locked or the lock was removed, 1 when it is\n"
                           "locked and --yes was not given or the lock cannot be removed, 2 for bad arguments."};

int runUnlock(const std::vector<std::string>& args) {
  std::string drawing, error;
  bool yes = false;
  for (const std::string& a : args) {
    if (a == "--yes") yes = true;
    else if (!takeDrawingArgument(a, drawing, error)) break;
  }
  if (error.empty() && drawing.empty()) error = "no drawing given";
  if (!error.empty()) {
    std::cerr << "zkhost unlock: " << error << "\n" << kHelp.usage();
    return 2;
  }
  try {
    std::optional<files::LockHolder> holder = files::readLock(drawing);
    if (!holder) {
      std::cout << "zkhost: " << hostFormattedString("IDS_ZKHOST_NOT_LOCKED", {drawing}) << "\n";
      return 0;
    }
    if (!yes) {
      std::cout << "zkhost: " << hostFormattedString("IDS_ZKHOST_LOCKED", {drawing, holder->describe()}) << "\n"
                << "zkhost: " << hostFormattedString("IDS_ZKHOST_UNLOCK_ASK", {drawing}) << "\n";
      return 1;
    }
    files::removeLock(drawing);
    std::cout << "zkhost: " << hostFormattedString("IDS_ZKHOST_LOCK_REMOVED", {drawing, holder->describe()}) << "\n";
  } catch (const std::exception& e) {
    // A lock file that is not a lock is removed when asked, too.
    if (!yes) {
      std::cerr << "zkhost unlock: " << e.what() << "\n";
      return 1;
    }
    try {
      files::removeLock(drawing);
    } catch (const std::exception& again) {
      std::cerr << "zkhost unlock: " << again.what() << "\n";
      return 1;
    }
  }
  return 0;
}

const Subcommand kUnlock(kHelp, runUnlock);

}  // namespace

}  // namespace zkhost::app
