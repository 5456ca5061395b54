/*
 * Converts text between UTF-8, UTF-32 and wide strings, measures how far apart two names are, and
 * escapes text for display and for JSON. Validation, the conversions out of UTF-8 and the JSON
 * writer all step through their input with decodeUtf8, while appendUtf8 does the encoding for the
 * way back. Ill-formed input does not fail a conversion: it turns into replacement characters. No
 * state is kept between calls, and the global functions at the end turn null or absent text into
 * an empty string.
 */
#include "zkhost/core/strings.h"

#include "zk/zkstring.h"

#include <algorithm>
#include <vector>

namespace zkhost {

namespace {
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
}  // namespace

// Needs pos < text.size(), since the first byte is read unchecked, and moves pos on by at least
// one byte, so loops over a text end. The flag is only ever set to false: the caller starts it at
// true and may share it between calls. For E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
char32_t decodeUtf8(std::string_view text, std::size_t& pos, bool* wellFormed) {
  const auto bad = [&]() {
    if (wellFormed) *wellFormed = false;
    return kReplacementCharacter;
  };
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t need;
  char32_t cp;
  // The allowed range of the second byte narrows for E0, ED, F0 and F4, so
  // that overlong forms, surrogates and values past U+10FFFF are ill-formed
  // already at their second byte.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms, so they fall to the last branch with stray
  // continuation bytes and F5 to FF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return bad();
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    // A sequence cut off by the end of the text gives one replacement for all its bytes, so E2 82
    // at the end counts once.
    if (i >= text.size()) {
      pos = i;
      return bad();
    }
    unsigned char b = byte(i);
    bool ok = k == 0 ? (b >= lo && b <= hi) : isContinuation(b);
    if (!ok) {
      pos = i;  // the bad byte starts the next sequence
      return bad();
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return cp;
}

bool isValidUtf8(std::string_view text) {
  bool ok = true;
  for (std::size_t pos = 0; pos < text.size() && ok;) decodeUtf8(text, pos, &ok);
  return ok;
}

// Output stays valid UTF-8 because a value that is no scalar is replaced before encoding. Example:
// 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (!isScalarValue(c)) c = kReplacementCharacter;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string utf8ToUtf32(std::string_view text) {
  std::u32string out;
  // An upper bound: each character uses up at least one byte.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out += decodeUtf8(text, pos);
  return out;
}

std::string utf32ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

// Both conversions copy the ASCII prefix (most names are ASCII throughout)
// in one pass and go character by character from the first other one on.
std::wstring utf8ToWide(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  std::size_t pos = 0;
  for (; pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80; ++pos)
    out[pos] = static_cast<wchar_t>(text[pos]);
  if (pos == text.size()) return out;
  // Cuts off the zeros not yet filled, so that decoded characters follow the prefix directly. Each
  // code point goes into one wchar_t, which relies on a 32-bit wchar_t.
  out.resize(pos);
  while (pos < text.size()) out += static_cast<wchar_t>(decodeUtf8(text, pos));
  return out;
}

std::string wideToUtf8(std::wstring_view text) {
  std::string out(text.size(), '\0');
  std::size_t i = 0;
  // The unsigned cast makes a negative wchar_t large, so it ends the prefix instead of passing as
  // ASCII.
  for (; i < text.size() && static_cast<std::uint32_t>(text[i]) < 0x80; ++i) out[i] = static_cast<char>(text[i]);
  if (i == text.size()) return out;
  out.resize(i);
  for (; i < text.size(); ++i) appendUtf8(out, static_cast<char32_t>(text[i]));
  return out;
}

// Counts insertions, deletions and substitutions in code points, not bytes, and ignores case for
// ASCII letters only. Swapped neighbours cost two: "Layer" and "LAYRE" are 2 apart.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::u32string x = utf8ToUtf32(a), y = utf8ToUtf32(b);
  auto lower = [](char32_t c) { return c < 0x80 ? static_cast<char32_t>(asciiLower(static_cast<char>(c))) : c; };
  // One row of the distance table at a time: row[j] is the distance from
  // the first i characters of x to the first j of y.
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    // Keeps the previous row's value at j - 1, which row[j - 1] no longer holds once it is
    // overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (lower(x[i - 1]) == lower(y[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::string closestName(std::string_view word, std::span<const std::string> names, std::size_t maxEdits) {
  std::string best;
  std::size_t bestDistance = maxEdits + 1;
  for (const std::string& name : names) {
    const std::size_t d = editDistance(word, name);
    // Distance 0, a name equal but for ASCII case, is no suggestion. The strict comparison lets
    // the earliest of equally close names win, and best stays empty when none is within maxEdits.
    if (d > 0 && d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

std::string withControlsEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20) {
      out += c;
    } else {
      out += "\\u00";
      out += "0123456789ABCDEF"[u >> 4];
      out += "0123456789ABCDEF"[u & 15];
    }
  }
  return out;
}

void appendJsonString(std::string& out, std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Plain ASCII is appended a run at a time; only the byte that ends a run needs a closer look.
    const auto* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++p;
    } else if (c < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
      }
      ++p;
    } else {
      // Decoding here serves to check the sequence and find its length. Well-formed bytes are
      // copied as they are; for E2 28, pos becomes 1, one replacement is written and "(" starts
      // the next run.
      std::size_t pos = 0;
      bool ok = true;
      decodeUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), pos, &ok);
      if (ok)
        out.append(reinterpret_cast<const char*>(p), pos);
      else
        out += "\xEF\xBF\xBD";  // one replacement per ill-formed subsequence
      p += pos;
    }
  }
  out += '"';
}

}  // namespace zkhost

std::string wcharToNSString(const wchar_t* text) {
  if (!text) return std::string();
  // Names are short and mostly ASCII: up to the small-string size they are
  // converted on the stack in the same pass that finds their end.
  char ascii[16];
  std::size_t n = 0;
  for (; n < sizeof ascii; ++n) {
    const auto c = static_cast<std::uint32_t>(text[n]);
    if (c == 0) return std::string(ascii, n);
    if (c >= 0x80) break;
    ascii[n] = static_cast<char>(c);
  }
  // Reached on a non-ASCII character or when the first 16 hold no terminator; conversion then
  // starts again from the beginning of text.
  return zkhost::wideToUtf8(text);
}

// Absent and empty text give the same result, so a caller who must tell them apart has to test the
// optional first.
std::wstring NSStringToWstring(const std::optional<std::string>& text) {
  return text ? zkhost::utf8ToWide(*text) : std::wstring();
}

std::wstring stdWString(const std::optional<std::string>& text) { return NSStringToWstring(text); }
