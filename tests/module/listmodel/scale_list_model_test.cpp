// The editing model's rules, rule by rule, without a dialog: each change is
// bracketed by the notices the dialog sends around it, and in drawing mode
// the old names must stay parallel to the rows after every one.
#include "model/ZkOCScaleListModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "change_checker.h"
#include "editor_cases.h"

namespace {

using Names = std::vector<std::string>;

Names namesOf(const ZkOCScaleEntryArray& list) {
  Names names;
  for (const auto& e : list) names.push_back(e->scaleName().value_or("<none>"));
  return names;
}

Names namesOf(const ZkOCNameArray& list) {
  Names names;
  for (const auto& n : list) names.push_back(n.value_or("<none>"));
  return names;
}

ZkOCScaleEntryArray entries(const Names& names, double drawingUnits = 1) {
  ZkOCScaleEntryArray list;
  for (const auto& n : names) list.push_back(std::make_shared<ZkOCScaleEntry>(n, 1.0, drawingUnits));
  return list;
}

ZkIndexSet rowsOf(std::initializer_list<std::size_t> rows) {
  ZkIndexSet set;
  for (std::size_t r : rows) set.addIndex(r);
  return set;
}

// Holds the change log that change() reports to, and builds the two kinds of model: a drawing's
// single list with old names, and the default lists without them.
class ScaleListModelTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(changes.problems(), std::vector<std::string>{}); }

  // A drawing-mode model: rows Plain, Used (referenced), Unit (the unit
  // scale), Site|1:500 (external reference), Other, with their old names.
  static ZkOCScaleListModel drawing() {
    ZkOCScaleListModel model(false);
    *model.rows() = entries({"Plain", "Used", "Unit", "Site|1:500", "Other"});
    // Copies the names the rows have now, so the rows must be filled first; later renames leave
    // these copies as they are.
    model.takeOldNamesFromRows();
    model.appendReferencedName(std::string("Used"));
    model.setUnitScaleName(std::string("Unit"));
    model.appendXrefName("Site|1:500");
    return model;
  }

  // A default-lists model showing list 0; list 1 holds `other`.
  static ZkOCScaleListModel defaults(const Names& shown, const ZkOCScaleEntryArray& other) {
    ZkOCScaleListModel model(true);
    // The lists have to exist before they can be filled, and list 0 has to be filled before it is
    // loaded into the rows.
    model.makeEmptyDefaultLists();
    *(*model.scaleLists())[0]->scales() = entries(shown);
    *(*model.scaleLists())[1]->scales() = other;
    model.loadCurrentScales();
    return model;
  }

  // One model call as the dialog makes it: between the two notices.
  void change(ZkOCScaleListModel& model, const std::function<void()>& call) {
    changes.notice(&model, "mCurrentScaleList", false, static_cast<std::int64_t>(model.rows()->size()));
    call();
    changes.notice(&model, "mCurrentScaleList", true, static_cast<std::int64_t>(model.rows()->size()));
    if (!model.editsDefaultScales()) {
      EXPECT_EQ(model.oldNames()->size(), model.rows()->size());
    }
  }

  ChangeLog changes;
};

