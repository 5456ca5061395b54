/*
 * Checks the conversions between UTF-8 and wide strings in both directions, with NSStringToWstring
 * and stdWString going one way and wcharToNSString the other. Well-formed text must survive the
 * round trip, absent input must give an empty string, and ill-formed input must come out with
 * U+FFFD where the bad part was. The tests share no state and need no drawing, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include "zk/zkstring.h"
#include "zkhost/core/strings.h"

namespace {

TEST(Strings, RoundTripsEveryPlane) {
  const std::string texts[] = {"", "Scale 1:50", "straße", "Maßstab „A“", "縮尺", "\xF0\x9F\x98\x80 emoji"};
  for (const std::string& t : texts) {
    std::wstring wide = NSStringToWstring(t);
    EXPECT_EQ(wcharToNSString(wide.c_str()), t);
    EXPECT_EQ(stdWString(t), wide);
  }
  // One wide character for four bytes: the tests count on a wchar_t that holds a whole code point,
  // with no surrogate pairs.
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
    // A case that expects a replacement must not be called valid. The NUL row passes either way,
    // as its output holds no U+FFFD.
    EXPECT_FALSE(zkhost::isValidUtf8(c.in) && c.out.find(R) != std::wstring::npos) << c.name;
  }
  EXPECT_TRUE(zkhost::isValidUtf8("\xEF\xBF\xBD is a real replacement character"));
}

TEST(Strings, NonScalarWideCharactersAreReplaced) {
  // The closing 0 ends the string, since wcharToNSString gets no length.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(wcharToNSString(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
