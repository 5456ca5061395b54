// The journal of changes: a recorded step taken back and put forward again
// leaves the drawing exactly as it was (record by record) before and after,
// for each kind of change a command can make, and keeps only what it touched.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "current_drawing.h"
#include "drawing_dump.h"
#include "zk/zkscalelist.h"
#include "zkhost/db/change_summary.h"
#include "zkhost/db/journal.h"

using namespace zkhost;

namespace {

// The table is built before any drawing exists, so a step cannot hold an id or index of its own.
// It finds its objects by scale name or handle in the drawing it is given.
struct Case {
  const char* what;
  std::function<void(CurrentDrawing&)> step;
};

// A new row has to alter what drawingDump writes and leave the drawing modified, or the test fails
// on it.
const Case kCases[] = {
    {"a scale that objects carry erased", [](CurrentDrawing& d) { d.db().erase(d.scale("1:50")); }},
    {"a scale renamed and given new units",
     [](CurrentDrawing& d) { d.db().setScale(d.scale("1:50").index(), "Detail", 1, 20); }},
    {"scales added and the list reordered",
     [](CurrentDrawing& d) {
       d.db().addScale("1:3", 1, 3);
       d.db().addScale("1:7", 1, 7);
       // The reversed copy names each scale in the list, the two new ones included. One left out
       // would be erased by setScaleList instead of moved.
       std::vector<std::uint32_t> order(d.db().scaleList().rbegin(), d.db().scaleList().rend());
       d.db().setScaleList(order);
     }},
    {"the list reset to the metric defaults",
     [](CurrentDrawing& d) {
       ZkArray<ZkDbObjectId> used;
       // A failing ASSERT in a lambda leaves the lambda and not the test, so the recorder is still
       // finished afterwards.
       ASSERT_EQ(ZKRTNORM, zkedResetAndEraseScaleList(true, false, true, 1, used, &d.db()));
     }},
    {"variables and the current layer set",
     [](CurrentDrawing& d) {
       ASSERT_EQ(Zenk::eOk, d.db().variables().set("MEASUREMENT", VarValue(std::int16_t{0})));
       ASSERT_EQ(Zenk::eOk, d.db().variables().set("CLAYER", VarValue(std::string("Walls"))));
     }},
    {"attributes added, one with a tag the drawing did not have",
     [](CurrentDrawing& d) {
       db::EntityFields attribute;
       for (const char* tag : {"NAME", "NOTE", "AREA"}) {
         attribute.tag = tag;
         attribute.text = std::string("new ") + tag;
         d.db().addAttribute(d.id(0x110), attribute);
       }
     }},
    {"the unit scale cleared and an entity added",
     [](CurrentDrawing& d) {
       // An empty id stands for no unit scale.
       d.db().setUnitScale({});
       db::EntityFields text;
       text.text = "new";
       d.db().addEntity(text);
     }},
};

TEST(Journal, UndoAndRedoGiveTheDrawingBeforeAndAfter) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto d = CurrentDrawing::floorplan();
    const std::string before = drawingDump(d->db());
    const db::ScaleState stateBefore = db::captureScaleState(d->db());
    const std::uint32_t records = d->db().recordCount();
    // The recorder has to stand before the step runs, and the count is read after it, so that
    // starting to record is not taken for a change made by the step.
    db::StepRecorder recorder(d->db());
    std::uint64_t count = d->db().changeCount();
    c.step(*d);
    db::Change change = recorder.finish();
    const std::string after = drawingDump(d->db());
    ASSERT_NE(before, after);
    // What shows the drawing looks again only when its change count moved.
    auto moved = [&] { return std::exchange(count, d->db().changeCount()) != count; };
    EXPECT_TRUE(moved()) << "by the step";
    EXPECT_TRUE(change.changedDrawing());
    // The summary from what the journal kept equals the one from the whole drawing, done and undone.
    const std::string summary =
        db::describeChanges(db::summarizeChanges(stateBefore, db::captureScaleState(d->db())));
    // The states are asked for again on each call, from the drawing as it is then. They must come
    // in the same order, before then after, even while the step is undone; swapped, an erased
    // scale would read as added.
    auto fromJournal = [&] {
      auto [from, to] = change.scaleStates(d->db());
      return db::describeChanges(db::summarizeChanges(from, to));
    };
    EXPECT_EQ(summary, fromJournal());
    // Read while the step is in effect. If the step added records this is the last of them, and
    // its handle must be unknown after the undo. If it added none, the handle belongs to an older
    // record that stays, hence the condition on addedCount below.
    const std::uint64_t lastHandle = d->db().record(d->db().recordCount() - 1).handle;
    // The second round shows that undo and redo leave the Change fit to be used again.
    for (int round = 0; round < 2; ++round) {
      change.undo(d->db());
      EXPECT_TRUE(moved()) << "by the undo";
      EXPECT_EQ(before, drawingDump(d->db()));
      // Undo takes added records out of the table and does not merely mark them erased: three
      // attributes raise the count by three, and it falls back by three.
      EXPECT_EQ(records, d->db().recordCount());
      EXPECT_FALSE(d->db().modified()) << "back to the state as loaded";
      EXPECT_EQ(summary, fromJournal());
      if (change.addedCount()) {
        EXPECT_EQ(db::kNoIndex, d->db().indexOfHandle(lastHandle));
      }
      change.redo(d->db());
      EXPECT_TRUE(moved()) << "by the redo";
      EXPECT_EQ(after, drawingDump(d->db()));
      EXPECT_TRUE(d->db().modified());
      // Redo must put records back at their old indices, because scale sets and lists refer to
      // scales by index.
      EXPECT_EQ(d->db().recordCount() - 1, d->db().indexOfHandle(lastHandle));
    }
  }
}

TEST(Journal, KeepsOnlyTheRecordsTouched) {
  auto d = CurrentDrawing::floorplan();
  db::StepRecorder recorder(d->db());
  // One database takes one recorder at a time. The refused one must not disturb the first, which
  // goes on to record the two edits below.
  EXPECT_THROW(db::StepRecorder(d->db()), std::logic_error);
  d->db().setScale(d->scale("1:50").index(), "1:50", 1, 50);  // touched, but left as it was
  d->db().setScale(d->scale("1:20").index(), "Twenty", 1, 20);
  db::Change change = recorder.finish();
  // The index is looked up under the new name, since the rename keeps the record. The 1:50 record
  // is missing from the list because its end state equals its start.
  EXPECT_EQ(std::vector<std::uint32_t>{d->scale("Twenty").index()}, change.touchedRecords());

  // The first recorder is still in scope here, so it is finish() and not the destructor that lets
  // the next one start.
  db::StepRecorder idle(d->db());
  EXPECT_FALSE(idle.finish().changedDrawing());
}

TEST(Journal, SavingBetweenMakesTheUndoneDrawingModified) {
  auto d = CurrentDrawing::floorplan();
  db::StepRecorder recorder(d->db());
  d->db().setScale(d->scale("1:20").index(), "Twenty", 1, 20);
  db::Change change = recorder.finish();
  // Modified is judged against the state last saved, not the one loaded. After this call the
  // renamed scale is the saved state, so undo departs from it and redo returns to it.
  d->db().setModified(false);  // saved with the step in effect
  change.undo(d->db());
  EXPECT_TRUE(d->db().modified());
  change.redo(d->db());
  EXPECT_FALSE(d->db().modified()) << "the state as saved again";
}

}  // namespace
