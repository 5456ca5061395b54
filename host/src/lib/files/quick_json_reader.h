// A quick pull reader of JSON text with JsonReader's interface, for the
// common case: a text that is well formed, whose strings hold no \u escape
// and whose values nest a few levels deep. It walks the text once, byte by
// byte, and keeps no parser state beyond the levels it is in. On anything
// else and on every fault it gives up (throws QuickJsonReader::GiveUp) and
// the caller reads the text again with JsonReader, which judges it and names
// the place of a fault: so both read what they both take alike, and only
// JsonReader says what is wrong.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "json_reader.h"

namespace zkhost::files {

// Hidden: its calls stay within the library, direct and inlined (those of
// every member and number forced so: left as calls, they cost a sixth of an
// audit).
class [[gnu::visibility("hidden")]] QuickJsonReader {
 public:
  using Type = JsonReader::Type;
  struct GiveUp {};

  // The arguments after text are JsonReader's, taken for the same calls;
  // the whole text is walked in place, so no window is needed.
  QuickJsonReader(std::string_view text, const std::string& /*fileName*/, std::string_view /*windowedKey*/ = {})
      : p(text.data()), end(text.data() + text.size()) {
    if (text.size() > kLargestJsonText) giveUp();
    mObjects = countObjects(text);
    skipSpace();
  }

  QuickJsonReader(const FileBytes& file, const std::string& fileName, std::string_view windowedKey = {})
      : QuickJsonReader(file.text(), fileName, windowedKey) {}

  Type peek() const {
    if (p == end) giveUp();
    switch (*p) {
      case '{': return Type::Object;
      case '[': return Type::Array;
      case '"': return Type::String;
      case 't':
      case 'f': return Type::Bool;
      case 'n': return Type::Null;
      default:
        if (*p == '-' || (*p >= '0' && *p <= '9')) return Type::Number;
        giveUp();
    }
  }

  void beginObject() { open('{'); }
  void beginArray() { open('['); }

  bool nextKey(std::string_view& key) {
    if (!startMember('}')) return false;
    key = readRaw();
    afterKey();
    return true;
  }

  // As JsonReader's: index is the place of key among names, -1 for none;
  // the name after the previous key's is tried first.
  [[gnu::always_inline]] bool nextKey(std::string_view& key, std::span<const std::string_view> names, int& index) {
    if (!startMember('}')) return false;
    const std::size_t next = static_cast<std::size_t>(index + 1);
    // Most keys are the name expected next, as written: a look at its bytes.
    if (next < names.size()) {
      const std::string_view name = names[next];
      const std::size_t n = name.size();
      if (*p == '"' && static_cast<std::size_t>(end - p) > n + 4 && p[n + 1] == '"' && sameBytes(p + 1, name)) {
        key = name;
        index = static_cast<int>(next);
        // Mostly followed by ": " and the value.
        if (p[n + 2] == ':' && p[n + 3] == ' ' && !isSpace(p[n + 4])) {
          p += n + 4;
          return true;
        }
        p += n + 2;
        afterKey();
        return true;
      }
    }
    key = readRaw();
    index = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (key == names[i]) {
        index = static_cast<int>(i);
        break;
      }
    afterKey();
    return true;
  }

  [[gnu::always_inline]] bool nextElement() { return startMember(']'); }

  std::string_view readString() {
    if (p == end || *p != '"') giveUp();
    return readRaw();
  }
  void readString(std::string& out) {
    std::string_view v = readString();
    out.assign(v.data(), v.size());
  }

  // A string of 1 to 16 hexadecimal digits, read as a handle in the same
  // walk: its value. 0, and nothing read, for any other string (or a value
  // of 0), which the caller then reads with readString.
  std::uint64_t readHexDigits() {
    if (p == end || *p != '"') return 0;
    const char* at = p + 1;
    const char* last = end - at > 17 ? at + 17 : end;
    std::uint64_t v = 0;
    for (; at != last; ++at) {
      // By table: digits and letters alike, without a branch to guess.
      const std::uint8_t d = kHexDigit[static_cast<unsigned char>(*at)];
      if (d > 15) break;
      v = v * 16 + d;
    }
    if (at == p + 1 || at == last || *at != '"' || v == 0) return 0;
    p = at + 1;
    return v;
  }

  [[gnu::always_inline]] double readNumber() {
    const char* begin = p;
    bool plain = true;
    std::uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    if (p == end || *p < '0' || *p > '9') giveUp();
    if (*p == '0') {
      ++p;
    } else {
      for (; p != end && *p >= '0' && *p <= '9'; ++p, ++digits) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p != end && *p == '.') {
      if (++p == end || *p < '0' || *p > '9') giveUp();
      for (; p != end && *p >= '0' && *p <= '9'; ++p, ++digits, ++fraction)
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
      plain = false;
      if (++p != end && (*p == '+' || *p == '-')) ++p;
      if (p == end || *p < '0' || *p > '9') giveUp();
      while (p != end && *p >= '0' && *p <= '9') ++p;
    }
    double v = 0;
    if (plain && digits <= 15) {
      // As JsonReader reads a plain decimal: exact digits over an exact power of ten.
      v = static_cast<double>(mantissa) / kPowersOfTen[fraction];
      return negative ? -v : v;
    }
    // Any other number is rounded correctly by both parsers; what is out of
    // range, or too small to keep its precision, JsonReader judges.
    auto [ptr, ec] = std::from_chars(begin, p, v);
    if (ec != std::errc() || ptr != p || !std::isfinite(v) || (v != 0 && std::fabs(v) < 2.2250738585072014e-308))
      giveUp();
    return v;
  }

