/*
 * Asks a command's questions at the command line, checks the answers and says the results. Typed
 * words, numbers and names become choice numbers, unit pairs and rows of a ZkOCScaleListModel,
 * while askUntilDone runs the main question around them. A bad answer goes through refuse, whose
 * Flow tells the asking loop whether to ask again, pass on or cancel. Texts come through the
 * ZkOCLineTexts that gTexts points to, so one must be alive before any function that needs a text
 * is called. Only deleteNormalRows changes the model, and writing the rows back to the drawing is
 * left to its caller.
 */
#include "shell/ZkOCLineAsking.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "model/ZkOCScaleListUtils.h"
#include "zk/zkcmdline.h"
#include "zk/zkfoundation.h"
#include "zk/zkedinput.h"
#include "zk/zkstatus.h"
#include "zk/zkstring.h"

namespace {
ZkOCLineTexts* gTexts = nullptr;  // the running command's
}  // namespace

// Instances nest like a stack: mOuter keeps the previous pointer and the destructor puts it back,
// so they must be destroyed in reverse order of creation, as scoped locals are.
ZkOCLineTexts::ZkOCLineTexts() : mOuter(gTexts) { gTexts = this; }
ZkOCLineTexts::~ZkOCLineTexts() { gTexts = mOuter; }

// Each key is loaded on first use and then kept. The reference returned points into mTexts, so it
// must not outlive this object.
const std::string& ZkOCLineTexts::operator()(const std::string& key) {
  auto it = mTexts.find(key);
  if (it == mTexts.end()) it = mTexts.emplace(key, scaleListLocalizedStringForKey(key)).first;
  return it->second;
}

