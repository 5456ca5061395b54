// The writers' text buffer writes JSON values as json_writer.h does, byte
// for byte: numbers as the shortest text std::to_chars gives, handles, and
// strings with every kind of character; and hands each full buffer on.
#include "../../../host/src/lib/files/text_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../../../host/src/lib/files/json_writer.h"

namespace {

using zkhost::files::TextOut;

// Collects what a TextOut hands on while write runs. The flush is needed before out is returned,
// since a text shorter than the buffer would otherwise still be waiting in it.
std::string written(const std::function<void(TextOut&)>& write) {
  std::string out;
  TextOut o([&out](std::string_view part) { out.append(part); });
  write(o);
  o.flush();
  return out;
}

TEST(TextOut, NumbersAreTheShortestTextsAsToChars) {
  std::vector<double> values = {0.0, -0.0, 1, -1, 50, 0.25, 1e-5, 1e5, 100000, 120000, 1e15, 1e16, 1e20,
                                123456789012345.0, 12345678901234.5, 999999999999999.0, 0.1 + 0.2, 8224.65,
                                -64285.19, 2.5e-310, std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(), std::numeric_limits<double>::infinity()};
  // The fixed seed gives the same values on every run, so a failing number can be found again.
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    // Positions with a few decimals, as drawings hold them, of every size.
    const int decimals = static_cast<int>(random() % 8);
    // The division spreads the sizes, the rounding cuts to 0 to 7 decimals. For example
    // 12345678901 / 10^5 is 123456.78901, and with decimals 2 it becomes 123456.79. Odd rounds are
    // negated.
    const double whole = static_cast<double>(random() % 100000000000ULL) / std::pow(10.0, static_cast<int>(random() % 11));
    values.push_back(std::round(whole * std::pow(10.0, decimals)) / std::pow(10.0, decimals) * (i % 2 ? -1 : 1));
    // Whole numbers ending in zeros, and any double at all.
    values.push_back(static_cast<double>(random() % 1000) * std::pow(10.0, static_cast<int>(random() % 16)));
    // Random bits reach exponents that the arithmetic above does not. Patterns that are NaN or
    // infinite are dropped; infinity is tested once, from the fixed list.
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  for (double v : values) {
    std::string expected;
    zkhost::files::appendJsonNumber(expected, v);
    // An ASSERT ends the test at the first number that differs, instead of reporting up to 600000
    // of them.
    ASSERT_EQ(expected, written([v](TextOut& o) { o.number(v); })) << v;
  }
}

TEST(TextOut, HandlesAndStringsAreWrittenAsTheJsonWriterDoes) {
  // The values take both ends of the 64-bit range, and 0xF and 0x10, between which a hexadecimal
  // text grows from one digit to two.
  for (std::uint64_t h : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xF}, std::uint64_t{0x10},
                          std::uint64_t{0xABCDEF}, std::numeric_limits<std::uint64_t>::max()}) {
    std::string expected;
    zkhost::files::appendJsonHandle(expected, h);
    EXPECT_EQ(expected, written([h](TextOut& o) { o.handle(h); }));
  }
  // The byte FF never occurs in valid UTF-8, while C3 A4 is a valid pair. The last string is as
  // long as the whole buffer, so with its two quotes it cannot fit in one part.
  for (std::string s : {std::string(), std::string("Room 1"), std::string("quote \" backslash \\ tab \t"),
                        std::string("umlaut \xC3\xA4 broken \xFF"), std::string(TextOut::kSize, 'x')}) {
    std::string expected;
    zkhost::files::appendJsonString(expected, s);
    EXPECT_EQ(expected, written([&s](TextOut& o) { o.string(s); }));
  }
}

TEST(TextOut, AFullBufferIsHandedOnAndTheTextStaysWhole) {
  // The sizes of the parts are kept beside their text, to check both how it was cut and that
  // nothing was lost.
  std::vector<std::size_t> parts;
  std::string out;
  TextOut o([&](std::string_view part) {
    parts.push_back(part.size());
    out.append(part);
  });
  std::string expected;
  // Each round adds 7 characters and the digits of i, such as 8 for i = 7, which makes 3788890
  // characters in all.
  for (int i = 0; i < 300000; ++i) {
    o += "{\"n\": ";
    o.integer(i);
    o += '}';
    expected += "{\"n\": " + std::to_string(i) + "}";
  }
  o.flush();
  EXPECT_EQ(expected, out);
  // Without more than one part the test would not have crossed a buffer's end.
  ASSERT_GT(parts.size(), 1u);
  for (std::size_t n : parts) EXPECT_LE(n, TextOut::kSize);
}

}  // namespace
