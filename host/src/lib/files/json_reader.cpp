#include "json_reader.h"

#include "zkhost/core/strings.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zkhost::files {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

JsonReader::JsonReader(std::string_view text, std::string fileName)
    : mBegin(text.data()),
      mPos(text.data()),
      mEnd(text.data() + text.size()),
      mValueStart(text.data()),
      mKeyStart(text.data()),
      mFileName(std::move(fileName)) {
  // A byte order mark is not JSON; refuse it plainly rather than as a stray character.
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
    failSyntax("the file starts with a byte order mark");
}

const char* JsonReader::typeName(Type type) {
  switch (type) {
    case Type::Object: return "an object";
    case Type::Array: return "an array";
    case Type::String: return "a text";
    case Type::Number: return "a number";
    case Type::Bool: return "true or false";
    case Type::Null: return "null";
  }
  return "?";
}

JsonReader::Type JsonReader::peek() {
  skipSpace();
  mValueStart = mPos;
  if (mPos == mEnd) failSyntax(mPos == mBegin ? "the file is empty" : "unexpected end of file");
  switch (*mPos) {
    case '{': return Type::Object;
    case '[': return Type::Array;
    case '"': return Type::String;
    case 't':
    case 'f': return Type::Bool;
    case 'n': return Type::Null;
    default:
      if (*mPos == '-' || (*mPos >= '0' && *mPos <= '9')) return Type::Number;
  }
  unsigned char c = static_cast<unsigned char>(*mPos);
  if (c < 0x20 || c >= 0x7F) failSyntax("unexpected byte 0x" + std::string(1, "0123456789ABCDEF"[c >> 4]) +
                                        std::string(1, "0123456789ABCDEF"[c & 15]));
  failSyntax(std::string("unexpected character '") + *mPos + "'");
}

void JsonReader::beginObject() {
  Type t = peek();
  if (t != Type::Object) fail(std::string("expected an object, found ") + typeName(t));
  ++mPos;
  if (mDepth == mLevels.size()) mLevels.emplace_back();
  Level& l = mLevels[mDepth++];
  l.array = false;
  l.first = true;
  l.key = {};
}

bool JsonReader::nextKey(std::string_view& key) {
  Level& l = mLevels[mDepth - 1];
  skipSpace();
  if (mPos == mEnd) failSyntax("unexpected end of file inside an object");
  if (*mPos == '}') {
    ++mPos;
    --mDepth;
    return false;
  }
  if (!l.first) {
    if (*mPos != ',') failSyntax("expected ',' or '}'");
    ++mPos;
    skipSpace();
  }
  l.first = false;
  if (mPos == mEnd || *mPos != '"') failSyntax(mPos == mEnd ? "unexpected end of file" : "expected a field name in quotes");
  mValueStart = mKeyStart = mPos;
  parseString(l.key);
  if (l.key.data() == mScratch.data()) {
    l.keyCopy = mScratch;
    l.key = l.keyCopy;
  }
  skipSpace();
  if (mPos == mEnd || *mPos != ':') failSyntax("expected ':' after the field name");
  ++mPos;
  skipSpace();
  mValueStart = mPos;
  key = l.key;
  return true;
}

void JsonReader::beginArray() {
  Type t = peek();
  if (t != Type::Array) fail(std::string("expected an array, found ") + typeName(t));
  ++mPos;
  if (mDepth == mLevels.size()) mLevels.emplace_back();
  Level& l = mLevels[mDepth++];
  l.array = true;
  l.first = true;
  l.index = -1;
}

bool JsonReader::nextElement() {
  Level& l = mLevels[mDepth - 1];
  skipSpace();
  if (mPos == mEnd) failSyntax("unexpected end of file inside an array");
  if (*mPos == ']') {
    ++mPos;
    --mDepth;
    return false;
  }
  if (!l.first) {
    if (*mPos != ',') failSyntax("expected ',' or ']'");
    ++mPos;
    skipSpace();
  }
  l.first = false;
  ++l.index;
  mValueStart = mPos;
  return true;
}

std::size_t JsonReader::utf8Length(const char* p) const {
  std::size_t pos = 0;
  bool ok = true;
  zkhost::decodeUtf8(std::string_view(p, static_cast<std::size_t>(mEnd - p)), pos, &ok);
  if (!ok) failSyntaxAt(p, "invalid UTF-8 in a text");
  return pos;
}

