// The toolkit's acts played as script steps: the selection prompt's "pick"
// steps, the "expect" step, and a failing step, which names its line and
// cancels the stack that was open.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../ui/ui_test_controller.h"
#include "ui_script_driver.h"
#include "zkhost/ui/ui.h"

namespace {

TEST(SelectionPrompt, PicksCancelsAndChecks) {
  // The prompt's check gets the picks and answers with a text: an empty one accepts them, any
  // other refuses them and becomes the driver's error.
  zkhost::ui::SelectionPrompt prompt{"Select objects:", [](const std::vector<zkhost::ui::SelectionPick>& picks) {
                                       for (const auto& p : picks)
                                         if (p.handle == "ZZ") return std::string("no object has the handle ZZ");
                                       return std::string();
                                     }};
  {
    // The script holds one JSON step a line, so expect runs while the prompt is open, before pick
    // answers it.
    UiScriptDriver driver(R"({"expect": {"depth": 1, "top": {"kind": "prompt", "text": "Select objects:"}}}
{"pick": ["1A", {"block": "2B", "attribute": 0}]})");
    auto picks = zkhost::ui::runSelectionPrompt(prompt);
    ASSERT_TRUE(picks) << driver.error();
    ASSERT_EQ(picks->size(), 2u);
    EXPECT_EQ((*picks)[0].handle, "1A");
    // attribute is optional: a plain handle leaves it unset, while the object form sets it to 0,
    // which must not be taken for unset.
    EXPECT_FALSE((*picks)[0].attribute);
    EXPECT_EQ((*picks)[1].handle, "2B");
    EXPECT_EQ((*picks)[1].attribute, 0);
  }
  {
    UiScriptDriver driver(R"({"pick": []})");
    auto picks = zkhost::ui::runSelectionPrompt(prompt);
    ASSERT_TRUE(picks);
    // An empty pick is still an answer: the result is set and holds no picks, unlike the cancelled
    // prompts below.
    EXPECT_TRUE(picks->empty());
  }
  for (const char* script : {R"({"cancel": true})", R"({"pick": ["ZZ"]})", R"({"pick": [5]})", ""}) {
    UiScriptDriver driver(script);
    EXPECT_FALSE(zkhost::ui::runSelectionPrompt(prompt)) << script;
  }
  UiScriptDriver driver(R"({"pick": ["ZZ"]})");
  zkhost::ui::runSelectionPrompt(prompt);
  EXPECT_EQ(driver.error(), "line 1: no object has the handle ZZ");
}

TEST(DialogSteps, AFailingStepNamesItsLineAndCancelsTheOpenStack) {
  setenv("LC_ALL", "en_US.UTF-8", 1);
  struct Case {
    std::string script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"{\"expect\": {\"depth\": 1, \"top\": {\"kind\": \"window\", \"interface\": \"UiTestDialog\"}}}\n"
       "{\"select\": [1]}\n\n{\"click\": \"nope\"}\n{\"ok\": true}",
       "line 4: no view \"nope\" in UiTestDialog"},
      {"{\"select\": [1]}\n{\"expect\": {\"top\": {\"views\": {\"table\": {\"selection\": [2]}}}}}",
       "line 2: expect failed at top.views.table.selection[0]: expected 2, got 1"},
  };
  for (const auto& k : cases) {
    auto c = std::make_shared<UiTestController>();
    UiScriptDriver driver(k.script);
    EXPECT_EQ(c->showModalWindow(), 0) << k.script;
    EXPECT_EQ(driver.error(), k.error);
    ASSERT_EQ(driver.cancelled().size(), 1u) << k.script;
    EXPECT_NE(driver.cancelled()[0].find("cancelled 1 modal window"), std::string::npos) << driver.cancelled()[0];
    EXPECT_EQ(zkhost::ui::depth(), 0u);
  }
}

}  // namespace
