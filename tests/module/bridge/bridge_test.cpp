// The scale list bridge against the real host: the drawing database, the
// scale-list services and the application's default lists.
#include <gtest/gtest.h>

#include "drawing_fixture.h"
#include "model/ZkOCScaleListUtils.h"
#include "zk/zkvars.h"
#include "zkhost/core/console.h"

using namespace zkhost;

namespace {

// Keeps the names optional, so that an absent name stays distinct from an empty one.
std::vector<std::optional<std::string>> namesOf(const ZkOCScaleEntryArray& list) {
  std::vector<std::optional<std::string>> out;
  for (const auto& e : list) out.push_back(e->scaleName());
  return out;
}

ZkOCScaleEntryRef entry(std::optional<std::string> name, double paper, double drawing) {
  return std::make_shared<ZkOCScaleEntry>(std::move(name), paper, drawing);
}

// Each test gets a freshly opened example drawing, so changes to its scales and variables do not
// reach the next test. The member factory is declared before drawing and therefore outlives it.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drawing = OpenDrawing::example();
    // The console is shared between tests, and some of them check exactly which lines were
    // written.
    console().clear();
  }
  // Runs while the drawing is still open, so an object that a bridge function left open is counted
  // here.
  void TearDown() override { EXPECT_EQ(0u, drawing->db().openObjectCount()) << "every object opened was closed"; }
  std::int16_t variable(const wchar_t* name) {
    resbuf rb;
    EXPECT_EQ(ZKRTNORM, zkedGetVar(name, &rb));
    // The value sits in a union, so the type has to be short before rint means anything.
    EXPECT_EQ(ZKRTSHORT, rb.restype);
    return rb.resval.rint;
  }
  // Sets the variable in the database directly, without going through the bridge.
  void setVariable(const char* name, std::int16_t value) { drawing->db().variables().set(name, value); }

  FactorySettings factory;
  std::unique_ptr<OpenDrawing> drawing;
};

TEST_F(BridgeTest, DefaultListAppendsAndNamesItsUnitScale) {
  ZkOCScaleEntryArray list = {entry("kept", 1, 1)};
  // The scales are added to the list passed in, and the name of the unit scale is the return
  // value. The last argument chooses the stored list (false) or the factory list (true).
  std::optional<std::string> unit = getDefaultScaleList(list, 1, false);
  EXPECT_EQ("1:1", unit);
  ASSERT_EQ(1 + factoryScaleList(1).scales.size(), list.size()) << "appended, not replaced";
  EXPECT_EQ("kept", list[0]->scaleName());
  EXPECT_EQ("100:1", list[1]->scaleName());
  EXPECT_EQ(100, list[1]->paperUnits());
  EXPECT_EQ(1, list[1]->drawingUnits());
  // A measurement index the host does not know delivers nothing.
  ZkOCScaleEntryArray none;
  EXPECT_EQ(std::nullopt, getDefaultScaleList(none, 2, false));
  EXPECT_TRUE(none.empty());
}

TEST_F(BridgeTest, DefaultListsGoBackWithTheirFlags) {
  // Two lists as the editor sends them: list 0 first, flags 2/3 and 4/5.
  ZkOCScaleEntryArray scales = {entry("1:1", 1, 1), entry("Quarter", 0.25, 12), entry("1:5", 1, 5), entry("1:1", 1, 1)};
  ZkArray<std::int32_t> flags(0, 8);
  // One flag for each scale, in the same order. 3 puts "1:1" into list 0 as its unit scale, 2 puts
  // "Quarter" there unmarked, and the two 4s put the rest into list 1, where a 5 would have marked
  // the unit scale.
  for (int f : {3, 2, 4, 4}) flags.append(f);
  setDefaultScaleList(scales, flags);
  EXPECT_EQ(4, flags.length()) << "the flags stay the caller's";
  ZkOCScaleEntryArray imperial, metric;
  EXPECT_EQ("1:1", getDefaultScaleList(imperial, 0, false));
  EXPECT_EQ((std::vector<std::optional<std::string>>{"1:1", "Quarter"}), namesOf(imperial));
  // No scale of list 1 was marked: its unit index is outside the records, so
  // there is no unit scale name, and every record is appended all the same.
  EXPECT_EQ(std::nullopt, getDefaultScaleList(metric, 1, false));
  EXPECT_EQ((std::vector<std::optional<std::string>>{"1:5", "1:1"}), namesOf(metric));
  // The reset flag reads the factory list in its place.
  ZkOCScaleEntryArray factoryList;
  EXPECT_EQ("1:1", getDefaultScaleList(factoryList, 1, true));
  EXPECT_EQ(factoryScaleList(1).scales.size(), factoryList.size());
}

