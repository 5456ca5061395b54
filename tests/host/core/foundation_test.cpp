/*
 * Checks the basic text, number and set functions that user input and stored data pass through.
 * The tests go from comparing and cutting UTF-8 text, through numbers read and written
 * independently of the locale or in a given language's way, to text formatting and index sets with
 * their archived form. Most are tables of input and expected result, where the odd rows carry the
 * rules. They are independent of each other, but two of them change state outside themselves for a
 * while: the process's locale and a fault hook.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zk/zkfoundation.h"
#include "zkhost/core/faults.h"

namespace {

// Folding can change the length, as ß becomes ss, so texts of different lengths may be equal. Both
// forms of the small sigma fold alike. "İ" folds to an i followed by a combining dot and so
// differs from a plain "i". "STRASSEN" against "Straße" leaves an n over, and "Stra" ends too
// early.
TEST(CaseFolding, FullFoldingAndAsciiAgree) {
  EXPECT_EQ(zkFoldCase("STRASSE"), "strasse");
  EXPECT_EQ(zkFoldCase("Straße"), "strasse");
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"STRASSE", "straße", true},   {"Scale 1:50", "SCALE 1:50", true}, {"ΣΑΣ", "σας", true},
      {"Maßstab", "MASSSTAB", true}, {"Scale 1", "Scale 1 ", false},      {"", "", true},
      {"a", "", false},              {"ǅ", "ǆ", true},                    {"İ", "i", false},
      // an ASCII beginning, then the rest folded on its own
      {"1:5 Kelvin", "1:5 \u212Aelvin", true}, {"Stra", "Straße", false}, {"STRASSEN", "Straße", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zkCaseInsensitiveEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// An invalid byte folds to the replacement character, so such text equals text that really
// contains that character.
TEST(CaseFolding, InvalidUtf8FoldsAsReplacement) {
  EXPECT_EQ(zkFoldCase("A\xFF"), "a\xEF\xBF\xBD");
  EXPECT_TRUE(zkCaseInsensitiveEqual("X\xFF", "x\xEF\xBF\xBD"));
}

// The length counts bytes of the text, so that a caller can cut the text there. "Maßstab " has 8
// characters but gives 9, as ß takes two bytes. An empty prefix counts as no match.
TEST(CaseFolding, PrefixReportsBytesOfTheText) {
  struct Case {
    const char* text;
    const char* prefix;
    bool match;
    std::size_t length;
  } cases[] = {
      {"Scale 12", "scale ", true, 6},
      {"SCALE 3", "Scale ", true, 6},
      {"STRASSE 1", "straße ", true, 8},
      {"Straße 1", "STRASSE", true, 7},
      {"Scal", "Scale", false, 0},
      {"Scale 1", "", false, 0},
      {"ß", "s", false, 0},  // the match would end inside one character of the text
      {"Maßstab 4", "Maßstab ", true, 9},
  };
  for (const auto& c : cases) {
    std::size_t length = 0;
    EXPECT_EQ(zkHasPrefixCaseInsensitive(c.text, c.prefix, &length), c.match) << c.text << " / " << c.prefix;
    if (c.match) {
      EXPECT_EQ(length, c.length) << c.text;
    }
  }
  // The length is optional and may be left out.
  EXPECT_TRUE(zkHasPrefixCaseInsensitive("abc", "A"));
}

// The counts are of code points, not bytes: the four bytes of the emoji and the "!" make 2.
// Dropping 8 from "Maßstab 4" takes the seven letters and the blank. Dropping more than there is
// gives empty text.
TEST(Characters, CountAndDropByCodePoint) {
  EXPECT_EQ(zkCharacterCount("Maßstab"), 7u);
  EXPECT_EQ(zkCharacterCount("\xF0\x9F\x98\x80!"), 2u);
  EXPECT_EQ(zkDropCharacters("Maßstab 4", 8), "4");
  EXPECT_EQ(zkDropCharacters("ab", 5), "");
}

// Reading skips leading white space and stops at the first character that can't continue the
// number. "2,5" therefore gives 2 and "0x10" gives 0. An exponent without digits is left out, so
// "1e+" is 1. Without a digit the result is 0, as for ".e5". Too large a number becomes infinity,
// too small a one 0.
TEST(Numbers, DoubleValueReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1:50", 1},   {"2,5", 2},  {"1e3", 1000}, {"  2.5", 2.5}, {"\t\n 7", 7}, {"12abc", 12},
      {"abc", 0},    {"", 0},     {"-1", -1},    {"+.5", 0.5},   {"5.", 5},     {"1e", 1},
      {"1e+", 1},    {".e5", 0},  {"0x10", 0},   {"0.0001", 0.0001}, {"-0", 0}, {"1E-2", 0.01},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(zkDoubleValue(c.text), c.value) << c.text;
  EXPECT_EQ(zkDoubleValue("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(zkDoubleValue("1e-999"), 0.0);
}

TEST(Numbers, DoubleValueIgnoresTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied, because the next setlocale call may overwrite the text that the pointer
  // refers to. The locale belongs to the whole process, so it has to be put back for the tests
  // that follow.
  std::string saved = previous ? previous : "C";
  // Where the German locale isn't installed, setlocale returns null and the checks are passed
  // over. Where it is, a reader that followed the locale would take "2,5" as 2.5.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_DOUBLE_EQ(zkDoubleValue("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(zkDoubleValue("2,5"), 2);
    EXPECT_EQ(zkNumberText(0.5), "0.5");
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Values beyond 32 bits stop at the nearest limit instead of wrapping round. The last row is the
// lower limit itself, which must still be read exactly.
TEST(Numbers, IntValueSaturates) {
  EXPECT_EQ(zkIntValue("42abc"), 42);
  EXPECT_EQ(zkIntValue(" -7"), -7);
  EXPECT_EQ(zkIntValue("x"), 0);
  EXPECT_EQ(zkIntValue("99999999999"), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(zkIntValue("-99999999999"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(zkIntValue("-2147483648"), std::numeric_limits<std::int32_t>::min());
}

TEST(Numbers, NumberTextIsShortestRoundTrip) {
  EXPECT_EQ(zkNumberText(1.0), "1");
  EXPECT_EQ(zkNumberText(50.0), "50");
  EXPECT_EQ(zkNumberText(0.5), "0.5");
  EXPECT_EQ(zkNumberText(0.1), "0.1");
  EXPECT_EQ(zkNumberText(1e20), "1e+20");
  // Compared exactly, not within a tolerance: 0.30000000000000004 is the neighbour of 0.3, and
  // losing its last digit would turn it into 0.3.
  for (double v : {1.0 / 3.0, 2.54, 1e-7, 123456789.125, 0.30000000000000004})
    EXPECT_EQ(zkDoubleValue(zkNumberText(v)), v) << zkNumberText(v);
}

// The language's marks come from ICU, not from a libc locale (this test
// runs without a German one); unknown languages write numbers as English does.
TEST(TypedNumbers, ReadAndWriteInTheLanguagesWay) {
  struct Case {
    const char* language;
    const char* text;
    ZkTypedNumber reading;
    double value;
  } cases[] = {
      {"de", "2,5", ZkTypedNumber::kNumber, 2.5},       {"de", "-2.5", ZkTypedNumber::kNumber, -2.5},
      {"de", "1.000", ZkTypedNumber::kAmbiguous, 0},    {"de", "+999.999", ZkTypedNumber::kAmbiguous, 0},
      {"de", "0.125", ZkTypedNumber::kNumber, 0.125},   {"de", "012.500", ZkTypedNumber::kNumber, 12.5},
      {"de", "\xC2\xA0" "7\t", ZkTypedNumber::kNumber, 7}, {"de", "2,,5", ZkTypedNumber::kNotANumber, 0},
      {"en", "1.000", ZkTypedNumber::kNumber, 1},       {"en", "1,000", ZkTypedNumber::kNotANumber, 0},
      {"en", "", ZkTypedNumber::kNotANumber, 0},        {"en", "-", ZkTypedNumber::kNotANumber, 0},
      {"xx", "1.000", ZkTypedNumber::kNumber, 1},       {"xx", "2,5", ZkTypedNumber::kNotANumber, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.text);
    ZkTypedNumber reading{};
    // No row expects -99, so it shows whether value was written: it must stay for anything but a
    // plain number.
    double value = -99;
    ASSERT_EQ(zkReadTypedNumber(c.text, c.language, reading, value), ZKRTNORM);
    EXPECT_EQ(reading, c.reading);
    EXPECT_EQ(value, c.reading == ZkTypedNumber::kNumber ? c.value : -99);
  }
  std::string text;
  ASSERT_EQ(zkTypedNumberText(2.5, "de", text), ZKRTNORM);
  EXPECT_EQ(text, "2,5");
  ASSERT_EQ(zkTypedNumberText(2.5, "en", text), ZKRTNORM);
  EXPECT_EQ(text, "2.5");
}

TEST(TypedNumbers, AFailingServiceSetsNothing) {
  // The hook answers 1 whenever it is asked and stays in place to the end of the test, so both
  // functions fail. The three variables start with recognisable values to prove that a failure
  // leaves them as they were.
  zkhost::faults::HookScope hook([](const std::string&, int) { return 1; });
  ZkTypedNumber reading = ZkTypedNumber::kAmbiguous;
  double value = 3;
  std::string text = "before";
  EXPECT_EQ(zkReadTypedNumber("2", "en", reading, value), ZKRTERROR);
  EXPECT_EQ(zkTypedNumberText(2, "en", text), ZKRTERROR);
  EXPECT_EQ(reading, ZkTypedNumber::kAmbiguous);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(text, "before");
}

// The percent signs inside an argument are copied as they are, so "50%d %@ %%" keeps both of its
// last ones. A directive that can't be served stays in the output as written: no argument left, an
// argument of another kind, an unknown letter or position 0, since positions count from 1. A lone
// percent sign at the end stays too.
TEST(Format, ArgumentsAreNeverFormats) {
  using A = ZkFormatArg;
  struct Case {
    const char* format;
    std::vector<ZkFormatArg> args;
    const char* out;
  } cases[] = {
      {"Scale %d", {A::integer(4)}, "Scale 4"},
      {"“%@” exists", {A::string("50%d %@ %%")}, "“50%d %@ %%” exists"},
      {"%s and %ld", {A::string("a"), A::integer(-3)}, "a and -3"},
      {"%2$@ before %1$@", {A::string("one"), A::string("two")}, "two before one"},
      {"100%% sure", {}, "100% sure"},
      {"100%", {}, "100%"},
      {"%d left", {}, "%d left"},
      {"%d of another kind", {A::string("x")}, "%d of another kind"},
      {"%x unknown", {A::integer(1)}, "%x unknown"},
      {"%0$d", {A::integer(1)}, "%0$d"},
      {"%i", {A::integer(7)}, "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(zkFormat(c.format, c.args), c.out) << c.format;
}

// Adds in the order given, repeats included, so the set itself has to do the sorting.
ZkIndexSet setOf(std::initializer_list<std::size_t> indexes) {
  ZkIndexSet s;
  for (auto i : indexes) s.addIndex(i);
  return s;
}

// Removing 4, which isn't in the set, changes nothing, and removing 5 once is enough although it
// was added twice.
TEST(IndexSet, KeepsEachIndexOnceInRisingOrderWhateverTheOrderOfAdding) {
  ZkIndexSet s = setOf({5, 1, 9, 5, 3});
  s.removeIndex(4);
  EXPECT_EQ((std::vector<std::size_t>{1, 3, 5, 9}), s.indexes());
  s.removeIndex(5);
  EXPECT_EQ((std::vector<std::size_t>{1, 3, 9}), s.indexes());
  EXPECT_TRUE(s.containsIndex(3));
  EXPECT_FALSE(s.containsIndex(5));
  EXPECT_EQ(1u, s.firstIndex());
  EXPECT_EQ(9u, s.lastIndex());
  // The starting index needn't be in the set, which holds 1, 3 and 9 by now: from 4 the neighbours
  // are 9 and 3. The comparison is strict, so from 9 the lesser one is 3, and where there is none
  // the answer is ZkNotFound.
  struct Case {
    std::size_t from, greater, less;
  } cases[] = {{0, 1, ZkNotFound}, {1, 3, ZkNotFound}, {4, 9, 3}, {9, ZkNotFound, 3}, {20, ZkNotFound, 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.greater, s.indexGreaterThanIndex(c.from)) << c.from;
    EXPECT_EQ(c.less, s.indexLessThanIndex(c.from)) << c.from;
  }
  EXPECT_EQ(ZkNotFound, ZkIndexSet().firstIndex());
  EXPECT_EQ(ZkNotFound, ZkIndexSet().lastIndex());
}

// An empty set must come back as a set without indexes, not as a refusal. The last set holds an
// index above 32 bits, which would be lost in a narrower field.
TEST(IndexSetArchive, RoundTrips) {
  for (const ZkIndexSet& s : {setOf({}), setOf({0}), setOf({0, 3, 7}), setOf({5, 1u << 20, (std::size_t{1} << 40) + 1})}) {
    auto back = zkUnarchiveIndexSet(zkArchivedDataWithIndexSet(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->indexes(), s.indexes());
  }
}

// Each index takes eight bytes, lowest byte first, and so does the count just before them. Hence
// writing 3 at firstIndex - 8 claims one index more than there is, while 0xFF at firstIndex - 1
// changes the highest byte, giving a count that overflows 64 bits when multiplied by eight.
// Swapping the lowest bytes turns 2, 9 into 9, 2, and copying one makes 2, 2; the reader accepts
// neither, as indexes must rise.
TEST(IndexSetArchive, RefusesMalformedData) {
  const std::vector<std::uint8_t> good = zkArchivedDataWithIndexSet(setOf({2, 9}));
  const std::size_t firstIndex = good.size() - 16;  // the two indexes are the last 16 bytes
  // Every change is made to a fresh copy of the valid data, so a row has one fault and its refusal
  // can't be due to another row's.
  auto with = [&](auto change) {
    auto d = good;
    change(d);
    return d;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"wrong magic", with([](auto& d) { d[0] = 'X'; })},
      {"wrong version", with([](auto& d) { d[4] = 2; })},
      {"wrong key", with([](auto& d) { d[6] = 'X'; })},
      {"truncated", with([](auto& d) { d.pop_back(); })},
      {"trailing byte", with([](auto& d) { d.push_back(0); })},
      {"count too large", with([&](auto& d) { d[firstIndex - 8] = 3; })},
      {"huge count", with([&](auto& d) { d[firstIndex - 1] = 0xFF; })},
      {"out of order", with([&](auto& d) { std::swap(d[firstIndex], d[firstIndex + 8]); })},
      {"duplicate", with([&](auto& d) { d[firstIndex + 8] = d[firstIndex]; })},
      {"not-found marker", with([&](auto& d) { std::fill(d.end() - 8, d.end(), 0xFF); })},
  };
  for (const auto& c : cases) EXPECT_FALSE(zkUnarchiveIndexSet(c.data).has_value()) << c.name;
}

}  // namespace
