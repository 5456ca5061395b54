/*
 * Checks the conversions between UTF-8 strings and wide strings in both directions, and the edit
 * distance that picks a suggested name. One wide character stands for one whole code point in the
 * expectations, so they need a wchar_t of 32 bits. Bad input in either direction has to come out
 * as replacement characters, with its neighbours kept.
 */
#include <gtest/gtest.h>

#include "zk/zkstring.h"
#include "zkhost/core/strings.h"

namespace {

TEST(Strings, RoundTripsEveryPlane) {
  // Sequences of one to four bytes, from ASCII to an emoji.
  const std::string texts[] = {"", "Scale 1:50", "straße", "Maßstab „A“", "縮尺", "\xF0\x9F\x98\x80 emoji"};
  for (const std::string& t : texts) {
    std::wstring wide = NSStringToWstring(t);
    EXPECT_EQ(wcharToNSString(wide.c_str()), t);
    EXPECT_EQ(stdWString(t), wide);
  }
  EXPECT_EQ(NSStringToWstring(std::string("\xF0\x9F\x98\x80")), std::wstring(1, static_cast<wchar_t>(0x1F600)));
}

TEST(Strings, AbsentAndNullGiveEmpty) {
  EXPECT_EQ(wcharToNSString(nullptr), "");
  EXPECT_EQ(NSStringToWstring(std::nullopt), L"");
  EXPECT_EQ(stdWString(std::nullopt), L"");
}

// Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subsequence;
// the characters around it survive.
TEST(Strings, InvalidUtf8IsReplacedNeverDropped) {
  // Kept as a string so that a row can add one R for each replacement it expects.
  const std::wstring R(1, static_cast<wchar_t>(0xFFFD));
  struct Case {
    const char* name;
    std::string in;
    std::wstring out;
  } cases[] = {
      {"truncated two-byte", "a\xC3", L"a" + R},
      {"truncated three-byte before ASCII", "\xE2\x82" "A", R + L"A"},
      {"lone continuation", "\x80x", R + L"x"},
      {"overlong slash", "\xC0\xAF", R + R},
      {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
      {"encoded surrogate", "\xED\xA0\x80", R + R + R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"invalid lead bytes", "\xFE\xFF", R + R},
      {"embedded NUL kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSStringToWstring(c.in), c.out) << c.name;
    // Ties the two functions together: a text isValidUtf8() accepts may not have needed a
    // replacement.
    EXPECT_FALSE(zkhost::isValidUtf8(c.in) && c.out.find(R) != std::wstring::npos) << c.name;
  }
  // U+FFFD correctly encoded is valid, so finding one in a result does not prove that the input
  // was bad.
  EXPECT_TRUE(zkhost::isValidUtf8("\xEF\xBF\xBD is a real replacement character"));
}

TEST(Strings, NonScalarWideCharactersAreReplaced) {
  // A lone surrogate and the first value past U+10FFFF; the final 0 ends the text for the pointer
  // version.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', static_cast<wchar_t>(0x110000), 0};
  // The literal is split because b is a hex digit and would be read into the escape \xBD.
  EXPECT_EQ(wcharToNSString(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

// The distance behind "did you mean": edits of code points, ASCII case
// aside; a suggestion is the nearest name within two edits, never the word itself.
TEST(Strings, EditDistanceAndTheClosestName) {
  // Swapped letters cost two edits, as in veiw. ß is one code point: Maßstab needs one
  // replacement, straße a replacement and an insertion.
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } distances[] = {{"", "", 0},          {"", "view", 4},        {"veiw", "view", 2},    {"sav", "save", 1},
                   {"VIEW", "view", 0},  {"Maßstab", "Masstab", 1}, {"straße", "strasse", 2}, {"kitten", "sitting", 3}};
  for (const auto& d : distances) {
    EXPECT_EQ(d.distance, zkhost::editDistance(d.a, d.b)) << d.a << " / " << d.b;
    EXPECT_EQ(d.distance, zkhost::editDistance(d.b, d.a)) << d.b << " / " << d.a;
  }
  const std::vector<std::string> names = {"to", "on", "from", "view"};
  EXPECT_EQ("view", zkhost::closestName("veiw", names));
  EXPECT_EQ("to", zkhost::closestName("t", names)) << "the first of equally near names";
  EXPECT_EQ("", zkhost::closestName("pasteboard", names)) << "more than two edits";
  EXPECT_EQ("", zkhost::closestName("view", names)) << "the word itself";
  EXPECT_EQ("", zkhost::closestName("x", {}));
  // The last argument lowers the limit: frm lacks one letter of from, but fr lacks two and finds
  // nothing.
  EXPECT_EQ("from", zkhost::closestName("frm", names, 1));
  EXPECT_EQ("", zkhost::closestName("fr", names, 1));
}

}  // namespace
