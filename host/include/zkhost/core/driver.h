// Where the user's acts come from. The modal loop of the UI toolkit, the
// selection prompt and the top level of zkhost all ask the current driver for
// the next act whenever they wait for the user.
#pragma once

#include <string>

namespace zkhost {

class Driver {
 public:
  virtual ~Driver() = default;
  // Performs the next act of the user (on the top of the modal stack, the
  // selection prompt, or the host's command line). Returns false when there
  // is no more input: a modal loop then cancels the whole stack. A step
  // should not throw; if it does, the loop prints the error on the console
  // and treats it as the end of input.
  virtual bool step() = 0;
  // Told when a modal loop cancelled the whole stack because step() had no
  // more input (or threw). message names what was open, top first. A script
  // runner writes it to its transcript and fails the run without saving.
  // The default prints it on the host's console.
  virtual void modalStackCancelled(const std::string& message);
  // Told when a command refuses the answer last given to its question
  // (zkedRefuseInput); absent: the answer names something that is not there.
  // Says how the command goes on. The default (a user at the command line)
  // prints the reason and asks again; a script runner fails its step, or
  // lets an absent name pass when the step said so.
  enum class Refusal { kAskAgain, kPass, kFail };
  virtual Refusal answerRefused(const std::string& reason, bool absent);
};

// The driver in charge; null when none (a modal loop then cancels at once).
Driver* currentDriver();
// Installs a driver for the lifetime of the guard, restoring the previous one after.
class DriverScope {
 public:
  explicit DriverScope(Driver* driver);
  ~DriverScope();
  DriverScope(const DriverScope&) = delete;
  DriverScope& operator=(const DriverScope&) = delete;

 private:
  Driver* mPrevious;
};

}  // namespace zkhost
