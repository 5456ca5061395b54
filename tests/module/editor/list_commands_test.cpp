// Add, delete, default names, the menu segment and the selection state.
#include "editor_harness.h"
#include "editor_cases.h"

namespace editor_test {
namespace {

// Expected state is built beside each selection: every chosen kind contributes its row index and
// its flag, and the queued check compares the editor's answer with the combined flags. One editor
// session plays all the cases, since the loop merely queues acts and runEditor runs them.
TEST_F(EditorTest, TheSelectionStateEnablesDeleteAndEdit) {
  using editor_cases::Row;
  // Rows of kKinds, and the selection type each kind adds.
  const auto rowOf = [](Row k) {
    // These indices must follow the order of kKinds; reordering that list means changing them here
    // too.
    switch (k) {
      case Row::Normal: return 0;
      case Row::Used: return 1;
      case Row::Unit: return 2;
      case Row::Xref: return 3;
      case Row::OtherNormal: return 4;
    }
    // Reached only by a value outside the enumerators. -1 is no row, so it cannot pass for one of
    // the drawing's scales.
    return -1;
  };
  const auto typeOf = [](Row k) {
    // The unit scale counts as referenced even though no object carries it, so selecting Used and
    // Unit together still gives a single flag.
    return k == Row::Xref ? kScaleTypeXref : (k == Row::Used || k == Row::Unit) ? kScaleTypeReferenced : kScaleTypeNormal;
  };
  // External-reference scales must be visible here, or row 3 would not be the one that Row::Xref
  // stands for.
  openDrawing(kKinds, 0, false);
  std::vector<Act> acts;
  for (const editor_cases::SelectionCase& c : editor_cases::kSelectionCases) {
    std::vector<int> rows;
    int type = 0;
    for (Row k : c.rows) {
      rows.push_back(rowOf(k));
      // Flags combine by OR, so a normal row (1) with an external-reference row (4) gives 5, and
      // two rows of one kind give the same as one.
      type |= typeOf(k);
    }
    acts.push_back(select(rows));
    // The case, rows and type are captured by value because the check runs inside runEditor, after
    // this iteration's locals are gone.
    acts.push_back(check([this, c, rows, type] {
      SCOPED_TRACE(Json(rows).dump());
      EXPECT_EQ(selectionType(), type);
      EXPECT_EQ(deleteEnabled(), c.canDelete);
      EXPECT_EQ(editItemEnabled(), c.canEdit);
    }));
  }
  acts.push_back(cancel());
  runEditor(false, acts);
}

TEST_F(EditorTest, NamesDifferingOnlyInCaseCountAsTheSame) {
  // The external-reference and referenced names are found whatever their case.
  auto& db = openDrawing(kKinds, 0, false);
  // Changing the stored name to upper case before the editor opens makes the lower-case lookup
  // below differ from it in letter case alone.
  db.setScale(db.findScale("Site|1:500"), "SITE|1:500", 1, 500);
  runEditor(false, {check([&] {
                      EXPECT_TRUE(editor().isXrefScale(std::string("site|1:500")));
                      EXPECT_TRUE(editor().isReferencedScale(std::string("USED")));
                      EXPECT_TRUE(editor().isReferencedScale(std::string("unit")));
                      EXPECT_FALSE(editor().isReferencedScale(std::string("Plain")));
                      // An absent name belongs to neither group; both queries must accept nullopt
                      // and answer false.
                      EXPECT_FALSE(editor().isReferencedScale(std::nullopt));
                      EXPECT_FALSE(editor().isXrefScale(std::nullopt));
                    }),
                    cancel()});
}

TEST_F(EditorTest, AddPutsTheNewScaleAfterTheSelectedRowAndEditsItsName) {
  struct Case {
    std::vector<int> selected;
    std::int64_t newRow;
  };
  // The new row is one past the last selected row, or 0 when nothing is selected: {3} gives 4, and
  // {0, 2} gives 3, not 1.
  for (const Case& c : {Case{{}, 0}, Case{{3}, 4}, Case{{0, 2}, 3}}) {
    SCOPED_TRACE(Json(c.selected).dump());
    openDrawing(kKinds, 0, false);
    runEditor(false, {select(c.selected), click("segments", 0), check([&] {
                        EXPECT_EQ(shownNames().at(c.newRow), "Scale 1");
                        EXPECT_EQ(tableView().at("selection"), Json({c.newRow}));
                        EXPECT_EQ(tableView().at("editing").at("row"), c.newRow);
                        EXPECT_EQ(tableView().at("editing").at("column"), 0);
                        // Old names are paired with rows by index. The insertion must therefore
                        // reach both lists at the same place, or every later row would be matched
                        // with its neighbour's old name.
                        EXPECT_EQ(namesOf(*editor().oldScaleNameList()), shownNames());
                        EXPECT_EQ(tableView().at("rows").at(c.newRow), Json({"Scale 1", "1", "=", "1"}));
                      }),
                      cancel()});
  }
}

TEST_F(EditorTest, AnAddedRowTakesTheNextGeneratedName) {
  for (const editor_cases::DefaultNameCase& c : editor_cases::kDefaultNameCases) {
    SCOPED_TRACE(std::string(c.defaultLists ? "default lists " : "drawing ") + Json(c.names).dump());
    // Drawing cases put their names after this unit scale; default-list cases leave the drawing
    // with it alone, as their names go into the settings.
    std::vector<Scale> scales = {{"1:1", 1, 1, false, false, true}};
    if (c.defaultLists) {
      std::vector<std::pair<std::string, double>> shown, other;
      for (const auto& n : c.names) shown.push_back({n, 1});
      for (const auto& n : c.other) other.push_back({n, 1});
      zkhost::appSettings().setDefaultScaleLists(defaultList(shown, -1), defaultList(other, -1));
    } else {
      for (const auto& n : c.names) scales.push_back({n, 1, 2});
    }
    openDrawing(scales, 0);
    // With nothing selected the new row lands at 0, which is where the checks look for it. Ending
    // the name edit without typing reports "unchanged" and leaves the generated name to be stored
    // by OK.
    runEditor(c.defaultLists, {select({}), click("segments", 0), check([&] {
                                 EXPECT_EQ(shownNames().at(0), c.added);
                                 EXPECT_EQ(tableView().at("editing").at("row"), 0);
                               }),
                               act({{"end", true}}, "unchanged"), ok()});
    const std::vector<std::string> stored =
        c.defaultLists ? namesOf(zkhost::appSettings().defaultScaleList(0)) : drawingScales();
    // Stops here on an empty list, as at(0) below would throw.
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.at(0), c.added);
  }
}

TEST_F(EditorTest, DeleteRemovesTheSelectedNormalRowsWithTheirOldNames) {
  struct Case {
    std::vector<int> rows;
    std::vector<std::string> left;
    std::int64_t selectedAfter;
  };
  // Both cases delete row 4, whose shown name and old name differ by then.
  const Case cases[] = {
      {{0, 4}, {"Used", "Unit", "Site|1:500"}, 0},  // the row at the former first index
      {{4}, {"Plain", "Used", "Unit", "Site|1:500"}, 3},  // past the end: the new last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Json(c.rows).dump());
    openDrawing(kKinds, 0, false);
    // Renaming "Other" first makes the two lists disagree at row 4. The old name can then
    // disappear only if the delete works by row, not by looking up the shown name.
    runEditor(false, {edit(4, 0, "Renamed", "allowed"), select(c.rows), click("segments", 1), check([&] {
                        EXPECT_EQ(shownNames(), c.left);
                        EXPECT_EQ(tableView().at("selection"), Json({c.selectedAfter}));
                        EXPECT_EQ(namesOf(*editor().oldScaleNameList()), c.left);  // "Other" went with its row
                      }),
                      ok()});
    std::vector<std::string> expected = c.left;
    EXPECT_EQ(drawingScales(), expected);
  }
}

TEST_F(EditorTest, DeletingReferencedRowsAsksAndKeepsThem) {
  struct Case {
    const char* answer;
    std::vector<std::string> left;
  };
  // Yes deletes just the normal row of the three selected, "Plain"; the used scale and the unit
  // scale stay. No keeps all five rows.
  for (const Case& c : {Case{"default", {"Used", "Unit", "Site|1:500", "Other"}},
                        Case{"alternate", {"Plain", "Used", "Unit", "Site|1:500", "Other"}}}) {
    SCOPED_TRACE(c.answer);
    openDrawing(kKinds, 0, false);
    runEditor(false, {select({0, 1, 2}), click("segments", 1), check([] {
                        // While the question is open it is the top of the modal stack; the table
                        // can be read again only after the button has closed it.
                        Json q = top();
                        EXPECT_EQ(q.at("kind"), "alert");
                        EXPECT_EQ(q.at("title"), zkhost::productName());
                        EXPECT_EQ(q.at("buttons").at(0).at("title"), "Yes");
                        EXPECT_EQ(q.at("buttons").at(1).at("title"), "No");
                        EXPECT_EQ(q.at("buttons").size(), 2u);
                      }),
                      button(c.answer), check([&] {
                        EXPECT_EQ(shownNames(), c.left);
                        EXPECT_EQ(namesOf(*editor().oldScaleNameList()), c.left);
                        // A refused delete leaves the selection as it was.
                        if (std::string(c.answer) == "alternate") {
                          EXPECT_EQ(tableView().at("selection"), Json({0, 1, 2}));
                        }
                      }),
                      cancel()});
  }
}

TEST_F(EditorTest, DeleteDoesNothingWithoutANormalRowOrWithAnExternalReferenceRow) {
  // The delete segment is disabled for such selections; the handler refuses
  // them too, silently, and tests the kind the last query left.
  struct Case {
    std::vector<int> rows;
    std::optional<int> permissionRow;  // an edit-permission query after the selection
  };
  // {0, 1} alone would bring up the question, being normal plus referenced. The permission query
  // on row 1 then leaves "referenced" as the state, so the delete finds no normal row and is
  // refused.
  for (const Case& c : {Case{{1}, std::nullopt}, Case{{0, 3}, std::nullopt}, Case{{0, 1}, 1}}) {
    SCOPED_TRACE(Json(c.rows).dump());
    openDrawing(kKinds, 0, false);
    runEditor(false, {select(c.rows), check([&] {
                        // The trailing call plays the act at once, within this same check, so no
                        // other step comes between the query and the delete.
                        if (c.permissionRow) act({{"begin", {*c.permissionRow, 0}}}, "editing")();
                        // Called directly because a click on a disabled segment would not exercise
                        // the handler's own test.
                        editor().onDelete();
                        // Depth 1 means the editor is the sole modal: no question was opened.
                        EXPECT_EQ(zkhost::ui::depth(), 1u);
                        EXPECT_EQ(shownNames().size(), 5u);
                        EXPECT_EQ(tableView().at("editing"), Json());  // the edit was abandoned
                      }),
                      cancel()});
  }
}

TEST_F(EditorTest, DeletingTheLastRowsLeavesNothingSelected) {
  // Neither scale is used or the unit scale, so both rows are normal and the delete asks nothing.
  openDrawing({{"A", 1, 2}, {"B", 1, 3}});
  runEditor(false, {select({0, 1}), click("segments", 1), check([&] {
                      EXPECT_TRUE(shownNames().empty());
                      // No row is left to take over the selection, so it must become empty rather
                      // than point at row 0.
                      EXPECT_EQ(tableView().at("selection"), Json::array());
                      EXPECT_TRUE(editor().oldScaleNameList()->empty());
                      EXPECT_FALSE(deleteEnabled());
                    }),
                    ok()});
  EXPECT_TRUE(drawingScales().empty());
}

TEST_F(EditorTest, AScaleAddedWithoutANameKeepsTheListsParallel) {
  // The test language's name format has no "%": there is no default name.
  ScopedEnv::language(mEnv, "zz");
  openDrawing({{"1:1", 1, 1, false, false, true}, {"A", 1, 2}});
  runEditor(false, {select({0}), click("segments", 0), check([&] {
                      EXPECT_EQ(editor().currentScaleList()->at(1)->scaleName(), std::nullopt);
                      EXPECT_EQ(namesOf(*editor().oldScaleNameList()), (std::vector<std::string>{"1:1", "", "A"}));
                      EXPECT_EQ(tableView().at("rows").at(1).at(0), "");
                    }),
                    act({{"type", "Named"}}), act({{"end", true}}, "allowed"),
                    select({2}), click("segments", 0),  // a second nameless one, deleted again
                    click("segments", 1), check([&] {
                      // Selecting row 2 puts the second nameless scale at row 3, and the delete
                      // takes it out of both lists again. Typing "Named" changed the shown name
                      // alone, so the old name at index 1 is still empty.
                      EXPECT_EQ(shownNames(), (std::vector<std::string>{"1:1", "Named", "A"}));
                      EXPECT_EQ(namesOf(*editor().oldScaleNameList()), (std::vector<std::string>{"1:1", "", "A"}));
                    }),
                    ok()});
  // OK must store the row under its typed name although its old name is empty.
  EXPECT_EQ(drawingScales(), (std::vector<std::string>{"1:1", "Named", "A"}));
}

TEST_F(EditorTest, TheMenuSegmentPopsTheMenuUpAtItsLeftEndAndItsEditItemEditsTheName) {
  openDrawing(kKinds, 0, false);
  runEditor(false, {select({4}), click("segments", 2), check([] {
                      Json menu = top();
                      // The menu opens at the left edge of segment 2, two widths into the control:
                      // x = 20 + 2 * 32 = 84, with y taken from the frame.
                      EXPECT_EQ(menu.at("kind"), "menu");
                      // frame [20, 62, 96, 24], segment width 32, the content view at the origin
                      EXPECT_EQ(menu.at("location"), Json({{"x", 84.0}, {"y", 62.0}}));
                      EXPECT_EQ(menu.at("window"), 0);
                      EXPECT_EQ(menu.at("view"), "segments");
                    }),
                    act({{"menu", 0}}, "chosen"), check([] {
                      // Choosing the item closes the menu, so the table is on top again, with the
                      // name cell of the selected row already in editing. The typing that follows
                      // needs no begin of its own.
                      EXPECT_EQ(tableView().at("editing").at("row"), 4);
                      EXPECT_EQ(tableView().at("editing").at("column"), 0);
                    }),
                    act({{"type", "Edited"}}), act({{"end", true}}, "allowed"),
                    check([] { EXPECT_EQ(shownNames().at(4), "Edited"); }), cancel()});
}

}  // namespace
}  // namespace editor_test
