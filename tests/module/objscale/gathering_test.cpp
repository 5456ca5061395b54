// Gathering of the object scale dialog on drawings built in the test: which
// objects a selection yields, in what order, and which scales count as all
// and as common. The controller is created on a selection the host's prompt
// fills, as the command does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/ObjectScaleWindowController.h"
#include "change_checker.h"
#include "objscale_cases.h"
#include "objscale_drawing.h"
#include "zk/zkedss.h"
#include "zk/zkstatus.h"
#include "zkhost/db/db.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/faults.h"
#include "zkhost/db/selection.h"
#include "zkhost/ui/ui.h"

namespace {

using namespace objscale_test;

struct Gathered {
  bool invokeDialog = false;
  std::vector<std::string> recorded;  // handles, in order
  std::vector<std::string> all;
  std::vector<std::string> common;
  std::vector<std::string> alerts;    // texts of the alerts shown
};

// Picks one object as a whole.
zkhost::SelectionPick whole(ZkDbObjectId id) { return {id, std::nullopt}; }
// Picks attribute n (counted from 1) of a block reference as a sub-entity.
zkhost::SelectionPick attributePick(ZkDbObjectId ref, std::int64_t n) { return {ref, n}; }

// Creates the controller on a selection of picks, as ObjectScale does after its prompt.
Gathered gather(GatherDrawing& drawing, const std::vector<zkhost::SelectionPick>& picks) {
  drawing.open();
  Gathered out;
  int listener = zkhost::ui::addListener([&](const nlohmann::json& e) {
    if (e.contains("opened") && e["opened"].value("kind", "") == "alert")
      out.alerts.push_back(e["opened"].value("text", std::string()));
  });
  zkhost::SelectionPromptScope prompt([&](const zkhost::SelectionRequest&) {
    return std::optional<std::vector<zkhost::SelectionPick>>(picks);
  });
  const wchar_t* const prompts[2] = {L"Select:", L""};
  zkds_name ss = {0, 0};
  EXPECT_EQ(zkedSSGet(L"_:$:U:C:L", prompts, nullptr, nullptr, ss), ZKRTNORM);
  {
    auto controller = std::make_shared<ObjectScaleWindowController>(ss);
    out.invokeDialog = controller->invokeDialog();
    std::vector<ZkDbObjectId> ids(controller->selectedObjectIds().begin(), controller->selectedObjectIds().end());
    out.recorded = handles(ids);
    out.all = keys(controller->allScales());
    out.common = keys(controller->commonScales());
  }
  EXPECT_EQ(zkedSSFree(ss), ZKRTNORM);
  zkhost::ui::removeListener(listener);
  return out;
}

using Names = std::vector<std::string>;

using Gathering = ChangeCheckedTest;

TEST_F(Gathering, OneAndTwoEntitiesAndTheirCommonScales) {
  {
    GatherDrawing d;
    ZkDbObjectId e = d.entity({d.A, d.B});
    Gathered g = gather(d, {whole(e)});
    EXPECT_TRUE(g.invokeDialog);
    EXPECT_EQ(g.recorded, handles({e}));
    EXPECT_EQ(g.all, (Names{"A", "B"}));
    EXPECT_EQ(g.common, (Names{"A", "B"}));
    EXPECT_TRUE(g.alerts.empty());
  }
  {
    GatherDrawing d;
    ZkDbObjectId e1 = d.entity({d.A, d.B});
    ZkDbObjectId e2 = d.entity({d.C, d.B}, true, Kind::MText);
    Gathered g = gather(d, {whole(e1), whole(e2)});
    EXPECT_EQ(g.recorded, handles({e1, e2}));
    EXPECT_EQ(g.all, (Names{"A", "B", "C"}));
    EXPECT_EQ(g.common, (Names{"B"}));
  }
}

TEST_F(Gathering, BlockReferenceYieldsItsAnnotativeAttributesAndConstantDefinitions) {
  GatherDrawing d;
  ZkDbObjectId blk = d.block("Door");
  ZkDbObjectId constDef = d.definition(blk, /*constant=*/true, /*annotative=*/true, {d.A, d.D});
  d.definition(blk, /*constant=*/false, /*annotative=*/true, {d.A});   // variable: its attributes stand for it
  d.definition(blk, /*constant=*/true, /*annotative=*/false, {});      // not annotative
  ZkDbObjectId e = d.entity({d.A, d.B});
  ZkDbObjectId ref = d.reference(blk);  // not annotative itself
  ZkDbObjectId a1 = d.attribute(ref, {d.A});
  d.attribute(ref, {}, /*annotative=*/false);
  ZkDbObjectId a2 = d.attribute(ref, {d.B, d.C});
  d.attribute(ref, {d.A}, true, /*erased=*/true);

  Gathered g = gather(d, {whole(e), whole(ref)});
  // The entity, then the reference's annotative attributes, then the block's
  // constant annotative definition; never the reference itself.
  EXPECT_EQ(g.recorded, handles({e, a1, a2, constDef}));
  EXPECT_EQ(g.all, (Names{"A", "B", "C", "D"}));
  // Common: what each of the four objects carries, and no name is on all of them.
  EXPECT_EQ(g.common, Names{});
}

TEST_F(Gathering, CommonScalesAreThoseOfEveryObjectInAnyOrder) {
  GatherDrawing d;
  const ZkDbObjectId scales[] = {d.A, d.B, d.C};
  const auto scaleIds = [&](const std::vector<int>& numbers) {
    std::vector<ZkDbObjectId> out;
    for (int n : numbers) out.push_back(scales[n]);
    return out;
  };
  std::map<objscale_cases::Object, ZkDbObjectId> objects;
  for (const objscale_cases::ObjectFields& o : objscale_cases::kObjects) {
    if (o.object != objscale_cases::Object::Reference) {
      objects[o.object] = d.entity(scaleIds(o.scales));
      continue;
    }
    ZkDbObjectId ref = d.reference(d.block("Tag"), /*annotative=*/true, scaleIds(o.scales));
    d.attribute(ref, scaleIds(o.attributeScales));
    objects[o.object] = ref;
  }
  for (const objscale_cases::CommonCase& c : objscale_cases::kCommonCases) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reversed ? ", reversed" : ""));
      std::vector<zkhost::SelectionPick> picks;
      for (objscale_cases::Object o : c.picks) picks.push_back(whole(objects.at(o)));
      if (reversed) std::reverse(picks.begin(), picks.end());
      Names common;
      for (int n : c.common) common.push_back(d.db.record(scales[n]).text);
      EXPECT_EQ(gather(d, picks).common, common);
    }
  }
}

