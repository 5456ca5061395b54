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
}  // namespace

JsonReader::JsonReader(std::string_view text, std::string fileName)
    : mText(text), mFileName(std::move(fileName)), mState(std::make_unique<State>()) {
  mState->copy = simdjson::padded_string(text);
  mText = std::string_view(mState->copy.data(), mState->copy.size());
  // The same text lives at two addresses now; places are reported in the copy.
  mKeyStart = mText.data();
  auto error = mState->parser.iterate(mState->copy).get(mState->doc);
  if (error) failSyntax(error);
  mState->rootStart = mText.data();
}

JsonReader::JsonReader(const std::string& text, std::string fileName)
    : mText(text), mFileName(std::move(fileName)), mState(std::make_unique<State>()) {
  if (!hasPadding(text)) {
    mState->copy = simdjson::padded_string(std::string_view(text));
    mText = std::string_view(mState->copy.data(), mState->copy.size());
  }
  mKeyStart = mText.data();
  auto error = mState->parser.iterate(simdjson::padded_string_view(mText.data(), mText.size(),
                                                                    mText.size() + simdjson::SIMDJSON_PADDING))
                   .get(mState->doc);
  if (error) failSyntax(error);
  mState->rootStart = mText.data();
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

void JsonReader::failSyntax(int error) const {
  throwFirstJsonFault(mText, mFileName, mState->atRoot ? mText.data() : valueStart(),
                      simdjson::error_message(static_cast<simdjson::error_code>(error)));
}

const char* JsonReader::valueStart() const {
  State& s = *mState;
  if (s.atRoot) {
    const char* p = mText.data();
    const char* end = p + mText.size();
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')) ++p;
    return p;
  }
  return s.current.raw_json_token().data();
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
  mKeyStart = raw - 1;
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
  if (!l.first) ++l.element;
  l.first = false;
  if (!(l.element != l.elementsEnd)) {
    --s.depth;
    return false;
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