namespace zkline {

const std::string& text(const char* key) { return (*gTexts)(key); }

std::string format(const char* key, const std::vector<std::string>& args) {
  std::vector<ZkFormatArg> a;
  for (const auto& s : args) a.push_back(ZkFormatArg::string(s));
  return zkFormat(text(key), a);
}

std::string formatCount(const char* key, std::int64_t n, const std::string& name) {
  const std::string* t = &text(key);
  // A count of 1 tries the key with _ONE added. Getting that key itself back counts as having no
  // such text, and the plain one stays in use.
  if (n == 1) {
    const std::string one = std::string(key) + "_ONE";
    const std::string& o = (*gTexts)(one);
    if (o != one) t = &o;
  }
  return zkFormat(*t, {ZkFormatArg::integer(n), ZkFormatArg::string(name)});
}

void say(const std::string& line) { zkedPrintLines(stdWString(line).c_str()); }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  // An all-blank string has to leave here, since substr would throw on a start of npos.
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

std::vector<std::string> commaSeparated(std::string_view answer) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound includes size() so that the part after the last comma is still read; size() + 1 then
  // ends the loop. "a, ,b" gives "a" and "b", the blank part being dropped.
  while (start <= answer.size()) {
    const auto comma = answer.find(',', start);
    std::string name = trimmed(answer.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    start = comma == std::string_view::npos ? answer.size() + 1 : comma + 1;
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

Flow refuse(const std::string& reason, int kind) {
  switch (zkedRefuseInput(stdWString(reason).c_str(), kind)) {
    case ZKRTNORM: return Flow::kAgain;
    case ZKRTNONE: return Flow::kPass;
    default: return Flow::kCancel;
  }
}

// Any status but ZKRTNORM becomes nullopt, which the askers here turn into a cancel.
std::optional<std::string> askText(const char* key) {
  ZkString answer;
  if (zkedGetString(stdWString(text(key)).c_str(), 0, answer) != ZKRTNORM) return std::nullopt;
  return wcharToNSString(answer.kwszPtr());
}

std::vector<std::wstring> localWords(const char* key, const wchar_t* const* english, std::size_t count) {
  std::vector<std::wstring> local;
  for (const auto& w : words(text(key))) local.push_back(stdWString(w));
  // The words are matched to choices by position, so a translation with a different number of
  // words is dropped whole for the English ones.
  if (local.size() != count) local.assign(english, english + count);
  return local;
}

std::optional<std::int32_t> askChoice(const char* promptKey, const char* wordsKey, const wchar_t* const* english,
                                      std::size_t count, bool allowNone) {
  return askChoiceWithPrompt(text(promptKey), wordsKey, english, count, allowNone);
}

bool askUntilDone(const std::string& promptText, const char* wordsKey, const wchar_t* const* english,
                  std::size_t count, std::int32_t done, const std::function<Flow(std::int32_t)>& act) {
  for (;;) {
    const auto choice = askChoiceWithPrompt(promptText, wordsKey, english, count, true);
    if (!choice) return false;
    if (*choice == done || *choice == static_cast<std::int32_t>(count)) return true;
    Flow flow;
    // kAgain repeats the same action without going back to the main question; kGo and kPass both
    // return to it.
    do {
      flow = act(*choice);
    } while (flow == Flow::kAgain);
    if (flow == Flow::kCancel) return false;
  }
}

std::optional<std::int32_t> askChoiceWithPrompt(const std::string& promptText, const char* wordsKey,
                                                const wchar_t* const* english, std::size_t count, bool allowNone) {
  const std::vector<std::wstring> local = localWords(wordsKey, english, count);
  std::vector<const wchar_t*> localPtrs;
  // These pointers borrow from local, which must stay alive and unchanged until zkedGetKeyword
  // returns.
  for (const auto& w : local) localPtrs.push_back(w.c_str());
  const std::wstring prompt = stdWString(promptText);
  std::int32_t choice = 0;
  const int status = zkedGetKeyword(prompt.c_str(), localPtrs.data(), english, static_cast<std::int32_t>(count),
                                    allowNone ? ZKINPUT_ALLOW_NONE : 0, &choice);
  // An empty answer is given as count, one past the last real index, so it can't be mistaken for a
  // choice: with 11 words the choices are 0 to 10 and none is 11.
  if (status == ZKRTNONE) return static_cast<std::int32_t>(count);
  if (status != ZKRTNORM) return std::nullopt;
  return choice;
}

std::string unitsText(double paper, double drawing) { return zkNumberText(paper) + " : " + zkNumberText(drawing); }

std::optional<double> number(std::string_view s) {
  const std::string t = trimmed(s);
  double v = 0;
  auto [at, error] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be used up, so "2x" is refused although 2 was read from it. from_chars
  // also accepts "inf" and "nan", which isfinite keeps out.
  if (t.empty() || error != std::errc() || at != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

Flow askUnits(double& paper, double& drawing) {
  for (;;) {
    auto answer = askText("IDS_ZKOCSCALELIST_LINE_UNITS_PROMPT");
    if (!answer) return Flow::kCancel;
    // "1:50" and "1=50" both give 1 and 50. A lone "1" leads to a second question for the drawing
    // units, asked only if the first number could be read. "1:2:3" fails, because "2:3" is not a
    // number.
    const auto mark = answer->find_first_of(":=");
    std::optional<double> p, d;
    if (mark != std::string::npos) {
      p = number(std::string_view(*answer).substr(0, mark));
      d = number(std::string_view(*answer).substr(mark + 1));
    } else if ((p = number(*answer))) {
      double v = 0;
      if (zkedGetReal(stdWString(text("IDS_ZKOCSCALELIST_LINE_DRAWING_UNITS_PROMPT")).c_str(), 0, &v) != ZKRTNORM)
        return Flow::kCancel;
      d = v;
    }
    if (p && d && *p > 0 && *d > 0) {
      paper = *p;
      drawing = *d;
      return Flow::kGo;
    }
    const Flow flow = refuse(format("IDS_ZKOCSCALELIST_LINE_BAD_UNITS", {*answer}), ZKINPUT_REFUSED);
    if (flow != Flow::kAgain) return flow == Flow::kPass ? Flow::kGo : flow;
  }
}

// row is valid only when kGo is returned; after a pass it is still negative, so callers must check
// the Flow before using it as an index.
Flow askRow(const ZkOCScaleListModel& model, const char* key, std::int64_t& row, std::string& name,
            const char* absentKey) {
  for (;;) {
    auto answer = askText(key);
    if (!answer) return Flow::kCancel;
    name = *answer;
    row = model.rowOfName(name);
    if (row >= 0) return Flow::kGo;
    const Flow flow = refuse(format(absentKey, {name}), ZKINPUT_REFUSED_ABSENT);
    if (flow != Flow::kAgain) return flow;
  }
}

Flow askRows(const ZkOCScaleListModel& model, const char* key, std::vector<std::size_t>& rows, std::string* whole,
             const char* absentKey) {
  for (;;) {
    auto answer = askText(key);
    if (!answer) return Flow::kCancel;
    if (whole) *whole = *answer;
    // Only callers that give whole can get the auto answer. rows is left untouched then, so they
    // must test whole with isAuto before reading rows.
    if (whole && isAuto(*answer)) return Flow::kGo;
    // One flag per row keeps the result in list order and free of duplicates, even when several
    // patterns match the same scale.
    std::vector<bool> matched(model.rows()->size(), false);
    std::vector<std::string> absent;
    std::size_t start = 0;
    while (start <= answer->size()) {
      const auto comma = answer->find(',', start);
      // With no comma left, npos - start is still a huge count, which substr cuts to the end of
      // the answer.
      const std::string pattern = trimmed(std::string_view(*answer).substr(start, comma - start));
      start = comma == std::string::npos ? answer->size() + 1 : comma + 1;
      if (pattern.empty()) continue;
      bool any = false;
      for (std::size_t i = 0; i < matched.size(); ++i) {
        const auto& n = (*model.rows())[i]->scaleName();
        if (n && ZkOCScaleListModel::matchesNamePattern(pattern, *n)) matched[i] = any = true;
      }
      if (!any) absent.push_back(pattern);
    }
    rows.clear();
    for (std::size_t i = 0; i < matched.size(); ++i)
      if (matched[i]) rows.push_back(i);
    if (absent.empty()) return Flow::kGo;
    const Flow flow =
        refuse(format(absentKey, {joined(absent)}), ZKINPUT_REFUSED_ABSENT);
    if (flow == Flow::kPass) return Flow::kGo;  // the absent ones pass, the others go on
    if (flow != Flow::kAgain) return flow;
  }
}

bool isAuto(const std::string& answer) {
  return zkCaseInsensitiveEqual(answer, "auto") ||
         zkCaseInsensitiveEqual(answer, text("IDS_ZKOCSCALELIST_LINE_AUTO_WORD"));
}

std::vector<std::string> deleteNormalRows(ZkOCScaleListModel& model, const std::vector<std::size_t>& rows,
                                          const std::function<std::string(std::size_t)>& whyKept) {
  ZkIndexSet gone;
  std::vector<std::string> names;
  for (std::size_t r : rows) {
    const ZkOCScaleEntry& e = *(*model.rows())[r];
    if (model.scaleTypeOf(e) != kScaleTypeNormal) {
      say(format("IDS_ZKOCSCALELIST_LINE_KEPT", {e.scaleName().value_or(""), whyKept(r)}));
      continue;
    }
    // Rows are only collected here and deleted together after the loop, so the remaining indexes,
    // and those given to whyKept, stay right.
    gone.addIndex(r);
    names.push_back(e.scaleName().value_or(""));
  }
  if (names.empty())
    say(text("IDS_ZKOCSCALELIST_LINE_NOTHING_DELETED"));
  else
    model.deleteRows(gone);
  return names;
}

}  // namespace zkline
