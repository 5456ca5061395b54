// The change summary: edits of the example drawing's scale list, of the
// scales its objects carry and of the default lists, described in one line
// and as JSON.
#include "zkhost/db/change_summary.h"

#include <gtest/gtest.h>

#include <functional>

#include "current_drawing.h"
#include "scoped_env.h"

using namespace zkhost;

namespace {

// The edits below name objects by handle and scales by name, while the database works with record
// indices; this helper and the next translate. A name that is not in the list gives kNoIndex.
std::uint32_t at(db::Database& d, std::uint64_t handle) { return d.indexOfHandle(handle); }
std::uint32_t scale(db::Database& d, const char* name) { return d.findScale(name); }
// Changes the scale set in the record itself, without the protocol extension and its rules about
// write access and the last scale, so an edit can set up the state it needs directly.
void carry(db::Database& d, std::uint64_t object, const char* name, bool add) {
  db::ScaleSet& set = d.mutableRecord(at(d, object)).scales;
  add ? set.add(scale(d, name)) : set.remove(scale(d, name));
}
void moveToFront(db::Database& d, const char* name) {
  // setScaleList takes the whole list and erases the scales left out of it, so the others are
  // appended in their old order. The scale moved is skipped there, or it would be listed twice.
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
      // One added between others and one taken from the front to the end:
      // the scales after both are still paired by handle.
      {"",
       [](db::Database& d) {
         d.addScale("1:30", 1, 30);
         const std::uint32_t added = scale(d, "1:30");
         std::vector<std::uint32_t> order;
         for (std::uint32_t s : d.scaleList()) {
           if (s == added || s == scale(d, "1:1")) continue;
           order.push_back(s);
           if (s == scale(d, "1:20")) order.push_back(added);
         }
         order.push_back(scale(d, "1:1"));
         d.setScaleList(order);
         d.setScale(scale(d, "1:100"), "Plan", 1, 100);
       },
       "1 scale renamed (1:100 → Plan), 1 added, 1 moved"},
      // An erased scale leaves the objects that carried it.
      {"", [](db::Database& d) { d.erase(d.idOf(scale(d, "1:200"))); },
       "1 scale erased; 1:200 removed from 1 object"},
  };
  for (const auto& c : cases) {
    auto d = floorplanDrawing();
    db::ScaleState before = db::captureScaleState(*d);
    c.edit(*d);
    db::ChangeSummary summary = db::summarizeChanges(before, db::captureScaleState(*d));
    EXPECT_EQ(c.line, db::describeChanges(summary, c.label));
    EXPECT_EQ(std::string(c.line).ends_with("nothing changed"), summary.empty()) << c.line;
  }
}

TEST(ChangeSummaryTest, DefaultListsWhenBothStatesHoldThem) {
  auto d = floorplanDrawing();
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
  auto d = floorplanDrawing();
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

// What changesJson writes reads back as the same summary (a batch describes
// its members' changes from it); anything else reads as none.
TEST(ChangeSummaryTest, JsonReadsBackAsTheSameSummary) {
  auto d = floorplanDrawing();
  Settings settings;
  db::ScaleState before = db::captureScaleState(*d, settings);
  d->setScale(scale(*d, "1:20"), "Detail", 2, 40);
  d->erase(d->idOf(scale(*d, "1:10")));
  carry(*d, 0x102, "1:100", true);
  DefaultScaleList imperial = settings.defaultScaleList(0), metric = settings.defaultScaleList(1);
  metric.scales.push_back({"1:3", 1, 3});
  settings.setDefaultScaleLists(imperial, metric);
  const nlohmann::json written = db::changesJson(db::summarizeChanges(before, db::captureScaleState(*d, settings)));
  const auto read = db::changesFromJson(written);
  ASSERT_TRUE(read);
  EXPECT_EQ(db::changesJson(*read), written);
  for (const char* bad : {"null", "{}", R"({"scaleList": {"added": 1}})"})
    EXPECT_FALSE(db::changesFromJson(nlohmann::json::parse(bad))) << bad;
}

// The line in the process's language, the noun singular or plural by its
// count; a record for programs asks for English and gets it in any language.
TEST(ChangeSummaryTest, TheLineInTheProcesssLanguage) {
  using Count = db::ChangeSummary::ObjectCount;
  // Filled in by hand and not taken from a drawing, so that the lines depend on the wording alone.
  db::ChangeSummary oneEach;
  oneEach.scaleList.renamed = {{"1:20", "Detail"}};
  // An empty second name means that the drawing has no unit scale afterwards, printed as "none" or
  // "keiner".
  oneEach.scaleList.unitScale = {{"1:1", ""}};
  oneEach.addedToObjects = {Count{"1:100", 1}};
  oneEach.removedFromObjects = {Count{"1:50", 1}};
  db::ChangeSummary several;
  several.scaleList.added = {"1:5", "1:15"};
  several.scaleList.moved = 1;
  // Only the first count carries the noun, "2 Objekten"; the second is the bare number.
  several.removedFromObjects = {Count{"1:50", 2}, Count{"1:100", 1}};
  // Creates both lists with no changes in them. Only the imperial list then gets one, and the
  // metric list is left out of the line.
  several.defaultLists.emplace();
  (*several.defaultLists)[0].erased = {"1/4\" = 1'"};
  const struct {
    const char* language;
    // A reference, so the summaries above must outlive the table. The temporary in the row with no
    // changes lives as long as the array it is bound in.
    const db::ChangeSummary& summary;
    TextLanguage asked;
    const char* line;
  } cases[] = {
      {"de_DE.UTF-8", oneEach, TextLanguage::Process,
       "ScaleListEdit: 1 Maßstab umbenannt (1:20 → Detail), Einheitsmaßstab 1:1 → keiner; 1:100 zu 1 Objekt hinzugefügt, "
       "1:50 von 1 entfernt"},
      {"de_DE.UTF-8", several, TextLanguage::Process,
       "ScaleListEdit: 2 Maßstäbe hinzugefügt, 1 verschoben; 1:50 von 2 Objekten entfernt, 1:100 von 1 entfernt; "
       "zöllige Liste 1 gelöscht"},
      {"de_DE.UTF-8", db::ChangeSummary{}, TextLanguage::Process, "ScaleListEdit: nichts geändert"},
      {"de_DE.UTF-8", several, TextLanguage::English,
       "ScaleListEdit: 2 scales added, 1 moved; 1:50 removed from 2 objects, 1:100 removed from 1; imperial list 1 erased"},
      {"C", oneEach, TextLanguage::Process,
       "ScaleListEdit: 1 scale renamed (1:20 → Detail), unit scale 1:1 → none; 1:100 added to 1 object, 1:50 removed from 1"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    // Must come before describeChanges, which goes by the process's language while it builds the
    // line.
    ScopedEnv::language(env, c.language);
    EXPECT_EQ(c.line, db::describeChanges(c.summary, "ScaleListEdit", c.asked)) << c.language;
  }
}

}  // namespace
