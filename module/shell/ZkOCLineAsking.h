// What the module's command-line commands share: their texts, looked up once
// per run, the lines they print, and how they ask, refuse and go on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/ZkOCScaleListModel.h"

// The running command's texts, each looked up once (a lookup finds the
// module's bundle anew, and a long list's lines use the same few texts).
// One lives for the run of a command; the functions below use it.
class ZkOCLineTexts {
 public:
  ZkOCLineTexts();
  ~ZkOCLineTexts();
  ZkOCLineTexts(const ZkOCLineTexts&) = delete;
  ZkOCLineTexts& operator=(const ZkOCLineTexts&) = delete;
  const std::string& operator()(const std::string& key);

 private:
  std::unordered_map<std::string, std::string> mTexts;
  ZkOCLineTexts* mOuter;
};

namespace zkline {

// How a command goes on after a question or a refusal.
enum class Flow { kGo, kAgain, kPass, kCancel };

const std::string& text(const char* key);
std::string format(const char* key, const std::vector<std::string>& args);
// A text with a count: the key's "_ONE" form for one, where the table has it.
std::string formatCount(const char* key, std::int64_t n, const std::string& name = {});
void say(const std::string& line);

std::string joined(const std::vector<std::string>& names);
std::vector<std::string> words(const std::string& line);
std::string trimmed(std::string_view s);
// The names of an answer, commas between them, blanks around them dropped.
std::vector<std::string> commaSeparated(std::string_view answer);

// Refuses the last answer with reason: kAgain asks it again, kPass lets it
// pass (a script's "ifPresent" for an absent name), kCancel ends the command.
Flow refuse(const std::string& reason, int kind);
// An answer that passed ends its choice without doing anything.
inline Flow passAsDone(Flow flow) { return flow == Flow::kPass ? Flow::kGo : flow; }

// A text answer to the question of key; none when cancelled.
std::optional<std::string> askText(const char* key);

// The local words of a question (the text of key, blanks between them), or
// the English ones when the table's count differs; the English words work in
// every language.
std::vector<std::wstring> localWords(const char* key, const wchar_t* const* english, std::size_t count);

// Asks the keyword question of promptKey until a choice is made: the choice's
// index, or count for Enter (when allowNone), or none when cancelled.
std::optional<std::int32_t> askChoice(const char* promptKey, const char* wordsKey, const wchar_t* const* english,
                                      std::size_t count, bool allowNone);
// Asks the main question of a command again and again, each choice acted on
// (act again while it answers kAgain), until the choice done or Enter: true
// then, false when a question was cancelled.
bool askUntilDone(const std::string& promptText, const char* wordsKey, const wchar_t* const* english,
                  std::size_t count, std::int32_t done, const std::function<Flow(std::int32_t)>& act);
// The same with the prompt's text given.
std::optional<std::int32_t> askChoiceWithPrompt(const std::string& promptText, const char* wordsKey,
                                                const wchar_t* const* english, std::size_t count, bool allowNone);

// --- Scales by name ---------------------------------------------------------------

// Paper and drawing units as the lists show them: "1 : 75".
std::string unitsText(double paper, double drawing);
// A finite number, blanks around it allowed; none for anything else.
std::optional<double> number(std::string_view s);

// Units as "1:75", "1=75", or the paper units with the drawing units asked next.
Flow askUnits(double& paper, double& drawing);
// The row of the model's list named by the answer to key; an absent name is
// refused with absentKey's text (kPass when a script lets it pass).
Flow askRow(const ZkOCScaleListModel& model, const char* key, std::int64_t& row, std::string& name,
            const char* absentKey = "IDS_ZKOCSCALELIST_LINE_NO_SUCH_SCALE");
// The rows that names or patterns (commas between them, * and ? as in file
// names) match, in list order; whole, when given, receives the answer, and
// then "auto" (isAuto) is taken as it stands.
Flow askRows(const ZkOCScaleListModel& model, const char* key, std::vector<std::size_t>& rows,
             std::string* whole = nullptr, const char* absentKey = "IDS_ZKOCSCALELIST_LINE_NO_SUCH_SCALE");
bool isAuto(const std::string& answer);
// Deletes the normal ones of the model's rows and gives their names; each
// protected one is said with whyKept(row), and an empty result is said too.
std::vector<std::string> deleteNormalRows(ZkOCScaleListModel& model, const std::vector<std::size_t>& rows,
                                          const std::function<std::string(std::size_t)>& whyKept);

}  // namespace zkline
