// A strict, fast pull reader of JSON text for the host's files. The file
// readers walk their format with it field by field; every error names the
// file, the line and column, the path of the value in the document and the
// rule broken. Strings must be valid UTF-8; text after the document and
// numbers out of range are refused.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zkhost/files/atomic_file.h"

namespace zkhost::files {

class JsonReader {
 public:
  enum class Type { Object, Array, String, Number, Bool, Null };

  // text must outlive the reader. fileName is used in messages only.
  JsonReader(std::string_view text, std::string fileName);

  Type peek();
  static const char* typeName(Type type);

  // Objects: beginObject(), then nextKey(key) until it returns false.
  void beginObject();
  // The next key of the current object; false at its end. The view is valid
  // until the next call. (The format readers refuse keys given twice.)
  bool nextKey(std::string_view& key);
  // Arrays: beginArray(), then nextElement() until it returns false.
  void beginArray();
  bool nextElement();

  // Values. A value of another type is refused with "must be a ...".
  std::string_view readString();   // valid until the next read
  void readString(std::string& out);
  double readNumber();             // finite
  std::int64_t readInteger();      // a whole number in the range of int64
  bool readBool();
  // After the top-level value: only white space may follow.
  void finish();

  // Where the reader stands: "line:column" of the current value and its path.
  std::string place() const;
  std::string path() const;
  // A location to report later (for rules checked after the value is read).
  std::string location() const { return mFileName + ":" + place() + ": " + path(); }
  [[noreturn]] void fail(const std::string& rule) const;
  // An error at the key last read (an unknown or repeated field).
  [[noreturn]] void failKey(const std::string& rule) const { failAt(mKeyStart, path(), rule); }
  [[noreturn]] void failSyntax(const std::string& what) const { failSyntaxAt(mPos, what); }
  [[noreturn]] void failSyntaxAt(const char* at, const std::string& what) const;
  // For rules checked later: the start of the value last peeked or read, and
  // an error at such a start with a path given by the caller.
  const char* valueStart() const { return mValueStart; }
  [[noreturn]] void failAt(const char* at, const std::string& path, const std::string& rule) const;
  const std::string& fileName() const { return mFileName; }

 private:
  struct Level {
    bool array;
    std::int64_t index;       // arrays: element index
    std::string_view key;     // objects: current key (into the text, or into keyCopy)
    std::string keyCopy;      // a key that held escapes
    bool first;
  };
  void skipSpace() {
    while (mPos < mEnd && (*mPos == ' ' || *mPos == '\n' || *mPos == '\t' || *mPos == '\r')) ++mPos;
  }
  void expectValueStart();
  void parseString(std::string_view& out);
  // Length of the valid UTF-8 sequence at p; refuses an invalid one.
  std::size_t utf8Length(const char* p) const;
  void closeLevel(char close);
  std::string lineColumn(const char* at) const;

  const char* mBegin;
  const char* mPos;
  const char* mEnd;
  const char* mValueStart;  // start of the value last peeked or read
  const char* mKeyStart;    // start of the key last read
  std::string mFileName;
  std::vector<Level> mLevels;
  std::size_t mDepth = 0;  // levels in use (mLevels keeps their storage)
  std::string mScratch;
};

}  // namespace zkhost::files
