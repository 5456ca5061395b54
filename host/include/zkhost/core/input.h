// The input behind zkedGetKeyword, zkedGetString and zkedGetReal: the host
// asks a question at its command line. Whoever drives the user's acts (the
// script runner, the browser, a test) answers through the hook set here.
//
// The hook gets the question and answers with the text typed, or with none
// when the user cancelled. The question's check tells whether an answer can
// be taken: the hook gives the reason to the user and asks again when it
// cannot (a script's step fails instead). Without a hook every question is
// cancelled at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zkhost {

struct InputRequest {
  enum class Kind { Keyword, Text, Number };
  Kind kind = Kind::Text;
  std::string prompt;  // the question (UTF-8), as the command passed it
  bool allowEmpty = false;
  // Why an answer (as typed) cannot be taken; empty when it can.
  std::function<std::string(const std::string& answer)> check;
};

// The answer, or none for a cancel.
using InputPrompt = std::function<std::optional<std::string>(const InputRequest& request)>;

// The hook in charge; empty when none.
const InputPrompt& inputPrompt();
// Installs a hook for the guard's lifetime, restoring the previous one after.
class InputPromptScope {
 public:
  explicit InputPromptScope(InputPrompt prompt);
  ~InputPromptScope();
  InputPromptScope(const InputPromptScope&) = delete;
  InputPromptScope& operator=(const InputPromptScope&) = delete;

 private:
  InputPrompt mPrevious;
};

// The keyword an answer means (the rule of zkedGetKeyword): its index, or -1
// for none, -2 when the answer begins several keywords.
int matchKeyword(const std::string& answer, const std::vector<std::string>& localWords,
                 const std::vector<std::string>& globalWords);

// Whether the running command asked to be cancelled (zkedCancelCommand);
// taken once: the flag is cleared by the read.
bool takeCommandCancelled();

}  // namespace zkhost