TEST_F(ScaleListModelTest, KindsDecideWhatMayBeEditedAndDeleted) {
  const ZkOCScaleListModel model = drawing();
  struct Case {
    std::int64_t row;
    std::int32_t type;
    bool name, units;
  };
  // The unit scale counts as referenced: its name may change but its units may not. An external
  // reference allows neither, and row 5, one past the last, is refused in the same way.
  const Case cases[] = {{0, kScaleTypeNormal, true, true},
                        {1, kScaleTypeReferenced, true, false},
                        {2, kScaleTypeReferenced, true, false},  // the unit scale
                        {3, kScaleTypeXref, false, false},
                        {5, 0, false, false}};  // no such row
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Type 0 marks the missing row, for which there is no entry to look up.
    if (c.type) {
      EXPECT_EQ(model.scaleTypeOf(*model.entryAt(c.row)), c.type);
    }
    // True asks about the name, false about the units.
    EXPECT_EQ(model.mayEdit(c.row, true), c.name);
    EXPECT_EQ(model.mayEdit(c.row, false), c.units);
  }
  // Names compare without regard to case; an absent name is none of them.
  EXPECT_TRUE(model.isReferencedScale(std::string("uNIT")));
  EXPECT_TRUE(model.isXrefScale(std::string("SITE|1:500")));
  EXPECT_FALSE(model.isReferencedScale(std::nullopt));

  // One external reference refuses the whole selection. Normal rows mixed with referenced ones
  // lead to a question, as part of the selection can go; referenced rows alone, or no rows, leave
  // nothing to delete.
  const std::vector<std::pair<ZkIndexSet, ZkOCDeletion>> selections = {
      {rowsOf({0}), ZkOCDeletion::Allowed},         {rowsOf({0, 4}), ZkOCDeletion::Allowed},
      {rowsOf({0, 1, 4}), ZkOCDeletion::Ask},       {rowsOf({1}), ZkOCDeletion::Refused},
      {rowsOf({2}), ZkOCDeletion::Refused},         {rowsOf({0, 3}), ZkOCDeletion::Refused},
      {rowsOf({}), ZkOCDeletion::Refused},
  };
  for (const auto& [rows, deletion] : selections) {
    SCOPED_TRACE(::testing::PrintToString(rows.indexes()));
    EXPECT_EQ(ZkOCScaleListModel::deletion(model.selectionType(rows)), deletion);
  }
  // The result combines the kinds of the selected rows, while the extra output has the kind of the
  // last one. Rows 0 and 4 are normal and row 1 is referenced, so the result has both kinds but
  // the output is normal.
  std::int32_t last = 0;
  EXPECT_EQ(model.selectionType(rowsOf({0, 1, 4}), &last), kScaleTypeNormal | kScaleTypeReferenced);
  EXPECT_EQ(last, kScaleTypeNormal);
}

// A row's kind, once asked, follows whatever decides it afterwards: the
// row's own rename, a change of the protecting names, and another model
// that shares the entry with other names.
TEST_F(ScaleListModelTest, KindsFollowRenamesAndTheProtectingNames) {
  ZkOCScaleListModel model = drawing();
  const ZkOCScaleEntryArray rows = *model.rows();
  auto kinds = [&](const ZkOCScaleListModel& m) {
    std::vector<std::int32_t> k;
    for (const auto& e : rows) k.push_back(m.scaleTypeOf(*e));
    return k;
  };
  constexpr std::int32_t N = kScaleTypeNormal, R = kScaleTypeReferenced, X = kScaleTypeXref;
  EXPECT_EQ(kinds(model), (std::vector<std::int32_t>{N, R, R, X, N}));
  // USED now matches the referenced name Used, so row 0 becomes protected, while row 1 gives up
  // its protection with its former name.
  rows[0]->setScaleName(std::string("USED"));
  rows[1]->setScaleName(std::string("Free"));
  EXPECT_EQ(kinds(model), (std::vector<std::int32_t>{R, N, R, X, N}));
  // Moves the protection from used to Other: row 0 turns normal and row 4, which has the name
  // Other, turns referenced.
  model.updateReferencedScaleName(std::string("used"), std::string("Other"));
  EXPECT_EQ(kinds(model), (std::vector<std::int32_t>{N, N, R, X, R}));
  model.setUnitScaleName(std::string("Site|1:500"));  // an external reference stays one
  EXPECT_EQ(kinds(model), (std::vector<std::int32_t>{N, N, N, X, R}));
  EXPECT_FALSE(model.deleteRows(rowsOf({4})));  // the referenced row stays
  model.appendXrefName("Free");
  EXPECT_EQ(model.selectionType(rowsOf({1})), X);
  model.appendReferencedName(std::string("used"));  // the names were asked before
  EXPECT_EQ(model.scaleTypeOf(*rows[0]), R);
  // The second model has the same entries but no protecting names, so it sees them all as normal.
  // Asking the first model again afterwards shows that one model's answer does not stick to the
  // shared entry.
  ZkOCScaleListModel other(false);
  *other.rows() = rows;
  EXPECT_EQ(kinds(other), (std::vector<std::int32_t>{N, N, N, N, N}));
  EXPECT_EQ(kinds(model), (std::vector<std::int32_t>{R, X, N, X, R}));
}

