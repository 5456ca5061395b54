// The SDK's command-line input: questions asked through the input hook, the
// keyword rule, refusals of answers and the cancel of a running command.
#include "zkhost/core/input.h"

#include <cmath>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include "zk/zkedinput.h"
#include "zk/zkfoundation.h"
#include "zk/zkstatus.h"
#include "zk/zkstring.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/commands.h"
#include "zkhost/core/console.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/faults.h"
#include "zkhost/core/typed_numbers.h"

namespace zkhost {

namespace {

// A function-local static, so the hook exists by its first use, even from another file's static
// initializer.
InputPrompt& promptHook() {
  static InputPrompt hook;
  return hook;
}

// Set by zkedCancelCommand() and cleared by takeCommandCancelled(); one flag serves all nested
// commands.
bool gCancelRequested = false;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A word shorter than the answer does not match, because compare() then sees texts of different
// lengths. Both arguments must already be folded.
bool beginsWith(const std::string& foldedWord, const std::string& foldedAnswer) {
  return foldedWord.compare(0, foldedAnswer.size(), foldedAnswer) == 0;
}

// Asks through the hook; the answer trimmed, or the status that ends the question.
int ask(InputRequest request, std::string& answer) {
  const InputPrompt& hook = inputPrompt();
  // Without a hook nobody can answer, so the question counts as cancelled.
  if (!hook) return ZKRTCAN;
  auto check = std::move(request.check);
  const bool allowEmpty = request.allowEmpty;
  // Wraps the caller's check so that it sees only trimmed, non-empty text; an empty text from it
  // means accepted. The original check is moved out first because the wrapper takes its place in
  // the request.
  request.check = [check, allowEmpty](const std::string& typed) -> std::string {
    const std::string text = trimmed(typed);
    if (text.empty()) return allowEmpty ? std::string() : hostLocalizedString("IDS_ZKHOST_INPUT_NEEDS_ANSWER");
    return check ? check(text) : std::string();
  };
  std::optional<std::string> typed;
  try {
    typed = hook(request);
  } catch (const std::exception& e) {
    console().print(hostFormattedString("IDS_ZKHOST_INPUT_FAILED", {e.what()}));
    return ZKRTERROR;
  }
  if (!typed) return ZKRTCAN;
  answer = trimmed(*typed);
  // The hook asks again for an answer its check refuses; one it let through all the same ends here.
  if (!request.check(answer).empty()) return ZKRTERROR;
  // An empty answer gets this far only when the request allows it, as the check above refuses it
  // otherwise.
  return answer.empty() ? ZKRTNONE : ZKRTNORM;
}

// A number as the user's language writes it ("2,5" in German) or with a
// point, as the editor's cells read them; why not, when it is none.
std::string readAnswerNumber(const std::string& text, double& value) {
  auto bundle = hostBundle();
  const ZkTypedNumber reading = readTypedNumber(text, bundle ? bundle->language() : "en", value);
  if (reading == ZkTypedNumber::kAmbiguous) return hostFormattedString("IDS_ZKHOST_INPUT_AMBIGUOUS_NUMBER", {text});
  // Infinite and NaN readings are refused along with texts that are no number, so an accepted
  // answer is finite.
  if (reading != ZkTypedNumber::kNumber || !std::isfinite(value))
    return hostFormattedString("IDS_ZKHOST_INPUT_NOT_A_NUMBER", {text});
  return {};
}

}  // namespace

const InputPrompt& inputPrompt() { return promptHook(); }

// The previous hook is moved into the scope and moved back by the destructor, so nested scopes
// must end in reverse order of their creation.
InputPromptScope::InputPromptScope(InputPrompt prompt) : mPrevious(std::move(promptHook())) {
  promptHook() = std::move(prompt);
}

InputPromptScope::~InputPromptScope() { promptHook() = std::move(mPrevious); }

// Returns the index of the word, -1 for no match or -2 for an ambiguous one. Exact matches in both
// lists come first, so "no" picks "No" even beside "None". Then a beginning must fit one word of a
// list: with "Scale" and "Save", "sc" gives 0 and "s" gives -2.
int matchKeyword(const std::string& answer, const std::vector<std::string>& localWords,
                 const std::vector<std::string>& globalWords) {
  const std::string folded = zkFoldCase(trimmed(answer));
  if (folded.empty()) return -1;
  for (const auto* words : {&localWords, &globalWords})
    for (std::size_t i = 0; i < words->size(); ++i)
      if (zkFoldCase((*words)[i]) == folded) return static_cast<int>(i);
  // Local words are settled before global ones: an ambiguous local beginning returns -2 at once,
  // and global beginnings are tried only when no local word fits. With local "Ja", "Nein" and
  // global "Yes", "No", "n" gives 1 from "Nein" and "y" gives 0 from "Yes".
  for (const auto* words : {&localWords, &globalWords}) {
    std::set<std::size_t> found;
    for (std::size_t i = 0; i < words->size(); ++i)
      if (beginsWith(zkFoldCase((*words)[i]), folded)) found.insert(i);
    if (found.size() == 1) return static_cast<int>(*found.begin());
    if (found.size() > 1) return -2;
  }
  return -1;
}

// Reading clears the flag, so one cancel is reported once and does not carry over to a later
// command.
bool takeCommandCancelled() { return std::exchange(gCancelRequested, false); }

}  // namespace zkhost