TEST_F(BridgeTest, AnEmptyOrNamelessDefaultListStillReachesTheHost) {
  ZkArray<std::int32_t> flags(0, 8);
  flags.append(2);
  // An absent name reaches the host as the empty name, which it refuses.
  setDefaultScaleList({entry(std::nullopt, 1, 1)}, flags);
  ASSERT_EQ(1u, console().lines().size());
  EXPECT_NE(std::string::npos, console().lines()[0].find("has no name"));
  ZkOCScaleEntryArray still;
  getDefaultScaleList(still, 0, false);
  // The refusal leaves the stored list as it was, still the factory one.
  EXPECT_EQ(factoryScaleList(0).scales.size(), still.size());
  // An empty list arrives with count 0 and empties both lists.
  setDefaultScaleList({}, ZkArray<std::int32_t>(0, 8));
  ZkOCScaleEntryArray empty;
  EXPECT_EQ(std::nullopt, getDefaultScaleList(empty, 0, false));
  EXPECT_TRUE(empty.empty());
}

TEST_F(BridgeTest, LoadScaleListFollowsHideXrefScalesAndAppends) {
  ZkArray<ZkDbObjectId> ids(0, 8);
  std::vector<std::optional<std::string>> referenced;
  // Collects the identifiers of the scales in use, which loadScaleList needs to tell a used
  // external-reference scale from an unused one.
  getReferencedScaleNames(&drawing->db(), ids, referenced);
  ZkOCScaleEntryArray list;
  setVariable("HIDEXREFSCALES", 1);
  EXPECT_EQ(7, loadScaleList(list, ids));  // the unused external-reference scale is hidden
  EXPECT_EQ((std::vector<std::optional<std::string>>{"1:1", "1:10", "1:20", "1:50", "1:100", "1:200", "Site|1:500"}),
            namesOf(list));
  EXPECT_EQ(1, list[1]->paperUnits());
  EXPECT_EQ(10, list[1]->drawingUnits());
  // The call returns 6: with no identifiers "Site|1:500" counts as unused too and is hidden along
  // with "Site|1:1000".
  EXPECT_EQ(7, loadScaleList(list, ZkArray<ZkDbObjectId>()) + 1) << "without ids nothing is kept";
  // 7 from the first read and 6 from the second.
  EXPECT_EQ(13u, list.size()) << "a second read appends to the first";
  setVariable("HIDEXREFSCALES", 0);
  ZkOCScaleEntryArray all;
  // With hiding off all eight scales come, the unused external-reference one included.
  EXPECT_EQ(8, loadScaleList(all, ids));
}

TEST_F(BridgeTest, UpdateSendsRenamesAtTheirPositionAndAbsentOldNamesAsNew) {
  ZkOCScaleEntryArray rows;
  std::vector<std::optional<std::string>> oldNames;
  setVariable("HIDEXREFSCALES", 0);
  // Hiding is off, so an empty array of identifiers still yields every scale.
  loadScaleList(rows, ZkArray<ZkDbObjectId>());
  // oldNames runs parallel to rows: the entry at a position tells which existing scale the row
  // there stands for. Whatever moves or adds a row must do the same to oldNames, as the swaps and
  // the two push_back calls below do.
  for (const auto& r : rows) oldNames.push_back(r->scaleName());
  rows[1]->setScaleName("1:10 detail");  // renamed in place: the old name stays "1:10"
  std::swap(rows[2], rows[3]);            // 1:50 before 1:20
  std::swap(oldNames[2], oldNames[3]);
  rows.push_back(entry("Added", 3, 1));
  oldNames.push_back(std::nullopt);  // no old name: a new scale
  updateScaleList(oldNames, rows);
  EXPECT_TRUE(console().lines().empty()) << console().lines()[0];
  EXPECT_EQ((std::vector<std::string>{"1:1", "1:10 detail", "1:50", "1:20", "1:100", "1:200", "Site|1:500",
                                      "Site|1:1000", "Added"}),
            drawing->scaleNames());
  // 0x21 is the handle "1:10" had before. Had the update erased that scale and made a new one, the
  // handle would differ and objects using the scale would lose it.
  EXPECT_EQ(0x21u, drawing->db().record(drawing->db().scaleList()[1]).handle) << "the same scale, renamed";
}

