#include "json_reader.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace zkhost::files {

namespace od = simdjson::ondemand;

struct JsonReader::State {
  struct Level {
    bool array = false;
    bool first = true;
    bool windowed = false;    // the windowed array: its elements come window by window
    bool windowOpen = false;  // windowed: element and elementsEnd walk a window
    std::int64_t index = -1;  // arrays: element index
    std::string_view key;     // objects: current key
    od::object_iterator field, fieldsEnd;
    od::array_iterator element, elementsEnd;
  };
  simdjson::padded_string copy;  // when the text came without padding
  od::parser parser;
  od::document doc;
  od::value current;   // the value last peeked or read (below the root)
  bool atRoot = true;  // no value read yet: the current value is the document
  const char* rootStart = nullptr;
  std::vector<Level> levels;
  std::size_t depth = 0;  // levels in use (levels keeps their storage)

  // Parsing in windows: the main parser takes the text up to the windowed
  // array (the head), a small parser each stretch of its elements, and the
  // main parser again what follows the array (the tail). Each part is a copy
  // made into a document of its own; inText() maps places back to the text.
  struct Part {
    std::vector<char> bytes;         // the copy, with the parser's padding
    std::size_t size = 0;            // bytes in use
    const char* origin = nullptr;    // where bytes[0] stands in the text
    bool holds(const char* p) const {
      auto a = reinterpret_cast<std::uintptr_t>(bytes.data()), q = reinterpret_cast<std::uintptr_t>(p);
      return q >= a && q < a + size;
    }
    // A copy of the text [from, to].
    void copy(const char* from, const char* to) {
      size = static_cast<std::size_t>(to - from) + 1;
      if (bytes.size() < size + simdjson::SIMDJSON_PADDING) bytes.resize(size + simdjson::SIMDJSON_PADDING);
      std::memcpy(bytes.data(), from, size);
      origin = from;
    }
    simdjson::padded_string_view view() const { return simdjson::padded_string_view(bytes.data(), size, bytes.size()); }
  };
  const char* windowedArray = nullptr;  // the '[' of the windowed array in the text
  const char* nextCut = nullptr;        // the separator before the next window's first element
  Part head, window, tail;
  od::parser windowParser;
  od::document windowDoc;
};

