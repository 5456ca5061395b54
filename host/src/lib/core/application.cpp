#include "zkhost/core/application.h"

#include <cstddef>
#include <utility>

namespace zkhost {

namespace {

DefaultScaleList makeList(std::vector<DefaultScale> scales) {
  DefaultScaleList list;
  list.scales = std::move(scales);
  for (std::size_t i = 0; i < list.scales.size(); ++i)
    if (list.scales[i].name == "1:1") list.unitIndex = static_cast<std::int32_t>(i);
  return list;
}

}  // namespace

const DefaultScaleList& factoryScaleList(int measurement) {
  // Architectural scales (paper inches to drawing inches), the engineering
  // scales of one inch to so many feet, and 1:1; by falling ratio.
  static const DefaultScaleList imperial = makeList({
      {"1:1", 1, 1},
      {"1'-0\" = 1'-0\"", 12, 12},
      {"6\" = 1'-0\"", 6, 12},
      {"3\" = 1'-0\"", 3, 12},
      {"1-1/2\" = 1'-0\"", 1.5, 12},
      {"1\" = 1'-0\"", 1, 12},
      {"3/4\" = 1'-0\"", 0.75, 12},
      {"1/2\" = 1'-0\"", 0.5, 12},
      {"3/8\" = 1'-0\"", 0.375, 12},
      {"1/4\" = 1'-0\"", 0.25, 12},
      {"3/16\" = 1'-0\"", 0.1875, 12},
      {"1/8\" = 1'-0\"", 0.125, 12},
      {"1\" = 10'", 1, 120},
      {"3/32\" = 1'-0\"", 0.09375, 12},
      {"1/16\" = 1'-0\"", 0.0625, 12},
      {"1\" = 20'", 1, 240},
      {"1\" = 30'", 1, 360},
      {"1/32\" = 1'-0\"", 0.03125, 12},
      {"1\" = 40'", 1, 480},
      {"1\" = 50'", 1, 600},
      {"1\" = 60'", 1, 720},
      {"1/64\" = 1'-0\"", 0.015625, 12},
      {"1\" = 100'", 1, 1200},
      {"1/128\" = 1'-0\"", 0.0078125, 12},
  });
  // ISO 5455 enlargements and reductions, with the 2.5 series and the
  // 1:4, 1:8, 1:16 series; by falling ratio.
  static const DefaultScaleList metric = makeList({
      {"100:1", 100, 1}, {"50:1", 50, 1},    {"20:1", 20, 1},     {"10:1", 10, 1},     {"5:1", 5, 1},
      {"2:1", 2, 1},     {"1:1", 1, 1},      {"1:2", 1, 2},       {"1:2.5", 1, 2.5},   {"1:4", 1, 4},
      {"1:5", 1, 5},     {"1:8", 1, 8},      {"1:10", 1, 10},     {"1:16", 1, 16},     {"1:20", 1, 20},
      {"1:25", 1, 25},   {"1:50", 1, 50},    {"1:100", 1, 100},   {"1:200", 1, 200},   {"1:250", 1, 250},
      {"1:500", 1, 500}, {"1:1000", 1, 1000},
  });
  return measurement == 1 ? metric : imperial;
}

Settings::Settings() { resetToFactory(); }

const DefaultScaleList& Settings::defaultScaleList(int measurement) const { return mLists[measurement == 1 ? 1 : 0]; }

void Settings::setDefaultScaleLists(DefaultScaleList imperial, DefaultScaleList metric) {
  // Lists set as they already are change nothing: the settings file stays
  // as the user wrote it.
  if (mLists[0] == imperial && mLists[1] == metric) return;
  mLists[0] = std::move(imperial);
  mLists[1] = std::move(metric);
  mModified = true;
}

void Settings::resetToFactory() {
  mLists[0] = factoryScaleList(0);
  mLists[1] = factoryScaleList(1);
}

Settings& appSettings() {
  static Settings settings;
  return settings;
}

}  // namespace zkhost
