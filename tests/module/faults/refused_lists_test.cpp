// A list the host fails to take on OK without giving a reason: the alert
// says so, the dialog stays open, and OK again writes the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing_fixture.h"
#include "fault_harness.h"
#include "scoped_env.h"
#include "shell/ScaleListApp.h"
#include "zkhost/files/settings.h"
#include "zkhost/ui/ui.h"

namespace {

using fault_test::Json;

TEST(RefusedLists, AFailureWithoutReasonIsToldAndOkAgainWrites) {
  struct Case {
    const char* what;
    void (*command)();
    const char* call;
    std::string alert;
  };
  const Case cases[] = {
      {"the drawing's list", scaleListEditCmd, "zkedUpdateScaleList",
       "The drawing’s scale list was not changed: the host gave no reason. Correct the list and click OK again, "
       "or click Cancel."},
      {"the default lists", defaultScalesCmd, "zkedSetDefaultScaleList",
       "The default scale lists were not changed: the host gave no reason. Correct the lists and click OK again, "
       "or click Cancel."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env;
    ScopedEnv::language(env, "en");
    FactorySettings settings;
    auto drawing = OpenDrawing::example();
    std::vector<std::string> alerts;
    // The lambda writes into alerts by reference, so the listener is removed below while the
    // vector still exists.
    const int listener = zkhost::ui::addListener([&](const nlohmann::json& e) {
      if (e.contains("opened") && e["opened"].value("kind", "") == "alert")
        alerts.push_back(e["opened"].value("informativeText", std::string()));
    });
    // The user must exist before the command, which takes its steps from it. The row 1:10 is
    // renamed to Detail, the first OK is refused, the default button closes the alert, and the
    // second OK writes the list still held by the open dialog.
    fault_test::User user({Json{{"edit", {"row:1:10", 0}}, {"text", "Detail"}}, Json{{"ok", true}},
                           Json{{"button", "default"}}, Json{{"ok", true}}});
    {
      const std::string call = c.call;
      // Only call number 1 of this name fails; the second OK makes call number 2, which goes
      // through.
      zkhost::faults::HookScope once([call](const std::string& op, int n) { return op == call && n == 1 ? 1 : 0; });
      c.command();
    }
    zkhost::ui::removeListener(listener);
    EXPECT_TRUE(user.finished()) << user.stop();
    // Equality with a one-element list also proves that the second OK raised no alert.
    EXPECT_EQ(alerts, std::vector<std::string>{c.alert});
    std::vector<std::string> names = drawing->scaleNames();
    // The default lists live in the application settings, not in the drawing; list 1 is the metric
    // one, which the dialog shows for this drawing.
    if (c.command == defaultScalesCmd)
      for (const auto& s : zkhost::appSettings().defaultScaleList(1).scales) names.push_back(s.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Detail"), names.end()) << "OK again wrote nothing";
  }
}

}  // namespace
