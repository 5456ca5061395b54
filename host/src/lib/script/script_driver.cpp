#include "zkhost/script/script_driver.h"

#include <sstream>
#include <utility>

#include "zkhost/core/console.h"
#include "zkhost/ui/json_input.h"

namespace zkhost {

std::string stepName(const nlohmann::json& step) {
  if (!step.is_object()) throw StepError("a step is a JSON object, not " + step.dump());
  std::string name;
  for (const auto& [key, value] : step.items()) {
    if (!findStepHandler(key)) continue;
    // A command step's "input" holds the answers to its questions.
    if (key == "input" && step.contains("command")) continue;
    if (!name.empty()) throw StepError("a step names one thing to do, not both \"" + name + "\" and \"" + key + "\"");
    name = key;
  }
  if (name.empty()) throw StepError("unknown step " + step.dump());
  return name;
}

void applyStep(const nlohmann::json& step, StepContext& context) { (*findStepHandler(stepName(step)))(step, context); }

nlohmann::json parseStepLine(const std::string& text) {
  try {
    return ui::parseJsonInput(text);
  } catch (const nlohmann::json::exception& e) {  // a syntax error, or a number too large for a double
    throw StepError(std::string("not JSON: ") + e.what());
  } catch (const ui::JsonTooDeep& e) {
    throw StepError(e.what());
  }
}

void applyStepLine(const std::string& text, StepContext& context) { applyStep(parseStepLine(text), context); }

std::vector<std::string> scriptLines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ScriptDriver::ScriptDriver(std::vector<std::string> lines, std::string path, Transcript& transcript)
    : mLines(std::move(lines)), mPath(std::move(path)), mTranscript(transcript) {}

bool ScriptDriver::step() {
  while (mNext < mLines.size() && mLines[mNext].find_first_not_of(" \t\r") == std::string::npos) ++mNext;
  if (mFailed || mNext >= mLines.size()) return false;
  const int line = static_cast<int>(++mNext);
  try {
    StepContext context{mTranscript, line, mPath};
    const nlohmann::json step = parseStepLine(mLines[static_cast<std::size_t>(line - 1)]);
    mLastLine = line;
    mLastIfPresent = false;
    if (step.is_object() && step.contains("input") && step.contains("ifPresent")) {
      if (!step.at("ifPresent").is_boolean())
        throw StepError("\"ifPresent\" takes true or false, not " + step.at("ifPresent").dump());
      mLastIfPresent = step.at("ifPresent").get<bool>();
    }
    applyStep(step, context);
  } catch (const std::exception& e) {
    fail(line, e.what());
    return false;
  }
  return !mFailed;
}

void ScriptDriver::fail(int line, const std::string& error) {
  mFailed = true;
  mErrorLine = line;
  mError = error;
  mTranscript.write({{"line", line}, {"error", mError}});
}

Driver::Refusal ScriptDriver::answerRefused(const std::string& reason, bool absent) {
  console().print(reason);
  if (absent && mLastIfPresent) {
    mTranscript.write({{"line", mLastLine}, {"passed", reason}});
    return Refusal::kPass;
  }
  if (!mFailed) fail(mLastLine, reason);
  return Refusal::kFail;
}

void ScriptDriver::modalStackCancelled(const std::string& message) {
  mFailed = true;
  mCancelled.push_back(message);
  mTranscript.write({{"cancelledStack", message}});
}

void ScriptDriver::runToEnd() {
  while (step()) {
  }
}

}  // namespace zkhost
