#include "shell/ZkOCLineAsking.h"

#include <sstream>

#include "model/ZkOCScaleListUtils.h"
#include "zk/zkcmdline.h"
#include "zk/zkedinput.h"
#include "zk/zkstatus.h"
#include "zk/zkstring.h"

namespace {
ZkOCLineTexts* gTexts = nullptr;  // the running command's
}  // namespace

ZkOCLineTexts::ZkOCLineTexts() : mOuter(gTexts) { gTexts = this; }
ZkOCLineTexts::~ZkOCLineTexts() { gTexts = mOuter; }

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
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

std::vector<std::string> commaSeparated(std::string_view answer) {
  std::vector<std::string> out;
  std::size_t start = 0;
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

std::optional<std::string> askText(const char* key) {
  ZkString answer;
  if (zkedGetString(stdWString(text(key)).c_str(), 0, answer) != ZKRTNORM) return std::nullopt;
  return wcharToNSString(answer.kwszPtr());
}

std::vector<std::wstring> localWords(const char* key, const wchar_t* const* english, std::size_t count) {
  std::vector<std::wstring> local;
  for (const auto& w : words(text(key))) local.push_back(stdWString(w));
  if (local.size() != count) local.assign(english, english + count);
  return local;
}

std::optional<std::int32_t> askChoice(const char* promptKey, const char* wordsKey, const wchar_t* const* english,
                                      std::size_t count, bool allowNone) {
  const std::vector<std::wstring> local = localWords(wordsKey, english, count);
  std::vector<const wchar_t*> localPtrs;
  for (const auto& w : local) localPtrs.push_back(w.c_str());
  const std::wstring prompt = stdWString(text(promptKey));
  std::int32_t choice = 0;
  const int status = zkedGetKeyword(prompt.c_str(), localPtrs.data(), english, static_cast<std::int32_t>(count),
                                    allowNone ? ZKINPUT_ALLOW_NONE : 0, &choice);
  if (status == ZKRTNONE) return static_cast<std::int32_t>(count);
  if (status != ZKRTNORM) return std::nullopt;
  return choice;
}

}  // namespace zkline
