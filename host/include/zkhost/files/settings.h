// The settings file (format "zk-settings/1", described in
// docs/settings-format.md) that keeps the application's settings between runs.
#pragma once

#include <optional>
#include <string>

#include "zkhost/core/application.h"

namespace zkhost {

// $XDG_CONFIG_HOME/zkhost/settings.json, else $HOME/.config/zkhost/settings.json;
// empty when neither variable is set.
std::string defaultSettingsPath();

// Reads a settings file into settings. A missing file gives the factory lists
// and no message. A damaged one gives the factory lists and the message that
// names the file, the place and the rule; the file is left as it is.
std::optional<std::string> loadSettings(Settings& settings, const std::string& path);
// An office's standard scale lists, imperial and metric: a standard file
// (format "zk-standard/1", docs/settings-format.md) or a settings file's
// default lists. Throws files::FileError naming the file, the place and the rule.
Settings loadStandard(const std::string& path);
std::string settingsText(const Settings& settings);
// Writes the settings atomically (making the folder when needed) and marks
// them unmodified. Throws files::FileError; the file on disk is then unchanged.
void saveSettings(Settings& settings, const std::string& path);

}  // namespace zkhost
