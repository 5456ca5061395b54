#include "json_reader.h"

#include <simdjson.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>

namespace zkhost::files {

namespace od = simdjson::ondemand;
static_assert(kLargestJsonText == simdjson::SIMDJSON_MAXSIZE_BYTES);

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
  std::deque<std::string> escapedKeys;  // keys that held escapes, unescaped
  od::value current;   // the value last peeked or read (below the root)
  const char* currentStart = nullptr;  // where it starts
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
  std::vector<const char*> cuts;        // where its windows are cut (planWindows)
  std::size_t nextCut = 0;              // the cut before the next window's first element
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
constexpr std::size_t kWindowBytes = 16 * 1024;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

const char* skipSpace(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

// A walk over the structure of a JSON text only, 64 bytes at a time: each
// block's brackets, commas and string starts outside strings, as bits. It
// trusts the text; the parser judges it afterwards.
class StructureWalk {
 public:
  StructureWalk(const char* from, const char* to) : base(from), mEnd(to) { load(); }

  // The block: its first byte and, by bit, its steps.
  const char* base;
  std::uint64_t opens = 0, closes = 0, commas = 0, starts = 0;

  // To the next block; false at the end of the text.
  bool advance() {
    if (mEnd - base <= 64) {
      mLeft = 0;
      return false;
    }
    base += 64;
    load();
    return true;
  }

  // Step by step: the next bracket, comma or string start ('"') of the
  // block or a later one, at `at`; 0 at the end of the text.
  const char* at = nullptr;
  char next() {
    while (!mLeft) {
      if (!advance()) return 0;
    }
    at = base + std::countr_zero(mLeft);
    mLeft &= mLeft - 1;
    return *at;
  }
  // The steps of the block that next() has not taken yet.
  std::uint64_t& left() { return mLeft; }

  // After a string start: the string's contents; false when the text ends first.
  bool string(std::string_view& contents) const {
    const char* p = at + 1;
    while (p < mEnd && *p != '"') p += *p == '\\' ? 2 : 1;
    if (p >= mEnd) return false;
    contents = std::string_view(at + 1, static_cast<std::size_t>(p - (at + 1)));
    return true;
  }

 private:
  void load() {
    std::uint64_t quotes = 0, backslashes = 0;
    const std::size_t n = std::min<std::size_t>(64, static_cast<std::size_t>(mEnd - base));
    if (n == 64) {
      masks(base, quotes, backslashes);
    } else {  // the last bytes, in a copy that stays within the text
      char last[64] = {};
      std::memcpy(last, base, n);
      masks(last, quotes, backslashes);
    }
    if (backslashes || mEscapeNext) quotes &= ~escaped(backslashes);
    // Bits from each opening quote up to its closing one.
    std::uint64_t inside = quotes;
    for (int shift = 1; shift < 64; shift *= 2) inside ^= inside << shift;
    inside ^= mInString;
    mInString = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    opens &= ~inside;
    closes &= ~inside;
    commas &= ~inside;
    starts = quotes & inside;
    mLeft = opens | closes | commas | starts;
  }

  // The bytes of the block that a backslash escapes.
  std::uint64_t escaped(std::uint64_t backslashes) {
    std::uint64_t out = 0;
    if (mEscapeNext) {
      out = 1;
      backslashes &= ~std::uint64_t{1};
      mEscapeNext = false;
    }
    while (backslashes) {
      const int i = std::countr_zero(backslashes);
      if (i == 63) {
        mEscapeNext = true;
        break;
      }
      out |= std::uint64_t{2} << i;
      backslashes &= ~(std::uint64_t{3} << i);
    }
    return out;
  }

  void masks(const char* p, std::uint64_t& quotes, std::uint64_t& backslashes) {
    opens = closes = commas = 0;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      // '{' and '[' differ in one bit, as do '}' and ']'.
      const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
      const auto bits = [k](__m128i m) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m))) << (16 * k);
      };
      opens |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
      closes |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
      commas |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
      quotes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
      backslashes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    }
#else
    for (int i = 0; i < 64; ++i) {
      const char c = p[i];
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (c == '{' || c == '[') opens |= bit;
      if (c == '}' || c == ']') closes |= bit;
      if (c == ',') commas |= bit;
      if (c == '"') quotes |= bit;
      if (c == '\\') backslashes |= bit;
    }
