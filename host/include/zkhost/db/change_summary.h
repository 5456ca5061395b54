// What changed between two states of a drawing, as far as scales go: the
// scale list (added, erased, renamed, re-proportioned, moved, the unit scale),
// the scales the objects carry, and the application's two default lists and
// the drawing's variables when both states hold them. Take a state before and after (a command, a script,
// or two drawing files), compare them, and describe the result in one line
// for a person or as JSON:
//
//   ScaleListEdit: 1 scale renamed (1:20 → Detail), 1 added, 2 erased
//   ObjectScale: 1:100 added to 3 objects, 1:50 removed from 2
//   DefaultScaleList: metric list 2 added
//   ANNOALLVISIBLE: 0 → 1
//
// Scales are the same scale in both states when they have the same handle;
// those left over are paired by name without regard to case (a scale erased
// and added again under its name is no change). Default lists have no
// handles and are paired by name only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/db/db.h"
#include "zkhost/core/application.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/variables.h"

namespace zkhost::db {

// A copy of what the summary compares, independent of the database it came from.
struct ScaleState {
  struct Scale {
    std::uint64_t handle = 0;  // 0 for scales of a default list
    std::string name;
    double paperUnits = 1, drawingUnits = 1;
  };
  std::vector<Scale> scales;  // list order
  std::string unitScale;      // its name; empty for none
  // Live entities that can carry scales, by handle (sorted), and the
  // (object, scale) handle pairs of the scales they carry (sorted).
  std::vector<std::uint64_t> objects;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> carried;
  // The default lists (0 imperial, 1 metric), when taken.
  std::optional<std::array<DefaultScaleList, 2>> defaults;
  // The drawing's variables (name and value, in the table's order), when taken.
  std::optional<std::vector<std::pair<std::string, VarValue>>> variables;
};

// The drawing's state; with settings, their default lists and the drawing's
// variables too (all that a run of a script can change).
ScaleState captureScaleState(const Database& db);
ScaleState captureScaleState(const Database& db, const Settings& settings);

// Changes of one scale list.
struct ListChanges {
  struct Renamed {
    std::string from, to;
  };
  struct Reproportioned {
    std::string name;  // as it is named afterwards
    double paperBefore, drawingBefore, paperAfter, drawingAfter;
  };
  std::vector<std::string> added, erased;  // names, in list order
  std::vector<Renamed> renamed;
  std::vector<Reproportioned> reproportioned;
  // Scales of both states that changed place: how many would have to move
  // for the old order to become the new one.
  std::uint32_t moved = 0;
  // The unit scale's name before and after, when it changed (empty: none).
  std::optional<std::pair<std::string, std::string>> unitScale;
  bool empty() const;
};

struct ChangeSummary {
  struct ObjectCount {
    std::string scale;
    std::uint32_t objects = 0;
  };
  ListChanges scaleList;
  // Per scale, the objects (live in both states) that gained or lost it, in
  // the order of the scale list.
  std::vector<ObjectCount> addedToObjects, removedFromObjects;
  // The default lists (0 imperial, 1 metric), when both states hold them.
  std::optional<std::array<ListChanges, 2>> defaultLists;
  // The drawing's variables that changed, when both states hold them.
  struct VariableChange {
    std::string name;
    VarValue from, to;
  };
  std::optional<std::vector<VariableChange>> variables;
  bool empty() const;
};

ChangeSummary summarizeChanges(const ScaleState& before, const ScaleState& after);

// One line: "LABEL: what changed" (without a label, what changed alone);
// "nothing changed" when nothing did. In the process's language unless
// English is asked for (a record read by programs).
std::string describeChanges(const ChangeSummary& summary, std::string_view label = {},
                            TextLanguage language = TextLanguage::Process);
// A variable's value as a change line shows it: a number, or a text in quotes.
std::string describeValue(const VarValue& value);
// {"changed": bool, "scaleList": {...}, "objects": {...}[, "defaultLists": {...}]
//  [, "variables": [{"name": ..., "from": ..., "to": ...}]]}
nlohmann::json changesJson(const ChangeSummary& summary);
// The summary changesJson wrote (a batch member's, read back to describe it
// in the parent's language); none when the JSON is not of that form.
std::optional<ChangeSummary> changesFromJson(const nlohmann::json& json);

}  // namespace zkhost::db
