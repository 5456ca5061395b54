// The ObjectScale command in this process, on drawings built in the test:
// the implied selection or the prompt, ANNOALLVISIBLE switched on while the
// user selects and the dialog is open and written back on every way out,
// the document locked while the controller lives, the selection set freed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "change_checker.h"
#include "objscale_drawing.h"
#include "scripted_user.h"
#include "shell/ScaleListApp.h"
#include "zkhost/core/documents.h"
#include "zkhost/db/selection.h"
#include "zkhost/ui/ui.h"
#include "zkhost/core/variables.h"

namespace {

using namespace objscale_test;
using json = nlohmann::json;
using Names = std::vector<std::string>;

std::int16_t annoAllVisible() {
  zkhost::VarValue v;
  EXPECT_EQ(zkhost::getVariable("ANNOALLVISIBLE", v), Zenk::eOk);
  return std::get<std::int16_t>(v);
}
int lockCount() { return zkhost::documentManager().currentDocument()->lockCount(); }
// The interface file of the window on top, or the kind of modal ("alert").
std::string topKind() {
  const json stack = zkhost::ui::snapshot().at("stack");
  if (stack.empty()) return "none";
  return stack.back().value("interface", stack.back().at("kind").get<std::string>());
}

enum class Objects { Annotative, Plain, None };

struct Case {
  const char* what;
  std::int16_t visibleBefore;
  bool preselect;                    // the objects are selected before the command
  std::optional<Objects> prompted;   // the prompt's answer (none: cancelled)
  bool lockedLayer;                  // the current layer is locked
  std::string shown;                 // what opens: "ObjectScale", "alert" or "none"
  json answer;                       // the act that closes it
  bool confirmed;                    // the drawing changes
};

using ObjectScaleCommand = ChangeCheckedTest;

TEST_F(ObjectScaleCommand, SelectsLocksAndPutsEverythingBack) {
  const json ok = {{"ok", true}}, cancel = {{"cancel", true}}, yes = {{"button", "default"}};
  const std::vector<Case> cases = {
      {"pre-selection, confirmed", 0, true, std::nullopt, false, "ObjectScale", ok, true},
      {"pre-selection, cancelled", 0, true, std::nullopt, false, "ObjectScale", cancel, false},
      {"prompt, confirmed", 0, false, Objects::Annotative, false, "ObjectScale", ok, true},
      {"prompt cancelled", 0, false, std::nullopt, false, "none", nullptr, false},
      {"nothing annotative picked: the alert", 0, false, Objects::Plain, false, "alert", yes, false},
      {"an empty pick: nothing to show or explain", 0, false, Objects::None, false, "none", nullptr, false},
      {"ANNOALLVISIBLE on before: left on", 1, true, std::nullopt, false, "ObjectScale", ok, true},
      {"a locked current layer: nothing", 0, true, std::nullopt, true, "none", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GatherDrawing d;
    ZkDbObjectId e = d.entity({d.A, d.B});
    ZkDbObjectId plain = d.entity({}, /*annotative=*/false);
    if (c.lockedLayer) d.db.setCurrentLayer(d.db.addLayer("Locked", true));
    // Every write of ANNOALLVISIBLE, with the document's locks and the live
    // selection sets at that moment.
    struct Write {
      std::int16_t value;
      int locks;
      std::size_t sets;
    };
    std::vector<Write> writes;
    std::int16_t visible = c.visibleBefore;
    d.db.variables().bind("ANNOALLVISIBLE",
                          {[&] { return zkhost::VarValue(visible); },
                           [&](const zkhost::VarValue& v) {
                             visible = std::get<std::int16_t>(v);
                             writes.push_back({visible, lockCount(), zkhost::liveSelectionSetCount()});
                             return Zenk::eOk;
                           }});
    d.open();
    if (c.preselect) d.db.setImpliedSelection({e});

    int prompts = 0;
    zkhost::SelectionPromptScope prompt([&](const zkhost::SelectionRequest& request) {
      ++prompts;
      EXPECT_EQ(request.prompt, "Select annotative objects:");
      EXPECT_EQ(annoAllVisible(), 1) << "while the user selects";
      std::optional<std::vector<zkhost::SelectionPick>> picks;
      if (c.prompted == Objects::Annotative) picks = std::vector<zkhost::SelectionPick>{{e, std::nullopt}};
      if (c.prompted == Objects::Plain) picks = std::vector<zkhost::SelectionPick>{{plain, std::nullopt}};
      if (c.prompted == Objects::None) picks = std::vector<zkhost::SelectionPick>{};
      return picks;
    });
    ScriptedUser user;
    std::string shown = "none";
    user.then([&] {
      shown = topKind();
      EXPECT_EQ(annoAllVisible(), 1) << "while the dialog is open";
      EXPECT_EQ(lockCount(), 1) << "the document is locked while the controller lives";
      if (c.preselect) {
        EXPECT_EQ(d.db.impliedSelection().size(), 1u) << "the pre-selection is kept";
      }
    });
    if (c.shown == "ObjectScale") {
      // A change for OK to write: delete A.
      user.then(json{{"select", {0}}}).then(json{{"click", "segControl"}, {"segment", 1}});
    }
    if (!c.answer.is_null()) user.then(c.answer);
    {
      zkhost::DriverScope scope(&user);
      objectScaleCmd();
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(prompts, c.preselect ? 0 : 1);
    if (c.shown == "none") {
      EXPECT_EQ(user.remaining(), 1u) << "nothing asked for the user";
    } else {
      EXPECT_EQ(user.remaining(), 0u);
      EXPECT_EQ(user.cancelled, "");
    }
    EXPECT_EQ(annoAllVisible(), c.visibleBefore);
    if (c.visibleBefore != 0) {
      EXPECT_TRUE(writes.empty()) << "never written when it was not 0";
    } else if (writes.size() != 2) {
      ADD_FAILURE() << "switched on and back: " << writes.size() << " writes";
    } else {
      EXPECT_EQ(writes[0].value, 1);
      EXPECT_EQ(writes[1].value, 0);
      // Written back after the document is unlocked and before the set is freed.
      EXPECT_EQ(writes[1].locks, 0);
      EXPECT_EQ(writes[1].sets, c.preselect || c.prompted ? 1u : 0u);
    }
    EXPECT_EQ(lockCount(), 0);
    EXPECT_EQ(zkhost::liveSelectionSetCount(), 0u) << "the selection set is freed";
    EXPECT_EQ(d.db.openObjectCount(), 0u);
    EXPECT_EQ(d.scalesOf(e), c.confirmed ? Names{"B"} : (Names{"A", "B"}));
    EXPECT_EQ(zkhost::ui::depth(), 0u);
  }
}

// A pre-selection that yields nothing (its object was erased since) leads to
// the prompt, and the pre-selection is cleared before the user is asked.
TEST_F(ObjectScaleCommand, StalePreSelectionIsClearedBeforeThePrompt) {
  GatherDrawing d;
  ZkDbObjectId gone = d.entity({d.A});
  d.open();
  d.db.setImpliedSelection({gone});
  d.db.erase(gone);
  bool cleared = false;
  zkhost::SelectionPromptScope prompt([&](const zkhost::SelectionRequest&) {
    cleared = d.db.impliedSelection().empty();
    return std::optional<std::vector<zkhost::SelectionPick>>();
  });
  ScriptedUser user;
  zkhost::DriverScope scope(&user);
  objectScaleCmd();
  EXPECT_TRUE(cleared);
  EXPECT_EQ(zkhost::liveSelectionSetCount(), 0u);
}

}  // namespace
