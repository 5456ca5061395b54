/*
 * Checks the module's texts from two sides. The first test parses the English and German string
 * tables straight from the source tree and compares them key by key, including the order of their
 * placeholders. The other two go through the running lookup, which depends on the language set in
 * the environment and on which bundle the code finds, so each sets its language before asking.
 * Keys without an entry come back unchanged, and the tests use this to tell a miss from a hit.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "model/ZkOCScaleListUtils.h"
#include "scoped_env.h"
#include "zk/zkfoundation.h"
#include "zkhost/core/bundle.h"

namespace fs = std::filesystem;

namespace {

// Kept by hand: a key that is in the tables but not in this list is not checked. The name matters
// too, because the loop over literal texts picks its exceptions by parts of the key.
const char* const kKeys[] = {
    "IDS_ZKOCSCALELIST_DEFAULT_SCALE_LIST_CMD",      "IDS_ZKOCSCALELIST_SCALE_LIST_EDIT_CMD",
    "IDS_ZKOCSCALELIST_OBJECT_SCALE_CMD",            "IDS_ZKOCSCALELIST_SELECT_ANNOTATIVE_OBJECTS",
    "IDS_ZKOCSCALELIST_DIALOGNAME_DEFAULT",          "IDS_ZKOCSCALELIST_DIALOGNAME_EDIT",
    "IDS_ZKOCSCALELIST_DEFAULT_SCALE_NAME_PREFIX",   "IDS_ZKOCSCALELIST_DEL_REFSCALE_MSG",
    "IDS_ZKOCSCALELIST_YES",                         "IDS_ZKOCSCALELIST_NO",
    "IDS_ZKOCSCALELIST_SCALE_ALREADY_EXIST_MSG",     "IDS_ZKOCSCALELIST_SCALE_ALREADY_EXIST_REDEFINE_MSG",
    "IDS_ZKOCSCALELIST_NOT_ENTER_NAME_MSG",          "IDS_ZKOCSCALELIST_INVALID_SCALE_NUMBER_MSG",
    "IDS_ZKOCSCALELIST_NO_ANNOTATIVE_OBJECTS",       "IDS_ZKOCSCALELIST_OBJECTS_NOT_READ",
    "IDS_ZKOCSCALELIST_AMBIGUOUS_SCALE_NUMBER_MSG",
};

std::map<std::string, std::string> sourceTable(const std::string& language) {
  std::ifstream in(ZK_SOURCE_DIR "/module/resources/" + language + ".lproj/Localizable.strings", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<zkhost::StringsTableError> errors;
  auto table = zkhost::parseStringsTable(text.str(), errors);
  // The streamed part runs only when the check fails, so errors.front() is never reached with an
  // empty list.
  EXPECT_TRUE(errors.empty()) << language << ":" << errors.front().line << ": " << errors.front().message;
  return table;
}

// The placeholders of a text, in order ("%d", "%@", "%1$@" ...), %% left out.
std::vector<std::string> placeholders(const std::string& text) {
  // The optional middle part takes a position such as "1$": "%1$@ of %d" gives {"%1$@", "%d"}.
  // "ld" needs its own branch because the single letters do not include l.
  static const std::regex placeholder("%(?:%|[0-9]+\\$)?(?:ld|[di@s%])");
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it)
    if (it->str() != "%%") out.push_back(it->str());
  return out;
}

TEST(Texts, EveryKeyHasATextInEveryLanguageWithTheSamePlaceholders) {
  auto en = sourceTable("en");
  auto de = sourceTable("de");
  for (const char* key : kKeys) {
    // Stops the test on a missing key; the operator[] below would otherwise insert an empty text
    // for it.
    ASSERT_TRUE(en.count(key)) << key;
    ASSERT_TRUE(de.count(key)) << key;
    EXPECT_FALSE(en[key].empty()) << key;
    EXPECT_FALSE(de[key].empty()) << key;
    EXPECT_EQ(placeholders(en[key]), placeholders(de[key])) << key;
  }
  // The comparison above would also pass if both languages had lost a placeholder, so the expected
  // ones are pinned here.
  EXPECT_EQ(placeholders(en["IDS_ZKOCSCALELIST_DEFAULT_SCALE_NAME_PREFIX"]), (std::vector<std::string>{"%d"}));
  EXPECT_EQ(placeholders(en["IDS_ZKOCSCALELIST_SCALE_ALREADY_EXIST_MSG"]), (std::vector<std::string>{"%@"}));
  EXPECT_EQ(placeholders(en["IDS_ZKOCSCALELIST_SCALE_ALREADY_EXIST_REDEFINE_MSG"]), (std::vector<std::string>{"%@"}));
  EXPECT_EQ(placeholders(en["IDS_ZKOCSCALELIST_AMBIGUOUS_SCALE_NUMBER_MSG"]), (std::vector<std::string>{"%@"}));
  for (const char* key : kKeys) {
    std::string k = key;
    // These three name parts cover exactly the four keys pinned above.
    if (k.find("PREFIX") == std::string::npos && k.find("ALREADY_EXIST") == std::string::npos &&
        k.find("AMBIGUOUS") == std::string::npos) {
      EXPECT_TRUE(placeholders(en[key]).empty()) << key;  // shown literally
    }
  }
}

TEST(Texts, LookupByLanguageWithTheKeyAsLastResort) {
  ScopedEnv env;
  ScopedEnv::language(env, "en_GB.UTF-8");
  EXPECT_EQ(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_YES"), "Yes");
  const std::string prefix = scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DEFAULT_SCALE_NAME_PREFIX");
  EXPECT_EQ(zkFormat(prefix, {ZkFormatArg::integer(1)}), "Scale 1");
  const std::string clash = scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_SCALE_ALREADY_EXIST_MSG");
  // The argument itself holds "%" and "%@"; it must arrive unchanged, not be formatted a second
  // time.
  EXPECT_NE(zkFormat(clash, {ZkFormatArg::string("50% %@")}).find("“50% %@”"), std::string::npos);
  EXPECT_EQ(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_NOT_A_KEY"), "IDS_ZKOCSCALELIST_NOT_A_KEY");
  EXPECT_EQ(scaleListLocalizedStringForKey(""), "");

  ScopedEnv::language(env, "de_DE.UTF-8");
  EXPECT_EQ(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_YES"), "Ja");
  ScopedEnv::language(env, "ja_JP.UTF-8");  // no Japanese table: English
  EXPECT_EQ(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_YES"), "Yes");
}

TEST(Texts, TheModuleSeesItsOwnBundleNotTheHosts) {
  auto bundle = ZkOCScaleListBundle::thisBundle();
  ASSERT_TRUE(bundle);
  // Linked into this test, the module's code lives in the test program,
  // whose folder holds a copy of the module's resources.
  EXPECT_EQ(bundle->bundlePath(), fs::canonical(ZK_BINARY_DIR "/tests").string());
  ASSERT_TRUE(zkhost::hostBundle());
  EXPECT_NE(zkhost::hostBundle()->bundlePath(), bundle->bundlePath());
  const std::string hostOnly = "IDS_ZKHOST_SELECT_OBJECTS";
  ScopedEnv env;
  ScopedEnv::language(env, "en");
  EXPECT_EQ(zkhost::hostLocalizedString(hostOnly), "Select objects:");
  // Each lookup is given a key of the other's table and must hand the key back, so neither falls
  // through to the other's texts.
  EXPECT_EQ(scaleListLocalizedStringForKey(hostOnly), hostOnly);
  EXPECT_EQ(zkhost::hostLocalizedString("IDS_ZKOCSCALELIST_YES"), "IDS_ZKOCSCALELIST_YES");
}

}  // namespace
