// A strict pull reader of JSON text for the host's files, on the simdjson
// parser. The file readers walk their format with it field by field; every
// error names the file, the line and column, the path of the value in the
// document and the rule broken (the path is put together only then). Strings
// must be valid UTF-8 without U+0000; text after the document, numbers out
// of range and values nested deeper than kMaxJsonDepth are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json_fault.h"
#include "zkhost/files/atomic_file.h"

namespace zkhost::files {

class JsonReader {
 public:
  enum class Type { Object, Array, String, Number, Bool, Null };

  // text must outlive the reader; it is copied once when it lacks the
  // parser's padding (a std::string read whole usually has it). fileName is
  // used in messages only. When the root object holds an array under
  // windowedKey, that array is parsed a stretch of elements at a time with a
  // small parser, so a large file needs no parser state of its own size; the
  // views read from such an array last until the next element is reached.
  JsonReader(std::string_view text, std::string fileName, std::string_view windowedKey = {});
  JsonReader(const std::string& text, std::string fileName, std::string_view windowedKey = {});
  JsonReader(const FileBytes& file, std::string fileName, std::string_view windowedKey = {});
  ~JsonReader();
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  Type peek();
  static const char* typeName(Type type);

  // Objects: beginObject(), then nextKey(key) until it returns false.
  void beginObject();
  // The next key of the current object; false at its end. The view lasts as
  // long as the reader. (The format readers refuse keys given twice.)
  bool nextKey(std::string_view& key);
  // The same, looking the key up among names (which must outlive the reader
  // and hold no quote or backslash): index becomes its place there, or -1 when
  // it is none of them. On entry index is the place of the previous key, and
  // the name after it is tried first, as fields usually come in order.
  bool nextKey(std::string_view& key, std::span<const std::string_view> names, int& index);
  // Arrays: beginArray(), then nextElement() until it returns false.
  void beginArray();
  bool nextElement();

  // Values. A value of another type is refused with "expected ..., found ...".
  std::string_view readString();  // lasts as long as the reader
  void readString(std::string& out);
  double readNumber();         // finite
  std::int64_t readInteger();  // a whole number in the range of int64
  bool readBool();
  // After the top-level value: only white space may follow.
  void finish();

  // The path of the current value ("entities[3].scales[0]").
  std::string path() const;
  [[noreturn]] void fail(const std::string& rule) const;
  // An error at the key last read (an unknown or repeated field).
  [[noreturn]] void failKey(const std::string& rule) const { failAt(mKeyStart, path(), rule); }
  // For rules checked later: the start of the value last peeked or read, and
  // an error at such a start with a path given by the caller. A start read
  // from the windowed array stands for its place until the next stretch of
  // elements is reached.
  const char* valueStart() const;
  [[noreturn]] void failAt(const char* at, const std::string& path, const std::string& rule) const;
  const std::string& fileName() const { return mFileName; }
  // The objects in the text, counted when a windowed key is given (else 0).
  std::size_t objectCount() const { return mObjects; }

 private:
  struct State;
  [[noreturn]] void failSyntax(int error) const;
  [[noreturn]] void failSyntaxAt(const char* at, int error) const;
  void start(std::string_view windowedKey);
  const char* inText(const char* p) const;
  bool nextWindow();
  void readTail();
  void expect(Type wanted, const char* what);
  std::string_view rawToken() const;
  void open(bool array);
  bool startKey(std::string_view& key);
  void slowKey(std::string_view& key);

  std::string_view mText;
  std::string mFileName;
  std::unique_ptr<State> mState;
  const char* mKeyStart = nullptr;
  std::size_t mObjects = 0;
};

}  // namespace zkhost::files
