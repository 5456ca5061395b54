#include "zkhost/settings.h"

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "json_reader.h"
#include "json_writer.h"
#include "zk/zkfoundation.h"
#include "zkhost/atomic_file.h"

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

std::string defaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return (std::filesystem::path(xdg) / "zkhost" / "settings.json").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (std::filesystem::path(home) / ".config" / "zkhost" / "settings.json").string();
  return {};
}

namespace {

constexpr const char* kSettingsFormat = "zk-settings/1";

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

DefaultScaleList readList(files::JsonReader& r) {
  DefaultScaleList list;
  // The list's names, case-folded, to their place in the list.
  std::unordered_map<std::string, std::size_t> byFolded;
  r.beginArray();
  while (r.nextElement()) {
    const char* at = (r.peek(), r.valueStart());
    r.beginObject();
    DefaultScale scale;
    unsigned seen = 0;
    bool unit = false;
    std::string_view key;
    auto mark = [&](unsigned bit) {
      if (seen & bit) r.failKey("the field " + inQuotes(key) + " is given twice");
      seen |= bit;
    };
    while (r.nextKey(key)) {
      if (key == "name") {
        mark(1);
        r.readString(scale.name);
        if (scale.name.empty()) r.fail("a scale needs a name");
        auto [other, added] = byFolded.emplace(zkFoldCase(scale.name), list.scales.size());
        if (!added)
          r.fail("the scale name " + inQuotes(scale.name) + " is used twice in this list (the other is " +
                 inQuotes(list.scales[other->second].name) + "; scale names are compared without regard to case)");
      } else if (key == "paperUnits" || key == "drawingUnits") {
        bool paper = key == "paperUnits";
        mark(paper ? 2 : 4);
        double v = r.readNumber();
        if (!(v > 0)) r.fail(std::string(key) + " must be greater than 0");
        (paper ? scale.paperUnits : scale.drawingUnits) = v;
      } else if (key == "unit") {
        mark(8);
        unit = r.readBool();
        if (unit && list.unitIndex >= 0) r.fail("only one scale of a list can be its unit scale");
      } else {
        r.failKey("unknown field " + inQuotes(key));
      }
    }
    for (auto [bit, name] : {std::pair{1u, "name"}, {2u, "paperUnits"}, {4u, "drawingUnits"}})
      if (!(seen & bit)) r.failAt(at, r.path(), std::string("missing field \"") + name + "\"");
    double ratio = scale.paperUnits / scale.drawingUnits;
    if (!(ratio > 0) || ratio > std::numeric_limits<double>::max())
      r.failAt(at, r.path(), "the ratio of paper units to drawing units must be a finite number greater than 0");
    if (unit) list.unitIndex = static_cast<std::int32_t>(list.scales.size());
    list.scales.push_back(std::move(scale));
  }
  return list;
}

void parseSettings(std::string_view text, const std::string& fileName, Settings& out) {
  files::JsonReader r(text, fileName);
  const char* start = (r.peek(), r.valueStart());
  r.beginObject();
  bool format = false;
  bool lists = false;
  DefaultScaleList read[2];
  std::string_view key;
  while (r.nextKey(key)) {
    if (key == "format") {
      if (format) r.failKey("the field \"format\" is given twice");
      std::string_view f = r.readString();
      if (f != kSettingsFormat) {
        if (f.substr(0, 12) == "zk-settings/")
          r.fail("the format " + inQuotes(f) + " is not supported: this host reads " + kSettingsFormat);
        r.fail("not a settings file: the format is " + inQuotes(f) + ", not " + kSettingsFormat);
      }
      format = true;
    } else if (!format) {
      r.fail("the first field must be \"format\"");
    } else if (key == "defaultScaleLists") {
      if (lists) r.failKey("the field \"defaultScaleLists\" is given twice");
      lists = true;
      const char* listsAt = r.valueStart();
      r.beginObject();
      bool seen[2] = {false, false};
      std::string_view name;
      while (r.nextKey(name)) {
        int m = name == "imperial" ? 0 : name == "metric" ? 1 : -1;
        if (m < 0) r.failKey("unknown field " + inQuotes(name) + " (the lists are \"imperial\" and \"metric\")");
        if (seen[m]) r.failKey("the field " + inQuotes(name) + " is given twice");
        seen[m] = true;
        read[m] = readList(r);
      }
      for (int m = 0; m < 2; ++m)
        if (!seen[m])
          r.failAt(listsAt, "defaultScaleLists", std::string("missing field \"") + (m ? "metric" : "imperial") + "\"");
    } else {
      r.failKey("unknown field " + inQuotes(key));
    }
  }
  if (!format) r.failAt(start, "", "missing field \"format\"");
  if (!lists) r.failAt(start, "", "missing field \"defaultScaleLists\"");
  r.finish();
  out.setDefaultScaleLists(std::move(read[0]), std::move(read[1]));
  out.setModified(false);
}

}  // namespace

std::optional<std::string> loadSettings(Settings& settings, const std::string& path) {
  settings.resetToFactory();
  settings.setModified(false);
  std::error_code ec;
  // Only a file that is surely absent is taken silently; one that cannot be
  // looked at (a folder without search permission) is read and reported.
  if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;
  try {
    std::string text = files::readWholeFile(path);
    Settings read;
    parseSettings(text, path, read);
    settings = read;
  } catch (const files::FileError& e) {
    return std::string(e.what()) + " (the factory scale lists serve until the settings are saved)";
  }
  return std::nullopt;
}

std::string settingsText(const Settings& settings) {
  std::string o = "{\n  \"format\": ";
  files::appendJsonString(o, kSettingsFormat);
  o += ",\n  \"defaultScaleLists\": {";
  for (int m = 0; m < 2; ++m) {
    o += m ? ",\n    " : "\n    ";
    o += m ? "\"metric\": [" : "\"imperial\": [";
    const DefaultScaleList& list = settings.defaultScaleList(m);
    for (std::size_t i = 0; i < list.scales.size(); ++i) {
      const DefaultScale& s = list.scales[i];
      o += i ? ",\n      {\"name\": " : "\n      {\"name\": ";
      files::appendJsonString(o, s.name);
      o += ", \"paperUnits\": ";
      files::appendJsonNumber(o, s.paperUnits);
      o += ", \"drawingUnits\": ";
      files::appendJsonNumber(o, s.drawingUnits);
      if (static_cast<std::int32_t>(i) == list.unitIndex) o += ", \"unit\": true";
      o += '}';
    }
    o += list.scales.empty() ? "]" : "\n    ]";
  }
  o += "\n  }\n}\n";
  return o;
}

void saveSettings(Settings& settings, const std::string& path) {
  std::filesystem::path p(path);
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (ec) throw files::FileError("cannot save " + path + ": cannot make its folder: " + ec.message());
  files::writeFileAtomically(path, settingsText(settings));
  settings.setModified(false);
}

}  // namespace zkhost