namespace {
JsonReader::Type typeOf(od::json_type t) {
  switch (t) {
    case od::json_type::object: return JsonReader::Type::Object;
    case od::json_type::array: return JsonReader::Type::Array;
    case od::json_type::string: return JsonReader::Type::String;
    case od::json_type::number: return JsonReader::Type::Number;
    case od::json_type::boolean: return JsonReader::Type::Bool;
    case od::json_type::null: return JsonReader::Type::Null;
  }
  return JsonReader::Type::Null;
}

bool hasPadding(const std::string& text) { return text.capacity() >= text.size() + simdjson::SIMDJSON_PADDING; }

// Elements of a windowed array are parsed about this many bytes at a time.
constexpr std::size_t kWindowBytes = 64 * 1024;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

const char* skipSpace(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

// From just after the opening quote of a string: just after its closing quote,
// or null when the text ends first.
const char* skipString(const char* p, const char* end) {
  while (p < end) {
    char c = *p++;
    if (c == '"') return p;
    if (c == '\\') ++p;
  }
  return nullptr;
}

// The bytes a structure scan stops at: quotes, brackets and commas.
struct StopBytes {
  bool stop[256] = {};
  constexpr StopBytes() {
    for (char c : {'"', '{', '}', '[', ']', ','}) stop[static_cast<unsigned char>(c)] = true;
  }
};
constexpr StopBytes kStop;

// The '[' of the array held under key by the root object, found by a scan of
// the structure only; null when there is none (the parser then judges the text).
const char* findRootArray(std::string_view text, std::string_view key) {
  const char* end = text.data() + text.size();
  const char* p = skipSpace(text.data(), end);
  if (p == end || *p != '{') return nullptr;
  ++p;
  int depth = 1;
  bool atKey = true;
  while (p < end) {
    char c = *p;
    if (!kStop.stop[static_cast<unsigned char>(c)]) {
      ++p;
      continue;
    }
    if (c == '"') {
      const char* q = skipString(p + 1, end);
      if (!q) return nullptr;
      if (depth == 1 && atKey) {
        std::string_view name(p + 1, static_cast<std::size_t>(q - 1 - (p + 1)));
        p = skipSpace(q, end);
        if (p == end || *p != ':') return nullptr;
        p = skipSpace(p + 1, end);
        if (name == key) return p < end && *p == '[' ? p : nullptr;
        atKey = false;
        continue;
      }
      p = q;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return nullptr;
    } else if (depth == 1) {
      atKey = true;
    }
    ++p;
  }
  return nullptr;
}

// From just after a separator of an array: its first ',' at least `want`
// bytes on, or its closing ']'; null when the structure breaks first.
const char* findCut(const char* p, const char* end, std::size_t want) {
  const char* wantAt = p + want;
  int depth = 0;
  while (p < end) {
    char c = *p;
    if (!kStop.stop[static_cast<unsigned char>(c)]) {
      ++p;
      continue;
    }
    if (c == '"') {
      p = skipString(p + 1, end);
      if (!p) return nullptr;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return c == ']' ? p : nullptr;
      --depth;
    } else if (depth == 0 && p >= wantAt) {
      return p;
    }
    ++p;
  }
  return nullptr;
}
}  // namespace

JsonReader::JsonReader(std::string_view text, std::string fileName, std::string_view windowedKey)
    : mText(text), mFileName(std::move(fileName)), mState(std::make_unique<State>()) {
  mState->copy = simdjson::padded_string(text);
  // The same text lives at two addresses now; places are reported in the copy.
  mText = std::string_view(mState->copy.data(), mState->copy.size());
  start(windowedKey);
}

JsonReader::JsonReader(const std::string& text, std::string fileName, std::string_view windowedKey)
    : mText(text), mFileName(std::move(fileName)), mState(std::make_unique<State>()) {
  if (!hasPadding(text)) {
    mState->copy = simdjson::padded_string(std::string_view(text));
    mText = std::string_view(mState->copy.data(), mState->copy.size());
  }
  start(windowedKey);
}

void JsonReader::start(std::string_view windowedKey) {
  State& s = *mState;
  mKeyStart = mText.data();
  s.rootStart = mText.data();
  const char* array = windowedKey.empty() ? nullptr : findRootArray(mText, windowedKey);
  simdjson::error_code error;
  if (array) {
    // The head ends with the array's '[': "...": [ ]} makes it a document.
    s.head.copy(mText.data(), array + 2);
    s.head.bytes[s.head.size - 2] = ']';
    s.head.bytes[s.head.size - 1] = '}';
    s.windowedArray = s.nextCut = array;
    error = s.parser.iterate(s.head.view()).get(s.doc);
  } else {
    error = s.parser.iterate(simdjson::padded_string_view(mText.data(), mText.size(),
                                                          mText.size() + simdjson::SIMDJSON_PADDING))
                .get(s.doc);
  }
  if (error) failSyntax(error);
}

JsonReader::~JsonReader() = default;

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

void JsonReader::failSyntax(int error) const { failSyntaxAt(mState->atRoot ? mText.data() : valueStart(), error); }

void JsonReader::failSyntaxAt(const char* at, int error) const {
  throwFirstJsonFault(mText, mFileName, at, simdjson::error_message(static_cast<simdjson::error_code>(error)));
}

const char* JsonReader::inText(const char* p) const {
  const State& s = *mState;
  if (!s.head.size) return p;
  for (const State::Part* part : {&s.window, &s.head, &s.tail})
    if (part->holds(p)) return part->origin + (p - part->bytes.data());
  return p;
}

// Parses the next stretch of the windowed array's elements; false at its end.
bool JsonReader::nextWindow() {
  State& s = *mState;
  State::Level& l = s.levels[s.depth - 1];
  const char* end = mText.data() + mText.size();
  const char* from = s.nextCut;
  if (*from == ']') return false;
  const char* cut = findCut(from + 1, end, kWindowBytes);
  // A comma just before the end of the array leaves a window without elements.
  if (!cut || (*from == ',' && *cut == ']' && skipSpace(from + 1, end) == cut))
    failSyntaxAt(from, simdjson::TAPE_ERROR);
  s.window.copy(from, cut);
  s.window.bytes[0] = '[';
  s.window.bytes[s.window.size - 1] = ']';
  od::array a;
  auto error = s.windowParser.iterate(s.window.view()).get(s.windowDoc);
  if (!error) error = s.windowDoc.get_array().get(a);
  if (!error) error = a.begin().get(l.element);
  if (!error) error = a.end().get(l.elementsEnd);
  if (error) failSyntaxAt(from, error);
  s.nextCut = cut;
  l.first = true;
  l.windowOpen = true;
  return true;
}

// After the windowed array: the rest of the root object becomes the main document.
void JsonReader::readTail() {
  State& s = *mState;
  const char* end = mText.data() + mText.size();
  const char* close = s.nextCut;
  const char* p = skipSpace(close + 1, end);
  if (p == end || (*p != ',' && *p != '}')) failSyntaxAt(p, simdjson::TAPE_ERROR);
  const char* open = *p == ',' ? p : close;  // becomes the tail's '{'
  s.tail.copy(open, end - 1);
  s.tail.bytes[0] = '{';
  s.windowedArray = nullptr;
  State::Level& root = s.levels[0];
  od::object o;
  auto error = s.parser.iterate(s.tail.view()).get(s.doc);
  if (!error) error = s.doc.get_object().get(o);
  if (!error) error = o.begin().get(root.field);
  if (!error) error = o.end().get(root.fieldsEnd);
  if (error) failSyntaxAt(open, error);
  root.first = true;
}

const char* JsonReader::valueStart() const {
  State& s = *mState;
  if (s.atRoot) {
    const char* p = mText.data();
    const char* end = p + mText.size();
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
    return p;
  }
  return inText(s.current.raw_json_token().data());
}

JsonReader::Type JsonReader::peek() {
  State& s = *mState;
  od::json_type t;
  auto error = s.atRoot ? s.doc.type().get(t) : s.current.type().get(t);
  if (error) failSyntax(error);
  return typeOf(t);
}

void JsonReader::expect(Type wanted, const char* what) {
  Type t = peek();
  if (t != wanted) fail(std::string("expected ") + what + ", found " + typeName(t));
}

void JsonReader::open(bool array) {
  State& s = *mState;
  if (s.depth >= kMaxJsonDepth) fail(nestingTooDeepRule());
  if (s.depth == s.levels.size()) s.levels.emplace_back();
  State::Level& l = s.levels[s.depth];
  l.array = array;
  l.first = true;
  l.index = -1;
  l.key = {};
  l.windowed = l.windowOpen = false;
  if (array && s.windowedArray && !s.atRoot && s.depth == 1 && valueStart() == s.windowedArray) {
    l.windowed = true;
    ++s.depth;
    return;
  }
  simdjson::error_code error;
  if (array) {
    od::array a;
    error = s.atRoot ? s.doc.get_array().get(a) : s.current.get_array().get(a);
    if (!error) error = a.begin().get(l.element);
    if (!error) error = a.end().get(l.elementsEnd);
  } else {
    od::object o;
    error = s.atRoot ? s.doc.get_object().get(o) : s.current.get_object().get(o);
    if (!error) error = o.begin().get(l.field);
    if (!error) error = o.end().get(l.fieldsEnd);
  }
  if (error) failSyntax(error);
  ++s.depth;
}

void JsonReader::beginObject() {
  expect(Type::Object, "an object");
  open(false);
}

void JsonReader::beginArray() {
  expect(Type::Array, "an array");
  open(true);
}

bool JsonReader::nextKey(std::string_view& key) {
  State& s = *mState;
  State::Level& l = s.levels[s.depth - 1];
  if (!l.first) ++l.field;
  l.first = false;
  if (!(l.field != l.fieldsEnd)) {
    --s.depth;
    return false;
  }
  od::field f;
  auto error = (*l.field).get(f);
  if (error) failSyntax(error);
  const char* raw = f.key().raw();
  mKeyStart = inText(raw - 1);
  // Most keys hold no escape: the key is then the text between the quotes.
  const char* p = raw;
  while (*p != '"' && *p != '\\') ++p;
  if (*p == '"') {
    l.key = std::string_view(raw, static_cast<std::size_t>(p - raw));
  } else if (f.unescaped_key().get(l.key) || std::memchr(l.key.data(), 0, l.key.size())) {
    throwFirstJsonFault(mText, mFileName, mKeyStart, "a field name is not a valid text");
  }
  s.current = f.value();
  s.atRoot = false;
  key = l.key;
  return true;
}

bool JsonReader::nextElement() {
  State& s = *mState;
  State::Level& l = s.levels[s.depth - 1];
  if (l.windowed) {
    for (;;) {
      if (l.windowOpen) {
        if (!l.first) ++l.element;
        l.first = false;
        if (l.element != l.elementsEnd) break;
        l.windowOpen = false;
      }
      if (!nextWindow()) {
        readTail();
        --s.depth;
        return false;
      }
    }
  } else {
    if (!l.first) ++l.element;
    l.first = false;
    if (!(l.element != l.elementsEnd)) {
      --s.depth;
      return false;
    }
  }
  auto error = (*l.element).get(s.current);
  if (error) failSyntax(error);
  s.atRoot = false;
  ++l.index;
  return true;
}

std::string_view JsonReader::readString() {
  expect(Type::String, "a text");
  std::string_view out;
  auto error = mState->current.get_string().get(out);
  if (error) failSyntax(error);
  // The parser takes \u0000 and lone surrogates; the files may hold neither.
  if (std::memchr(out.data(), 0, out.size()) ||
      (std::memchr(valueStart(), '\\', static_cast<std::size_t>(out.size() + 2)) &&
       !simdjson::validate_utf8(out.data(), out.size())))
    throwFirstJsonFault(mText, mFileName, valueStart(), "a text holds a character files may not hold");
  return out;
}

void JsonReader::readString(std::string& out) {
  std::string_view v = readString();
  out.assign(v.data(), v.size());
}

namespace {
// The number at p, as the JSON grammar takes it; its end or null when malformed.
const char* numberEnd(const char* p, const char* end, bool& integral) {
  integral = true;
  if (p < end && *p == '-') ++p;
  if (p == end || *p < '0' || *p > '9') return nullptr;
  if (*p == '0')
    ++p;
  else
    while (p < end && *p >= '0' && *p <= '9') ++p;
  if (p < end && *p == '.') {
    integral = false;
    if (++p == end || *p < '0' || *p > '9') return nullptr;
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    integral = false;
    if (++p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || *p < '0' || *p > '9') return nullptr;
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  return p;
}
}  // namespace

double JsonReader::readNumber() {
  expect(Type::Number, "a number");
  double v = 0;
  auto error = mState->current.get_double().get(v);
  if (!error && std::isfinite(v)) return v;
  // Refused by the parser: out of range, or not a number at all.
  {
    std::string_view token = mState->current.raw_json_token();
    bool integral;
    const char* begin = token.data();
    const char* end = numberEnd(begin, begin + token.size(), integral);
    if (end) {
      auto [ptr, ec] = std::from_chars(begin, end, v);
      if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(v)))
        fail("the number is out of range");
    }
  }
  failSyntax(error ? error : simdjson::NUMBER_ERROR);
}