// Referenced rows in a selection are skipped and do not stop the deletion: of rows 0, 1 and 2 just
// Plain goes. The return value tells whether anything was removed, and the old names must lose the
// same positions as the rows.
TEST_F(ScaleListModelTest, DeleteRemovesTheNormalRowsWithTheirOldNamesAndKeepsReferencedOnes) {
  struct Case {
    ZkIndexSet rows;
    bool any;
    Names left;
  };
  const Case cases[] = {
      {rowsOf({0, 4}), true, {"Used", "Unit", "Site|1:500"}},
      {rowsOf({0, 1, 2}), true, {"Used", "Unit", "Site|1:500", "Other"}},
      {rowsOf({1, 2}), false, {"Plain", "Used", "Unit", "Site|1:500", "Other"}},
      {rowsOf({4, 9}), true, {"Plain", "Used", "Unit", "Site|1:500"}},  // rows past the end are passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rows.indexes()));
    ZkOCScaleListModel model = drawing();
    bool any = false;
    change(model, [&] { any = model.deleteRows(c.rows); });
    EXPECT_EQ(any, c.any);
    EXPECT_EQ(namesOf(*model.rows()), c.left);
    EXPECT_EQ(namesOf(*model.oldNames()), c.left);
  }
}

TEST_F(ScaleListModelTest, TheDefaultNameFollowsTheHighestGeneratedNumber) {
  for (const editor_cases::DefaultNameCase& c : editor_cases::kDefaultNameCases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    const ZkOCScaleListModel model = c.defaultLists ? defaults(c.names, entries(c.other)) : [&] {
      ZkOCScaleListModel m(false);
      *m.rows() = entries(c.names);
      return m;
    }();
    EXPECT_EQ(model.defaultScaleName("Scale %d"), c.added);
  }
  // Drawing mode: the external-reference scales hidden from the rows count too.
  ZkOCScaleListModel model = drawing();
  // No row has a numbered name, so the 7 comes from the hidden name's 6 plus one.
  model.appendXrefName("Scale 6");
  EXPECT_EQ(model.defaultScaleName("Scale %d"), "Scale 7");
  EXPECT_EQ(model.defaultScaleName("Scale"), std::nullopt);  // a format without "%"

  struct Case {
    Names names;
    std::int32_t start, expected;
  };
  // A name counts when its number, put back through the format, gives the same text apart from
  // case. SCALE 3 passes; the 7 after two spaces fails, and so does Scale 07, because 7 is written
  // without the zero.
  const Case numbers[] = {
      {{"Scale 1", "SCALE 3", "Scale  7"}, 0, 3},
      {{"Scale 1", "Scale 5"}, 0, 5},  // no gap is filled
      {{"Scale 0", "Scale -2", "Scale"}, 0, 0},
      {{"Scale 07", "Scale 8x", "Scale 9 ", " Scale 4", "Scales 6"}, 0, 0},
      {{"Scale 2"}, 5, 5},              // the number only grows
      {{"Scale 99999999999"}, 0, 0},    // saturates, and formatting the limit gives another text
  };
  for (const Case& c : numbers) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    std::int32_t number = c.start;
    ZkOCScaleListModel::raiseToHighestNameNumber(number, entries(c.names), "Scale %d", "Scale ");
    EXPECT_EQ(number, c.expected);
  }
  // An empty prefix matches no name; case folding is full ("ß" and "SS").
  const ZkOCScaleEntryArray list = entries({"4", "MASSSTAB 3"});
  std::int32_t number = 0;
  ZkOCScaleListModel::raiseToHighestNameNumber(number, list, "%d", "");
  EXPECT_EQ(number, 0);
  ZkOCScaleListModel::raiseToHighestNameNumber(number, list, "Maßstab %d", "Maßstab ");
  EXPECT_EQ(number, 3);
}