void JsonReader::parseString(std::string_view& out) {
  const char* start = ++mPos;  // past the opening quote
  const char* p = start;
  // Fast path: no escapes.
  while (true) {
    if (p == mEnd) failSyntaxAt(start - 1, "a text is not closed");
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p - start));
      mPos = p + 1;
      return;
    }
    if (c == '\\') break;
    if (c < 0x20) failSyntaxAt(p, "a control character inside a text must be escaped");
    if (c >= 0x80) {
      p += utf8Length(p);
    } else {
      ++p;
    }
  }
  // Slow path: copy with escapes resolved.
  mScratch.assign(start, p);
  while (true) {
    if (p == mEnd) failSyntaxAt(start - 1, "a text is not closed");
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      mPos = p + 1;
      out = mScratch;
      return;
    }
    if (c < 0x20) failSyntaxAt(p, "a control character inside a text must be escaped");
    if (c >= 0x80) {
      std::size_t n = utf8Length(p);
      mScratch.append(p, n);
      p += n;
      continue;
    }
    if (c != '\\') {
      mScratch += static_cast<char>(c);
      ++p;
      continue;
    }
    const char* esc = p;
    if (++p == mEnd) failSyntaxAt(start - 1, "a text is not closed");
    switch (*p) {
      case '"': mScratch += '"'; break;
      case '\\': mScratch += '\\'; break;
      case '/': mScratch += '/'; break;
      case 'b': mScratch += '\b'; break;
      case 'f': mScratch += '\f'; break;
      case 'n': mScratch += '\n'; break;
      case 'r': mScratch += '\r'; break;
      case 't': mScratch += '\t'; break;
      case 'u': {
        auto readHex4 = [&](const char* at) -> std::int32_t {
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
        if (u < 0) failSyntaxAt(esc, "\\u must be followed by four hexadecimal digits");
        p += 4;
        std::uint32_t cp = static_cast<std::uint32_t>(u);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::int32_t low = (mEnd - p > 2 && p[1] == '\\' && p[2] == 'u') ? readHex4(p + 3) : -1;
          if (low < 0xDC00 || low > 0xDFFF) failSyntaxAt(esc, "a \\u escape names half of a surrogate pair");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
          p += 6;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          failSyntaxAt(esc, "a \\u escape names half of a surrogate pair");
        }
        if (cp == 0) failSyntaxAt(esc, "a text may not hold the character U+0000");
        zkhost::appendUtf8(mScratch, static_cast<char32_t>(cp));
        break;
      }
      default: failSyntaxAt(esc, std::string("unknown escape '\\") + *p + "'");
    }
    ++p;
  }
}

std::string_view JsonReader::readString() {
  Type t = peek();
  if (t != Type::String) fail(std::string("expected a text, found ") + typeName(t));
  std::string_view out;
  parseString(out);
  return out;
}

void JsonReader::readString(std::string& out) {
  std::string_view v = readString();
  out.assign(v.data(), v.size());
}

namespace {
// Scans the JSON number grammar from p; returns its end, or null when malformed.
// integral is set when it has neither fraction nor exponent.
const char* scanNumber(const char* p, const char* end, bool& integral) {
  integral = true;
  if (p < end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p < end && *p >= '0' && *p <= '9') ++p;
  } else {
    return nullptr;
  }
  if (p < end && *p == '.') {
    integral = false;
    ++p;
    if (p == end || *p < '0' || *p > '9') return nullptr;
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || *p < '0' || *p > '9') return nullptr;
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  return p;
}
}  // namespace

double JsonReader::readNumber() {
  Type t = peek();
  if (t != Type::Number) fail(std::string("expected a number, found ") + typeName(t));
  bool integral;
  const char* end = scanNumber(mPos, mEnd, integral);
  if (!end) failSyntax("malformed number");
  double v = 0;
  auto [ptr, ec] = std::from_chars(mPos, end, v);
  if (ec == std::errc::result_out_of_range || !std::isfinite(v)) fail("the number is out of range");
  if (ec != std::errc() || ptr != end) failSyntax("malformed number");
  mPos = end;
  return v;
}

std::int64_t JsonReader::readInteger() {
  Type t = peek();
  if (t != Type::Number) fail(std::string("expected a whole number, found ") + typeName(t));
  bool integral;
  const char* end = scanNumber(mPos, mEnd, integral);
  if (!end) failSyntax("malformed number");
  if (!integral) fail("expected a whole number");
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(mPos, end, v);
  if (ec == std::errc::result_out_of_range) fail("the number is out of range");
  if (ec != std::errc() || ptr != end) failSyntax("malformed number");
  mPos = end;
  return v;
}

bool JsonReader::readBool() {
  Type t = peek();
  if (t != Type::Bool) fail(std::string("expected true or false, found ") + typeName(t));
  if (mEnd - mPos >= 4 && std::memcmp(mPos, "true", 4) == 0) {
    mPos += 4;
    return true;
  }
  if (mEnd - mPos >= 5 && std::memcmp(mPos, "false", 5) == 0) {
    mPos += 5;
    return false;
  }
  failSyntax("expected true or false");
}

void JsonReader::finish() {
  skipSpace();
  if (mPos != mEnd) failSyntax("unexpected text after the end of the document");
}

std::string JsonReader::lineColumn(const char* at) const {
  std::size_t line = 1, column = 1;
  for (const char* p = mBegin; p < at && p < mEnd; ++p) {
    if (*p == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
      ++column;  // count characters, not the continuation bytes of one
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

std::string JsonReader::place() const { return lineColumn(mValueStart); }

std::string JsonReader::path() const {
  std::string out;
  for (std::size_t i = 0; i < mDepth; ++i) {
    const Level& l = mLevels[i];
    if (l.array) {
      if (l.index >= 0) out += "[" + std::to_string(l.index) + "]";
    } else if (!l.key.empty() || !l.first) {
      if (!out.empty()) out += '.';
      out += l.key;
    }
  }
  return out;
}

void JsonReader::fail(const std::string& rule) const {
  std::string p = path();
  throw FileError(mFileName + ":" + place() + ": " + (p.empty() ? "" : p + ": ") + rule);
}

void JsonReader::failAt(const char* at, const std::string& path, const std::string& rule) const {
  throw FileError(mFileName + ":" + lineColumn(at) + ": " + (path.empty() ? "" : path + ": ") + rule);
}

void JsonReader::failSyntaxAt(const char* at, const std::string& what) const {
  std::string p = path();
  throw FileError(mFileName + ":" + lineColumn(at) + ": " + (p.empty() ? "" : p + ": ") + "invalid JSON: " + what);
}

}  // namespace zkhost::files
