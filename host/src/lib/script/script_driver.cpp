/*
 * Turns the lines of a script into steps and runs them in order until one fails. Each line is
 * parsed, its one step key is found, its other fields are checked, and the registered handler does
 * the work. Errors travel as exceptions up to ScriptDriver::step(), which writes them to the
 * transcript and stops the script. That method can be entered again while a command is still
 * running, because a command's question may be answered by the next line; the driver therefore
 * keeps its position and the last line's settings as members.
 */
#include "zkhost/script/script_driver.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "zkhost/core/console.h"
#include "zkhost/ui/json_input.h"

namespace zkhost {

// The step's kind is its one key that has a handler. {"command": ..., "input": [...]} gives
// "command", because "input" is skipped there; "command" beside "setvar" is refused as two things
// to do.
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
  if (name.empty()) {
    // A misspelled step kind is most likely the key nearest to one.
    const std::vector<std::string> kinds = stepKinds();
    for (const auto& [key, value] : step.items())
      if (std::string hint = didYouMean(key, kinds); !hint.empty())
        throw StepError("unknown step \"" + key + "\"" + hint);
    // Bytes that are not valid UTF-8 are replaced, since dump() would otherwise throw its own
    // error in place of this one.
    throw StepError("unknown step " + step.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return name;
}

void applyStep(const nlohmann::json& step, StepContext& context) {
  const std::string name = stepName(step);
  // Runs before the handler, so a step with a misspelled field does nothing at all.
  checkStepFields(name, step);
  (*findStepHandler(name))(step, context);
}

namespace {

// Bytes from 0x80 up count as part of a word, which keeps UTF-8 characters of several bytes whole
// in the quoted token.
bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '+' ||
         c == '.' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// What is wrong with a line the parser refused, where a user sees it: the
// column and the text there ("column 11: `tru` is not a JSON value"), not
// the parser's own wording.
std::string describeNotJson(const std::string& text, const nlohmann::json::parse_error& e) {
  // The cases below are told apart by the wording of the JSON library's message, so they depend on
  // that wording.
  const std::string what = e.what();
  auto expected = [&what]() -> std::string {
    auto at = what.find("; expected ");
    if (at == std::string::npos) return {};
    std::string expected = what.substr(at + 11);
    if (expected == "string literal") expected = "a field name in quotes";
    return " (expected " + expected + ")";
  };
  if (what.find("unexpected end of input") != std::string::npos)
    return "the line ends before the step is complete" + expected();
  // The parser names the place just after what it read last; the token is
  // the word there or just before it, else the one character there.
  std::size_t at = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.empty() ? 0 : text.size() - 1);
  // The parser's byte counts from 1. For {"step": tru} it is 13, so at is 12, the brace; stepping
  // back to 11 lands on the "u", and the loops below widen that to "tru", at column 10.
  if (at > 0 && !isWordByte(text[at]) && isWordByte(text[at - 1])) --at;
  std::size_t begin = at, end = at + 1;
  if (isWordByte(text[at])) {
    while (begin > 0 && isWordByte(text[begin - 1])) --begin;
    while (end < text.size() && isWordByte(text[end])) ++end;
  }
  if (what.find("invalid string") != std::string::npos) {
    // A bad text is shown from its opening quote up to the place where the parser stopped.
    begin = text.rfind('"', at);
    if (begin == std::string::npos) begin = at;
    end = at + 1;
  }
  std::size_t column = 1;
  // Counts characters, not bytes: UTF-8 continuation bytes add 0, so a two-byte letter moves the
  // column by 1.
  for (std::size_t i = 0; i < begin; ++i) column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  const std::string token = "`" + text.substr(begin, end - begin) + "`";
  std::string rule;
  if (what.find("invalid string") != std::string::npos) {
    auto from = what.find("invalid string: ") + 16;
    rule = token + " is not a valid text: " + what.substr(from, what.find(';', from) - from);
  } else if (what.find("invalid literal") != std::string::npos || what.find("invalid number") != std::string::npos) {
    rule = token + " is not a JSON value";
  } else {
    rule = token + " is out of place" + expected();
  }
  return "column " + std::to_string(column) + ": " + rule;
}

}  // namespace

nlohmann::json parseStepLine(const std::string& text) {
  // A byte order mark is not part of a JSON text (the parser would pass it over).
  if (text.starts_with("\xEF\xBB\xBF"))
    throw StepError("the line starts with a byte order mark: save the script as UTF-8 without one");
  // The handlers for parse_error and out_of_range must stand above the one for exception, their
  // base class, which would otherwise catch both.
  try {
    return ui::parseJsonInputOnceEach(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw StepError(describeNotJson(text, e));
  } catch (const nlohmann::json::out_of_range& e) {  // a number too large for a double
    const std::string what = e.what();
    auto quote = what.find('\'');
    throw StepError("a number is too large" +
                    (quote == std::string::npos ? std::string() : ": " + what.substr(quote)));
  } catch (const nlohmann::json::exception& e) {
    throw StepError(std::string("not JSON: ") + e.what());
  } catch (const ui::JsonTooDeep& e) {
    throw StepError(e.what());
  } catch (const ui::JsonDuplicateKey& e) {
    throw StepError(e.what());
  }
}

void applyStepLine(const std::string& text, StepContext& context) { applyStep(parseStepLine(text), context); }

// Blank lines are kept so that positions match line numbers: "a\n\nb\n" gives "a", "" and "b". A
// carriage return before the newline stays in the line.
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
  // Returns false both at the end of the script and after a failure; mFailed tells the two apart.
  if (mFailed || mNext >= mLines.size()) return false;
  // Moved on before the step runs, so a question asked during it gets the following line and not
  // this one again. The first line has number 1 and index 0.
  const int line = static_cast<int>(++mNext);
  try {
    StepContext context{mTranscript, line, mPath};
    const nlohmann::json step = parseStepLine(mLines[static_cast<std::size_t>(line - 1)]);
    mLastLine = line;
    // Reset for each parsed line, so leave to pass over an absent name does not carry over to the
    // next.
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
  // A step can return normally and still have failed the script, through a refused answer or a
  // cancelled stack of windows reported while it ran.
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
  // A failure already recorded keeps its line and text.
  if (!mFailed) fail(mLastLine, reason);
  return Refusal::kFail;
}

// Stops the script like an error, but the message goes to mCancelled; the error line and text are
// not set.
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
