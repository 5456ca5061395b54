// The drawing as the page gets it: what is in a view (whole objects when
// few, a coarse picture when many), picks at a point, windows, and only the
// changed objects after a change.
#include "zkhost/web/drawing_view.h"

#include <gtest/gtest.h>

#include <set>

#include "drawing_fixture.h"
#include "zkhost/db/synthetic_drawing.h"

using nlohmann::json;
using zkhost::web::Box;
using zkhost::web::DrawingView;
namespace db = zkhost::db;

namespace {

// Enough objects that a view of the whole drawing has to be coarse.
std::unique_ptr<db::Database> bigDrawing() {
  db::SyntheticDrawingOptions options;
  options.annotativeObjects = 20000;
  return db::makeSyntheticDrawing(options);
}

// The page's box is an array in the order x0, y0, x1, y1.
Box boxOf(const json& o) { return {o["box"][0], o["box"][1], o["box"][2], o["box"][3]}; }

// Every shown object whose box meets the view, found the slow way.
std::set<std::string> meeting(const db::Database& d, const DrawingView& view, const Box& b) {
  std::set<std::string> handles;
  for (std::uint32_t i : d.modelSpace()) {
    // Erased objects keep their place in the model space list, so they have to be skipped here.
    if (d.record(i).erased()) continue;
    json o = view.describeObject(d, i);
    if (boxOf(o).intersects(b)) handles.insert(o["handle"]);
  }
  return handles;
}

// A set, so the order in which a view lists its objects does not matter to the comparison.
std::set<std::string> handlesOf(const json& objects) {
  std::set<std::string> handles;
  for (const json& o : objects) handles.insert(o["handle"]);
  return handles;
}

}  // namespace

TEST(DrawingView, AViewOfFewObjectsHasThemAllAndOneOfManyIsCoarseAndCountsThemAll) {
  auto d = bigDrawing();
  DrawingView view;
  // The view answers from what refresh() last took in, so this comes before any question to it.
  json summary = view.refresh(*d);
  const std::size_t count = summary["count"];
  EXPECT_EQ(count, d->modelSpace().size());
  const Box all{summary["extents"][0], summary["extents"][1], summary["extents"][2], summary["extents"][3]};

  json coarse = view.view(*d, all, (all.x1 - all.x0) / 1000);
  ASSERT_EQ(coarse["mode"], "coarse");
  EXPECT_EQ(coarse["count"], count);
  std::size_t plain = 0, anno = 0;
  // The cells are one flat list of triples: the cell, its plain objects, its annotative ones. A
  // triple [c, 2, 5] adds 2 to plain and 5 to anno.
  for (std::size_t k = 0; k < coarse["cells"].size(); k += 3) plain += coarse["cells"][k + 1].get<std::size_t>(), anno += coarse["cells"][k + 2].get<std::size_t>();
  // Holds only if each object is counted in exactly one cell, even when its box spans several.
  EXPECT_EQ(plain + anno, count);
  EXPECT_GT(plain, 0u) << "block references are not annotative";
  EXPECT_GT(anno, plain);

  // Boxes at the corner, the middle and beyond the edge.
  const double w = all.x1 - all.x0, h = all.y1 - all.y0;
  for (Box b : {Box{all.x0, all.y0, all.x0 + w / 40, all.y0 + h / 40},
                Box{all.x0 + w / 2, all.y0 + h / 2, all.x0 + w / 2 + w / 30, all.y0 + h / 2 + h / 50},
                Box{all.x1 - w / 8, all.y1 - h / 8, all.x1 + w, all.y1 + h}}) {
    json detail = view.view(*d, b, 0.1);
    ASSERT_EQ(detail["mode"], "detail");
    EXPECT_EQ(handlesOf(detail["objects"]), meeting(*d, view, b));
    // Without this, two empty sets would pass as equal.
    EXPECT_FALSE(detail["objects"].empty());
  }
}

