// The object scale dialog and its add dialog driven through the toolkit, on
// drawings built in the test: the views, the delete segment's rule, adding
// and deleting rows, and what OK writes to the objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "change_checker.h"
#include "dialogs/AddScalesWindowController.h"
#include "dialogs/ObjectScaleWindowController.h"
#include "objscale_drawing.h"
#include "scripted_user.h"
#include "zk/zkedss.h"
#include "zk/zkstatus.h"
#include "zkhost/ui/ui.h"

namespace {

using namespace objscale_test;
using json = nlohmann::json;
using Names = std::vector<std::string>;

// Takes a new snapshot on each call, so a step sees the state left by the acts before it. With no
// window open it returns a null json, on which at() throws.
json top() {
  json s = zkhost::ui::snapshot();
  return s.at("stack").empty() ? json() : s.at("stack").back();
}
// Serves both dialogs, since the add dialog's table goes by the same name; the one on top is read.
json table() { return top().at("views").at("scaleTable"); }
// Column 0 of the rows shown in the table of the window on top.
Names rows() {
  Names out;
  // The local copy is needed: at() returns a reference into the json, and looping over
  // table().at("rows") directly could leave it dangling once the temporary is gone.
  const json shown = table();
  for (const auto& r : shown.at("rows")) out.push_back(r.at(0).get<std::string>());
  return out;
}
json selection() { return table().at("selection"); }
bool deleteEnabled() { return top().at("views").at("segControl").at("segments").at(1).at("enabled").get<bool>(); }

// Segment 0 adds and segment 1 deletes; deleteEnabled() relies on the same numbering.
const json kAdd = {{"click", "segControl"}, {"segment", 0}};
const json kDelete = {{"click", "segControl"}, {"segment", 1}};
const json kOk = {{"ok", true}};
const json kCancel = {{"cancel", true}};
// Replaces the whole selection rather than adding to it; an empty list clears it. The numbers are
// row indexes at the moment the act is played.
json select(std::vector<int> r) { return {{"select", r}}; }
// Tag 0 is the view of all scales, tag 1 the view of the scales common to the selected objects.
json view(int tag) { return {{"radio", "radioGroup"}, {"tag", tag}}; }

Names names(const ZkOCNameList& list) { return list.names(); }

class ObjectScaleDialogTest : public ChangeCheckedTest {
 protected:
  // Opens the dialog on these objects, selected before as the implied
  // selection, and plays the user's acts. Returns what showModalWindow
  // returned (-1: the dialog was not shown).
  int run(const std::vector<ZkDbObjectId>& selected) {
    d.open();
    // Must come before zkedSSGet, whose "_I" mode reads the implied selection.
    d.db.setImpliedSelection(selected);
    zkds_name ss = {0, 0};
    EXPECT_EQ(zkedSSGet(L"_I", nullptr, nullptr, nullptr, ss), ZKRTNORM);
    int result = -1;
    {
      zkhost::DriverScope scope(&user);
      // Assigned only now, after the test has queued its acts. Steps therefore capture this and
      // read the controller when they are played, not when they are queued.
      controller = std::make_shared<ObjectScaleWindowController>(ss);
      if (controller->invokeDialog()) result = controller->showModalWindow();
    }
    EXPECT_EQ(zkedSSFree(ss), ZKRTNORM);
    EXPECT_EQ(user.cancelled, "") << "the acts ran out with a window open";
    // Acts left over mean that the dialog closed earlier than the script expected.
    EXPECT_EQ(user.remaining(), 0u);
    EXPECT_EQ(d.db.openObjectCount(), 0u) << "an object stayed open";
    return result;
  }