  std::int64_t readInteger() {
    const char* begin = p;
    if (p != end && *p == '-') ++p;
    if (p == end || *p < '0' || *p > '9') giveUp();
    const char* digits = p;
    if (*p == '0')
      ++p;
    else
      while (p != end && *p >= '0' && *p <= '9') ++p;
    // A fraction, an exponent or a long number: JsonReader judges it.
    if (p - digits > 18 || (p != end && (*p == '.' || *p == 'e' || *p == 'E'))) giveUp();
    std::int64_t v = 0;
    std::from_chars(begin, p, v);
    return v;
  }

  bool readBool() {
    if (literal("true")) return true;
    if (literal("false")) return false;
    giveUp();
  }

  void finish() {
    skipSpace();
    if (p != end || mDepth != 0) giveUp();
  }

  // For messages only, which this reader never gives.
  std::string path() const { return {}; }
  const char* valueStart() const { return p; }
  [[noreturn]] void fail(const std::string&) const { giveUp(); }
  [[noreturn]] void failKey(const std::string&) const { giveUp(); }
  [[noreturn]] void failAt(const char*, const std::string&, const std::string&) const { giveUp(); }
  std::size_t objectCount() const { return mObjects; }

 private:
  // The value of each hexadecimal digit; 255 for any other byte.
  static constexpr auto kHexDigit = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(255);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = static_cast<std::uint8_t>(10 + c);
    return t;
  }();
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Deep enough for every file format of the host; deeper texts go to JsonReader.
  static constexpr std::size_t kMaxDepth = 32;

  [[noreturn]] static void giveUp() { throw GiveUp{}; }

  static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  void skipSpace() {
    while (p != end && isSpace(*p)) ++p;
  }

  // The '{' in the text, for the room a drawing reserves (those within
  // strings count too; the figure is only a hint).
  static std::size_t countObjects(std::string_view text);

  void open(char bracket) {
    if (p == end || *p != bracket || mDepth == kMaxDepth) giveUp();
    ++p;
    mFirst[mDepth++] = true;
  }

  // Steps to the next member of the current object or array: false at its
  // end (close), after which the value that held it is read.
  [[gnu::always_inline]] bool startMember(char close) {
    // Most members follow the one before after a comma and a space.
    if (end - p > 2 && p[0] == ',' && p[1] == ' ' && mDepth != 0 && !mFirst[mDepth - 1] && !isSpace(p[2]) && p[2] != close) {
      p += 2;
      return true;
    }
    skipSpace();
    if (p == end) giveUp();
    bool& first = mFirst[mDepth - 1];
    if (*p == close) {
      ++p;
      --mDepth;
      return false;
    }
    if (!first) {
      if (*p != ',') giveUp();
      ++p;
      skipSpace();
      if (p == end || *p == close) giveUp();
    }
    first = false;
    return true;
  }

  void afterKey() {
    skipSpace();
    if (p == end || *p != ':') giveUp();
    ++p;
    skipSpace();
  }

  // Whether the text at at starts with name: of a known length, the
  // comparison is a few loads rather than a call.
  static bool sameBytes(const char* at, std::string_view name) {
    switch (name.size()) {
#define ZK_SAME(n) \
  case n: return std::memcmp(at, name.data(), n) == 0;
      ZK_SAME(1) ZK_SAME(2) ZK_SAME(3) ZK_SAME(4) ZK_SAME(5) ZK_SAME(6) ZK_SAME(7) ZK_SAME(8)
      ZK_SAME(9) ZK_SAME(10) ZK_SAME(11) ZK_SAME(12) ZK_SAME(13) ZK_SAME(14) ZK_SAME(15) ZK_SAME(16)
#undef ZK_SAME
      default: return std::memcmp(at, name.data(), name.size()) == 0;
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
    p += word.size();
    return true;
  }

  // The string at p (its quote), unescaped; the view lasts as long as the reader.
  std::string_view readRaw() {
    if (p == end || *p != '"') giveUp();
    const char* begin = ++p;
    unsigned char wide = 0;
    while (true) {
      if (p == end) giveUp();
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      if (c == '\\') return readEscaped(begin);
      if (c < 0x20) giveUp();
      wide |= c;
      ++p;
    }
    std::string_view out(begin, static_cast<std::size_t>(p - begin));
    ++p;
    if ((wide & 0x80) && !validUtf8(out)) giveUp();
    return out;
  }

  // The rest of a string that holds an escape, from its start; \u escapes
  // (and the characters they may name) are left to JsonReader.
  std::string_view readEscaped(const char* begin) {
    std::string& out = mUnescaped.emplace_back(begin, static_cast<std::size_t>(p - begin));
    while (true) {
      if (p == end) giveUp();
      const auto c = static_cast<unsigned char>(*p++);
      if (c == '"') break;
      if (c < 0x20) giveUp();
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const int e = p == end ? -1 : simpleEscape(*p++);
      if (e < 0) giveUp();
      out += static_cast<char>(e);
    }
    if (!validUtf8(out)) giveUp();
    return out;
  }

  static bool validUtf8(std::string_view s);

  const char* p;
  const char* end;
  std::size_t mDepth = 0;
  bool mFirst[kMaxDepth] = {};
  std::size_t mObjects = 0;
  std::deque<std::string> mUnescaped;
};

}  // namespace zkhost::files
