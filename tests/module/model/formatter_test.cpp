/*
 * Checks the two formatters that stand between typed text and stored values, in both directions.
 * Accepted text is written to the value with no error; refused text leaves the value as it was
 * and, if the caller passed a place for it, gives a message in the language shown. The language
 * comes from the environment, which a scoped object sets for the tests that depend on it. Numbers
 * shown are also read back and compared, so that displaying a value and reading it again does not
 * alter it.
 */
#include <gtest/gtest.h>

#include "model/ZkOCScaleFormatter.h"
#include "model/ZkOCScaleListUtils.h"
#include "scoped_env.h"

namespace {

const char* const kNameError = "IDS_ZKOCSCALELIST_NOT_ENTER_NAME_MSG";
const char* const kNumberError = "IDS_ZKOCSCALELIST_INVALID_SCALE_NUMBER_MSG";

TEST(NameFormatter, AcceptsAnyNameOfOneCharacterOrMore) {
  ZkOCScaleNameFormatter f;
  // A single space is a name, and padding is kept, as the value is compared with the text
  // unchanged.
  for (const char* name : {" ", "1:50", "%d %@", "Maßstab", "  padded  "}) {
    ZkValue value;
    std::optional<std::string> error;
    EXPECT_TRUE(f.getObjectValue(value, std::string(name), &error)) << name;
    EXPECT_EQ(value, ZkValue(std::string(name)));
    EXPECT_FALSE(error.has_value());
  }
}

TEST(NameFormatter, RefusesAnEmptyOrAbsentName) {
  ScopedEnv env;
  ScopedEnv::language(env, "en");
  ZkOCScaleNameFormatter f;
  for (const std::optional<std::string>& text : {std::optional<std::string>(""), std::optional<std::string>()}) {
    // A value set beforehand makes a write on refusal visible.
    ZkValue value = std::string("before");
    std::optional<std::string> error;
    EXPECT_FALSE(f.getObjectValue(value, text, &error));
    EXPECT_EQ(value, ZkValue(std::string("before")));  // untouched
    EXPECT_EQ(error, scaleListLocalizedStringForKey(kNameError));
    EXPECT_EQ(error, "Enter a name for the scale.");
    EXPECT_FALSE(f.getObjectValue(value, text, nullptr));  // no text asked for, none made
  }
  EXPECT_EQ(f.stringForObjectValue(std::string("1:2")), "1:2");
  EXPECT_EQ(f.stringForObjectValue(2.0), std::nullopt);
  EXPECT_EQ(f.stringForObjectValue(ZkValue()), std::nullopt);
}

// The whole text is the number, in the way of the language the module shows;
// a point that a German reader could take for a thousands mark is refused.
TEST(NumberFormatter, ReadsTheWholeTextInTheLanguageShown) {
  // Made before either language is set, so the results below hold only if the language is looked
  // up after construction.
  ZkOCScaleNumberFormatter f;
  const std::optional<double> refused;
  const std::string ambiguous = "ambiguous";
  // In German a point is refused after one to three digits and before exactly three, as in 12.500.
  // A leading zero (0.125), four digits before it (1234.500) or after it (1.0005), or an exponent
  // (1.000e0) rule out a thousands mark, so these are read. The comma is a decimal mark in German
  // alone: 1,000 is 1 there and is refused in English.
  struct Case {
    const char* text;
    std::optional<double> en, de;
  } cases[] = {
      {"2.5", 2.5, 2.5},         {"2,5", refused, 2.5},          {"0.125", 0.125, 0.125},   {"1.000", 1, refused},
      {"12.500", 12.5, refused}, {"1.000,5", refused, refused},  {"1e3", 1000, 1000},       {"12abc", refused, refused},
      {"   2.5 ", 2.5, 2.5},     {"1:50", refused, refused},     {"1/2", refused, refused}, {"1,000", refused, 1},
      {"0.0001", 0.0001, 0.0001}, {"+4", 4, 4},                  {"1234.500", 1234.5, 1234.5}, {"1.0005", 1.0005, 1.0005},
      {"1.000e0", 1, 1},         {"1 000", refused, refused},    {"1'000", refused, refused}, {"1e", refused, refused},
  };
  for (const char* language : {"en", "de"}) {
    ScopedEnv env;
    ScopedEnv::language(env, language);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.text);
      const std::optional<double>& expected = std::string(language) == "en" ? c.en : c.de;
      ZkValue value = 9.0;
      std::optional<std::string> error;
      EXPECT_EQ(f.getObjectValue(value, std::string(c.text), &error), expected.has_value());
      EXPECT_EQ(value, ZkValue(expected.value_or(9.0)));
      if (expected) {
        EXPECT_FALSE(error.has_value());
      }
    }
  }
}

TEST(NumberFormatter, SaysWhyAPointIsAmbiguousInGerman) {
  ScopedEnv env;
  ScopedEnv::language(env, "de_DE.UTF-8");
  ZkOCScaleNumberFormatter f;
  ZkValue value = 9.0;
  std::optional<std::string> error;
  EXPECT_FALSE(f.getObjectValue(value, std::string("12.500"), &error));
  EXPECT_EQ(error, "„12.500“ könnte als Zahl mit Tausenderpunkt gelesen werden. Schreiben Sie sie ohne den Punkt "
                   "oder mit dem Komma als Dezimaltrennzeichen.");
  // Text that is no number in either reading gets the general message instead.
  EXPECT_FALSE(f.getObjectValue(value, std::string("12abc"), &error));
  EXPECT_EQ(error, "Geben Sie eine Zahl größer als 0 ein.");
  EXPECT_EQ(value, ZkValue(9.0));
}

