// The change summary: edits of the example drawing's scale list, of the
// scales its objects carry and of the default lists, described in one line
// and as JSON.
#include "zkhost/db/change_summary.h"

#include <gtest/gtest.h>

#include <functional>

#include "drawing_fixture.h"

using namespace zkhost;

namespace {

std::uint32_t at(db::Database& d, std::uint64_t handle) { return d.indexOfHandle(handle); }
std::uint32_t scale(db::Database& d, const char* name) { return d.findScale(name); }
void carry(db::Database& d, std::uint64_t object, const char* name, bool add) {
  db::ScaleSet& set = d.mutableRecord(at(d, object)).scales;
  add ? set.add(scale(d, name)) : set.remove(scale(d, name));
}
void moveToFront(db::Database& d, const char* name) {
  std::vector<std::uint32_t> order{scale(d, name)};
  for (std::uint32_t s : d.scaleList())
    if (s != order[0]) order.push_back(s);
  d.setScaleList(order);
}

// The example floor plan: 1:1 (unit), 1:10, 1:20, 1:50, 1:100, 1:200 and
// two external-reference scales; 101 carries 1:50 and 1:100, 102 and 105
// 1:50, 106 1:50 and 1:100, the attribute definition 31 1:50.
TEST(ChangeSummaryTest, EditsOfTheDrawingInOneLine) {
  const struct {
    const char* label;
    std::function<void(db::Database&)> edit;
    const char* line;
  } cases[] = {
      {"ScaleListEdit", [](db::Database&) {}, "ScaleListEdit: nothing changed"},
      {"ScaleListEdit",
       [](db::Database& d) {
         d.setScale(scale(d, "1:20"), "Detail", 1, 20);
         d.erase(d.idOf(scale(d, "1:10")));
         d.erase(d.idOf(scale(d, "1:200")));
         d.addScale("1:5", 1, 5);
       },
       "ScaleListEdit: 1 scale renamed (1:20 → Detail), 1 added, 2 erased; 1:200 removed from 1 object"},
      {"ObjectScale",
       [](db::Database& d) {
         for (std::uint64_t h : {0x102, 0x105, 0x31}) carry(d, h, "1:100", true);
         for (std::uint64_t h : {0x101, 0x106}) carry(d, h, "1:50", false);
       },
       "ObjectScale: 1:100 added to 3 objects, 1:50 removed from 2"},
      {"", [](db::Database& d) { carry(d, 0x102, "1:10", true); }, "1:10 added to 1 object"},
      // One scale taken to the front: one moved.
      {"", [](db::Database& d) { moveToFront(d, "1:200"); }, "1 scale moved"},
      {"",
       [](db::Database& d) {
         d.setScale(scale(d, "1:50"), "1:50", 1, 25);
         d.setUnitScale(d.idOf(scale(d, "1:10")));
       },
       "1 scale re-proportioned (1:50: 1 : 50 → 1 : 25), unit scale 1:1 → 1:10"},
      // A renamed unit scale is still the unit scale.
      {"", [](db::Database& d) { d.setScale(scale(d, "1:1"), "Full", 1, 1); }, "1 scale renamed (1:1 → Full)"},
      // Erased and added again under its name (a new handle): the same scale;
      // objects that carried it are not the ones that count, being erased.
      {"",
       [](db::Database& d) {
         d.erase(d.idOf(scale(d, "1:10")));
         d.addScale("1:10", 1, 10);
         moveToFront(d, "1:10");
         moveToFront(d, "1:1");
         d.erase(d.idOf(at(d, 0x101)));
       },
       "nothing changed"},
      // An erased scale leaves the objects that carried it.
      {"", [](db::Database& d) { d.erase(d.idOf(scale(d, "1:200"))); },
       "1 scale erased; 1:200 removed from 1 object"},
  };
  for (const auto& c : cases) {
    auto d = files::loadDrawing(examplePath("floorplan.zkd"));
    db::ScaleState before = db::captureScaleState(*d);
    c.edit(*d);
    db::ChangeSummary summary = db::summarizeChanges(before, db::captureScaleState(*d));
    EXPECT_EQ(c.line, db::describeChanges(summary, c.label));
    EXPECT_EQ(std::string(c.line).ends_with("nothing changed"), summary.empty()) << c.line;
  }
}

TEST(ChangeSummaryTest, DefaultListsWhenBothStatesHoldThem) {
  auto d = files::loadDrawing(examplePath("floorplan.zkd"));
  Settings settings;
  db::ScaleState before = db::captureScaleState(*d, settings);
  DefaultScaleList imperial = settings.defaultScaleList(0), metric = settings.defaultScaleList(1);
  imperial.scales.erase(imperial.scales.begin() + 1);
  metric.scales.push_back({"1:3", 1, 3});
  metric.scales.insert(metric.scales.begin(), {"Office 1:7", 1, 7});
  ++metric.unitIndex;
  settings.setDefaultScaleLists(imperial, metric);
  db::ChangeSummary summary = db::summarizeChanges(before, db::captureScaleState(*d, settings));
  EXPECT_EQ("DefaultScaleList: imperial list 1 erased; metric list 2 added", db::describeChanges(summary, "DefaultScaleList"));
  EXPECT_FALSE(db::summarizeChanges(before, db::captureScaleState(*d)).defaultLists) << "only one state holds them";
}

TEST(ChangeSummaryTest, JsonNamesEveryChange) {
  auto d = files::loadDrawing(examplePath("floorplan.zkd"));
  db::ScaleState before = db::captureScaleState(*d);
  d->setScale(scale(*d, "1:20"), "Detail", 2, 40);
  d->erase(d->idOf(scale(*d, "1:10")));
  carry(*d, 0x102, "1:100", true);
  nlohmann::json expected = nlohmann::json::parse(R"({
    "changed": true,
    "scaleList": {"added": [], "erased": ["1:10"], "renamed": [{"from": "1:20", "to": "Detail"}],
                  "reproportioned": [{"name": "Detail", "before": [1, 20], "after": [2, 40]}],
                  "moved": 0, "unitScale": null},
    "objects": {"added": [{"scale": "1:100", "objects": 1}], "removed": []}
  })");
  EXPECT_EQ(expected, db::changesJson(db::summarizeChanges(before, db::captureScaleState(*d))));
}

}  // namespace
