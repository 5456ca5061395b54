// Objects that OK of the object scale dialog could not change are named on
// the command line, with the reason, in the user's language; here the host
// refuses every change of an object's scales.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing_fixture.h"
#include "fault_harness.h"
#include "scoped_env.h"
#include "shell/ScaleListApp.h"
#include "zkhost/core/console.h"

namespace {

using fault_test::Json;

TEST(UnchangedObjects, OkSaysHowManyObjectsKeptTheirScalesAndWhy) {
  struct Case {
    const char* language;
    std::vector<std::string> lines;
  };
  // 101, 104 and the reference 110 with its attributes 111 and 112 and its
  // block's constant definition 33 are refused; 10A is on a locked layer,
  // the proxy 10C cannot carry scales.
  const Case cases[] = {
      {"en",
       {"1 object was not changed: it is on a locked layer.",
        "1 object was not changed: it cannot carry annotation scales.",
        "5 objects were not changed: the host could not change them."}},
      {"de",
       {"1 Objekt wurde nicht geändert: Es liegt auf einem gesperrten Layer.",
        "1 Objekt wurde nicht geändert: Es kann keine Beschriftungsmaßstäbe tragen.",
        "5 Objekte wurden nicht geändert: Der Host konnte sie nicht ändern."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ScopedEnv env;
    ScopedEnv::language(env, c.language);
    auto drawing = OpenDrawing::example();
    std::vector<ZkDbObjectId> picked;
    for (std::uint64_t h : {0x101, 0x104, 0x110, 0x10A, 0x10C}) picked.push_back(drawing->id(h));
    drawing->db().setImpliedSelection(picked);
    fault_test::User user({Json{{"click", "segControl"}, {"segment", 0}}, Json{{"select", {"row:1:20"}}},
                           Json{{"ok", true}}, Json{{"ok", true}}});
    zkhost::console().clear();
    {
      zkhost::faults::HookScope refuse(
          [](const std::string& op, int n) { return op == "zkdbChangeObjectContexts" && n > 1 ? 1 : 0; });
      objectScaleCmd();
    }
    EXPECT_TRUE(user.finished()) << user.stop();
    std::vector<std::string> lines;
    for (const std::string& line : zkhost::console().lines())
      if (line.rfind("Command", 0) != 0) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(drawing->scalesOf(0x101), (std::vector<std::string>{"1:50", "1:100"}));
  }
}

}  // namespace
