// The scale list editor through the real host: zkhost run loads the module
// bundle with its dynamic linker, opens a drawing file, runs DefaultScaleList
// or ScaleListEdit and plays the user's acts from a script. What reached the
// host is read back from the drawing and settings files that --save writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor_cases.h"
#include "run_process.h"
#include "temp_dir.h"
#include "zk/zkfoundation.h"
#include "zkhost/db/db.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/files/settings.h"

namespace editor_run {

using Json = nlohmann::json;

// A small drawing: the unit scale, normal scales, a scale that a text uses,
// an external-reference scale that a text uses (shown) and one that nothing
// uses (hidden while HIDEXREFSCALES is 1). Shown rows:
//   0 "1:1" (unit)  1 "1:2"  2 "1:5"  3 "Used"  4 "Site|1:100" (xref)  5 "1:10"
inline std::string drawingText(int measurement = 0) {
  return R"({
  "format": "zk-drawing/1",
  "variables": {"MEASUREMENT": )" +
         std::to_string(measurement) + R"(, "HIDEXREFSCALES": 1, "ANNOALLVISIBLE": 0},
  "layers": [{"handle": "10", "name": "0"}],
  "currentLayer": "10",
  "scales": [
    {"handle": "20", "name": "1:1", "paperUnits": 1, "drawingUnits": 1, "unit": true},
    {"handle": "21", "name": "1:2", "paperUnits": 1, "drawingUnits": 2},
    {"handle": "22", "name": "1:5", "paperUnits": 1, "drawingUnits": 5},
    {"handle": "23", "name": "Used", "paperUnits": 1, "drawingUnits": 8},
    {"handle": "24", "name": "Site|1:100", "paperUnits": 1, "drawingUnits": 100, "xref": true},
    {"handle": "25", "name": "Site|1:200", "paperUnits": 1, "drawingUnits": 200, "xref": true},
    {"handle": "26", "name": "1:10", "paperUnits": 1, "drawingUnits": 10}
  ],
  "blocks": [],
  "entities": [
    {"handle": "100", "type": "text", "layer": "10", "position": [0, 0], "text": "a", "annotative": true, "scales": ["23"]},
    {"handle": "101", "type": "text", "layer": "10", "position": [0, 0], "text": "b", "annotative": true, "scales": ["24"]}
  ]
})";
}

// The drawing's scales as they stand in the file before any run.
inline const std::vector<std::string> kDrawingScales = {
    "20 1:1 1:1 unit", "21 1:2 1:2",          "22 1:5 1:5",
    "23 Used 1:8 used", "24 Site|1:100 1:100 xref used", "25 Site|1:200 1:200 xref", "26 1:10 1:10"};

// Settings with two short default lists: {name, paper, drawing, unit}.
using DefaultScale = editor_cases::ListScale;
inline std::string settingsText(const std::vector<DefaultScale>& imperial, const std::vector<DefaultScale>& metric) {
  // The format comes first in a settings file: keep the fields in order.
  using Ordered = nlohmann::ordered_json;
  auto list = [](const std::vector<DefaultScale>& scales) {
    Ordered out = Ordered::array();
    for (const auto& s : scales) {
      Ordered j = {{"name", s.name}, {"paperUnits", s.paper}, {"drawingUnits", s.drawing}};
      if (s.unit) j["unit"] = true;
      out.push_back(j);
    }
    return out;
  };
  Ordered settings = Ordered::object();
  settings["format"] = "zk-settings/1";
  settings["defaultScaleLists"]["imperial"] = list(imperial);
  settings["defaultScaleLists"]["metric"] = list(metric);
  return settings.dump();
}

inline std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

struct Outcome {
  int exitCode = -1;
  std::vector<Json> records;  // the transcript
  std::string errors;

  // The top modal of the n-th snapshot step (0 = the first).
  Json snapshot(std::size_t n = 0) const {
    for (const Json& r : records)
      if (r.value("step", "") == "snapshot" && n-- == 0) return r.at("snapshot").at("stack").back();
    ADD_FAILURE() << "no such snapshot in " << Json(records).dump();
    return Json::object();
  }
  // The record of a script line (1-based).
  Json line(int n) const {
    for (const Json& r : records)
      if (r.value("line", 0) == n && r.contains("step")) return r;
    return Json::object();
  }
  std::string transcript() const { return Json(records).dump(1) + "\n" + errors; }
};

// Names (column 0) of the rows a window snapshot shows.
inline std::vector<std::string> rowNames(const Json& window) {
  std::vector<std::string> out;
  for (const Json& row : window.at("views").at("table").at("rows")) out.push_back(row.at(0).get<std::string>());
  return out;
}

class EditorRunTest : public ::testing::Test {
 protected:
  void SetUp() override { writeDrawing(drawingText()); }

