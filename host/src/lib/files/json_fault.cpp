/*
 * Walks a JSON text from its first byte and throws a FileError where the grammar first breaks. The
 * scan alternates between reading a value and stepping to the next member of the innermost open
 * container, with a stack of levels in place of recursion. Both steps move one shared cursor
 * forward, and the same stack supplies the path named in the error. A fault leaves by exception,
 * so a scan that returns has found none, and the caller's fallback is thrown instead.
 */
#include "json_fault.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "zkhost/files/atomic_file.h"
#include "zkhost/core/strings.h"

namespace zkhost::files {

// The byte at `at` is not counted itself. In "a", a new line, "é", "b", the place of "b" is 2:2,
// since the second byte of "é" adds no column. A place past the end counts as the end.
std::string lineColumn(std::string_view text, const char* at) {
  std::size_t line = 1, column = 1;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < at && p < end; ++p) {
    if (*p == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
      ++column;  // count characters, not the continuation bytes of one
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

std::string nestingTooDeepRule() {
  return "invalid JSON: the values nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Scans the JSON number grammar from p; returns its end, or null when malformed.
const char* scanNumber(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    // Nothing more is taken after a leading zero, so "012" ends here after "0". The "1" is left
    // for the caller's next step, which refuses it as text in the wrong place.
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p < end && *p >= '0' && *p <= '9') ++p;
  } else {
    return nullptr;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || *p < '0' || *p > '9') return nullptr;
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || *p < '0' || *p > '9') return nullptr;
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  return p;
}

// Walks any JSON value without recursion, keeping the path of where it stands.
class FaultScanner {
 public:
  FaultScanner(std::string_view text, const std::string& fileName)
      : mText(text), mPos(text.data()), mEnd(text.data() + text.size()), mFileName(fileName) {}

  void scan() {
    // Tested before value(), which would otherwise report only an unexpected byte 0xEF.
    if (mText.size() >= 3 && std::memcmp(mText.data(), "\xEF\xBB\xBF", 3) == 0)
      fail(mPos, "the file starts with a byte order mark");
    value();
    // Each pass either reads one member or closes one level. For [1], next() moves to element 0,
    // value() reads the 1, then next() meets the bracket and empties the stack. A scalar document
    // skips the loop.
    while (!mLevels.empty()) {
      if (next()) value();
    }
    skipSpace();
    if (mPos != mEnd) fail(mPos, "unexpected text after the end of the document");
  }

 private:
  // One open object or array. While `first` holds, no comma is due before the next member. An
  // index of -1 means that no element has begun, and path() then leaves it out.
  struct Level {
    bool array;
    bool first = true;
    std::int64_t index = -1;  // arrays: element index
    std::string key;          // objects: current key
  };

  void skipSpace() {
    while (mPos < mEnd && (*mPos == ' ' || *mPos == '\n' || *mPos == '\t' || *mPos == '\r')) ++mPos;
  }

  // One value; an object or array opens a level.
  void value() {
    skipSpace();
    if (mPos == mEnd) fail(mPos, mPos == mText.data() ? "the file is empty" : "unexpected end of file");
    const char c = *mPos;
    if (c == '{' || c == '[') {
      // Tested before the push, so 256 levels may be open and the 257th is refused. The rule
      // already begins with "invalid JSON: ", which fail() would add a second time.
      if (mLevels.size() >= kMaxJsonDepth) throw FileError(message(mPos, nestingTooDeepRule()));
      ++mPos;
      mLevels.push_back(Level{c == '[', true, -1, {}});
      return;
    }
    if (c == '"') {
      std::string ignored;
      string(ignored);
      return;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const char* end = scanNumber(mPos, mEnd);
      if (!end) fail(mPos, "malformed number");
      mPos = end;
      return;
    }
    for (const char* word : {"true", "false", "null"}) {
      std::size_t n = std::strlen(word);
      if (*mPos != word[0]) continue;
      // The length is compared first so that memcmp stays within the text. Letters after a whole
      // word, as in "nullx", are left for the next step to refuse.
      if (static_cast<std::size_t>(mEnd - mPos) < n || std::memcmp(mPos, word, n) != 0)
        fail(mPos, c == 'n' ? "expected null" : "expected true or false");
      mPos += n;
      return;
    }
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F)
      fail(mPos, std::string("unexpected byte 0x") + "0123456789ABCDEF"[u >> 4] + "0123456789ABCDEF"[u & 15]);
    fail(mPos, std::string("unexpected character '") + c + "'");
  }

  // Moves to the next member of the innermost level; false when it closed.
  bool next() {
    Level& l = mLevels.back();
    skipSpace();
    if (mPos == mEnd) fail(mPos, l.array ? "unexpected end of file inside an array" : "unexpected end of file inside an object");
    // The closing bracket is accepted only before a comma is taken. In [1,] the comma is consumed
    // and true returned, so value() meets the bracket and refuses it.
    if (*mPos == (l.array ? ']' : '}')) {
      ++mPos;
      mLevels.pop_back();
      return false;
    }
    if (!l.first) {
      if (*mPos != ',') fail(mPos, l.array ? "expected ',' or ']'" : "expected ',' or '}'");
      ++mPos;
      skipSpace();
    }
    l.first = false;
    if (l.array) {
      ++l.index;
      return true;
    }
    if (mPos == mEnd || *mPos != '"')
      fail(mPos, mPos == mEnd ? "unexpected end of file" : "expected a field name in quotes");
    // A fault inside the key is reported at the key's own path, shown as written.
    l.key = keyAsWritten(mPos + 1);
    std::string key;
    string(key);
    l.key = std::move(key);
    skipSpace();
    if (mPos == mEnd || *mPos != ':') fail(mPos, "expected ':' after the field name");
    ++mPos;
    return true;
  }

