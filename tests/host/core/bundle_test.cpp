/*
 * Checks how a text key or a resource name is turned into the right language's text or file. The
 * parser of strings tables is tried on text in memory. The fixture then writes a small bundle to
 * disk, and its tests steer the language through environment variables and ask that bundle for its
 * language, texts and paths. The last test finds bundles by the address of something in a binary
 * instead of by a folder. The fixture's tables differ on purpose, so that the text returned tells
 * which table it came from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scoped_env.h"
#include "zk/zkfoundation.h"
#include "zkhost/core/bundle.h"

namespace fs = std::filesystem;

namespace {

TEST(StringsTable, ParsesEntriesCommentsAndEscapes) {
  std::vector<zkhost::StringsTableError> errors;
  auto table = zkhost::parseStringsTable(
      "\xEF\xBB\xBF/* a block comment\n"
      "   over two lines */\n"
      "// a line comment\n"
      "\n"
      "\"PLAIN\" = \"Scale %d\";\n"
      "  \"SPACED\"\t=\t\"x\" ;  // trailing comment\n"
      "\"ESCAPES\" = \"a\\\"b\\\\c\\nd\\te\";\n"
      "\"UNICODE\" = \"\\u00DF \\U201E \\uD83D\\uDE00\";\n"
      "\"LONE\" = \"\\uD800!\";\n"
      "\"\" = \"empty key\";\n"
      "\"UTF8\" = \"Maßstab „%@“\"; /* after */\n",
      errors);
  // The text after << is evaluated only when the check fails, so front() isn't called on an empty
  // list.
  EXPECT_TRUE(errors.empty()) << errors.front().line << ": " << errors.front().message;
  const std::map<std::string, std::string> expected = {
      {"PLAIN", "Scale %d"},
      {"SPACED", "x"},
      {"ESCAPES", "a\"b\\c\nd\te"},
      {"UNICODE", "ß „ \xF0\x9F\x98\x80"},
      {"LONE", "\xEF\xBF\xBD!"},
      {"", "empty key"},
      {"UTF8", "Maßstab „%@“"},
  };
  EXPECT_EQ(table, expected);
}

TEST(StringsTable, ReportsEachBadLineAndKeepsTheRest) {
  std::vector<zkhost::StringsTableError> errors;
  auto table = zkhost::parseStringsTable(
      "\"A\" = \"1\";\n"
      "\"B\" = \"2\"\n"             // 2: no semicolon
      "\"C\" \"3\";\n"              // 3: no '='
      "D = \"4\";\n"                // 4: unquoted key
      "\"E\" = \"5;\n"              // 5: unterminated
      "\"F\" = \"\\q\";\n"          // 6: unknown escape
      "\"G\" = \"\xFF\";\n"         // 7: invalid UTF-8
      "\"A\" = \"again\";\n"        // 8: duplicate key
      "\"H\" = \"8\"; \"I\" = \"9\";\n"  // 9: two entries
      "\"J\" = \"\\u12\";\n"        // 10: short \u
      "\"K\" = \"ok\";\n"
      "/* never closed\n",          // 12: unterminated comment
      errors);
  std::vector<int> lines;
  for (const auto& e : errors) lines.push_back(e.line);
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
  EXPECT_EQ(table, (std::map<std::string, std::string>{{"A", "1"}, {"K", "ok"}}));
  for (const auto& e : errors) EXPECT_FALSE(e.message.empty()) << e.line;
}

// A bundle in a temporary folder with English and German tables.
class TempBundle : public ::testing::Test {
 protected:
  // The process id and the test's name in the folder name keep tests that run at the same time
  // apart, and what an earlier run may have left under that name is removed first. EN_ONLY is
  // missing from the German table and Other.strings exists in English alone, which makes the
  // fallbacks visible. The third line of the English table is broken on purpose.
  void SetUp() override {
    mDir = fs::temp_directory_path() / ("zk-bundle-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mDir);
    write("en.lproj/Localizable.strings", "\"BOTH\" = \"both en\";\n\"EN_ONLY\" = \"en only\";\nbroken line\n");
    write("de.lproj/Localizable.strings", "\"BOTH\" = \"beide de\";\n");
    write("de.lproj/Dialog.json", "{}");
    write("en.lproj/Dialog.json", "{}");
    write("en.lproj/Other.strings", "\"BOTH\" = \"other table\";\n");
    write("Plain.json", "{}");
  }
  void TearDown() override { fs::remove_all(mDir); }
  // The path is relative to Resources, and folders on the way are made as needed. The stream is a
  // temporary, so the file is closed before the function returns and a bundle can read it at once.
  void write(const std::string& rel, const std::string& text) {
    fs::path p = mDir / "Resources" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::shared_ptr<ZkBundle> bundle() { return ZkBundle::bundleWithPath(mDir.string()); }
  fs::path mDir;
};

// LC_ALL goes before LC_MESSAGES, and that before LANG. Region, character set and modifier are
// dropped, so "de_AT@euro" gives "de" although LANG says English. Empty values are passed over
// like missing ones, as the last row shows, and English is what remains. "../de" must not reach
// the German folder by way of a path.
TEST_F(TempBundle, LanguageFromTheEnvironment) {
  struct Case {
    std::optional<std::string> lcAll, lcMessages, lang;
    const char* expected;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "en"},
      {"de_DE.UTF-8", std::nullopt, std::nullopt, "de"},
      {std::nullopt, "de_AT@euro", "en_US", "de"},
      {std::nullopt, std::nullopt, "de", "de"},
      {"fr_FR.UTF-8", std::nullopt, "de_DE", "de"},  // a language the bundle lacks is passed over
      {"C", std::nullopt, std::nullopt, "en"},
      {"../de", std::nullopt, std::nullopt, "en"},
      {"", "", "de_CH", "de"},
  };
  // One bundle serves all rows and is made before the first variable is set, so language() has to
  // follow the environment from call to call.
  auto b = bundle();
  ASSERT_TRUE(b);
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("LC_ALL", c.lcAll).set("LC_MESSAGES", c.lcMessages).set("LANG", c.lang);
    EXPECT_EQ(b->language(), c.expected) << c.lcAll.value_or("-") << " " << c.lcMessages.value_or("-") << " "
                                         << c.lang.value_or("-");
  }
}