// The new row goes to the index after the selected one, so no selection (-1) gives row 0 and row 3
// gives row 4. Its own name serves as its old name unless that is absent or is already another
// row's old name; then the old name is empty.
TEST_F(ScaleListModelTest, AddInsertsAfterTheSelectedRowWithItsOldName) {
  struct Case {
    std::int64_t selected;
    std::optional<std::string> name;
    std::int64_t row;
    std::string oldName;
  };
  const Case cases[] = {
      {-1, "Scale 1", 0, "Scale 1"},
      {3, "Scale 1", 4, "Scale 1"},
      {4, "Scale 1", 5, "Scale 1"},
      {99, "Scale 1", 5, "Scale 1"},  // clamped to the end
      {0, std::nullopt, 1, ""},       // no default name
      {0, "OLD", 1, ""},              // the old name of a renamed row: the host would take it for that scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    // Row 2 is turned into a renamed row whose former name, Old, is found in the old names alone.
    // The last case, OLD, matches it without regard to case.
    ZkOCScaleListModel model = drawing();
    (*model.rows())[2]->setScaleName(std::string("Renamed"));
    (*model.oldNames())[2] = std::string("Old");
    std::int64_t row = -1;
    change(model, [&] { row = model.insertAfter(c.selected, std::make_shared<ZkOCScaleEntry>(c.name, 1.0, 1.0)); });
    EXPECT_EQ(row, c.row);
    EXPECT_EQ((*model.rows())[static_cast<std::size_t>(row)]->scaleName(), c.name);
    EXPECT_EQ((*model.oldNames())[static_cast<std::size_t>(row)], c.oldName);
  }
  // Default-lists mode keeps no old names.
  ZkOCScaleListModel model = defaults({"A"}, {});
  change(model, [&] { model.insertAfter(-1, std::make_shared<ZkOCScaleEntry>()); });
  EXPECT_EQ(model.oldNames(), nullptr);
  EXPECT_EQ(namesOf(*model.rows()), (Names{"Scale 1", "A"}));
}

TEST_F(ScaleListModelTest, ANameClashesWithAnotherRowAnExternalReferenceOrTheOtherListsOtherUnits) {
  const ZkOCScaleListModel model = drawing();
  struct Case {
    std::string name;
    std::int64_t row;
    bool clashes;
  };
  const Case cases[] = {{"PLAIN", 4, true},        // another row, in other case
                        {"PLAIN", 0, false},       // its own row
                        {"site|1:500", 0, true},   // an external-reference scale
                        {"New", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model.isExistingScale(c.name, 9, 9, c.row), c.clashes);
  }
  EXPECT_FALSE(model.isExistingScale(std::nullopt, 1, 1, 0));

  struct UnitsCase {
    double paper, drawing;
    bool clashes;
  };
  // Each unit may differ by about a millionth: 1.0000009 against 1 passes and 1.0000011 clashes.
  // The units are compared, not the ratio, so 2:100 clashes with 1:50 although it is the same
  // scale.
  const UnitsCase units[] = {{1, 50, false},        {1.0000009, 50, false}, {1, 49.9999991, false},
                             {1.0000011, 50, true}, {1, 50.0000011, true},  {2, 100, true}};
  // List 1 has 1:50 as 1 to 50, and row 1 of list 0, Fifty, is about to take that name. The same
  // name in the other list is allowed as long as the units agree.
  const ZkOCScaleListModel lists = defaults({"1:1", "Fifty"}, entries({"1:50"}, 50));
  for (const UnitsCase& c : units) {
    SCOPED_TRACE(std::to_string(c.paper) + ":" + std::to_string(c.drawing));
    EXPECT_EQ(lists.isExistingScale(std::string("1:50"), c.paper, c.drawing, 1), c.clashes);
  }
}

