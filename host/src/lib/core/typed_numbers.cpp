// Numbers as a user of a language types and reads them: the decimal
// separator and the grouping mark come from ICU's data for the language
// (its number format's symbols), so no libc locale is needed.
#include "zkhost/core/typed_numbers.h"


#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <map>

#include "icu_library.h"
#include "zk/zkfoundation.h"
#include "zkhost/core/faults.h"

namespace {

// The marks of a language's numbers, each one ASCII character (a language
// whose marks are not falls back to "." and none).
struct Marks {
  char decimal = '.';
  char grouping = 0;
};

// A symbol of a number format, when it is one ASCII character.
char asciiSymbol(const zkhost::icu::Functions& icu, const UNumberFormat* format, UNumberFormatSymbol which,
                 char fallback) {
  UChar symbol[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = icu.numberFormatSymbol(format, which, symbol, 8, &status);
  if (U_SUCCESS(status) && length == 1 && symbol[0] < 0x80) return static_cast<char>(symbol[0]);
  return fallback;
}

const Marks& marksOf(const std::string& language) {
  static std::map<std::string, Marks> cache;
  auto it = cache.find(language);
  if (it != cache.end()) return it->second;
  Marks m;
  const zkhost::icu::Functions& icu = zkhost::icu::functions();
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format =
      icu.numberFormatOpen ? icu.numberFormatOpen(UNUM_DECIMAL, nullptr, 0, language.c_str(), nullptr, &status) : nullptr;
  if (format && U_SUCCESS(status)) {
    m.decimal = asciiSymbol(icu, format, UNUM_DECIMAL_SEPARATOR_SYMBOL, '.');
    m.grouping = asciiSymbol(icu, format, UNUM_GROUPING_SEPARATOR_SYMBOL, 0);
    if (m.grouping == m.decimal) m.grouping = 0;
  }
  if (format) icu.numberFormatClose(format);
  return cache.emplace(language, m).first->second;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// The text without surrounding white space (ASCII and the no-break space).
std::string_view trimmed(std::string_view t) {
  const std::string_view nbsp = "\xC2\xA0";
  for (bool again = true; again;) {
    again = false;
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1), again = true;
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1), again = true;
    if (t.starts_with(nbsp)) t.remove_prefix(2), again = true;
    if (t.ends_with(nbsp)) t.remove_suffix(2), again = true;
  }
  return t;
}

}  // namespace

ZkTypedNumber zkhost::readTypedNumber(std::string_view text, const std::string& language, double& value) {
  const Marks& marks = marksOf(language);
  const std::string_view t = trimmed(text);
  // The same number with "." as its decimal point, for strtod.
  std::string plain;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
  const std::size_t wholeStart = i;
  while (i < t.size() && isDigit(t[i])) plain += t[i++];
  const std::size_t wholeDigits = i - wholeStart;
  std::size_t fractionDigits = 0;
  bool point = false;
  if (i < t.size() && (t[i] == '.' || t[i] == marks.decimal)) {
    point = t[i] == '.';
    plain += '.';
    ++i;
    while (i < t.size() && isDigit(t[i])) plain += t[i++], ++fractionDigits;
  }
  const bool exponent = i < t.size() && (t[i] == 'e' || t[i] == 'E');
  if (exponent) {
    plain += t[i++];
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
    const std::size_t start = i;
    while (i < t.size() && isDigit(t[i])) plain += t[i++];
    if (i == start) i = t.size() + 1;  // "1e" is no number
  }
  if (i != t.size() || wholeDigits + fractionDigits == 0) return ZkTypedNumber::kNotANumber;
  // "1.000" to a reader who groups thousands with a point.
  if (point && marks.grouping == '.' && !exponent && wholeDigits >= 1 && wholeDigits <= 3 &&
      t[wholeStart] != '0' && fractionDigits == 3)
    return ZkTypedNumber::kAmbiguous;
  value = strtod_l(plain.c_str(), nullptr, cLocale());
  return ZkTypedNumber::kNumber;
}

int zkReadTypedNumber(std::string_view text, const std::string& language, ZkTypedNumber& reading, double& value) {
  if (zkhost::faults::injectedFault("zkReadTypedNumber")) return ZKRTERROR;
  reading = zkhost::readTypedNumber(text, language, value);
  return ZKRTNORM;
}

int zkTypedNumberText(double value, const std::string& language, std::string& text) {
  if (zkhost::faults::injectedFault("zkTypedNumberText")) return ZKRTERROR;
  const double magnitude = std::fabs(value);
  std::string out;
  if (!(magnitude >= 1e-6 && magnitude <= 1e15)) {
    out = zkNumberText(value);
  } else {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    out.assign(buf, r.ptr);
  }
  const char decimal = marksOf(language).decimal;
  for (char& c : out)
    if (c == '.') c = decimal;
  text = std::move(out);
  return ZKRTNORM;
}