using zkhost::InputRequest;

int zkedGetKeyword(const wchar_t* prompt, const wchar_t* const* localWords, const wchar_t* const* globalWords,
                   std::int32_t count, int flags, std::int32_t* chosen) {
  if (zkhost::faults::injectedFault("zkedGetKeyword")) return ZKRTERROR;
  if (!prompt || !localWords || count <= 0 || !chosen) return ZKRTREJ;
  std::vector<std::string> local, global;
  for (std::int32_t i = 0; i < count; ++i) {
    // Both lists share their indexes, so a null entry in either rejects the call before anything
    // is asked. The global list as a whole may be null.
    if (!localWords[i] || (globalWords && !globalWords[i])) return ZKRTREJ;
    local.push_back(wcharToNSString(localWords[i]));
    if (globalWords) global.push_back(wcharToNSString(globalWords[i]));
  }
  std::string list;
  for (const auto& w : local) list += (list.empty() ? "" : ", ") + w;
  InputRequest request{InputRequest::Kind::Keyword, wcharToNSString(prompt), (flags & ZKINPUT_ALLOW_NONE) != 0,
                       [local, global, list](const std::string& answer) -> std::string {
                         const int k = zkhost::matchKeyword(answer, local, global);
                         if (k == -2) return zkhost::hostFormattedString("IDS_ZKHOST_INPUT_AMBIGUOUS", {answer, list});
                         if (k < 0) return zkhost::hostFormattedString("IDS_ZKHOST_INPUT_NO_KEYWORD", {answer, list});
                         return {};
                       },
                       local};
  std::string answer;
  const int status = zkhost::ask(std::move(request), answer);
  // The hook returns text, not an index, so the match is made again. ask() has already passed this
  // answer through the same match, so the result is a valid index. With any other status, *chosen
  // stays untouched.
  if (status == ZKRTNORM) *chosen = zkhost::matchKeyword(answer, local, global);
  return status;
}

int zkedGetString(const wchar_t* prompt, int flags, ZkString& text) {
  if (zkhost::faults::injectedFault("zkedGetString")) return ZKRTERROR;
  if (!prompt) return ZKRTREJ;
  std::string answer;
  const int status =
      zkhost::ask({InputRequest::Kind::Text, wcharToNSString(prompt), (flags & ZKINPUT_ALLOW_NONE) != 0, {}, {}}, answer);
  // An allowed empty answer sets the text to empty, while a cancel or an error leaves the caller's
  // text as it was.
  if (status == ZKRTNORM || status == ZKRTNONE) text = ZkString(NSStringToWstring(answer));
  return status;
}

int zkedGetReal(const wchar_t* prompt, int flags, double* value) {
  if (zkhost::faults::injectedFault("zkedGetReal")) return ZKRTERROR;
  if (!prompt || !value) return ZKRTREJ;
  std::string answer;
  const int status = zkhost::ask({InputRequest::Kind::Number, wcharToNSString(prompt), (flags & ZKINPUT_ALLOW_NONE) != 0,
                          [](const std::string& typed) {
                            // The check needs only the verdict, so the number goes into a local;
                            // the caller's value is written after the answer has been accepted.
                            double v = 0;
                            return zkhost::readAnswerNumber(typed, v);
                          },
                          {}},
                         answer);
  // The reason returned is ignored because ask() accepted this same text through the same reading.
  // An empty answer gives ZKRTNONE and leaves *value unchanged, so a default placed there
  // beforehand survives.
  if (status == ZKRTNORM) zkhost::readAnswerNumber(answer, *value);
  return status;
}

int zkedRefuseInput(const wchar_t* reason, int kind) {
  if (zkhost::faults::injectedFault("zkedRefuseInput")) return ZKRTERROR;
  if (!reason || (kind != ZKINPUT_REFUSED && kind != ZKINPUT_REFUSED_ABSENT)) return ZKRTREJ;
  const std::string text = wcharToNSString(reason);
  // The current driver decides what a refusal leads to. Without one, the reason is printed and the
  // caller is told to ask again.
  zkhost::Driver* driver = zkhost::currentDriver();
  const auto outcome = driver ? driver->answerRefused(text, kind == ZKINPUT_REFUSED_ABSENT)
                              : (zkhost::console().print(text), zkhost::Driver::Refusal::kAskAgain);
  // For the caller, ZKRTNORM means ask again, ZKRTNONE go on without an answer, and ZKRTCAN give
  // up.
  switch (outcome) {
    case zkhost::Driver::Refusal::kPass: return ZKRTNONE;
    case zkhost::Driver::Refusal::kFail: return ZKRTCAN;
    case zkhost::Driver::Refusal::kAskAgain: break;
  }
  return ZKRTNORM;
}

// Only records the request: the running command's function is not interrupted and has to return by
// itself. With no command running, nothing is recorded, so no stale cancel waits for the next one.
int zkedCancelCommand() {
  if (!zkhost::commandStack().runningCommand()) return ZKRTERROR;
  zkhost::gCancelRequested = true;
  return ZKRTNORM;
}