#endif
  }

  const char* mEnd;
  std::uint64_t mLeft = 0;      // steps of the block not yet taken by next()
  std::uint64_t mInString = 0;  // all ones when a string runs on past the block
  bool mEscapeNext = false;     // the block ended with an escaping backslash
};

// Where the windows of the array under key in the root object are cut: its
// '[', then a ',' between elements about every kWindowBytes, then its ']', or
// null where the structure breaks. Empty when there is no such array (the
// parser then takes the text whole). One walk over the whole text, which
// also counts its objects.
struct WindowPlan {
  std::vector<const char*> cuts;
  std::size_t objects = 0;
};

WindowPlan planWindows(std::string_view text, std::string_view key) {
  WindowPlan plan;
  const char* end = text.data() + text.size();
  const char* p = skipSpace(text.data(), end);
  StructureWalk w(p, end);
  // The root object's keys, step by step, up to the array.
  const char* array = nullptr;
  if (p < end && *p == '{') {
    int depth = 0;
    bool atKey = false;
    while (!array) {
      const char c = w.next();
      if (!c) break;
      if (c == '{') ++plan.objects;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      if (depth <= 0) break;
      if ((c == ',' || c == '{') && depth == 1) {
        atKey = true;
      } else if (c == '"' && depth == 1 && atKey) {
        std::string_view name;
        if (!w.string(name)) break;
        const char* q = skipSpace(name.data() + name.size() + 1, end);
        if (q == end || *q != ':') break;
        q = skipSpace(q + 1, end);
        atKey = false;
        if (name != key) continue;
        if (q == end || *q != '[') break;
        array = q;
      }
    }
  }
  if (array) {
    // The array's elements: the commas between them, block by block.
    while (w.next() && w.at != array) {
    }
    plan.cuts.push_back(array);
    const char* wantAt = array + 1 + kWindowBytes;
    int depth = 0;  // within the array
    bool open = true;
    do {
      std::uint64_t bits = w.left() & ~w.starts;
      while (bits) {
        const int i = std::countr_zero(bits);
        const std::uint64_t bit = bits & (~bits + 1);
        bits &= bits - 1;
        if (w.opens & bit) {
          ++depth;
          plan.objects += w.base[i] == '{';
        } else if (w.closes & bit) {
          if (--depth >= 0) continue;
          // The array's end, or a break of the structure.
          plan.cuts.push_back(w.base[i] == ']' ? w.base + i : nullptr);
          open = false;
          w.left() = bits;
          break;
        } else if (depth == 0 && w.base + i >= wantAt) {
          plan.cuts.push_back(w.base + i);
          wantAt = w.base + i + 1 + kWindowBytes;
        }
      }
    } while (open && w.advance());
    if (open) plan.cuts.push_back(nullptr);  // the text ends within the array
  }
  // The rest only for its objects.
  for (std::uint64_t bits = w.opens & w.left();; bits = w.opens) {
    for (; bits; bits &= bits - 1) plan.objects += w.base[std::countr_zero(bits)] == '{';
    if (!w.advance()) break;
  }
  return plan;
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

JsonReader::JsonReader(const FileBytes& file, std::string fileName, std::string_view windowedKey)
    : mText(file.text()), mFileName(std::move(fileName)), mState(std::make_unique<State>()) {
  if (file.capacity < file.size + simdjson::SIMDJSON_PADDING) {
    mState->copy = simdjson::padded_string(file.text());
    mText = std::string_view(mState->copy.data(), mState->copy.size());
  }
  start(windowedKey);
}

void JsonReader::start(std::string_view windowedKey) {
  State& s = *mState;
  if (mText.size() > kLargestJsonText) throw FileError(mFileName + ": " + tooLargeRule(mText.size(), kLargestJsonText));
  mKeyStart = mText.data();
  s.rootStart = mText.data();
  const char* array = nullptr;
  if (!windowedKey.empty()) {
    WindowPlan plan = planWindows(mText, windowedKey);
    mObjects = plan.objects;
    s.cuts = std::move(plan.cuts);
    if (!s.cuts.empty()) array = s.cuts[0];
  }
  simdjson::error_code error;
  if (array) {
    // The head ends with the array's '[': "...": [ ]} makes it a document.
    s.head.copy(mText.data(), array + 2);
    s.head.bytes[s.head.size - 2] = ']';
    s.head.bytes[s.head.size - 1] = '}';
    s.windowedArray = array;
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
  throwFirstJsonFault(mText, mFileName, inText(at), simdjson::error_message(static_cast<simdjson::error_code>(error)));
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
  const char* from = s.cuts[s.nextCut];
  if (*from == ']') return false;
  const char* cut = s.cuts[s.nextCut + 1];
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
  ++s.nextCut;
  l.first = true;
  l.windowOpen = true;
  return true;
}

// After the windowed array: the rest of the root object becomes the main document.
void JsonReader::readTail() {
  State& s = *mState;
  const char* end = mText.data() + mText.size();
  const char* close = s.cuts[s.nextCut];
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
  return s.currentStart;
}

JsonReader::Type JsonReader::peek() {
  State& s = *mState;
  od::json_type t;
  auto error = s.atRoot ? s.doc.type().get(t) : s.current.type().get(t);
  if (error) failSyntax(error);
  return typeOf(t);
}

void JsonReader::expect(Type wanted, const char* what) {
  // A value's first byte tells its type.
  if (!mState->atRoot) {
    const char c = *valueStart();
    switch (wanted) {
      case Type::Object: if (c == '{') return; break;
      case Type::Array: if (c == '[') return; break;
      case Type::String: if (c == '"') return; break;
      case Type::Number: if (c == '-' || (c >= '0' && c <= '9')) return; break;
      case Type::Bool: if (c == 't' || c == 'f') return; break;
      case Type::Null: if (c == 'n') return; break;
    }
  }
  Type t = peek();
  if (t == wanted) return;
  // The parser types a value by its first byte: a word that only starts like
  // null, true or false ("nan", "nope") is named as written.
  std::string found = typeName(t);
  if (t == Type::Null || t == Type::Bool) {
    // The value may stand in a copy of part of the text, whose padding
    // covers the few bytes looked at past its end.
    const char* p = valueStart();
    const char* text = mText.data();
    const bool inMain = p >= text && p < text + mText.size();
    const std::size_t left = inMain ? static_cast<std::size_t>(text + mText.size() - p) : 24;
    std::size_t n = 0;
    while (n < left && n < 24 && std::isalnum(static_cast<unsigned char>(p[n]))) ++n;
    std::string_view word(p, n);
    if (word != "null" && word != "true" && word != "false") found = std::string(word);
  }
  fail(std::string("expected ") + what + ", found " + found);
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
  if (array && s.windowedArray && !s.atRoot && s.depth == 1 && inText(valueStart()) == s.windowedArray) {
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

// Steps to the next field of the current object and reads its key's place;
// false at the object's end.
bool JsonReader::startKey(std::string_view& key) {
  State& s = *mState;
  State::Level& l = s.levels[s.depth - 1];
  if (!l.first) ++l.field;
  l.first = false;
  if (!(l.field != l.fieldsEnd)) {
    --s.depth;
    return false;
  }
  // Taken from the result in place: a copy of the whole field costs more.
  auto field = *l.field;
  if (field.error()) failSyntax(field.error());
  mKeyStart = field.value_unsafe().key().raw() - 1;
  s.current = field.value_unsafe().value();
  s.currentStart = s.current.raw_json_token().data();
  s.atRoot = false;
  key = {};
  return true;
}

// The key just started, as a text: most keys hold no escape and are the text
// between the quotes; the others are unescaped from there.
void JsonReader::slowKey(std::string_view& key) {
  State& s = *mState;
  State::Level& l = s.levels[s.depth - 1];
  const char* raw = mKeyStart + 1;
  const char* p = raw;
  while (*p != '"' && *p != '\\') ++p;
  if (*p == '"') {
    l.key = std::string_view(raw, static_cast<std::size_t>(p - raw));
  } else {
    // Unescaped into storage of its own, as keys of outer levels stay in use.
    while (*p != '"') p += *p == '\\' ? 2 : 1;
    std::string& out = s.escapedKeys.emplace_back(static_cast<std::size_t>(p - raw) + simdjson::SIMDJSON_PADDING, '\0');
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    if (s.parser.unescape(od::raw_json_string(reinterpret_cast<const std::uint8_t*>(raw)), dst).get(l.key) ||
        std::memchr(l.key.data(), 0, l.key.size()))
      throwFirstJsonFault(mText, mFileName, inText(mKeyStart), "a field name is not a valid text");
  }
  key = l.key;
}

bool JsonReader::nextKey(std::string_view& key) {
  if (!startKey(key)) return false;
  slowKey(key);
  return true;
}

bool JsonReader::nextKey(std::string_view& key, std::span<const std::string_view> names, int& index) {
  if (!startKey(key)) return false;
  // The name at i when the key is it as written: the text is padded, so
  // reading past a shorter key stays within it, and the quote after the name
  // ends the comparison there.
  const char* raw = mKeyStart + 1;
  auto is = [&](std::size_t i) {
    const std::string_view name = names[i];
    return raw[name.size()] == '"' && std::memcmp(raw, name.data(), name.size()) == 0;
  };
  std::size_t next = static_cast<std::size_t>(index + 1);
  index = -1;
  if (next < names.size() && is(next)) {
    index = static_cast<int>(next);
  } else {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (is(i)) {
        index = static_cast<int>(i);
        break;
      }
  }
  State& s = *mState;
  if (index < 0) {
    slowKey(key);
    return true;
  }
  s.levels[s.depth - 1].key = key = names[static_cast<std::size_t>(index)];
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
  s.currentStart = s.current.raw_json_token().data();
  if (error) failSyntax(error);
  s.atRoot = false;
  ++l.index;
  return true;
}

std::string_view JsonReader::readString() {
  expect(Type::String, "a text");
  // Most texts hold no escape: they are then the bytes between the quotes,
  // which the parser's first pass has checked (UTF-8, no control character).
  if (!mState->atRoot) {
    const char* begin = valueStart() + 1;
    const char* p = begin;
    while (*p != '"' && *p != '\\') ++p;
    if (*p == '"') return std::string_view(begin, static_cast<std::size_t>(p - begin));
  }
  std::string_view out;
  auto error = mState->atRoot ? mState->doc.get_string().get(out) : mState->current.get_string().get(out);
  if (error) failSyntax(error);
  // The parser takes \u0000 and lone surrogates; the files may hold neither.
  if (std::memchr(out.data(), 0, out.size()) || !simdjson::validate_utf8(out.data(), out.size()))
    throwFirstJsonFault(mText, mFileName, inText(valueStart()), "a text holds a character files may not hold");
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

namespace {
// The value of a plain decimal token (no exponent, at most 15 digits, then
// white space at most): the digits as a whole number, exact in a double,
// divided by a power of ten that is exact too, which rounds as a full parse
// does. False for any other token.
bool plainDecimal(const char* p, const char* end, double& v) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
  if (!digit()) return false;
  std::uint64_t m = 0;
  int digits = 0, fraction = 0;
  if (*p == '0') {
    ++p;
  } else {
    for (; digit(); ++p, ++digits) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (p < end && *p == '.') {
    ++p;
    if (!digit()) return false;
    for (; digit(); ++p, ++digits, ++fraction) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (digits > 15) return false;
  while (p < end && isSpace(*p)) ++p;
  if (p != end) return false;
  v = static_cast<double>(m) / kPowers[fraction];
  if (negative) v = -v;
  return true;
}
}  // namespace

// The text of the scalar value last peeked: the document itself at the root.
std::string_view JsonReader::rawToken() const {
  State& s = *mState;
  if (!s.atRoot) return s.current.raw_json_token();
  std::string_view token;
  if (s.doc.raw_json_token().get(token)) failSyntax(simdjson::TAPE_ERROR);
  return token;
}

double JsonReader::readNumber() {
  expect(Type::Number, "a number");
  double v = 0;
  if (!mState->atRoot) {
    std::string_view token = mState->current.raw_json_token();
    if (plainDecimal(token.data(), token.data() + token.size(), v)) return v;
  }
  State& s = *mState;
  auto error = s.atRoot ? s.doc.get_double().get(v) : s.current.get_double().get(v);
  if (!error && std::isfinite(v)) return v;
  // Refused by the parser: out of range, or not a number at all.
  {
    std::string_view token = rawToken();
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
  std::string_view token = rawToken();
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
  auto error = mState->atRoot ? mState->doc.get_int64().get(checked) : mState->current.get_int64().get(checked);
  if (ec != std::errc() || error || checked != v)
    failSyntax(simdjson::NUMBER_ERROR);
  return v;
}

bool JsonReader::readBool() {
  expect(Type::Bool, "true or false");
  bool v = false;
  auto error = mState->atRoot ? mState->doc.get_bool().get(v) : mState->current.get_bool().get(v);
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
  throw FileError(mFileName + ":" + lineColumn(mText, inText(at)) + ": " + (path.empty() ? "" : path + ": ") + rule);
}

}  // namespace zkhost::files