TEST(NumberFormatter, ShowsTheDecimalCommaInGerman) {
  ScopedEnv env;
  ScopedEnv::language(env, "de_DE.UTF-8");
  ZkOCScaleNumberFormatter f;
  EXPECT_EQ(f.stringForObjectValue(2.5), "2,5");
  EXPECT_EQ(f.stringForObjectValue(1.125), "1,125");
  EXPECT_EQ(f.stringForObjectValue(100000.0), "100000");
  EXPECT_EQ(f.stringForObjectValue(2.5e-7), "2,5e-07");
  // What is shown reads back as the same value, also where a point would be ambiguous.
  for (double v : {1.125, 1.0 / 3.0, 12.5, 2.5e-7}) {
    // Shown with a point, 1.125 would be refused as ambiguous in German; with the comma it reads
    // back.
    ZkValue back;
    ASSERT_TRUE(f.getObjectValue(back, f.stringForObjectValue(v), nullptr)) << v;
    EXPECT_EQ(back, ZkValue(v));
  }
}

TEST(NumberFormatter, RefusesWhatIsNotANumberAboveZero) {
  ScopedEnv env;
  ScopedEnv::language(env, "de_DE.UTF-8");
  ZkOCScaleNumberFormatter f;
  // 1e999 is too large for a double, -0 is not above zero, and a lone point or a bare exponent has
  // no number to it.
  for (const char* text : {"0", "-1", "abc", "", "0.0", "-0", "1e999", ".", "e5"}) {
    ZkValue value = 9.0;
    std::optional<std::string> error;
    EXPECT_FALSE(f.getObjectValue(value, std::string(text), &error)) << text;
    EXPECT_EQ(value, ZkValue(9.0)) << text;
    EXPECT_EQ(error, "Geben Sie eine Zahl größer als 0 ein.") << text;
    EXPECT_EQ(error, scaleListLocalizedStringForKey(kNumberError));
  }
  ZkValue value;
  EXPECT_FALSE(f.getObjectValue(value, std::nullopt, nullptr));
  EXPECT_EQ(value, ZkValue());
}

TEST(NumberFormatter, ShowsTheShortestText) {
  ZkOCScaleNumberFormatter f;
  EXPECT_EQ(f.stringForObjectValue(1.0), "1");
  EXPECT_EQ(f.stringForObjectValue(50.0), "50");
  EXPECT_EQ(f.stringForObjectValue(0.5), "0.5");
  // Whole numbers may come as integers too and are shown like doubles; text is not converted.
  EXPECT_EQ(f.stringForObjectValue(std::int64_t{12}), "12");
  EXPECT_EQ(f.stringForObjectValue(std::string("1")), std::nullopt);
  EXPECT_EQ(f.stringForObjectValue(ZkValue()), std::nullopt);
  // What is shown reads back as the same value.
  for (double v : {1.0 / 3.0, 0.0254, 304.8}) {
    ZkValue back;
    ASSERT_TRUE(f.getObjectValue(back, f.stringForObjectValue(v), nullptr));
    EXPECT_EQ(back, ZkValue(v));
  }
}

TEST(NumberFormatter, ShowsPlainDecimalsFromAMillionthToAThousandBillion) {
  ZkOCScaleNumberFormatter f;
  // Plain digits run from 1e-6 to 1e15, both included; one power of ten outside, at 1e-7 and 1e16,
  // the exponent form takes over. Each text must read back as the same double, so no digit that
  // matters may be lost.
  const struct {
    double value;
    const char* text;
  } cases[] = {{100000, "100000"},          {1000000, "1000000"},   {0.0001, "0.0001"},
               {0.5, "0.5"},                {1e-6, "0.000001"},     {1e15, "1000000000000000"},
               {123456.789, "123456.789"},  {2.5e-6, "0.0000025"},  {1e-7, "1e-07"},
               {1e16, "1e+16"},             {1e300, "1e+300"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f.stringForObjectValue(c.value), c.text);
    ZkValue back;
    ASSERT_TRUE(f.getObjectValue(back, f.stringForObjectValue(c.value), nullptr));
    EXPECT_EQ(back, ZkValue(c.value));
  }
}

TEST(Formatters, InterfaceFilesFindThemByClassName) {
  // The cast tells the two classes apart, so a wrong class under the right name fails too. A name
  // not registered gives null.
  EXPECT_NE(std::dynamic_pointer_cast<ZkOCScaleNameFormatter>(ZkClassRegistration::instantiate("ZkOCScaleNameFormatter")),
            nullptr);
  EXPECT_NE(
      std::dynamic_pointer_cast<ZkOCScaleNumberFormatter>(ZkClassRegistration::instantiate("ZkOCScaleNumberFormatter")),
      nullptr);
  EXPECT_EQ(ZkClassRegistration::instantiate("ZkOCNoSuchFormatter"), nullptr);
}

TEST(Formatters, ALaterRegistrationShadowsUntilItEnds) {
  {
    // The registration lasts as long as this object. It gives the other formatter's class under
    // this name, so the cast shows which registration answered.
    ZkClassRegistration shadow("ZkOCScaleNameFormatter", [] { return std::make_shared<ZkOCScaleNumberFormatter>(); });
    EXPECT_NE(std::dynamic_pointer_cast<ZkOCScaleNumberFormatter>(
                  ZkClassRegistration::instantiate("ZkOCScaleNameFormatter")),
              nullptr);
  }
  // With the shadow gone, the earlier registration answers again.
  EXPECT_NE(std::dynamic_pointer_cast<ZkOCScaleNameFormatter>(ZkClassRegistration::instantiate("ZkOCScaleNameFormatter")),
            nullptr);
}

}  // namespace