std::int64_t JsonReader::readInteger() {
  expect(Type::Number, "a whole number");
  std::string_view token = mState->current.raw_json_token();
  bool integral;
  const char* begin = token.data();
  const char* end = numberEnd(begin, begin + token.size(), integral);
  if (!end) failSyntax(simdjson::NUMBER_ERROR);
  if (!integral) fail("expected a whole number");
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(begin, end, v);
  if (ec == std::errc::result_out_of_range) fail("the number is out of range");
  // The token ends at white space or a structural character; anything else is a fault.
  std::int64_t checked = 0;
  if (ec != std::errc() || mState->current.get_int64().get(checked) || checked != v)
    failSyntax(simdjson::NUMBER_ERROR);
  return v;
}

bool JsonReader::readBool() {
  expect(Type::Bool, "true or false");
  bool v = false;
  auto error = mState->current.get_bool().get(v);
  if (error) failSyntax(error);
  return v;
}

void JsonReader::finish() {
  // Past the end of the document the parser reports no place to stand.
  const char* at = nullptr;
  if (mState->doc.current_location().get(at) != simdjson::OUT_OF_BOUNDS) failSyntax(simdjson::TRAILING_CONTENT);
}

std::string JsonReader::path() const {
  const State& s = *mState;
  std::string out;
  for (std::size_t i = 0; i < s.depth; ++i) {
    const State::Level& l = s.levels[i];
    if (l.array) {
      if (l.index >= 0) out += "[" + std::to_string(l.index) + "]";
    } else if (!l.first) {
      if (!out.empty()) out += '.';
      out += l.key;
    }
  }
  return out;
}

void JsonReader::fail(const std::string& rule) const { failAt(valueStart(), path(), rule); }

void JsonReader::failAt(const char* at, const std::string& path, const std::string& rule) const {
  throw FileError(mFileName + ":" + lineColumn(mText, at) + ": " + (path.empty() ? "" : path + ": ") + rule);
}

}  // namespace zkhost::files
