// The model's rules for scales by name: the reference suffix, name
// patterns, which scales a purge removes, how an automatic merge groups and
// what it keeps, what may not be merged, and the sorted order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/ZkOCScaleListModel.h"

namespace {

TEST(ScaleListRules, TheReferenceSuffixIsWhatExternalReferencesAppend) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"1:50_1", 2},  {"1:50_1_1", 4}, {"1:20_XREF", 5}, {"1:20_XREF_2", 7}, {"1:50_12", 3},
      {"1:50", 0},    {"1:50_", 0},    {"1:20_xref", 0}, {"Plan_A", 0},      {"_1", 2},
  };
  for (const auto& [name, length] : cases)
    EXPECT_EQ(length, ZkOCScaleListModel::referenceSuffixLength(name)) << name;
}

TEST(ScaleListRules, PatternsMatchAsFileNamesDoWithoutRegardToCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*_XREF", "1:20_XREF", true}, {"*_xref", "1:20_XREF", true}, {"*_XREF", "1:20_XREF_1", false},
      {"1:?0", "1:50", true},        {"1:?0", "1:500", false},      {"site|*", "Site|1:500", true},
      {"*", "", true},               {"?", "", false},              {"?", "é", true},  // one character, two bytes
      {"a*b*c", "aXbYc", true},      {"a*b", "ab c", false},        {"1:50", "1:50", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.matches, ZkOCScaleListModel::matchesNamePattern(c.pattern, c.name)) << c.pattern << " " << c.name;
}

// A drawing's list: the unit scale 1:1, "Full" (also 1:1, in the default
// list as 1:1 is), 1:1_1, 1:50 (used), 1:50_1, 2:100 (the same ratio), a
// scale of an external reference at 1:50, and two suffixed 1:100 names.
class ScaleListRulesModel : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rows = std::make_shared<ZkOCScaleEntryArray>();
    for (const auto& [name, paper, drawing] : std::vector<std::tuple<const char*, double, double>>{
             {"1:100_1_1", 1, 100}, {"1:50_1", 1, 50}, {"Full", 1, 1}, {"1:50", 1, 50}, {"Site|1:50", 1, 50},
             {"1:1", 1, 1}, {"2:100", 2, 100}, {"1:100_1", 1, 100}, {"1:1_1", 1, 1}})
      rows->push_back(std::make_shared<ZkOCScaleEntry>(name, paper, drawing));
    model.setRows(rows);
    model.setOldNames(std::make_shared<ZkOCNameArray>());
    model.takeOldNamesFromRows();
    model.setUnitScaleName(std::string("1:1"));
    model.appendReferencedName(std::string("1:50"));
    model.appendXrefName("Site|1:50");
    defaults.add(zkFoldCase("1:1"));
    defaults.add(zkFoldCase("FULL"));
  }
  std::vector<std::string> names(const std::vector<std::size_t>& rows) const {
    std::vector<std::string> out;
    for (std::size_t r : rows) out.push_back(*(*model.rows())[r]->scaleName());
    return out;
  }

  ZkOCScaleListModel model{false};
  ZkOCFoldedNameCounts defaults;
};

TEST_F(ScaleListRulesModel, APurgeTakesNeitherUsedNorUnitNorExternalReferenceScales) {
  EXPECT_EQ((std::vector<std::string>{"1:100_1_1", "1:50_1", "Full", "2:100", "1:100_1", "1:1_1"}),
            names(model.unusedRows()));
}

// The drawing's current scale is kept too, under its new name after a rename.
TEST_F(ScaleListRulesModel, APurgeKeepsTheCurrentScaleThroughARename) {
  model.setCurrentScaleName(std::string("full"));
  EXPECT_EQ((std::vector<std::string>{"1:100_1_1", "1:50_1", "2:100", "1:100_1", "1:1_1"}), names(model.unusedRows()));
  model.updateReferencedScaleName(std::string("Full"), std::string("Whole"));
  EXPECT_EQ(std::string("Whole"), model.currentScaleName());
}

TEST_F(ScaleListRulesModel, AnAutomaticMergeKeepsTheUnitScaleElseANameWithoutSuffixElseTheFirst) {
  const std::vector<ZkOCMergeGroup> groups = model.autoMergeGroups(defaults);
  ASSERT_EQ(3u, groups.size());
  // 1:100: both names have a suffix, so the first in list order stays.
  EXPECT_EQ("1:100_1_1", names({groups[0].keep})[0]);
  EXPECT_EQ((std::vector<std::string>{"1:100_1"}), names(groups[0].merged));
  // 1:50: the name without a suffix stays; the external-reference scale takes no part.
  EXPECT_EQ("1:50", names({groups[1].keep})[0]);
  EXPECT_EQ((std::vector<std::string>{"1:50_1", "2:100"}), names(groups[1].merged));
  EXPECT_TRUE(groups[1].refused.empty());
  // 1:1: the unit scale stays; Full is in the default list as 1:1 is, so it is not merged.
  EXPECT_EQ("1:1", names({groups[2].keep})[0]);
  EXPECT_EQ((std::vector<std::string>{"1:1_1"}), names(groups[2].merged));
  ASSERT_EQ(1u, groups[2].refused.size());
  EXPECT_EQ("Full", names({groups[2].refused[0].first})[0]);
  EXPECT_EQ(ZkOCMergeRefusal::BothDefaults, groups[2].refused[0].second);
}

TEST_F(ScaleListRulesModel, TheUnitScaleAndExternalReferenceScalesAreNeverMergedAway) {
  const auto row = [&](const char* name) { return static_cast<std::size_t>(model.rowOfName(name)); };
  EXPECT_EQ(ZkOCMergeRefusal::UnitScale, model.mergeRefusal(row("1:1"), row("1:50"), defaults));
  EXPECT_EQ(ZkOCMergeRefusal::Xref, model.mergeRefusal(row("Site|1:50"), row("1:50"), defaults));
  EXPECT_EQ(ZkOCMergeRefusal::Xref, model.mergeRefusal(row("1:50_1"), row("Site|1:50"), defaults));
  EXPECT_EQ(ZkOCMergeRefusal::Kept, model.mergeRefusal(row("1:50"), row("1:50"), defaults));
  EXPECT_EQ(ZkOCMergeRefusal::None, model.mergeRefusal(row("1:50"), row("1:100_1"), defaults))
      << "a used scale may be merged: its objects move";
  EXPECT_EQ(-1, model.rowOfName("1:7"));
  EXPECT_EQ(model.rowOfName("full"), model.rowOfName("FULL"));
}

TEST_F(ScaleListRulesModel, SortingRunsByRatioWithTheUnitScaleFirstThenByName) {
  ASSERT_TRUE(model.reorder(model.sortedOrder()));
  std::vector<std::string> rows, old;
  for (const auto& e : *model.rows()) rows.push_back(*e->scaleName());
  for (const auto& n : *model.oldNames()) old.push_back(*n);
  EXPECT_EQ((std::vector<std::string>{"1:1", "1:1_1", "Full", "1:50", "1:50_1", "2:100", "Site|1:50", "1:100_1",
                                      "1:100_1_1"}),
            rows);
  EXPECT_EQ(rows, old) << "the old names move with their rows";
  EXPECT_FALSE(model.reorder(model.sortedOrder())) << "sorted already";
}

}  // namespace
