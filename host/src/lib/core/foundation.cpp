// Unicode comparison, number texts, safe formatting and the index-set archive
// that the module would otherwise get from a desktop framework.
#include <unicode/utf16.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "zk/zkfoundation.h"
#include "icu_library.h"
#include "zkhost/core/strings.h"

using zkhost::asciiLower;

namespace {

// Full case folding of one code point, appended as UTF-8. Case folding maps
// code point by code point, so folding a text piecewise equals folding it whole.
void appendFolded(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += asciiLower(static_cast<char>(c));
    return;
  }
  // The C interface on small buffers: no string object per code point.
  UChar src[2];
  std::int32_t srcLength = 0;
  U16_APPEND_UNSAFE(src, srcLength, static_cast<UChar32>(c));
  UChar folded[8];  // a full folding gives at most three code points
  UErrorCode status = U_ZERO_ERROR;
  const auto fold = zkhost::icu::functions().strFoldCase;
  const std::int32_t length = fold ? fold(folded, 8, src, srcLength, U_FOLD_CASE_DEFAULT, &status) : 0;
  if (!fold || U_FAILURE(status) || length > 8) {
    zkhost::appendUtf8(out, c);
    return;
  }
  for (std::int32_t k = 0; k < length;) {
    UChar32 cp;
    U16_NEXT_UNSAFE(folded, k, cp);
    zkhost::appendUtf8(out, static_cast<char32_t>(cp));
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

locale_t cLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

std::string zkFoldCase(std::string_view text) {
  // The ASCII prefix is lowered in place; the rest, from the first byte
  // past ASCII on, goes code point by code point.
  std::string out(text);
  std::size_t i = 0;
  for (; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) >= 0x80) break;
    out[i] = asciiLower(out[i]);
  }
  if (i == out.size()) return out;
  out.resize(i);
  for (std::size_t pos = i; pos < text.size();) appendFolded(out, zkhost::decodeUtf8(text, pos));
  return out;
}

bool zkCaseInsensitiveEqual(std::string_view a, std::string_view b) {
  // Along the ASCII beginning of both the answer is often known at the first
  // character that differs; folding goes code point by code point, so the
  // rest from the first other character on is folded on its own.
  std::size_t i = 0;
  for (; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) break;
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  if (i == a.size() || i == b.size()) return a.size() == b.size();
  return zkFoldCase(a.substr(i)) == zkFoldCase(b.substr(i));
}

bool zkHasPrefixCaseInsensitive(std::string_view text, std::string_view prefix, std::size_t* matchedLength) {
  if (prefix.empty()) return false;
  const std::string folded = zkFoldCase(prefix);
  // Fold the text code point by code point until the folded prefix is used
  // up; a match must end on a code point boundary of the text.
  std::string acc;
  for (std::size_t pos = 0; pos < text.size();) {
    appendFolded(acc, zkhost::decodeUtf8(text, pos));
    if (acc.size() >= folded.size()) {
      if (acc != folded) return false;
      if (matchedLength) *matchedLength = pos;
      return true;
    }
    if (folded.compare(0, acc.size(), acc) != 0) return false;
  }
  return false;
}

std::size_t zkCharacterCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) zkhost::decodeUtf8(text, pos);
  return n;
}

std::string_view zkDropCharacters(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < text.size(); ++k) zkhost::decodeUtf8(text, pos);
  return text.substr(pos);
}

double zkDoubleValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  // An exponent counts only when at least one digit follows it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  // strtod in the C locale rounds correctly and saturates to +-HUGE_VAL.
  std::string number(text.substr(start, i - start));
  return strtod_l(number.c_str(), nullptr, cLocale());
}

std::int32_t zkIntValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t v = 0;
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                      : std::numeric_limits<std::int32_t>::max();
  for (; i < text.size() && isDigit(text[i]); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v >= limit) {
      v = limit;
      break;
    }
  }
  return static_cast<std::int32_t>(negative ? -v : v);
}

