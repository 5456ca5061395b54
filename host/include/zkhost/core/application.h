// The application's state: its product name and its settings (for now the
// two default scale lists, 0 imperial and 1 metric, that the scale-list
// services serve; files/settings.h reads and writes them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zkhost {

// The product name zkdbHostApplicationServices()->product() gives (the title
// of every alert); "Zenkor" until set.
void setProductName(const std::string& name);
std::string productName();

struct DefaultScale {
  std::string name;
  double paperUnits = 1;
  double drawingUnits = 1;
  bool operator==(const DefaultScale&) const = default;
};

struct DefaultScaleList {
  std::vector<DefaultScale> scales;
  std::int32_t unitIndex = -1;  // the unit scale's position, -1 for none
  bool operator==(const DefaultScaleList&) const = default;
};

// The factory list of a measurement index (0 imperial, 1 metric): the
// standard drafting scales, largest ratio first, "1:1" the unit scale.
const DefaultScaleList& factoryScaleList(int measurement);

class Settings {
 public:
  // The factory lists.
  Settings();
  // measurement 0 or 1.
  const DefaultScaleList& defaultScaleList(int measurement) const;
  // Marks the settings modified only when a list changes.
  void setDefaultScaleLists(DefaultScaleList imperial, DefaultScaleList metric);
  void resetToFactory();
  // Changed since they were read or saved.
  bool modified() const { return mModified; }
  void setModified(bool modified) { mModified = modified; }

 private:
  DefaultScaleList mLists[2];
  bool mModified = false;
};

// The settings of the running application.
Settings& appSettings();

}  // namespace zkhost