TEST(DrawingView, APickFindsTheObjectAtThePointAndWindowsTakeWhatLiesInsideOrCrosses) {
  auto d = bigDrawing();
  DrawingView view;
  view.refresh(*d);
  const std::uint32_t target = d->modelSpace()[d->modelSpace().size() / 2];
  json o = view.describeObject(*d, target);
  Box b = boxOf(o);
  json hit = view.hit(*d, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, 0);
  ASSERT_TRUE(hit.is_object());
  // Another object may lie over the target's middle and be picked instead, so the test asks only
  // that the picked box holds the point, written as a box of no size.
  EXPECT_TRUE(boxOf(hit).intersects({(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}));
  EXPECT_TRUE(view.hit(*d, b.x0 - 1e6, b.y0, 1).is_null());

  // A hair larger than the object's box, so that rounding at the edges cannot put the object
  // outside.
  Box window{b.x0 - 1e-6, b.y0 - 1e-6, b.x1 + 1e-6, b.y1 + 1e-6};
  // The flag chooses the kind of window: false takes only objects wholly inside, true also those
  // that merely cross its edge.
  auto inside = view.objectsIn(window, false);
  EXPECT_NE(std::find(inside.begin(), inside.end(), target), inside.end());
  auto crossing = view.objectsIn(window, true);
  EXPECT_EQ(crossing.size(), meeting(*d, view, window).size());
  EXPECT_LE(inside.size(), crossing.size());
  for (std::uint32_t i : inside) EXPECT_TRUE(window.contains(boxOf(view.describeObject(*d, i))));
}

TEST(DrawingView, AfterAChangeThePageGetsOnlyTheChangedObjectsAndOtherwiseNothing) {
  auto d = bigDrawing();
  // The scope takes the drawing over and leaves d empty, so from here on it is reached through
  // Database::current().
  zkhost::DocumentScope scope(std::move(d), "big.zkd");
  db::Database& drawing = *db::Database::current();
  DrawingView view;
  const std::uint64_t first = view.refresh(drawing)["revision"];
  EXPECT_EQ(view.refresh(drawing)["revision"], first) << "nothing changed";

  // A read changes nothing shown.
  const std::uint32_t target = drawing.modelSpace()[10];
  {
    // The braces end the read before the next refresh().
    ReadableZkDbObject<ZkDbEntity> read(drawing.idOf(target));
    ASSERT_TRUE(read);
  }
  EXPECT_EQ(view.refresh(drawing)["revision"], first);

  // An object takes another scale while open for write, as the module changes them.
  {
    ZkDbObject* obj = nullptr;
    ASSERT_EQ(zkdbOpenObject(obj, drawing.idOf(target), ZkDbEntity::desc(), ZkDb::kForWrite), Zenk::eOk);
    // The record is changed between open and close, so that the close can report the object as
    // modified before the view is refreshed.
    drawing.mutableRecord(target).scales.add(drawing.scaleList().back());
    obj->close();
  }
  const std::uint64_t second = view.refresh(drawing)["revision"];
  EXPECT_GT(second, first);
  const Box everywhere{-1e9, -1e9, 1e9, 1e9};
  // The last argument is the revision the page already has; with it the answer holds only objects
  // changed since then, although the box covers everything.
  json changes = view.view(drawing, everywhere, 1, first);
  ASSERT_EQ(changes["mode"], "changes");
  ASSERT_EQ(changes["objects"].size(), 1u);
  EXPECT_EQ(changes["objects"][0], view.describeObject(drawing, target));
  EXPECT_TRUE(view.view(drawing, everywhere, 1, second)["objects"].empty());

  // An erased object changes what there is: the page draws its view anew.
  drawing.erase(drawing.idOf(drawing.modelSpace()[11]));
  json summary = view.refresh(drawing);
  EXPECT_GT(summary["revision"].get<std::uint64_t>(), second);
  // The erased object is still in the list, hence one less than its size.
  EXPECT_EQ(summary["count"], drawing.modelSpace().size() - 1);
  // The page's revision is given here too, but a list of changed objects could not tell it that
  // one is gone, so the whole view is sent.
  EXPECT_EQ(view.view(drawing, everywhere, 1, second)["mode"], "coarse");
}

// The scale names follow the list: a scale added, one renamed, a new order.
TEST(DrawingView, TheScaleNamesFollowTheList) {
  zkhost::DocumentScope scope(zkhost::files::loadDrawing(examplePath("floorplan.zkd")), "floorplan.zkd");
  db::Database& drawing = *db::Database::current();
  DrawingView view;
  // Refreshes first, then compares the names with the scale records themselves, so each call below
  // also checks the full list and its order. There must be one end per name, as an array sent in
  // splices needs.
  auto names = [&] {
    view.refresh(drawing);
    const json list = json::parse(view.scaleListNames());
    EXPECT_EQ(list.size(), view.scaleListNameEnds().size());
    std::vector<std::string> expected;
    for (std::uint32_t i : drawing.scaleList()) expected.push_back(drawing.record(i).text);
    EXPECT_EQ(list, json(expected));
    return list;
  };
  const json first = names();
  EXPECT_EQ(names(), first) << "nothing changed";
  // The quotes in the name check that it is escaped in the JSON text.
  drawing.addScale("1:7 \"detail\"", 1, 7);
  EXPECT_EQ(names().back(), "1:7 \"detail\"");
  drawing.mutableRecord(drawing.scaleList().front()).text = "Renamed";
  EXPECT_EQ(names().front(), "Renamed");
  // A copy in reverse order, so the renamed first scale must come out last.
  std::vector<std::uint32_t> reversed(drawing.scaleList().rbegin(), drawing.scaleList().rend());
  drawing.setScaleList(reversed);
  EXPECT_EQ(names().back(), "Renamed");
}

TEST(ScaleProtection, NamesTheUnitScaleTheUsedOnesAndTheReferencedOnesAndNoOther) {
  auto d = zkhost::files::loadDrawing(examplePath("floorplan.zkd"));
  const json marks = zkhost::web::scaleProtection(*d);
  // Compared as a whole object: the unit scale is marked even though it has no uses here.
  EXPECT_EQ(marks["1:1"], json({{"unit", true}}));
  // Asked with contains() because indexing a const json needs a key that exists.
  EXPECT_FALSE(marks.contains("1:10")) << "a scale nobody uses is free";
  EXPECT_FALSE(marks["1:20"].contains("unit"));
  EXPECT_GE(marks["1:20"]["uses"].get<int>(), 1);
  EXPECT_GE(marks["1:50"]["uses"].get<int>(), 6);
  EXPECT_EQ(marks["Site|1:500"]["xref"], true);
  // The exact object shows that a reference alone is enough for a mark, with no count of uses
  // beside it.
  EXPECT_EQ(marks["Site|1:1000"], json({{"xref", true}})) << "a referenced scale nobody uses";
}
