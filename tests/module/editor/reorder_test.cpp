// Drag-and-drop reordering of the editor's rows.
#include "editor_cases.h"
#include "editor_harness.h"

namespace editor_test {
namespace {

// A used scale and one from an external reference (shown) move like any other.
const std::vector<Scale> kABCD = {{"A", 1, 1}, {"B", 1, 2, true}, {"C", 1, 3}, {"D", 1, 4, false, true}};

// The target is a gap counted before the row is taken out. Moving row 1 to gap 3 puts it at index
// 2, because the rows below close up; moving row 3 to gap 0 needs no such shift, and gap 4 is the
// end of the list.
TEST_F(EditorTest, ADropMovesTheRowAndItsOldName) {
  struct Case {
    int from, to;
    const char* result;
    std::vector<std::string> rows;
    std::size_t notifications;
  };
  // Row B is renamed B2 first, so that its old name tells whether it moved along.
  const Case cases[] = {
      {1, 3, "accepted", {"A", "C", "B2", "D"}, 1}, {3, 0, "accepted", {"D", "A", "B2", "C"}, 1},
      {0, 4, "accepted", {"B2", "C", "D", "A"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    openDrawing(kABCD, 0, false);
    // The checker is declared outside the steps so that it lives through the drag. It is created
    // after the rename, which keeps the notifications of the rename out of the count.
    std::unique_ptr<ChangeChecker> changes;
    runEditor(false, {edit(1, 0, "B2", "allowed"), check([&] { changes = std::make_unique<ChangeChecker>(); }),
                      act({{"drag", {c.from}}, {"to", c.to}}, c.result), check([&] {
                        EXPECT_EQ(shownNames(), c.rows);
                        EXPECT_EQ(changes->pairs().size(), c.notifications);
                        EXPECT_TRUE(changes->problems().empty());
                        std::vector<std::string> old;
                        // The expected old names are the new order with B2 turned back into B, so
                        // a row that moved without its old name shows up here.
                        for (const auto& n : c.rows) old.push_back(n == "B2" ? "B" : n);
                        EXPECT_EQ(namesOf(*editor().oldScaleNameList()), old);
                        // The selection stays at an index and does not follow the row: after
                        // moving row 1 to gap 3, index 1 holds C.
                        EXPECT_EQ(tableView().at("selection"), Json({c.from}));  // the drop keeps it
                      }),
                      ok()});
    EXPECT_EQ(drawingScales(), c.rows);
  }
}

// Three rows are dragged but B alone goes to the top. Had all of them moved, the order would be B,
// C, D, A.
TEST_F(EditorTest, DraggingSeveralRowsMovesTheFirstOnly) {
  openDrawing(kABCD, 0, false);
  runEditor(false, {select({1, 2, 3}), act({{"drag", {1, 2, 3}}, {"to", 0}}, "accepted"), check([&] {
                      EXPECT_EQ(shownNames(), (std::vector<std::string>{"B", "A", "C", "D"}));
                      EXPECT_EQ(tableView().at("selection"), Json({1}));  // shrunk to the first when it started
                      // Nothing was renamed here, so the old names equal the shown ones as long as
                      // both lists moved together.
                      EXPECT_EQ(namesOf(*editor().oldScaleNameList()), shownNames());
                    }),
                    cancel()});
}

TEST_F(EditorTest, DropsThatMoveNothingChangeNothing) {
  // The drawing is opened again for each case, so a row moved by mistake in one cannot hide a
  // mistake in the next.
  for (const editor_cases::DropCase& c : editor_cases::kDropsThatMoveNothing) {
    SCOPED_TRACE(c.what);
    openDrawing(kABCD, 0, false);
    std::unique_ptr<ChangeChecker> changes;
    // Row B is renamed B2 first, so that its old name tells whether it moved along.
    runEditor(false, {edit(1, 0, "B2", "allowed"), check([&] { changes = std::make_unique<ChangeChecker>(); }),
                      act(editor_cases::dropStep(c, kABCD.size()), c.result), check([&] {
                        EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B2", "C", "D"}));
                        EXPECT_EQ(namesOf(*editor().oldScaleNameList()), (std::vector<std::string>{"A", "B", "C", "D"}));
                        // A drop that is taken reloads the rows once.
                        EXPECT_EQ(changes->pairs().size(), std::string(c.result) == "accepted" ? 1u : 0u);
                        EXPECT_TRUE(changes->problems().empty());
                        EXPECT_EQ(tableView().at("selection"), Json({c.from}));
                      }),
                      ok()});
    // The rename has to reach the drawing on OK even though the drop did nothing.
    EXPECT_EQ(drawingScales(), (std::vector<std::string>{"A", "B2", "C", "D"}));
  }
}

// The two delegate methods are called directly with made-up drags, which reaches combinations that
// the drag steps do not offer. In the last argument 1 stands for a drop above a row and 0 for one
// on a row.
TEST_F(EditorTest, TheDropAcceptsNothingButADropAboveARowOfItsOwnTable) {
  openDrawing(kABCD, 0, false);
  runEditor(false, {check([&] {
                      // The methods compare the drag source with this very table object, so the
                      // test needs the one in the editor's window.
                      auto* table = dynamic_cast<ZkTableView*>(editor().window()->viewWithIdentifier("table"));
                      ASSERT_NE(table, nullptr);
                      // A drag with a source of choice and no pasteboard: enough for the
                      // validation, while accepting must refuse it.
                      struct Info : ZkDraggingInfo {
                        ZkObject* source;
                        explicit Info(ZkObject* s) : source(s) {}
                        ZkObject* draggingSource() const override { return source; }
                        ZkPasteboard* draggingPasteboard() const override { return nullptr; }
                      };
                      // This second table serves as a foreign source. It must outlive the drag
                      // info, which keeps a plain pointer to it.
                      ZkTableView other;
                      Info own(table), foreign(&other), none(nullptr);
                      // Row 99 passes although there are four rows, so a valid row cannot be taken
                      // for granted when the drop is accepted.
                      EXPECT_EQ(editor().tableViewValidateDropProposedRowProposedDropOperation(table, &own, 99, 1),
                                ZkDragOperationMove);  // the proposed row is not examined
                      EXPECT_EQ(editor().tableViewValidateDropProposedRowProposedDropOperation(table, &own, 1, 0),
                                ZkDragOperationNone);
                      EXPECT_EQ(editor().tableViewValidateDropProposedRowProposedDropOperation(table, &foreign, 1, 1),
                                ZkDragOperationNone);
                      // A drag without a source object must not count as coming from the table.
                      EXPECT_EQ(editor().tableViewValidateDropProposedRowProposedDropOperation(table, &none, 1, 1),
                                ZkDragOperationNone);
                      // No pasteboard, or a place the list does not have: no.
                      EXPECT_FALSE(editor().tableViewAcceptDropRowDropOperation(table, &own, 1, 1));
                      EXPECT_FALSE(editor().tableViewAcceptDropRowDropOperation(table, nullptr, 1, 1));
                    }),
                    cancel()});
}

// Three copies are followed here: the rows shown, the lists the editor holds and the lists in the
// settings. The drop changes the first at once, and OK brings the new order to the settings.
TEST_F(EditorTest, ADropInTheDefaultListsMovesTheShownRowsOnly) {
  zkhost::appSettings().setDefaultScaleLists(defaultList({{"A", 1}, {"B", 2}, {"C", 3}}, 0),
                                             defaultList({{"M", 1}}, 0));
  openDrawing(kABCD, 0);
  runEditor(true, {act({{"drag", {2}}, {"to", 0}}, "accepted"), check([&] {
                     EXPECT_EQ(shownNames(), (std::vector<std::string>{"C", "A", "B"}));
                     // With the default lists there is no list of old names, so the move has to
                     // work without one.
                     EXPECT_EQ(editor().oldScaleNameList(), nullptr);
                     // The stored copy follows only when the list is saved.
                     EXPECT_EQ(namesOf(*editor().scaleLists()->at(0)->scales()),
                               (std::vector<std::string>{"A", "B", "C"}));
                   }),
                   ok()});
  EXPECT_EQ(namesOf(zkhost::appSettings().defaultScaleList(0)), (std::vector<std::string>{"C", "A", "B"}));
}

}  // namespace
}  // namespace editor_test
