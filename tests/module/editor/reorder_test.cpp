// Drag-and-drop reordering of the editor's rows.
#include <cstdio>

#include "editor_harness.h"

namespace editor_test {
namespace {

// A used scale and one from an external reference (shown) move like any other.
const std::vector<Scale> kABCD = {{"A", 1, 1}, {"B", 1, 2, true}, {"C", 1, 3}, {"D", 1, 4, false, true}};

std::string hex(const std::vector<std::uint8_t>& data) {
  std::string out;
  char buf[3];
  for (std::uint8_t b : data) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

std::string archiveOf(std::initializer_list<std::size_t> rows) {
  ZkIndexSet set;
  for (std::size_t r : rows) set.addIndex(r);
  return hex(zkArchivedDataWithIndexSet(set));
}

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
      {0, 4, "accepted", {"B2", "C", "D", "A"}, 1}, {1, 2, "accepted", {"A", "B2", "C", "D"}, 1},
      {1, 1, "declined", {"A", "B2", "C", "D"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    openDrawing(kABCD, 0, false);
    std::unique_ptr<ChangeChecker> changes;
    runEditor(false, {edit(1, 0, "B2", "allowed"), check([&] { changes = std::make_unique<ChangeChecker>(); }),
                      act({{"drag", {c.from}}, {"to", c.to}}, c.result), check([&] {
                        EXPECT_EQ(shownNames(), c.rows);
                        EXPECT_EQ(changes->pairs().size(), c.notifications);
                        EXPECT_TRUE(changes->problems().empty());
                        std::vector<std::string> old;
                        for (const auto& n : c.rows) old.push_back(n == "B2" ? "B" : n);
                        EXPECT_EQ(namesOf(*editor().oldScaleNameList()), old);
                        EXPECT_EQ(tableView().at("selection"), Json({c.from}));  // the drop keeps it
                      }),
                      ok()});
    EXPECT_EQ(drawingScales(), c.rows);
  }
}

TEST_F(EditorTest, DraggingSeveralRowsMovesTheFirstOnly) {
  openDrawing(kABCD, 0, false);
  runEditor(false, {select({1, 2, 3}), act({{"drag", {1, 2, 3}}, {"to", 0}}, "accepted"), check([&] {
                      EXPECT_EQ(shownNames(), (std::vector<std::string>{"B", "A", "C", "D"}));
                      EXPECT_EQ(tableView().at("selection"), Json({1}));  // shrunk to the first when it started
                      EXPECT_EQ(namesOf(*editor().oldScaleNameList()), shownNames());
                    }),
                    cancel()});
}

TEST_F(EditorTest, DropsThatCannotBeTakenChangeNothing) {
  struct Case {
    const char* what;
    Json step;
    const char* result;
  };
  const Case cases[] = {
      {"onto a row", {{"drag", {0}}, {"on", 2}}, "refused"},
      {"from another program", {{"drag", {0}}, {"to", 3}, {"from", "outside"}}, "refused"},
      {"a payload that is no archive", {{"drag", {0}}, {"to", 3}, {"pasteboard", {{"ZkOCScaleEntry", "00ff17"}}}},
       "declined"},
      {"an empty payload", {{"drag", {0}}, {"to", 3}, {"pasteboard", {{"ZkOCScaleEntry", ""}}}}, "declined"},
      {"an empty index set", {{"drag", {0}}, {"to", 3}, {"pasteboard", {{"ZkOCScaleEntry", archiveOf({})}}}},
       "declined"},
      {"a row that does not exist", {{"drag", {0}}, {"to", 3}, {"pasteboard", {{"ZkOCScaleEntry", archiveOf({4, 5})}}}},
       "declined"},
      {"a huge row", {{"drag", {0}}, {"to", 0}, {"pasteboard", {{"ZkOCScaleEntry", archiveOf({~std::size_t{0} - 1})}}}},
       "declined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    openDrawing(kABCD, 0, false);
    std::unique_ptr<ChangeChecker> changes;
    runEditor(false, {check([&] { changes = std::make_unique<ChangeChecker>(); }), act(c.step, c.result), check([&] {
                        EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B", "C", "D"}));
                        EXPECT_EQ(namesOf(*editor().oldScaleNameList()), shownNames());
                        EXPECT_TRUE(changes->pairs().empty());
                      }),
                      cancel()});
  }
}

TEST_F(EditorTest, TheDropAcceptsNothingButADropAboveARowOfItsOwnTable) {
  openDrawing(kABCD, 0, false);
  runEditor(false, {check([&] {
                      auto* table = dynamic_cast<ZkTableView*>(editor().window()->viewWithIdentifier("table"));
                      ASSERT_NE(table, nullptr);
                      struct Info : ZkDraggingInfo {
                        ZkObject* source;
                        explicit Info(ZkObject* s) : source(s) {}
                        ZkObject* draggingSource() const override { return source; }
                        ZkPasteboard* draggingPasteboard() const override { return nullptr; }
                      };
                      ZkTableView other;
                      Info own(table), foreign(&other), none(nullptr);
                      EXPECT_EQ(editor().tableViewValidateDropProposedRowProposedDropOperation(table, &own, 99, 1),
                                ZkDragOperationMove);  // the proposed row is not examined
                      EXPECT_EQ(editor().tableViewValidateDropProposedRowProposedDropOperation(table, &own, 1, 0),
                                ZkDragOperationNone);
                      EXPECT_EQ(editor().tableViewValidateDropProposedRowProposedDropOperation(table, &foreign, 1, 1),
                                ZkDragOperationNone);
                      EXPECT_EQ(editor().tableViewValidateDropProposedRowProposedDropOperation(table, &none, 1, 1),
                                ZkDragOperationNone);
                      // No pasteboard, or a place the list does not have: no.
                      EXPECT_FALSE(editor().tableViewAcceptDropRowDropOperation(table, &own, 1, 1));
                      EXPECT_FALSE(editor().tableViewAcceptDropRowDropOperation(table, nullptr, 1, 1));
                    }),
                    cancel()});
}

TEST_F(EditorTest, ADropInTheDefaultListsMovesTheShownRowsOnly) {
  zkhost::appSettings().setDefaultScaleLists(defaultList({{"A", 1}, {"B", 2}, {"C", 3}}, 0),
                                             defaultList({{"M", 1}}, 0));
  openDrawing(kABCD, 0);
  runEditor(true, {act({{"drag", {2}}, {"to", 0}}, "accepted"), check([&] {
                     EXPECT_EQ(shownNames(), (std::vector<std::string>{"C", "A", "B"}));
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
