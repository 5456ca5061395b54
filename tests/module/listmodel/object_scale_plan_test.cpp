// The plan of the object scale dialog's OK, object by object: the steps are
// played on a set of names as the dialog plays them on an object, the
// last-scale guard asked before each loss.
#include "model/ZkOCObjectScalePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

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

TEST(ObjectScalePlan, EachObjectGainsAndLosesAsTheDialogLeftIt) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto has = [](const Names& names, std::string_view n) {
      return std::find(names.begin(), names.end(), n) != names.end();
    };
    const ZkOCObjectScalePlan plan(
        c.added, c.deleted, [&](std::string_view n) { return has(c.readded, n); },
        [](std::string_view n) { return n != "Ghost"; });
    Names object = c.carries;
    std::vector<ZkOCObjectScalePlan::Step> steps;
    plan.stepsFor([&](std::size_t k) { return has(object, plan.gained()[k]); },
                  [&](std::size_t k) { return has(object, plan.lost()[k]); }, steps);
    for (const ZkOCObjectScalePlan::Step& s : steps) {
      if (s.add) {
        object.push_back(plan.gained()[s.index]);
        continue;
      }
      if (ZkOCObjectScalePlan::keepsLastScale(static_cast<std::int32_t>(object.size()))) continue;
      object.erase(std::find(object.begin(), object.end(), plan.lost()[s.index]));
    }
    EXPECT_EQ(object, c.after);
  }
}

TEST(ObjectScalePlan, NoChangeOrOnlyUnknownNamesMakeAnEmptyPlan) {
  const auto none = [](std::string_view) { return false; };
  const auto all = [](std::string_view) { return true; };
  EXPECT_TRUE(ZkOCObjectScalePlan({}, {}, none, all).empty());
  EXPECT_TRUE(ZkOCObjectScalePlan({"A"}, {"B"}, none, none).empty());
  EXPECT_TRUE(ZkOCObjectScalePlan({}, {"B"}, all, all).empty());  // deleted, then added again: nothing to add
  const ZkOCObjectScalePlan plan({"A", "B"}, {"B", "C"}, none, all);
  EXPECT_EQ(plan.gained(), (Names{"A", "B"}));
  EXPECT_EQ(plan.lost(), (Names{"B", "C"}));
}

}  // namespace
