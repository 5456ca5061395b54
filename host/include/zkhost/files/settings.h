// The application's settings: for now its two default scale lists (0
// imperial, 1 metric), kept in a settings file (format "zk-settings/1",
// described in docs/settings-format.md) and served to the scale-list services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zkhost {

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

// $XDG_CONFIG_HOME/zkhost/settings.json, else $HOME/.config/zkhost/settings.json;
// empty when neither variable is set.
std::string defaultSettingsPath();

// Reads a settings file into settings. A missing file gives the factory lists
// and no message. A damaged one gives the factory lists and the message that
// names the file, the place and the rule; the file is left as it is.
std::optional<std::string> loadSettings(Settings& settings, const std::string& path);
std::string settingsText(const Settings& settings);
// Writes the settings atomically (making the folder when needed) and marks
// them unmodified. Throws files::FileError; the file on disk is then unchanged.
void saveSettings(Settings& settings, const std::string& path);

}  // namespace zkhost