TEST_F(Gathering, AttributePicksTakeOnlyThePickedAttribute) {
  GatherDrawing d;
  ZkDbObjectId blk = d.block("Window");
  ZkDbObjectId constDef = d.definition(blk, true, true, {d.D});
  ZkDbObjectId ref = d.reference(blk, /*annotative=*/true, {d.C});
  ZkDbObjectId a1 = d.attribute(ref, {d.A});
  ZkDbObjectId a2 = d.attribute(ref, {d.B});
  ZkDbObjectId erasedFirst = d.reference(blk);
  d.attribute(erasedFirst, {d.C}, true, /*erased=*/true);
  ZkDbObjectId afterErased = d.attribute(erasedFirst, {d.A, d.B});

  struct Case {
    const char* what;
    std::vector<zkhost::SelectionPick> picks;
    std::vector<ZkDbObjectId> recorded;
  };
  const std::vector<Case> cases = {
      {"index 1 takes the first attribute only", {attributePick(ref, 1)}, {a1}},
      {"index 2 takes the second", {attributePick(ref, 2)}, {a2}},
      {"two picks of one reference", {attributePick(ref, 2), attributePick(ref, 1)}, {a2, a1}},
      {"an erased first attribute is stepped over", {attributePick(erasedFirst, 1)}, {afterErased}},
      {"index 0 takes none", {attributePick(ref, 0)}, {}},
      {"an index past the last attribute takes none", {attributePick(ref, 3)}, {}},
      {"the low 32 bits of the index count", {attributePick(ref, (std::int64_t{1} << 32) + 1)}, {a1}},
      {"an attribute picked while its reference is selected whole", {attributePick(ref, 1), whole(ref)},
       {a1, ref, a1, a2, constDef}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gathered g = gather(d, c.picks);
    EXPECT_EQ(g.recorded, handles(c.recorded));
    EXPECT_EQ(g.invokeDialog, !c.recorded.empty());
    EXPECT_EQ(g.alerts.size(), c.recorded.empty() ? 1u : 0u);
  }
}

TEST_F(Gathering, NothingAnnotativeShowsTheAlertAndNoDialog) {
  GatherDrawing d;
  ZkDbObjectId plain = d.entity({}, /*annotative=*/false);
  ZkDbObjectId blk = d.block("Plain");
  ZkDbObjectId ref = d.reference(blk);
  d.attribute(ref, {}, /*annotative=*/false);
  Gathered g = gather(d, {whole(plain), whole(ref)});
  EXPECT_FALSE(g.invokeDialog);
  EXPECT_EQ(g.recorded, Names{});
  EXPECT_EQ(g.alerts, (Names{"The selection holds no annotative objects."}));

  // An empty selection: nothing to show and nothing to explain.
  Gathered none = gather(d, {});
  EXPECT_FALSE(none.invokeDialog);
  EXPECT_TRUE(none.alerts.empty());
}

// The objects are read in one host call; when it fails, the user is told and
// no dialog opens on a partial reading.
TEST_F(Gathering, ObjectsThatCannotBeReadAreExplainedAndOpenNoDialog) {
  {
    GatherDrawing d;
    ZkDbObjectId e = d.entity({d.A});
    zkhost::faults::HookScope failing(
        [](const std::string& op, int) { return op == "zkedSSAnnotativeObjectScales" ? 1 : 0; });
    Gathered g = gather(d, {whole(e)});
    EXPECT_FALSE(g.invokeDialog);
    EXPECT_EQ(g.recorded, Names{});
    EXPECT_EQ(g.alerts, (Names{"The selected objects could not be read, so their scales cannot be shown. Select "
                               "them again and repeat the command."}));
  }
}

TEST_F(Gathering, ObjectWithoutContextExtensionIsRecordedAndTheNextCountsAsFirst) {
  GatherDrawing d;
  ZkDbObjectId proxy = d.entity({}, true, Kind::Proxy);
  ZkDbObjectId e1 = d.entity({d.B, d.C});
  ZkDbObjectId e2 = d.entity({d.C, d.D});
  Gathered g = gather(d, {whole(proxy), whole(e1), whole(e2)});
  EXPECT_TRUE(g.invokeDialog);
  EXPECT_EQ(g.recorded, handles({proxy, e1, e2}));
  EXPECT_EQ(g.all, (Names{"B", "C", "D"}));
  EXPECT_EQ(g.common, (Names{"C"}));
}

// A drawing whose current layer record cannot be opened.
class UnreadableLayerDatabase : public Database {
 public:
  UnreadableLayerDatabase() {
    setCurrentLayer(addLayer("0"));
    setUnitScale(addScale("1:1", 1, 1));
  }
  ZkDbObjectId clayer() const override { return ZkDbObjectId(); }
};

TEST_F(Gathering, LockedFrozenOrUnreadableCurrentLayerExaminesNothing) {
  for (const char* state : {"locked", "frozen", "unreadable"}) {
    SCOPED_TRACE(state);
    const std::string s = state;
    GatherDrawing d(s == "unreadable" ? std::make_unique<UnreadableLayerDatabase>() : Database::newDrawing());
    ZkDbObjectId e = d.entity({d.A});
    if (s != "unreadable") d.db.setCurrentLayer(d.db.addLayer("Current", s == "locked", s == "frozen"));
    d.open();
    const std::uint64_t opensBefore = d.db.openCallCount();
    Gathered g = gather(d, {whole(e)});
    EXPECT_FALSE(g.invokeDialog);
    EXPECT_TRUE(g.alerts.empty());
    EXPECT_EQ(g.recorded, Names{});
    // At most the current layer record was tried.
    EXPECT_LE(d.db.openCallCount() - opensBefore, 1u);
  }
}

TEST_F(Gathering, EveryObjectOpenedIsClosedAgain) {
  GatherDrawing d;
  ZkDbObjectId blk = d.block("Door");
  d.definition(blk, true, true, {d.A});
  ZkDbObjectId ref = d.reference(blk, true, {d.B});
  d.attribute(ref, {d.A});
  d.open();
  gather(d, {whole(ref), attributePick(ref, 1), whole(d.entity({d.C}))});
  EXPECT_EQ(d.db.openObjectCount(), 0u);
  EXPECT_EQ(zkhost::liveSelectionSetCount(), 0u);
}

}  // namespace
