// The plan of the object scale dialog's OK, object by object: its names are
// applied by the host, as the dialog has it apply them, to an object
// carrying the scales given.
#include "model/ZkOCObjectScalePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zk/zkdbanno.h"
#include "zkhost/db/db.h"

namespace {

using Names = std::vector<std::string>;

// One run: the object carries some scales, and the added, deleted and added-again names make the
// plan. The order of the names counts, both going in and in the result.
struct Case {
  const char* what;
  Names carries, added, deleted, readded;
  Names after;  // what the object carries once the steps are played, in order
};

const Case kCases[] = {
    {"an added scale is gained where it lacks", {"A"}, {"B", "A"}, {}, {}, {"A", "B"}},
    {"a deleted scale is lost beside another", {"A", "B"}, {}, {"A"}, {}, {"B"}},
    {"the last scale stays", {"A"}, {}, {"A"}, {}, {"A"}},
    {"of two deleted scales the later one stays", {"A", "B"}, {}, {"A", "B"}, {}, {"B"}},
    {"an addition first makes the deleted scale not the last", {"X"}, {"Y"}, {"X"}, {}, {"Y"}},
    {"added then deleted: gained, then lost beside another", {"A"}, {"B"}, {"B"}, {}, {"A"}},
    {"added then deleted on an object carrying nothing else: kept", {}, {"B"}, {"B"}, {}, {"B"}},
    {"deleted then added again: not lost", {"A", "B"}, {"B"}, {"B"}, {"B"}, {"A", "B"}},
    {"a name the drawing does not know changes nothing", {"A", "B"}, {"Ghost"}, {"Ghost", "B"}, {}, {"A"}},
    {"a deleted scale the object lacks", {"A", "B"}, {}, {"C"}, {}, {"A", "B"}},
};

// Each case builds a plan from names alone, plays it on an object in a database and compares the
// scales left. That an object keeps its last scale is decided while playing, as the plan is not
// told what the object carries.
TEST(ObjectScalePlan, EachObjectGainsAndLosesAsTheDialogLeftIt) {
  auto db = zkhost::db::Database::newDrawing();
  for (const char* name : {"A", "B", "C", "X", "Y"}) db->addScale(name, 1, 2);
  ZkDbObjectContextCollection* scales =
      db->objectContextManager()->contextCollection(zkdbAnnotationScaleCollectionName());
  const auto contexts = [&](const std::vector<std::string>& names) {
    ZkArray<const ZkDbObjectContext*> out;
    for (const std::string& n : names) out.append(scales->getContext(ZkString(NSStringToWstring(n))));
    return out;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto has = [](const Names& names, std::string_view n) {
      return std::find(names.begin(), names.end(), n) != names.end();
    };
    // The two predicates tell whether a deleted name was added again and whether the drawing knows
    // a name. With B deleted and added again, B drops out of the lost names, so A and B both stay;
    // Ghost drops out of both lists.
    const ZkOCObjectScalePlan plan(
        c.added, c.deleted, [&](std::string_view n) { return has(c.readded, n); },
        [](std::string_view n) { return n != "Ghost"; });
    // A new object for each case, so no scales left by one case reach the next.
    zkhost::db::EntityFields fields;
    fields.annotative = true;
    for (const std::string& n : c.carries) fields.scales.push_back(db->idOf(db->findScale(n)));
    ZkDbObjectIdArray object;
    object.append(db->addEntity(fields));
    ZkArray<Zenk::ErrorStatus> statuses;
    // Gains count before losses: with X carried, Y gained and X lost, X is no longer the last
    // scale and can go.
    ASSERT_EQ(Zenk::eOk, zkdbChangeObjectContexts(object, contexts(plan.gained()), contexts(plan.lost()), statuses));
    Names after;
    for (std::uint32_t s : db->record(object[0]).scales) after.push_back(db->record(s).text);
    EXPECT_EQ(after, c.after);
  }
}

TEST(ObjectScalePlan, NoChangeOrOnlyUnknownNamesMakeAnEmptyPlan) {
  const auto none = [](std::string_view) { return false; };
  const auto all = [](std::string_view) { return true; };
  EXPECT_TRUE(ZkOCObjectScalePlan({}, {}, none, all).empty());
  EXPECT_TRUE(ZkOCObjectScalePlan({"A"}, {"B"}, none, none).empty());
  EXPECT_TRUE(ZkOCObjectScalePlan({}, {"B"}, all, all).empty());  // deleted, then added again: nothing to add
  // B stays in both lists, since gaining and then losing it can still matter: an object with no
  // other scale keeps it.
  const ZkOCObjectScalePlan plan({"A", "B"}, {"B", "C"}, none, all);
  EXPECT_EQ(plan.gained(), (Names{"A", "B"}));
  EXPECT_EQ(plan.lost(), (Names{"B", "C"}));
}

}  // namespace
