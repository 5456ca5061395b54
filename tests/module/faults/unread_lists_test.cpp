// A scale list that the host does not deliver is never written back: the
// editor shows what it got, an empty list is not reset, and OK leaves the
// host's lists as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing_fixture.h"
#include "fault_harness.h"
#include "scoped_env.h"
#include "shell/ScaleListApp.h"
#include "zk/zkscalelist.h"
#include "zkhost/files/settings.h"

namespace {

using fault_test::Json;

// Fails every call of one name.
zkhost::faults::HookScope failing(const std::string& name) {
  return zkhost::faults::HookScope([name](const std::string& op, int) { return op == name ? 1 : 0; });
}

struct Case {
  const char* name;
  void (*command)();
  const char* failing;  // every call of this name fails
  std::vector<Json> user;
};

TEST(UnreadLists, OkWritesNothingWhenAListWasNotDelivered) {
  ScopedEnv env;
  ScopedEnv::language(env, "en");
  FactorySettings settings;
  const std::vector<Case> cases = {
      {"the drawing's list", scaleListEditCmd, "zkedLoadAndFilterRefScaleList",
       {Json{{"click", "segments"}, {"segment", 0}}, Json{{"ok", true}}}},
      {"the default lists", defaultScalesCmd, "zkdbGetDefaultScaleList",
       {Json{{"click", "segments"}, {"segment", 0}}, Json{{"ok", true}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto drawing = OpenDrawing::example();
    zkhost::appSettings().setDefaultScaleLists({{{"1:1", 1, 1}, {"Office 1:48", 1, 48}}, 0},
                                               {{{"1:1", 1, 1}, {"Office 1:75", 1, 75}}, 0});
    const zkhost::Settings before = zkhost::appSettings();
    const std::string text = zkhost::files::drawingText(drawing->db());
    fault_test::User user(c.user);
    {
      auto hook = failing(c.failing);
      c.command();
    }
    EXPECT_TRUE(user.finished()) << user.stop();
    EXPECT_EQ(zkhost::files::drawingText(drawing->db()), text) << "the drawing changed";
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(0), before.defaultScaleList(0));
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(1), before.defaultScaleList(1));
  }
}

// A drawing whose scale list is empty, open as the current document.
std::unique_ptr<OpenDrawing> withoutScales() {
  auto db = std::make_unique<zkhost::db::Database>();
  db->setCurrentLayer(db->addLayer("0"));
  return std::make_unique<OpenDrawing>(std::move(db));
}

TEST(UnreadLists, AnEmptyListIsResetAtOnceButNotWrittenOverWhenItCannotBeReadAgain) {
  ScopedEnv env;
  ScopedEnv::language(env, "en");
  FactorySettings settings;
  std::vector<std::string> reset;
  {
    auto reference = withoutScales();
    ZkArray<ZkDbObjectId> ids;
    ASSERT_EQ(zkedResetAndEraseScaleList(true, false, true, 2, ids, nullptr), ZKRTNORM);
    reset = reference->scaleNames();
  }
  ASSERT_FALSE(reset.empty());
  auto drawing = withoutScales();
  fault_test::User user({Json{{"click", "segments"}, {"segment", 0}}, Json{{"ok", true}}});
  {
    auto hook = failing("zkedLoadScaleList");  // the read after the reset
    scaleListEditCmd();
  }
  EXPECT_TRUE(user.finished()) << user.stop();
  EXPECT_EQ(drawing->scaleNames(), reset) << "the reset stays, and OK wrote nothing over it";
}

}  // namespace