  void writeDrawing(const std::string& text) {
    mDrawing = mDir.write("plan.zkd", text);
    mOriginal = text;
  }
  void writeSettings(const std::string& text) { mDir.write("settings.json", text); }
  std::string settingsPath() const { return mDir.file("settings.json"); }

  // Runs the script (one step a line) on the drawing, with --save unless told,
  // in English unless another language is given (a LANG value).
  Outcome run(const std::vector<Json>& steps, bool save = true, const std::string& language = "en_US.UTF-8") {
    std::string script;
    for (const Json& s : steps) script += s.dump() + "\n";
    const std::string scriptPath = mDir.write("script.jsonl", script);
    const std::string command = "LC_ALL= LC_MESSAGES= LANG=" + shellQuote(language) + " " + shellQuote(ZK_ZKHOST) + " run " + shellQuote(mDrawing) + " --script " +
                                shellQuote(scriptPath) + " --settings " + shellQuote(settingsPath()) + " --bundle " +
                                shellQuote(ZK_BUNDLE_DIR) + (save ? " --save" : "");
    ProcessResult p = runProcess("(" + command + " 2>" + shellQuote(mDir.file("stderr.txt")) + ")");
    Outcome r;
    r.exitCode = p.exitCode;
    r.errors = TempDir::read(mDir.file("stderr.txt"));
    std::istringstream lines(p.output);
    for (std::string line; std::getline(lines, line);) {
      Json record = Json::parse(line, nullptr, false);
      EXPECT_FALSE(record.is_discarded()) << "not a JSON line: " << line;
      r.records.push_back(record);
    }
    return r;
  }

  // The drawing's scales in list order as the file holds them:
  // "HANDLE NAME PAPER:DRAWING [unit] [xref] [used]".
  std::vector<std::string> savedScales() const {
    auto db = zkhost::files::loadDrawing(mDrawing);
    const std::vector<std::uint32_t> uses = db->scaleUseCounts();
    std::vector<std::string> out;
    for (std::uint32_t s : db->scaleList()) {
      const zkhost::db::Record& r = db->record(s);
      char handle[20];
      std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(r.handle));
      std::string line = std::string(handle) + " " + r.text + " " + number(r.paperUnits()) + ":" + number(r.drawingUnits());
      if (db->unitScale() == s) line += " unit";
      if (r.has(zkhost::db::kXref)) line += " xref";
      if (uses[s]) line += " used";
      out.push_back(line);
    }
    return out;
  }
  // The names of the drawing's scales in list order.
  std::vector<std::string> savedScaleNames() const {
    auto db = zkhost::files::loadDrawing(mDrawing);
    std::vector<std::string> out;
    for (std::uint32_t s : db->scaleList()) out.push_back(db->record(s).text);
    return out;
  }
  // The scales a drawing's object carries, by name.
  std::vector<std::string> scalesOf(std::uint64_t handle) const {
    auto db = zkhost::files::loadDrawing(mDrawing);
    std::vector<std::string> out;
    for (std::uint32_t s : db->record(db->indexOfHandle(handle)).scales) out.push_back(db->record(s).text);
    return out;
  }
  // Default list 0 (imperial) or 1 (metric) of the settings file:
  // "NAME PAPER:DRAWING [unit]".
  std::vector<std::string> savedDefaultList(int measurement) const {
    zkhost::Settings settings;
    if (auto error = zkhost::loadSettings(settings, settingsPath())) ADD_FAILURE() << *error;
    const zkhost::DefaultScaleList list = settings.defaultScaleList(measurement);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.scales.size(); ++i) {
      const auto& s = list.scales[i];
      out.push_back(s.name + " " + number(s.paperUnits) + ":" + number(s.drawingUnits) +
                    (static_cast<std::int32_t>(i) == list.unitIndex ? " unit" : ""));
    }
    return out;
  }

  TempDir mDir;
  std::string mDrawing;
  std::string mOriginal;
};

// Script steps.
inline Json command(const std::string& name) { return {{"command", name}}; }
inline Json select(std::vector<int> rows) { return {{"select", rows}}; }
inline Json edit(int row, int column, const std::string& text) { return {{"edit", {row, column}}, {"text", text}}; }
inline Json segment(int n) { return {{"click", "segments"}, {"segment", n}}; }
inline Json button(const Json& which) { return {{"button", which}}; }
inline Json expectTop(const Json& top) { return {{"expect", {{"top", top}}}}; }
inline Json snapshot() { return {{"snapshot", true}}; }
inline Json ok() { return {{"ok", true}}; }
inline Json cancel() { return {{"cancel", true}}; }
// Expects the delete segment (segment 1) enabled or disabled.
inline Json deleteEnabled(bool enabled) {
  return expectTop({{"views", {{"segments", {{"segments", {Json::object(), {{"enabled", enabled}}, Json::object()}}}}}}});
}

}  // namespace editor_run
