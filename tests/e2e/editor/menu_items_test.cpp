// The segment menu's Sort by Ratio and Remove Unused Scales through zkhost
// run: edits of the rows like any other, kept only on OK; the default lists
// have no Remove Unused Scales.
#include "editor_run_support.h"

namespace editor_run {
namespace {

constexpr int kSortItem = 2;
constexpr int kPurgeItem = 3;

Json menuItem(int item) { return {{"menu", item}}; }

TEST_F(EditorRunTest, SortAndRemoveUnusedEditTheRowsAndOnlyOkKeepsThem) {
  const std::vector<Json> steps = {command("ScaleListEdit"), select({1}), segment(2), menuItem(kSortItem), snapshot(),
                                   segment(2), menuItem(kPurgeItem), snapshot()};
  // Ratio largest first; the unit scale, the used scale and the reference's stay.
  const std::vector<std::string> sorted = {"1:1", "1:2", "1:5", "Used", "1:10", "Site|1:100"};
  const std::vector<std::string> purged = {"1:1", "Used", "Site|1:100"};

  std::vector<Json> cancelled = steps;
  cancelled.push_back(cancel());
  Outcome c = run(cancelled);
  ASSERT_EQ(c.exitCode, 0) << c.transcript();
  EXPECT_EQ(rowNames(c.snapshot(0)), sorted);
  EXPECT_EQ(rowNames(c.snapshot(1)), purged);
  EXPECT_EQ(c.snapshot(1).at("views").at("table").at("selection"), Json::array()) << "no row named by a stale index";
  EXPECT_EQ(TempDir::read(mDrawing), mOriginal);

  std::vector<Json> confirmed = steps;
  confirmed.push_back(ok());
  Outcome r = run(confirmed);
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  std::vector<std::string> saved = purged;
  saved.push_back("Site|1:200");  // hidden, kept
  EXPECT_EQ(savedScaleNames(), saved);
}

TEST_F(EditorRunTest, TheDefaultListsSortButHaveNothingToRemove) {
  writeSettings(settingsText({{"I5", 1, 5}, {"I1", 1, 1, true}, {"I2", 1, 2}}, {{"M1", 1, 1, true}}));
  Outcome r = run({command("DefaultScaleList"), segment(2),
                   expectTop({{"kind", "menu"},
                              {"menu", "scaleListMenu"},
                              {"items", {{{"title", "Edit Name"}}, {{"title", "Reset List"}}, {{"title", "Sort by Ratio"}}}}}),
                   menuItem(kSortItem), snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(rowNames(r.snapshot()), (std::vector<std::string>{"I1", "I2", "I5"}));
  EXPECT_EQ(savedDefaultList(0), (std::vector<std::string>{"I1 1:1 unit", "I2 1:2", "I5 1:5"}));
}

}  // namespace
}  // namespace editor_run
