// The host's JSON pull reader on documents no file format uses today: a bare
// scalar at the root is read as that value, or refused with a clear error.
#include "../../../host/src/lib/files/json_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using zkhost::files::FileError;
using zkhost::files::JsonReader;

// Each case runs one read and then finish() on a reader of its own, so no case depends on where
// another stopped.
TEST(JsonReader, ABareScalarIsReadOrRefusedWithoutACrash) {
  struct Case {
    // One text column serves both outcomes: the value turned to text by the lambda, or the tail of
    // the exception's message.
    std::string text;
    std::function<std::string(JsonReader&)> read;
    std::string expected;  // the value read, or the error's end
  };
  const Case cases[] = {
      {"\"abc\"", [](JsonReader& r) { return std::string(r.readString()); }, "abc"},
      {" \"a\\u00e9\" ", [](JsonReader& r) { return std::string(r.readString()); }, "a\u00e9"},
      {"2", [](JsonReader& r) { return std::to_string(r.readInteger()); }, "2"},
      {"-2.5", [](JsonReader& r) { return std::to_string(r.readNumber()); }, "-2.500000"},
      {"true", [](JsonReader& r) { return std::string(r.readBool() ? "true" : "false"); }, "true"},
      {"\"abc\"", [](JsonReader& r) { return std::to_string(r.readNumber()); }, "expected a number, found a text"},
      {"2", [](JsonReader& r) { return std::string(r.readString()); }, "expected a text, found a number"},
      {"2.5", [](JsonReader& r) { return std::to_string(r.readInteger()); }, "expected a whole number"},
      {"true", [](JsonReader& r) { r.beginObject(); return std::string(); }, "expected an object, found true or false"},
      {"null", [](JsonReader& r) { return std::string(r.readBool() ? "true" : "false"); },
       "expected true or false, found null"},
      {"2 3", [](JsonReader& r) { return std::to_string(r.readInteger()); }, "unexpected text after the end of the document"},
  };
  // For "2 3" the read itself succeeds and got becomes "2"; finish() then meets the 3 and throws,
  // and the handler replaces got with the error text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string got;
    try {
      // The view points into the case's own string, which outlives the reader.
      JsonReader reader(std::string_view(c.text), "t.json");
      got = c.read(reader);
      // It has to stay inside the try block: text left over after a good value is reported here.
      reader.finish();
    } catch (const FileError& e) {
      got = e.what();
      EXPECT_EQ(0u, got.find("t.json:1:")) << got;
    }
    EXPECT_TRUE(got.ends_with(c.expected)) << got;
  }
}

}  // namespace