TEST_F(ScaleListModelTest, ARenameCarriesTheProtectionOverAndARefusedOneIsReverted) {
  ZkOCScaleListModel model = drawing();
  model.appendReferencedName(std::string("USED"));  // renames can make two referenced names equal
  model.updateReferencedScaleName(std::string("used"), std::string("U2"));
  EXPECT_TRUE(model.isReferencedScale(std::string("u2")));
  EXPECT_TRUE(model.isReferencedScale(std::string("Used")));  // only the first equal name was replaced
  EXPECT_EQ(namesOf(model.referencedNames()), (Names{"U2", "USED"}));
  // The unit scale's name follows the same call, so renaming that scale does not strip its
  // protection.
  model.updateReferencedScaleName(std::string("UNIT"), std::string("Unit 2"));
  EXPECT_EQ(model.unitScaleName(), "Unit 2");
  EXPECT_FALSE(model.isReferencedScale(std::string("Unit")));
  model.updateReferencedScaleName(std::string("plain"), std::string("P2"));
  EXPECT_FALSE(model.isReferencedScale(std::string("P2")));  // it was not referenced

  // The copy has to be taken before the edit, since the revert takes the former name from it.
  const ZkOCScaleEntryRef old = (*model.rows())[0]->copy();
  (*model.rows())[0]->setScaleName(std::string("Other"));
  change(model, [&] { model.revertName(0, *old); });
  EXPECT_EQ((*model.rows())[0]->scaleName(), "Plain");
  EXPECT_EQ((*model.oldNames())[0], "Plain");  // the old names are never touched by a rename
}

TEST_F(ScaleListModelTest, AUnitEditReachesTheOtherListsSameNamedScaleOrIsReverted) {
  ZkOCScaleEntryArray other = entries({"Shared", "M5", "shared"}, 4);
  ZkOCScaleListModel model = defaults({"1:1", "Shared"}, other);
  const ZkOCScaleEntryRef old = (*model.rows())[1]->copy();
  (*model.rows())[1]->setPaperUnits(3);
  (*model.rows())[1]->setDrawingUnits(7);
  // List 0 is shown, so list 1 is searched, without regard to case: Shared and shared are found
  // and M5 is not. The results are list 1's own entries, not copies, so redefining one changes
  // that list.
  const std::vector<ZkOCSameNamedScale> found = model.sameNamedScalesInOtherLists(1);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].list, 1u);
  EXPECT_EQ(found[0].scale, other[0]);
  EXPECT_EQ(found[1].scale, other[2]);
  // True passes on the paper units alone: the other entry gets row 1's 3 and keeps its own 4
  // instead of taking the 7.
  model.redefine(found[0], 1, true);
  EXPECT_EQ(other[0]->paperUnits(), 3);
  EXPECT_EQ(other[0]->drawingUnits(), 4);  // the other unit is left alone
  // False takes back the drawing units alone, 7 to 1, and leaves the edited paper units at 3.
  change(model, [&] { model.revertUnits(1, *old, false); });
  EXPECT_EQ((*model.rows())[1]->drawingUnits(), 1);
  EXPECT_EQ((*model.rows())[1]->paperUnits(), 3);
  EXPECT_TRUE(model.sameNamedScalesInOtherLists(0).empty());
}