std::string zkNumberText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string zkFormat(std::string_view format, const std::vector<ZkFormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 16);
  std::size_t next = 0;  // the next sequential argument
  std::size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // %[n$](d|i|ld|@|s)
    std::size_t j = i + 1;
    std::size_t position = 0;
    bool positional = false;
    std::size_t k = j;
    while (k < format.size() && isDigit(format[k])) position = position * 10 + static_cast<std::size_t>(format[k++] - '0');
    if (k > j && k < format.size() && format[k] == '$' && position > 0) {
      positional = true;
      j = k + 1;
    }
    ZkFormatArg::Kind kind;
    std::size_t end;
    if (j < format.size() && (format[j] == 'd' || format[j] == 'i')) {
      kind = ZkFormatArg::kInt;
      end = j + 1;
    } else if (j + 1 < format.size() && format[j] == 'l' && format[j + 1] == 'd') {
      kind = ZkFormatArg::kInt;
      end = j + 2;
    } else if (j < format.size() && (format[j] == '@' || format[j] == 's')) {
      kind = ZkFormatArg::kText;
      end = j + 1;
    } else {
      out += '%';  // not a placeholder we know: left as written
      ++i;
      continue;
    }
    std::size_t index = positional ? position - 1 : next;
    if (index < args.size() && args[index].kind == kind) {
      if (kind == ZkFormatArg::kInt)
        out += std::to_string(args[index].number);
      else
        out += args[index].text;
    } else {
      out.append(format.substr(i, end - i));
    }
    if (!positional) ++next;
    i = end;
  }
  return out;
}

// --- Index-set archive --------------------------------------------------------
// A small keyed archive: magic "ZKKA", version 1, one entry (key "indexes",
// a count and the indexes in ascending order), all integers little-endian.

namespace {
constexpr char kMagic[4] = {'Z', 'K', 'K', 'A'};
constexpr std::uint8_t kVersion = 1;
constexpr std::string_view kIndexesKey = "indexes";

void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

struct Reader {
  const std::vector<std::uint8_t>& data;
  std::size_t pos = 0;
  bool take(std::size_t n) {
    if (data.size() - pos < n) return false;
    pos += n;
    return true;
  }
  bool u8(std::uint8_t& v) {
    if (!take(1)) return false;
    v = data[pos - 1];
    return true;
  }
  bool u64(std::uint64_t& v) {
    if (!take(8)) return false;
    v = 0;
    for (int b = 7; b >= 0; --b) v = (v << 8) | data[pos - 8 + static_cast<std::size_t>(b)];
    return true;
  }
};
}  // namespace

std::vector<std::uint8_t> zkArchivedDataWithIndexSet(const ZkIndexSet& set) {
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  out.push_back(kVersion);
  out.push_back(static_cast<std::uint8_t>(kIndexesKey.size()));
  out.insert(out.end(), kIndexesKey.begin(), kIndexesKey.end());
  putU64(out, set.count());
  for (std::size_t i : set.indexes()) putU64(out, i);
  return out;
}

std::optional<ZkIndexSet> zkUnarchiveIndexSet(const std::vector<std::uint8_t>& data) {
  Reader r{data};
  if (!r.take(4) || !std::equal(kMagic, kMagic + 4, data.begin())) return std::nullopt;
  std::uint8_t version = 0, keyLength = 0;
  if (!r.u8(version) || version != kVersion) return std::nullopt;
  if (!r.u8(keyLength) || keyLength != kIndexesKey.size() || !r.take(keyLength)) return std::nullopt;
  if (!std::equal(kIndexesKey.begin(), kIndexesKey.end(), data.begin() + static_cast<std::ptrdiff_t>(r.pos - keyLength)))
    return std::nullopt;
  std::uint64_t count = 0;
  if (!r.u64(count)) return std::nullopt;
  // The count must match the bytes that follow exactly: no truncation, no trailing data.
  if ((data.size() - r.pos) % 8 != 0 || (data.size() - r.pos) / 8 != count) return std::nullopt;
  ZkIndexSet set;
  std::uint64_t previous = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    std::uint64_t v = 0;
    r.u64(v);
    if (v == ZkNotFound || (k > 0 && v <= previous)) return std::nullopt;
    set.addIndex(static_cast<std::size_t>(v));
    previous = v;
  }
  return set;
}