TEST_F(BridgeTest, AnEmptyUpdateStillReachesTheHost) {
  updateScaleList({}, {});
  // Of the eight scales only "1:10" goes. The others are the unit scale, scales in use or
  // external-reference scales.
  EXPECT_EQ((std::vector<std::string>{"1:1", "1:20", "1:50", "1:100", "1:200", "Site|1:500", "Site|1:1000"}),
            drawing->scaleNames())
      << "only the scales the host must keep remain";
}

TEST_F(BridgeTest, ResetAppendsTheDrawingsListAsItNowIs) {
  ZkOCScaleEntryArray list = {entry("before", 1, 1)};
  std::int32_t n = resetScaleList(1, list);
  // The return value counts the scales read from the drawing, without the entry that was already
  // in the list.
  EXPECT_EQ(static_cast<std::int32_t>(drawing->scaleNames().size()), n);
  ASSERT_EQ(static_cast<std::size_t>(n) + 1, list.size());
  EXPECT_EQ("before", list[0]->scaleName());
  std::vector<std::optional<std::string>> expected(1, "before");
  for (const std::string& s : drawing->scaleNames()) expected.push_back(s);
  EXPECT_EQ(expected, namesOf(list));
  // The unused 1:10 was erased, and the metric list brought a new one.
  ASSERT_FALSE(drawing->scale("1:10").isNull());
  // The name is the same but the handle is not, so this is a new record and not the old one kept.
  // An identifier held from before the reset now points to an erased scale.
  EXPECT_NE(0x21u, drawing->scale("1:10").handle().value());
  EXPECT_TRUE(drawing->id(0x21).isErased());
}

TEST_F(BridgeTest, ReferencedScaleNamesAndTheUnitScaleName) {
  ZkArray<ZkDbObjectId> ids(0, 8);
  std::vector<std::optional<std::string>> names = {"already"};
  // The result counts only the names added: 5, although the array then holds 6 with "already". The
  // unit scale "1:1" is not reported, because being the unit scale does not make it referenced.
  EXPECT_EQ(5, getReferencedScaleNames(&drawing->db(), ids, names));
  EXPECT_EQ((std::vector<std::optional<std::string>>{"already", "1:20", "1:50", "1:100", "1:200", "Site|1:500"}),
            names);
  EXPECT_EQ(5, ids.length()) << "the identifiers stay in the caller's array";
  EXPECT_EQ("1:1", getUnitScaleName(&drawing->db()));
  // A null identifier leaves the drawing without a unit scale, and the answer is then an absent
  // name, not an empty one.
  drawing->db().setUnitScale(ZkDbObjectId());
  EXPECT_EQ(std::nullopt, getUnitScaleName(&drawing->db()));
}

TEST_F(BridgeTest, AnnoAllVisibleIsWrittenAsA16BitValue) {
  EXPECT_EQ(0, variable(L"ANNOALLVISIBLE"));
  EXPECT_EQ(ZKRTNORM, setAnnoAllVisibleSysvar(1));
  // variable() also checks that the value reads back as a short, which is where the 16 bits are
  // tested.
  EXPECT_EQ(1, variable(L"ANNOALLVISIBLE"));
  EXPECT_EQ(ZKRTREJ, setAnnoAllVisibleSysvar(7)) << "out of range: the host refuses";
  // The refused value has not replaced the earlier one.
  EXPECT_EQ(1, variable(L"ANNOALLVISIBLE"));
  EXPECT_EQ(ZKRTNORM, setAnnoAllVisibleSysvar(0));
  EXPECT_EQ(0, variable(L"ANNOALLVISIBLE"));
}

}  // namespace