TEST_F(ScaleListModelTest, AMoveTakesTheRowAndItsOldNameBeforeThePlace) {
  struct Case {
    std::size_t from, place;
    bool moved;
    Names order;
  };
  // The place is the gap before a row, counted before the row is taken out. Moving B from 1 to
  // place 3 puts it in front of D, giving A, C, B, D, and place 4 is the end. A row dropped just
  // below itself reports a move although the order is unchanged; its own place, a missing row and
  // a place past the end report none.
  const Case cases[] = {
      {1, 3, true, {"A", "C", "B", "D"}},  {3, 0, true, {"D", "A", "B", "C"}},
      {0, 4, true, {"B", "C", "D", "A"}},  {1, 2, true, {"A", "B", "C", "D"}},  // just below itself
      {1, 1, false, {"A", "B", "C", "D"}}, {4, 0, false, {"A", "B", "C", "D"}},
      {0, 5, false, {"A", "B", "C", "D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " before " + std::to_string(c.place));
    ZkOCScaleListModel model(false);
    *model.rows() = entries({"A", "B", "C", "D"});
    model.takeOldNamesFromRows();
    bool moved = false;
    change(model, [&] { moved = model.moveRow(c.from, c.place); });
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(namesOf(*model.rows()), c.order);
    EXPECT_EQ(namesOf(*model.oldNames()), c.order);
  }
}

TEST_F(ScaleListModelTest, SwitchingDefaultListsKeepsEachListsEditsAndTheWriteBackFlagsBoth) {
  ZkOCScaleListModel model = defaults({"1:1", "I2"}, entries({"10:1", "1:1"}));
  (*model.scaleLists())[1]->setUnitScaleName(std::string("10:1"));
  model.setListUnitScaleName(std::string("1:1"));
  change(model, [&] { model.insertAfter(1, std::make_shared<ZkOCScaleEntry>(std::string("I3"), 1.0, 3.0)); });
  // The rows are saved into the shown list before each switch, because the switch fills the rows
  // from the other list.
  model.saveCurrentScales();
  change(model, [&] { model.switchDefaultList(); });
  EXPECT_EQ(model.measurement(), 1);
  EXPECT_EQ(namesOf(*model.rows()), (Names{"10:1", "1:1"}));
  EXPECT_EQ(model.listUnitScaleName(), "10:1");
  change(model, [&] { model.deleteRows(rowsOf({1})); });
  model.saveCurrentScales();
  change(model, [&] { model.switchDefaultList(); });
  EXPECT_EQ(namesOf(*model.rows()), (Names{"1:1", "I2", "I3"}));

  model.saveCurrentScales();
  ZkOCScaleEntryArray scales;
  ZkArray<std::int32_t> flags(0, 8);
  // Both lists come out joined, list 0 first. I2 and I3, ordinary scales of list 0, are flagged 2
  // and its unit scale 1:1 is flagged 3; 10:1, the unit scale of list 1, is flagged 5. The 1:1
  // deleted from list 1 does not show in the flag of list 0's 1:1.
  model.defaultListsToWrite(scales, flags);
  EXPECT_EQ(namesOf(scales), (Names{"1:1", "I2", "I3", "10:1"}));
  std::vector<std::int32_t> got;
  for (int i = 0; i < flags.length(); ++i) got.push_back(flags[i]);
  EXPECT_EQ(got, (std::vector<std::int32_t>{3, 2, 2, 5}));
}

TEST_F(ScaleListModelTest, AListTheHostDidNotDeliverIsNeitherResetNorWrittenBack) {
  ZkOCScaleListModel model(false);
  EXPECT_TRUE(model.needsResetWhenEmpty());
  EXPECT_EQ(model.undeliveredList(), std::nullopt);
  // An empty drawing list is otherwise a reason to reset. Once it is marked as not delivered, its
  // emptiness says nothing about what the host has, so the reset is off and the list is reported.
  model.setListNotDelivered(0, true);
  EXPECT_FALSE(model.needsResetWhenEmpty());
  EXPECT_EQ(model.undeliveredList(), 0u);

  ZkOCScaleListModel lists = defaults({}, {});
  lists.setListNotDelivered(1, true);
  EXPECT_TRUE(lists.needsResetWhenEmpty());  // list 0 is shown and was delivered
  EXPECT_EQ(lists.undeliveredList(), 1u);
}

}  // namespace
