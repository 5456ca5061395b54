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

}  // namespace
