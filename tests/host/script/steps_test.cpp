// The host steps as zkhost run and the browser page both apply them.
#include <gtest/gtest.h>

#include <sstream>

#include "drawing_fixture.h"
#include "zkhost/core/variables.h"
#include "zkhost/script/history.h"
#include "zkhost/script/script_driver.h"

using namespace zkhost;

namespace {

// A drawing's variable is part of the drawing: setting it to a new value is
// a change to save, setting it to the value it has is none.
TEST(SetvarStep, MarksTheDrawingModifiedWhenItChangesADrawingsVariable) {
  struct Case {
    const char* name;
    nlohmann::json value;  // null: the value it has
    bool modified;
  };
  const Case cases[] = {
      {"MEASUREMENT", nullptr, false},
      {"MEASUREMENT", "other", true},
      {"HIDEXREFSCALES", "other", true},
  };
  for (const Case& c : cases) {
    auto d = OpenDrawing::example();
    VarValue now;
    ASSERT_EQ(Zenk::eOk, getVariable(c.name, now));
    const int value = c.value == "other" ? 1 - std::get<std::int16_t>(now) : std::get<std::int16_t>(now);
    std::ostringstream out;
    Transcript transcript(out);
    const std::string path = "test";
    StepContext context{transcript, 1, path};
    applyStep({{"setvar", c.name}, {"value", value}}, context);
    EXPECT_EQ(c.modified, d->db().modified()) << c.name << " = " << value;
    History::instance().clear();
  }
}

// Every step takes only its own fields; a misspelled one is refused before
// the step acts, with the nearest field of that step or else all of them.
TEST(StepFields, AFieldAStepDoesNotTakeIsRefusedWithTheNearestOne) {
  const struct {
    nlohmann::json step;
    const char* error;  // empty: the fields are the step's own
  } cases[] = {
      {{{"select", {1}}, {"view", "table"}}, ""},
      {{{"drag", {1}}, {"to", 0}, {"from", "outside"}, {"view", "t"}}, ""},
      {{{"select", {1}}, {"veiw", "table"}}, "unknown field \"veiw\" (did you mean \"view\"?)"},
      {{{"edit", {0, 0}}, {"txt", "1:5"}}, "unknown field \"txt\" (did you mean \"text\"?)"},
      {{{"drag", {1}}, {"onto", 0}}, "unknown field \"onto\" (did you mean \"to\"?)"},
      {{{"radio", "g"}, {"number", 1}}, "unknown field \"number\"; \"radio\" takes \"tag\""},
      {{{"drag", {1}}, {"rows", 0}},
       "unknown field \"rows\"; \"drag\" takes \"to\", \"on\", \"from\", \"pasteboard\" and \"view\""},
      {{{"ok", true}, {"save", true}}, "unknown field \"save\"; \"ok\" takes no other field"},
      {{{"setvar", "MEASUREMENT"}, {"vale", 1}}, "unknown field \"vale\" (did you mean \"value\"?)"},
  };
  for (const auto& c : cases) {
    const std::string name = stepName(c.step);
    if (*c.error == 0) {
      EXPECT_NO_THROW(checkStepFields(name, c.step)) << c.step.dump();
      continue;
    }
    try {
      checkStepFields(name, c.step);
      ADD_FAILURE() << "taken: " << c.step.dump();
    } catch (const StepError& e) {
      EXPECT_STREQ(c.error, e.what());
    }
  }
}

}  // namespace
