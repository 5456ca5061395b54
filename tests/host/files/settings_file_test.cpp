// The settings file: where it lives, factory lists when it is absent, a
// damaged one reported and left alone, atomic saves.
#include <gtest/gtest.h>

#include "drawing_fixture.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/files/settings.h"

using namespace zkhost;

namespace {

// The three steps set the order of search: XDG_CONFIG_HOME when it holds text, then .config under
// HOME, and with neither variable an empty path.
TEST(SettingsFile, LivesUnderTheConfigFolder) {
  ScopedEnv env;
  env.set("XDG_CONFIG_HOME", "/cfg").set("HOME", "/home/u");
  EXPECT_EQ("/cfg/zkhost/settings.json", defaultSettingsPath());
  // An empty XDG_CONFIG_HOME counts as unset. Taken literally it would give the path
  // /zkhost/settings.json at the root of the file system.
  env.set("XDG_CONFIG_HOME", "");
  EXPECT_EQ("/home/u/.config/zkhost/settings.json", defaultSettingsPath());
  env.set("XDG_CONFIG_HOME", std::nullopt).set("HOME", std::nullopt);
  EXPECT_EQ("", defaultSettingsPath());
}

TEST(SettingsFile, AbsentGivesTheFactoryListsWithoutAWord) {
  TempDir dir;
  Settings s;
  // Both lists are emptied first, so the factory lists found below must have been put there by
  // loadSettings and not by the constructor. The change also marks the settings as modified, which
  // the load has to clear again.
  s.setDefaultScaleLists({}, {});
  EXPECT_EQ(std::nullopt, loadSettings(s, dir.file("none/settings.json")));
  EXPECT_EQ(factoryScaleList(0), s.defaultScaleList(0));
  EXPECT_EQ(factoryScaleList(1), s.defaultScaleList(1));
  EXPECT_FALSE(s.modified());
}

TEST(SettingsFile, AFileThatCannotBeLookedAtIsReportedNotTakenAsAbsent) {
  TempDir dir;
  Settings s;
  // A name longer than any file system allows: looking at it fails, it is not "absent".
  std::optional<std::string> message = loadSettings(s, dir.file(std::string(300, 'x') + "/settings.json"));
  ASSERT_TRUE(message.has_value());
  EXPECT_NE(std::string::npos, message->find("the factory scale lists serve")) << *message;
  EXPECT_EQ(factoryScaleList(1), s.defaultScaleList(1));
}

TEST(SettingsFile, SavedListsReadBackTheSame) {
  TempDir dir;
  Settings s;
  // The values are ones that text could lose: the fractions 0.25 and 2.5, a letter outside ASCII,
  // quotes within a name, and a last member of 0 in one list and -1 in the other.
  DefaultScaleList imperial{{{"1:1", 1, 1}, {"Quarter", 0.25, 12}}, 0};
  DefaultScaleList metric{{{"1:2.5", 1, 2.5}, {"Dürer \"1:3\"", 1, 3}}, -1};
  s.setDefaultScaleLists(imperial, metric);
  const std::string path = dir.file("zk/deeper/settings.json");  // the folders are made
  saveSettings(s, path);
  EXPECT_FALSE(s.modified());
  Settings read;
  EXPECT_EQ(std::nullopt, loadSettings(read, path));
  EXPECT_EQ(imperial, read.defaultScaleList(0));
  EXPECT_EQ(metric, read.defaultScaleList(1));
  EXPECT_EQ(settingsText(s), TempDir::read(path));
  // The factory lists write and read back the same too.
  Settings factory;
  // The path already holds the other lists and so does the object read into, so this also shows
  // that a save replaces an existing file and a load replaces existing lists.
  saveSettings(factory, path);
  EXPECT_EQ(std::nullopt, loadSettings(read, path));
  EXPECT_EQ(factoryScaleList(0), read.defaultScaleList(0));
}

TEST(SettingsFile, ADamagedFileIsReportedAndLeftAlone) {
  TempDir dir;
  Settings good;
  const std::string text = settingsText(good);
  auto with = [&](const std::string& from, const std::string& to, std::string t = {}) {
    if (t.empty()) t = text;
    // Replaces the first occurrence only. The text looked for must be there, since replace throws
    // std::out_of_range when find returns npos. Passing the result of one call as the last
    // argument of another stacks two edits, as the Maßstab case does.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* said;
  };
  const Case cases[] = {
      {"not JSON", "{\"format\": ", "unexpected end of file"},
      {"another format", with("zk-settings/1", "zk-drawing/1"), "not a settings file"},
      {"an unknown field", with("\"unit\": true", "\"unit\": true, \"colour\": 1"), "unknown field \"colour\""},
      {"a list missing", with("\"imperial\"", "\"imperiall\""), "unknown field \"imperiall\""},
      {"a name twice", with("\"name\": \"1:2\"", "\"name\": \"1:1\""), "is used twice in this list"},
      {"a name twice in another case",
       with("\"1:4\"", "\"MASSSTAB\"", with("\"1:2\"", "\"Maßstab\"")),
       "\"MASSSTAB\" is used twice in this list (the other is \"Maßstab\""},
      {"a ratio of 0", with("\"drawingUnits\": 1000}", "\"drawingUnits\": 0}"), "must be greater than 0"},
      {"two unit scales", with("{\"name\": \"1:2\", \"paperUnits\": 1, \"drawingUnits\": 2}",
                               "{\"name\": \"1:2\", \"paperUnits\": 1, \"drawingUnits\": 2, \"unit\": true}"),
       "only one scale of a list can be its unit scale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("settings.json", c.text);
    Settings s;
    // Starting from empty lists shows that a failed load puts the factory lists in place itself.
    s.setDefaultScaleLists({}, {});
    std::optional<std::string> message = loadSettings(s, path);
    ASSERT_TRUE(message.has_value());
    // Position 0 means that the message begins with the file's path, so the user learns which file
    // to mend.
    EXPECT_EQ(0u, message->find(path + ":")) << *message;
    EXPECT_NE(std::string::npos, message->find(c.said)) << *message;
    EXPECT_EQ(factoryScaleList(1), s.defaultScaleList(1)) << "the factory lists serve";
    EXPECT_EQ(c.text, TempDir::read(path)) << "the file is left as it was";
  }
}

TEST(SettingsFile, AFailedSaveLeavesTheOldFile) {
  TempDir dir;
  Settings s;
  const std::string path = dir.file("settings.json");
  saveSettings(s, path);
  const std::string before = TempDir::read(path);
  s.setDefaultScaleLists({}, {});
  // The hook answers each file operation with an error number, and 0 lets it go ahead. Only the
  // rename fails, so the save gets as far as it can before the old file would be replaced.
  files::FaultHookScope hook([](const std::string& op, int) { return op == "rename" ? EROFS : 0; });
  EXPECT_THROW(saveSettings(s, path), files::FileError);
  // The change is still unsaved, so the mark has to survive the failure for a later save to be
  // seen as needed.
  EXPECT_TRUE(s.modified());
  EXPECT_EQ(before, TempDir::read(path));
  // Nothing but the settings file remains, so a failed save clears away what it wrote beside it.
  EXPECT_EQ((std::vector<std::string>{"settings.json"}), dir.entries());
}

}  // namespace
