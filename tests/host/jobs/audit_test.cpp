// The audit's rules on a drawing built in memory.
#include "zkhost/jobs/audit.h"

#include <gtest/gtest.h>

#include "floorplan_drawing.h"
#include "zkhost/core/application.h"

namespace {

std::vector<std::string> unusedScales(const zkhost::db::Database& d) {
  const zkhost::Settings defaults;
  const nlohmann::json record = zkhost::jobs::auditDrawing(d, "plan.zkd", nullptr, defaults, 1000);
  std::vector<std::string> out;
  for (const auto& f : record["findings"])
    if (f["kind"] == "unused") out.push_back(f["scale"]);
  return out;
}

}  // namespace

// The current scale is in use as the scale the drawing is shown at, as
// ScaleListLine purge keeps it.
TEST(AuditRules, TheCurrentScaleIsNotUnused) {
  auto d = floorplanDrawing();
  EXPECT_EQ(std::vector<std::string>{"1:10"}, unusedScales(*d));
  d->setCurrentScale(d->idOf(d->findScale("1:10")));
  EXPECT_TRUE(unusedScales(*d).empty());
}
