// The one way to drive the host with steps: applyStep takes a step (a JSON
// object naming one registered step) and a context and applies it through
// the step's handler. zkhost run, the test harnesses and the browser session
// all go through it; ScriptDriver feeds a script's lines to it whenever the
// host waits for the user.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/core/driver.h"
#include "zkhost/script/script.h"

namespace zkhost {

// The step's name: its one key that names a registered step. Throws
// StepError when it names none or more than one.
std::string stepName(const nlohmann::json& step);
// Applies one step; throws StepError (or what its handler throws).
void applyStep(const nlohmann::json& step, StepContext& context);
// Parses one line of a script (StepError when it is no JSON).
nlohmann::json parseStepLine(const std::string& text);
// Parses one line of a script and applies it.
void applyStepLine(const std::string& text, StepContext& context);

// The lines of a script text.
std::vector<std::string> scriptLines(const std::string& text);

// Feeds a script's steps, one a line, to applyStepLine whenever the host
// waits for the user: at the command line (the top-level loop) and in every
// modal loop. Blank lines are skipped but counted. The first step that fails
// ends the input: its {"line", "error"} goes into the transcript. A stack
// the toolkit cancelled (input ended with windows open) is written as
// {"cancelledStack": ...} and fails the run too.
class ScriptDriver : public Driver {
 public:
  ScriptDriver(std::vector<std::string> lines, std::string path, Transcript& transcript);

  bool step() override;
  void modalStackCancelled(const std::string& message) override;
  // A refused answer fails the step that gave it, unless it names something
  // absent and that step said {"ifPresent": true}.
  Refusal answerRefused(const std::string& reason, bool absent) override;

  // Runs steps until the input ends or a step fails.
  void runToEnd();

  bool failed() const { return mFailed; }
  // Every line was taken.
  bool done() const { return mNext >= mLines.size(); }
  // The line of the step that failed (0 when none did) and why.
  int errorLine() const { return mErrorLine; }
  const std::string& error() const { return mError; }
  // What the toolkit cancelled, one message each time.
  const std::vector<std::string>& cancelled() const { return mCancelled; }
  const std::string& path() const { return mPath; }

 private:
  std::vector<std::string> mLines;
  std::size_t mNext = 0;
  std::string mPath;
  Transcript& mTranscript;
  bool mFailed = false;
  int mErrorLine = 0;
  std::string mError;
  std::vector<std::string> mCancelled;
  int mLastLine = 0;           // the step applied last
  bool mLastIfPresent = false;  // whether it lets absent names pass
  void fail(int line, const std::string& error);
};

}  // namespace zkhost
