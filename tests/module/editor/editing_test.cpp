// In-place editing: which cells may be edited, the review of a new name,
// the carrying over of a rename, and the redefinition across default lists.
#include "editor_harness.h"

namespace editor_test {
namespace {

TEST_F(EditorTest, ReferencedRowsMayBeRenamedOnlyAndExternalReferenceRowsNotEdited) {
  struct Case {
    int row;
    const char* cells;  // for columns 0, 1, 2, 3: e editable, - not
    int kind;           // what the query leaves as the selection state
  };
  const Case cases[] = {{0, "ee-e", 1}, {1, "e---", 2}, {2, "e---", 2}, {3, "----", 4}};
  openDrawing(kKinds, 0, false);
  std::vector<Act> acts;
  for (const Case& c : cases)
    for (int column = 0; column < 4; ++column) {
      const bool editable = c.cells[column] == 'e';
      acts.push_back(act({{"begin", {c.row, column}}}, editable ? "editing" : "denied"));
      if (column != 2)  // the equal mark has no editing action: the toolkit never asks
        acts.push_back(check([this, c, column] {
          SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(column));
          EXPECT_EQ(selectionType(), c.kind);
        }));
      if (editable) acts.push_back(act({{"abort", true}}, "aborted"));
    }
  acts.push_back(cancel());
  runEditor(false, acts);
}

TEST_F(EditorTest, ANameTakenByAnotherRowIsRefusedAndTheOldNameShownAgain) {
  struct Case {
    bool editDefault;
    int row;
    const char* name;
  };
  zkhost::appSettings().setDefaultScaleLists(defaultList({{"Plain", 2}, {"Other", 8}}, -1), defaultList({}, -1));
  for (const Case& c : {Case{false, 0, "OTHER"}, Case{false, 4, "plain"}, Case{true, 1, "pLAIN"}}) {
    SCOPED_TRACE(c.name);
    openDrawing(kKinds, 0, false);
    runEditor(c.editDefault, {edit(c.row, 0, c.name), check([&] {
                                Json alert = top();
                                EXPECT_EQ(alert.at("style"), "message");
                                EXPECT_EQ(alert.at("messageText"), zkhost::productName());
                                EXPECT_EQ(alert.at("informativeText"),
                                          std::string("A scale named “") + c.name + "” already exists. Enter another name.");
                              }),
                              button("default"), check([&] {
                                EXPECT_EQ(shownNames().at(c.row), c.row == 0 ? "Plain" : "Other");
                                EXPECT_EQ(editor().unitScaleName(), "Unit");
                              }),
                              cancel()});
  }
}

TEST_F(EditorTest, ARenameCarriesTheProtectionOverToTheNewName) {
  // Own name in other letter case does not clash; the unit scale name and
  // the first referenced name equal to the old one take the new name.
  openDrawing(kKinds, 0, false);
  runEditor(false, {edit(1, 0, "USED", "allowed"), edit(2, 0, "Einheit", "allowed"), check([&] {
                      EXPECT_EQ(shownNames().at(1), "USED");
                      EXPECT_EQ(editor().unitScaleName(), "Einheit");
                      EXPECT_FALSE(editor().isReferencedScale(std::string("Unit")));
                    }),
                    select({1}), check([&] { EXPECT_EQ(selectionType(), 2); }),
                    select({2}), check([&] { EXPECT_EQ(selectionType(), 2); }),
                    act({{"begin", {2, 1}}}, "denied"),
                    ok()});
  EXPECT_EQ(drawingScales(), (std::vector<std::string>{"Plain", "USED", "Einheit", "Site|1:500", "Other"}));
  EXPECT_EQ(mDb->record(mDb->unitScale()).text, "Einheit");
}

TEST_F(EditorTest, AUnitEditAsksWhetherTheOtherDefaultListTakesTheValueToo) {
  struct Case {
    int column;
    const char* text;
    const char* answer;
    double shownPaper, shownDrawing, otherPaper, otherDrawing;
  };
  const Case cases[] = {
      {1, "2", "default", 2, 5, 2, 7},    // yes: the other's paper units, not its drawing units
      {1, "2", "alternate", 1, 5, 1, 7},  // no: the shown row's old value comes back
      {3, "9", "default", 1, 9, 1, 9},
      {3, "5", "alternate", 1, 5, 1, 7},  // the same value still asks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " " + c.answer);
    zkhost::DefaultScaleList shown, other;
    shown.scales = {{"1:1", 1, 1}, {"1:5", 1, 5}};
    other.scales = {{"1:5", 1, 7}, {"1:10", 1, 10}};
    zkhost::appSettings().setDefaultScaleLists(shown, other);
    openDrawing(kKinds, 0);
    runEditor(true, {act({{"edit", {1, c.column}}, {"text", c.text}}), check([&] {
                       Json q = top();
                       EXPECT_EQ(q.at("style"), "panel");
                       EXPECT_EQ(q.at("title"), zkhost::productName());
                       EXPECT_EQ(q.at("text"),
                                 "The other default scale list also has a scale named “1:5”. Give it the new value too?");
                     }),
                     button(c.answer), ok()});
    const auto& shownAfter = zkhost::appSettings().defaultScaleList(0).scales.at(1);
    const auto& otherAfter = zkhost::appSettings().defaultScaleList(1).scales.at(0);
    EXPECT_EQ(shownAfter.paperUnits, c.shownPaper);
    EXPECT_EQ(shownAfter.drawingUnits, c.shownDrawing);
    EXPECT_EQ(otherAfter.paperUnits, c.otherPaper);
    EXPECT_EQ(otherAfter.drawingUnits, c.otherDrawing);
  }
}

TEST_F(EditorTest, ANamePercentSignIsShownLiterallyInTheQuestions) {
  ScopedEnv::language(mEnv, "zz");
  zkhost::DefaultScaleList shown, other;
  shown.scales = {{"%d %@ 100%", 1, 5}, {"B", 1, 6}};
  other.scales = {{"%d %@ 100%", 1, 7}};
  zkhost::appSettings().setDefaultScaleLists(shown, other);
  openDrawing(kKinds, 0);
  runEditor(true, {act({{"edit", {0, 1}}, {"text", "3"}}),
                   check([] { EXPECT_EQ(top().at("text"), "Redefine %d %@ 100%?"); }), button("alternate"),
                   act({{"edit", {1, 0}}, {"text", "%d %@ 100%"}}),
                   check([] { EXPECT_EQ(top().at("informativeText"), "Taken: %d %@ 100%"); }), button("default"),
                   cancel()});
}

TEST_F(EditorTest, UnitEditsInDrawingModeAreNeverQuestioned) {
  zkhost::DefaultScaleList shown, other;
  shown.scales = {{"Plain", 1, 2}};
  other.scales = {{"Plain", 1, 3}};
  zkhost::appSettings().setDefaultScaleLists(shown, other);
  openDrawing(kKinds, 0, false);
  runEditor(false, {edit(0, 1, "4", "allowed"), edit(0, 3, "0.5", "allowed"), ok()});
  const auto& r = mDb->record(mDb->findScale("Plain"));
  EXPECT_EQ(r.paperUnits(), 4);
  EXPECT_EQ(r.drawingUnits(), 0.5);
}

TEST_F(EditorTest, AnEditEndWithoutABeginDoesNothing) {
  // The toolkit reports the begin only when the text first changes: leaving a
  // cell without typing ends an edit that never began. Such an end must not
  // review an older edit again (the question would come back), nor act on a
  // memory that holds no entry yet.
  zkhost::DefaultScaleList shown, other;
  shown.scales = {{"1:1", 1, 1}, {"1:5", 1, 5}};
  other.scales = {{"1:5", 1, 7}};
  zkhost::appSettings().setDefaultScaleLists(shown, other);
  openDrawing(kKinds, 0);
  runEditor(true, {act({{"begin", {1, 0}}}, "editing"), act({{"end", true}}, "unchanged"),  // before any edit
                   act({{"edit", {1, 1}}, {"text", "2"}}), button("alternate"),
                   act({{"begin", {1, 1}}}, "editing"), act({{"end", true}}, "unchanged"),
                   act({{"begin", {0, 0}}}, "editing"), act({{"end", true}}, "unchanged"),
                   // An edit whose text was refused and then abandoned never ends either.
                   act({{"edit", {1, 3}}, {"text", "0"}}, "refused"), button("default"), act({{"abort", true}}),
                   act({{"begin", {0, 0}}}, "editing"), act({{"end", true}}, "unchanged"),
                   check([] {
                     EXPECT_EQ(zkhost::ui::depth(), 1u);
                     EXPECT_EQ(tableView().at("rows").at(1), Json({"1:5", "1", "=", "5"}));
                   }),
                   act({{"edit", {0, 0}}, {"text", "1:5"}}), button("default"),  // a clash is still reviewed
                   check([] { EXPECT_EQ(shownNames().at(0), "1:1"); }), cancel()});
}

TEST_F(EditorTest, EmptyNamesAndUnitsNotAboveZeroAreRefusedByTheCells) {
  struct Case {
    int column;
    const char* text;
    const char* message;
  };
  const Case cases[] = {{0, "", "Enter a name for the scale."},
                        {1, "0", "Enter a number greater than 0."},
                        {3, "-2", "Enter a number greater than 0."},
                        {3, "abc", "Enter a number greater than 0."}};
  openDrawing(kKinds, 0, false);
  std::vector<Act> acts;
  for (const Case& c : cases) {
    acts.push_back(act({{"edit", {0, c.column}}, {"text", c.text}}, "refused"));
    acts.push_back(check([c] { EXPECT_EQ(top().at("text"), c.message); }));
    acts.push_back(button("default"));
    acts.push_back(act({{"abort", true}}, "aborted"));
  }
  acts.push_back(check([] { EXPECT_EQ(tableView().at("rows").at(0), Json({"Plain", "1", "=", "2"})); }));
  acts.push_back(cancel());
  runEditor(false, acts);
}

}  // namespace
}  // namespace editor_test