  GatherDrawing d;
  ScriptedUser user;
  // A member, so a test can still read the controller's lists after run() has returned.
  std::shared_ptr<ObjectScaleWindowController> controller;
};

// Delete is enabled when some rows are selected but not all. With rows A and B, {0} and {1} enable
// it, while {0, 1} and the empty selection do not.
TEST_F(ObjectScaleDialogTest, OpensInTheAllScalesViewAndDeleteFollowsTheSelection) {
  ZkDbObjectId e = d.entity({d.A, d.B});
  user.then([] {
        EXPECT_EQ(top().at("helpTag"), "AnnotativeObjectScaleDialog");
        EXPECT_EQ(top().at("views").at("radioGroup").at("selectedTag"), 0);
        EXPECT_EQ(rows(), (Names{"A", "B"}));
        EXPECT_EQ(selection(), json::array());
        EXPECT_FALSE(deleteEnabled());
      })
      .then(select({0}))
      .then([] { EXPECT_TRUE(deleteEnabled()); })
      .then(select({0, 1}))
      .then([] { EXPECT_FALSE(deleteEnabled()) << "every row selected"; })
      .then(select({1}))
      .then([] { EXPECT_TRUE(deleteEnabled()); })
      .then(select({}))
      .then([] { EXPECT_FALSE(deleteEnabled()); })
      .then(kCancel);
  EXPECT_EQ(run({e}), 0);
  EXPECT_EQ(d.scalesOf(e), (Names{"A", "B"}));
}

TEST_F(ObjectScaleDialogTest, DeletingRowsDownToTheLastOne) {
  ZkDbObjectId e = d.entity({d.A, d.B, d.C, d.D});
  // Picked out of order on purpose. Of A, B, C, D, row 2 (C) goes and then row 0 (A); taking row 0
  // first would move C to row 1 and make the second index wrong.
  user.then(select({2, 0}))
      .then(kDelete)
      .then([this] {
        EXPECT_EQ(rows(), (Names{"B", "D"}));
        // The highest selected row goes first.
        EXPECT_EQ(names(controller->deletedScales()), (Names{"C", "A"}));
        EXPECT_EQ(keys(controller->allScales()), (Names{"B", "D"}));
        EXPECT_EQ(selection(), json::array({0}));
        EXPECT_TRUE(deleteEnabled());
      })
      .then(select({1}))
      .then(kDelete)
      .then([] {
        EXPECT_EQ(rows(), (Names{"B"}));
        // The former first row is past the end: the last row is selected.
        EXPECT_EQ(selection(), json::array({0}));
        EXPECT_FALSE(deleteEnabled());
        // Played from inside the step so that the error of the disabled segment can be caught
        // here.
        EXPECT_THROW(playStep(kDelete), zkhost::StepError) << "the last row cannot be deleted";
      })
      .then(kOk);
  EXPECT_EQ(run({e}), 1);
  EXPECT_EQ(d.scalesOf(e), (Names{"B"}));
}

// The offer leaves out only the common scales, so a scale that just one object carries is both
// shown and offered. Picking it makes it common without a second row.
TEST_F(ObjectScaleDialogTest, AddInTheAllScalesViewShowsOnlyScalesNotShownYet) {
  ZkDbObjectId e1 = d.entity({d.A, d.B});
  ZkDbObjectId e2 = d.entity({d.B, d.C});
  user.then(kAdd)
      .then([] {
        EXPECT_EQ(top().at("interface"), "AddScalesToObject");
        EXPECT_EQ(top().at("helpTag"), "AddScaleDialog");
        // B is common to both objects and not offered; A and C are.
        EXPECT_EQ(rows(), (Names{"1:1", "A", "C", "D"}));
        EXPECT_EQ(selection(), json::array());
      })
      .then(select({3, 1}))
      .then(kOk)
      .then([this] {
        // Rows 3 and 1 of the offer are D and A. A was shown already, so only D is a new row, yet
        // both become common and both count as added.
        EXPECT_EQ(rows(), (Names{"A", "B", "C", "D"}));
        EXPECT_EQ(keys(controller->commonScales()), (Names{"B", "A", "D"}));
        EXPECT_EQ(names(controller->addedScales()), (Names{"A", "D"}));
        EXPECT_EQ(selection(), json::array({0}));
        EXPECT_TRUE(deleteEnabled());
      })
      .then(kOk);
  EXPECT_EQ(run({e1, e2}), 1);
  EXPECT_EQ(d.scalesOf(e1), (Names{"A", "B", "D"}));
  // Additions are appended in the order A, D. The first object had A already and gains D alone.
  EXPECT_EQ(d.scalesOf(e2), (Names{"B", "C", "A", "D"}));
}

TEST_F(ObjectScaleDialogTest, AddInTheCommonScalesViewAppendsEveryPick) {
  ZkDbObjectId e1 = d.entity({d.A, d.B});
  ZkDbObjectId e2 = d.entity({d.B, d.C});
  user.then(view(1))
      .then([] { EXPECT_EQ(rows(), (Names{"B"})); })
      .then(kAdd)
      .then(select({1}))
      .then(kOk)
      .then([this] {
        // Row 1 of the offer is A. The common view gains it as a new row, while the list of all
        // scales stays at A, B, C because A was in it from the first object.
        EXPECT_EQ(rows(), (Names{"B", "A"}));
        EXPECT_EQ(keys(controller->allScales()), (Names{"A", "B", "C"}));
      })
      .then(view(0))
      .then([] { EXPECT_EQ(rows(), (Names{"A", "B", "C"})); })
      .then(kCancel);
  EXPECT_EQ(run({e1, e2}), 0);
  EXPECT_EQ(d.scalesOf(e2), (Names{"B", "C"})) << "cancel writes nothing";
}

TEST_F(ObjectScaleDialogTest, AddConfirmedWithNothingPickedAndOkWithoutChangesOpenNoObject) {
  ZkDbObjectId e = d.entity({d.A, d.B});
  user.then(kAdd)
      .then(kOk)
      .then([] {
        EXPECT_EQ(rows(), (Names{"A", "B"}));
        // Confirming the add dialog selects the first row even when nothing was picked.
        EXPECT_EQ(selection(), json::array({0}));
        EXPECT_TRUE(deleteEnabled());
      })
      .then(kAdd)
      .then(select({0}))
      .then(kCancel)
      .then([this] {
        EXPECT_EQ(rows(), (Names{"A", "B"}));
        EXPECT_TRUE(controller->addedScales().empty());
      })
      .then(view(1))
      .then(view(0))
      .then([this] {
        // Read right before OK, so that objects opened while the dialog gathered its scales do not
        // count.
        const std::uint64_t before = d.db.openCallCount();
        playStep(kOk);
        EXPECT_EQ(d.db.openCallCount(), before) << "OK without changes opened an object";
      });
  EXPECT_EQ(run({e}), 1);
  EXPECT_EQ(d.scalesOf(e), (Names{"A", "B"}));
}

// The common scales are A and B. Deleting A there must take it from the list of all scales as
// well, and OK then removes it from both objects while C and D stay where they were.
TEST_F(ObjectScaleDialogTest, DeleteInTheCommonViewLeavesTheAllViewToo) {
  ZkDbObjectId e1 = d.entity({d.A, d.B, d.C});
  ZkDbObjectId e2 = d.entity({d.A, d.B, d.D});
  user.then(view(1))
      .then([] { EXPECT_EQ(rows(), (Names{"A", "B"})); })
      .then(select({0}))
      .then(kDelete)
      .then([] { EXPECT_EQ(rows(), (Names{"B"})); })
      .then(view(0))
      .then([] { EXPECT_EQ(rows(), (Names{"B", "C", "D"})); })
      .then(kOk);
  EXPECT_EQ(run({e1, e2}), 1);
  EXPECT_EQ(d.scalesOf(e1), (Names{"B", "C"}));
  EXPECT_EQ(d.scalesOf(e2), (Names{"B", "D"}));
}

// What OK leaves on the objects: additions come first, no object loses its
// last scale, and a scale the user deleted and added again stays.
TEST_F(ObjectScaleDialogTest, OkAddsBeforeItDeletesAndNeverTakesTheLastScale) {
  struct Case {
    const char* what;
    std::vector<Names> objects;  // the scales each object carries
    std::vector<json> acts;      // in the all-scales view, before OK
    std::vector<Names> after;
  };
  // Row numbers count the rows shown when the act is played. In the first case the rows are A, B,
  // C: deleting row 0 takes A, and row 0 is then B. A scale that is deleted and added again goes
  // to the end, so in the last case the rows are B, C, A and the final delete takes row 2.
  const std::vector<Case> cases = {
      {"A and B deleted in that order: an object with both keeps B, one with A alone keeps it",
       {{"A", "B"}, {"A"}, {"C"}},
       {select({0}), kDelete, select({0}), kDelete},
       {{"B"}, {"A"}, {"C"}}},
      {"an object with X alone gets Y first, so X can go",
       {{"A"}},
       {kAdd, select({1}), kOk, select({0}), kDelete},
       {{"B"}}},
      {"added and then deleted: added to every object, then removed from each that carries another",
       {{"A"}, {"A", "B"}},
       {kAdd, select({2}), kOk, select({2}), kDelete},
       {{"A"}, {"A", "B"}}},
      {"deleted and then added again: it ends on every object, the other deleted scale goes",
       {{"A", "B"}, {"A", "C"}},
       {select({0}), kDelete, kAdd, select({1}), kOk, select({0}), kDelete},
       {{"A"}, {"A", "C"}}},
      {"deleted, added again and deleted once more: it goes",
       {{"A", "B"}, {"A", "C"}},
       {select({0}), kDelete, kAdd, select({1}), kOk, select({2}), kDelete},
       {{"B"}, {"C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own drawing and script, because OK changes the objects.
    GatherDrawing drawing;
    std::vector<ZkDbObjectId> objects;
    for (const Names& carried : c.objects) {
      std::vector<ZkDbObjectId> scales;
      for (const std::string& n : carried) scales.push_back(drawing.db.idOf(drawing.db.findScale(n)));
      objects.push_back(drawing.entity(scales));
    }
    drawing.open();
    drawing.db.setImpliedSelection(objects);
    zkds_name ss = {0, 0};
    ASSERT_EQ(zkedSSGet(L"_I", nullptr, nullptr, nullptr, ss), ZKRTNORM);
    ScriptedUser player;
    for (const json& act : c.acts) player.then(act);
    player.then(kOk);
    {
      zkhost::DriverScope scope(&player);
      // Declared after the scope and inside the block, so the dialog is destroyed first, with the
      // driver still in place, and both are gone before the selection set is freed.
      ObjectScaleWindowController dialog(ss);
      EXPECT_EQ(dialog.showModalWindow(), 1);
    }
    zkedSSFree(ss);
    EXPECT_EQ(player.cancelled, "");
    std::vector<Names> after;
    for (const ZkDbObjectId& o : objects) after.push_back(drawing.scalesOf(o));
    EXPECT_EQ(after, c.after);
  }
}

// The offer is 1:1, C, D, so rows 1 and 2 add C and D; row 0 is then A, which is deleted. The open
// count must not move while OK writes this to both objects.
TEST_F(ObjectScaleDialogTest, OkChangesEveryObjectInOneHostCallWithoutOpeningIt) {
  ZkDbObjectId e1 = d.entity({d.A, d.B});
  ZkDbObjectId e2 = d.entity({d.A, d.B});
  user.then(kAdd).then(select({1, 2})).then(kOk).then(select({0})).then(kDelete).then([this] {
    const std::uint64_t before = d.db.openCallCount();
    playStep(kOk);
    EXPECT_EQ(d.db.openCallCount() - before, 0u) << "two added and one deleted scale, two objects, no view";
  });
  EXPECT_EQ(run({e1, e2}), 1);
  EXPECT_EQ(d.scalesOf(e1), (Names{"B", "C", "D"}));
  EXPECT_EQ(d.scalesOf(e2), (Names{"B", "C", "D"}));
}

TEST_F(ObjectScaleDialogTest, ObjectOnALockedLayerIsLeftAlone) {
  ZkDbObjectId locked = d.db.addLayer("Locked", /*locked=*/true);
  ZkDbObjectId free = d.entity({d.A, d.B});
  // Carries the same scales as the free object, so any difference afterwards comes from the layer
  // alone.
  ZkDbObjectId fixed = d.entity({d.A, d.B}, true, Kind::Text, locked);
  user.then(kAdd).then(select({1})).then(kOk).then(select({0})).then(kDelete).then(kOk);
  EXPECT_EQ(run({free, fixed}), 1);
  // The lists follow the user's acts, not what could be written: A is gone here although the
  // object on the locked layer keeps it, and the dialog still returns 1.
  EXPECT_EQ(keys(controller->allScales()), (Names{"B", "C"}));
  EXPECT_EQ(d.scalesOf(free), (Names{"B", "C"}));
  EXPECT_EQ(d.scalesOf(fixed), (Names{"A", "B"}));
}

using AddScalesDialog = ChangeCheckedTest;

// The add dialog on its own: picks come back in row order, as the offer's
// own entries; an empty offer still opens.
TEST_F(AddScalesDialog, HandsBackThePickedEntriesInRowOrder) {
  auto offer = std::make_shared<ZkOCScaleEntryArray>();
  // All entries get the same ratio whatever their name, so the rows differ by name only.
  for (const char* n : {"1:1", "1:2", "1:5", "1:10"}) offer->push_back(std::make_shared<ZkOCScaleEntry>(std::string(n), 1.0, 2.0));
  ScriptedUser user;
  user.then([] {
        EXPECT_EQ(rows(), (Names{"1:1", "1:2", "1:5", "1:10"}));
        EXPECT_EQ(selection(), json::array());
      })
      .then(select({3, 0, 2}))
      .then(kOk);
  zkhost::DriverScope scope(&user);
  AddScalesWindowController dialog(offer);
  ASSERT_EQ(dialog.showModalWindow(), 1);
  ASSERT_EQ(dialog.selectedScales()->size(), 3u);
  // Compares the shared pointers, so an equal copy of an entry would fail. Picking 3, 0, 2 comes
  // back as rows 0, 2, 3.
  EXPECT_EQ((*dialog.selectedScales())[0], (*offer)[0]);
  EXPECT_EQ((*dialog.selectedScales())[1], (*offer)[2]);
  EXPECT_EQ((*dialog.selectedScales())[2], (*offer)[3]);
  EXPECT_EQ(offer->size(), 4u) << "the offer is left as it was";

  auto none = std::make_shared<ZkOCScaleEntryArray>();
  ScriptedUser other;
  other.then([] { EXPECT_EQ(rows(), Names{}); }).then(kOk);
  // Nested in the first scope, which is still alive; the acts of the inner user are the ones
  // played from here on.
  zkhost::DriverScope otherScope(&other);
  AddScalesWindowController empty(none);
  ASSERT_EQ(empty.showModalWindow(), 1);
  // Confirming an empty offer yields an empty array, not a null pointer.
  EXPECT_TRUE(empty.selectedScales()->empty());
}

}  // namespace
