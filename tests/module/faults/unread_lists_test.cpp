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
#include "zkhost/ui/ui.h"

namespace {

using fault_test::Json;

// Fails every call of one name (only the first of them when once is set).
zkhost::faults::HookScope failing(const std::string& name, bool once = false) {
  return zkhost::faults::HookScope(
      [name, once](const std::string& op, int n) { return op == name && (!once || n == 1) ? 1 : 0; });
}

// The informative texts of the alerts opened while it lives.
class AlertTexts {
 public:
  AlertTexts()
      : mListener(zkhost::ui::addListener([this](const nlohmann::json& e) {
          if (e.contains("opened") && e["opened"].value("kind", "") == "alert")
            texts.push_back(e["opened"].value("informativeText", std::string()));
        })) {}
  ~AlertTexts() { zkhost::ui::removeListener(mListener); }
  std::vector<std::string> texts;

 private:
  int mListener;
};

struct Case {
  const char* name;
  void (*command)();
  const char* failing;  // every call of this name fails
  std::vector<Json> user;
  std::string alert;    // what OK says
};

TEST(UnreadLists, OkWritesNothingWhenAListWasNotDelivered) {
  ScopedEnv env;
  ScopedEnv::language(env, "en");
  FactorySettings settings;
  const std::vector<Case> cases = {
      {"the drawing's list", scaleListEditCmd, "zkedLoadAndFilterRefScaleList",
       {Json{{"click", "segments"}, {"segment", 0}}, Json{{"ok", true}}},
       "The drawing’s scale list could not be read, so nothing was written: writing the rows shown could lose "
       "scales that were not read. Reset the list to read it again, or click Cancel."},
      {"the default lists", defaultScalesCmd, "zkdbGetDefaultScaleList",
       {Json{{"click", "segments"}, {"segment", 0}}, Json{{"ok", true}}},
       "The default scale list “Imperial” could not be read, so nothing was written: writing the rows shown could "
       "lose scales that were not read. Show that list and reset it, or click Cancel."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto drawing = OpenDrawing::example();
    zkhost::appSettings().setDefaultScaleLists({{{"1:1", 1, 1}, {"Office 1:48", 1, 48}}, 0},
                                               {{{"1:1", 1, 1}, {"Office 1:75", 1, 75}}, 0});
    const zkhost::Settings before = zkhost::appSettings();
    const std::string text = zkhost::files::drawingText(drawing->db());
    fault_test::User user(c.user);
    AlertTexts alerts;
    {
      auto hook = failing(c.failing);
      c.command();
    }
    EXPECT_TRUE(user.finished()) << user.stop();
    // The dialog stayed open with the alert until the input ended.
    EXPECT_EQ(alerts.texts, std::vector<std::string>{c.alert});
    EXPECT_EQ(zkhost::files::drawingText(drawing->db()), text) << "the drawing changed";
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(0), before.defaultScaleList(0));
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(1), before.defaultScaleList(1));
  }
}

// A list that was not delivered is written again once a reset (or a read)
// delivers it; the other list's state is its own.
TEST(UnreadLists, AListDeliveredByALaterResetIsWrittenOnOk) {
  ScopedEnv env;
  ScopedEnv::language(env, "en");
  FactorySettings settings;
  const Json ok = {{"ok", true}}, answer = {{"button", "default"}}, menu = {{"click", "segments"}, {"segment", 2}},
             resetItem = {{"menu", 1}};
  {
    SCOPED_TRACE("the drawing's list");
    auto drawing = OpenDrawing::example();
    fault_test::User user({ok, answer, menu, resetItem, Json{{"button", 1002}}, Json{{"click", "segments"}, {"segment", 0}},
                           Json{{"type", "Added"}}, ok});
    AlertTexts alerts;
    {
      auto hook = failing("zkedLoadAndFilterRefScaleList", true);
      scaleListEditCmd();
    }
    EXPECT_TRUE(user.finished()) << user.stop();
    EXPECT_EQ(alerts.texts.size(), 1u);
    const auto names = drawing->scaleNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Added"), names.end()) << "OK after the reset wrote nothing";
  }
  {
    // The drawing is metric: the metric list shows; the imperial one is not read.
    SCOPED_TRACE("the default lists");
    auto drawing = OpenDrawing::example();
    zkhost::appSettings().setDefaultScaleLists({{{"1:1", 1, 1}, {"Office 1:48", 1, 48}}, 0},
                                               {{{"1:1", 1, 1}, {"Office 1:75", 1, 75}}, 0});
    const zkhost::DefaultScaleList metric = zkhost::appSettings().defaultScaleList(1);
    fault_test::User user({ok, answer, Json{{"radio", "measurementRadios"}, {"tag", 0}}, menu, resetItem, ok});
    AlertTexts alerts;
    {
      auto hook = failing("zkdbGetDefaultScaleList", true);
      defaultScalesCmd();
    }
    EXPECT_TRUE(user.finished()) << user.stop();
    EXPECT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(0), zkhost::factoryScaleList(0));
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(1), metric);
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