// A hold reads the variables once; the next hold, or none, reads them again.
TEST_F(TempBundle, ALanguageHoldKeepsTheLanguageOnlyWhileItLives) {
  auto b = bundle();
  ASSERT_TRUE(b);
  ScopedEnv env;
  ScopedEnv::language(env, "de_DE.UTF-8");
  {
    const zkhost::LanguageHold hold;
    EXPECT_EQ(b->language(), "de");
    // Holds may nest. Both end at the closing brace, the inner one first.
    const zkhost::LanguageHold inner;
    EXPECT_EQ(b->language(), "de");
  }
  // With no hold alive, the change has to show in the very next call. The hold made further down
  // must then find German again, not the English just read.
  ScopedEnv::language(env, "en_US.UTF-8");
  EXPECT_EQ(b->language(), "en");
  ScopedEnv::language(env, "de_DE.UTF-8");
  const zkhost::LanguageHold again;
  EXPECT_EQ(b->language(), "de");
}

// The arguments are the key, the value to fall back on and the table, where no table means
// Localizable. An empty fallback counts as none, so MISSING comes back as its own key. The table
// "Other" has no German version, so its English text is returned although the language is German.
TEST_F(TempBundle, LookupFallsBackToEnglishThenValueThenKey) {
  auto b = bundle();
  ScopedEnv env;
  ScopedEnv::language(env, "de_DE.UTF-8");
  // Capturing has to start before the first lookup, as the report on the English table's broken
  // line is expected in what is captured.
  testing::internal::CaptureStderr();
  EXPECT_EQ(b->localizedStringForKey("BOTH", "", std::nullopt), "beide de");
  EXPECT_EQ(b->localizedStringForKey("EN_ONLY", "", std::nullopt), "en only");
  EXPECT_EQ(b->localizedStringForKey("MISSING", "", std::nullopt), "MISSING");
  EXPECT_EQ(b->localizedStringForKey("MISSING", "fallback", std::nullopt), "fallback");
  EXPECT_EQ(b->localizedStringForKey("BOTH", std::nullopt, "Other"), "other table");
  EXPECT_EQ(b->localizedStringForKey("EN_ONLY", std::nullopt, std::nullopt), "en only");
  std::string err = testing::internal::GetCapturedStderr();
  // The broken line of the English table is reported once, with file and line.
  const std::string where = (mDir / "Resources/en.lproj/Localizable.strings").string() + ":3:";
  EXPECT_NE(err.find(where), std::string::npos) << err;
  // The first and the last place found are the same, so the report occurs once although several
  // lookups fall back to the English table. The check before this one is needed, because two
  // failed searches would be equal too.
  EXPECT_EQ(err.find(where), err.rfind(where)) << err;
}

// Dialog exists in both languages and the German one wins; Other is found in English, and Plain
// outside the language folders. The extension may be given with or without its dot. A name found
// nowhere gives no path instead of a guess.
TEST_F(TempBundle, ResourcesByLanguageThenEnglishThenPlain) {
  auto b = bundle();
  ScopedEnv env;
  ScopedEnv::language(env, "de");
  const std::string res = (mDir / "Resources").string();
  EXPECT_EQ(b->resourcePath(), res);
  EXPECT_EQ(b->pathForResource("Dialog", "json"), res + "/de.lproj/Dialog.json");
  EXPECT_EQ(b->pathForResource("Other", ".strings"), res + "/en.lproj/Other.strings");
  EXPECT_EQ(b->pathForResource("Plain", "json"), res + "/Plain.json");
  EXPECT_EQ(b->pathForResource("Missing", "json"), std::nullopt);
}

TEST(Bundle, ForAddressNamesTheFolderOfTheBinary) {
  // A static variable lies in the test program itself, so its address leads to the folder of that
  // program.
  static const int anchor = 0;
  auto b = ZkBundle::bundleForAddress(&anchor);
  ASSERT_TRUE(b);
  // Paths are compared as text, so the expected one is made canonical, which resolves symbolic
  // links in the build folder.
  EXPECT_EQ(b->bundlePath(), fs::canonical(ZK_BINARY_DIR "/tests").string());
  EXPECT_EQ(ZkBundle::bundleForAddress(nullptr), nullptr);
  EXPECT_EQ(ZkBundle::bundleWithPath("/no/such/folder"), nullptr);
  // The host's own bundle is the host library's folder, resources beside it.
  auto host = zkhost::hostBundle();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->bundlePath(), fs::canonical(ZK_BINARY_DIR "/lib").string());
  EXPECT_NE(host->bundlePath(), b->bundlePath());
}

}  // namespace