  // The key starting at p as far as its closing quote, for a path: bytes
  // that are not UTF-8 as \xFF, escapes as written.
  std::string keyAsWritten(const char* p) const {
    std::string out;
    // The size limit keeps the path short when the closing quote is missing.
    while (p < mEnd && *p != '"' && out.size() < 256) {
      // The backslash and its next byte are taken together, so an escaped quote does not end the
      // key.
      if (*p == '\\' && mEnd - p > 1) {
        out.append(p, 2);
        p += 2;
        continue;
      }
      std::size_t pos = 0;
      bool ok = true;
      zkhost::decodeUtf8(std::string_view(p, static_cast<std::size_t>(mEnd - p)), pos, &ok);
      if (ok) {
        out.append(p, pos);
      } else {
        for (std::size_t i = 0; i < pos; ++i) {
          const auto u = static_cast<unsigned char>(p[i]);
          out += std::string("\\x") + "0123456789ABCDEF"[u >> 4] + "0123456789ABCDEF"[u & 15];
        }
      }
      p += pos;
    }
    return out;
  }

  std::size_t utf8Length(const char* p) const {
    std::size_t pos = 0;
    bool ok = true;
    zkhost::decodeUtf8(std::string_view(p, static_cast<std::size_t>(mEnd - p)), pos, &ok);
    if (!ok) fail(p, "invalid UTF-8 in a text");
    return pos;
  }

  // Expects mPos on the opening quote and leaves it past the closing one. An unclosed text is
  // reported at its opening quote, not at the end of the file where the scan stopped.
  void string(std::string& out) {
    const char* start = mPos++;
    const char* p = mPos;
    out.clear();
    while (true) {
      if (p == mEnd) fail(start, "a text is not closed");
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"') {
        mPos = p + 1;
        return;
      }
      if (c < 0x20) fail(p, "a control character inside a text must be escaped");
      if (c >= 0x80) {
        std::size_t n = utf8Length(p);
        out.append(p, n);
        p += n;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++p;
        continue;
      }
      const char* esc = p;
      if (++p == mEnd) fail(start, "a text is not closed");
      if (int e = simpleEscape(*p); e >= 0) {
        out += static_cast<char>(e);
        ++p;
        continue;
      }
      switch (*p) {
        case 'u': {
          auto readHex4 = [&](const char* at) -> std::int32_t {
            // Fewer than four bytes left counts as malformed. Valid results run from 0 to 0xFFFF,
            // so -1 cannot be mistaken for one.
            if (mEnd - at < 4) return -1;
            std::int32_t v = 0;
            for (int i = 0; i < 4; ++i) {
              int h = hexValue(at[i]);
              if (h < 0) return -1;
              v = v * 16 + h;
            }
            return v;
          };
          std::int32_t u = readHex4(p + 1);
          if (u < 0) fail(esc, "\\u must be followed by four hexadecimal digits");
          // Leaves p on the last hexadecimal digit. The lookahead for a second escape starts at
          // p[1], and the increment after the switch steps past the digit.
          p += 4;
          std::uint32_t cp = static_cast<std::uint32_t>(u);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::int32_t low = (mEnd - p > 2 && p[1] == '\\' && p[2] == 'u') ? readHex4(p + 3) : -1;
            if (low < 0xDC00 || low > 0xDFFF) fail(esc, "a \\u escape names half of a surrogate pair");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
            p += 6;
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail(esc, "a \\u escape names half of a surrogate pair");
          }
          if (cp == 0) fail(esc, "a text may not hold the character U+0000");
          zkhost::appendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: fail(esc, std::string("unknown escape '\\") + *p + "'");
      }
      ++p;
    }
  }

  // Joins the levels from the outermost in: element 1 of the array under "a" reads a[1], and a
  // field "b" within it a[1].b. An object with no member begun adds nothing.
  std::string path() const {
    std::string out;
    for (const Level& l : mLevels) {
      if (l.array) {
        if (l.index >= 0) out += "[" + std::to_string(l.index) + "]";
      } else if (!l.key.empty() || !l.first) {
        if (!out.empty()) out += '.';
        out += l.key;
      }
    }
    return out;
  }

  std::string message(const char* at, const std::string& rule) const {
    std::string p = path();
    return mFileName + ":" + lineColumn(mText, at) + ": " + (p.empty() ? "" : p + ": ") + rule;
  }

  [[noreturn]] void fail(const char* at, const std::string& what) const {
    throw FileError(message(at, "invalid JSON: " + what));
  }

  std::string_view mText;
  const char* mPos;
  const char* mEnd;
  // A reference, as mText is a view: both must outlive the scanner.
  const std::string& mFileName;
  std::vector<Level> mLevels;
};

}  // namespace

void throwFirstJsonFault(std::string_view text, const std::string& fileName, const char* at,
                         const std::string& fallback) {
  FaultScanner(text, fileName).scan();
  throw FileError(fileName + ":" + lineColumn(text, at) + ": invalid JSON: " + fallback);
}

}  // namespace zkhost::files
