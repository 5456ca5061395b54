// Tables of the scale list editor's behaviours that the in-process suite and
// the zkhost run suite both play, each on its own drawing: a case names rows
// by their kind or by a place any list has, and each driver maps that to its
// rows. Where a case names rows by number, both drivers' drawings begin with
// the rows 0 "1:1" (the unit scale), 1 "1:2", 2 "1:5" and 3 "Used" (a scale
// an object carries), and their default lists are kImperial and kMetric.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zk/zkfoundation.h"

namespace editor_cases {

// --- The default lists ------------------------------------------------------------------------

struct ListScale {
  std::string name;
  double paper = 1, drawing = 1;
  bool unit = false;
};

// Imperial: the drawing's unit scale name first. Metric: its own unit scale
// "10:1", then the drawing's unit scale name.
inline const std::vector<ListScale> kImperial = {{"1:1", 1, 1, true}, {"I2", 1, 2}, {"Shared", 1, 4}};
inline const std::vector<ListScale> kMetric = {{"10:1", 10, 1, true}, {"1:1", 1, 1}, {"Shared", 1, 4}, {"M5", 1, 5}};

// --- Which selections allow Delete and Edit Name --------------------------------------------

enum class Row {
  Normal,
  OtherNormal,
  Used,  // referenced: an object carries it
  Unit,  // referenced: the unit scale
  Xref,  // from an external reference
};

struct SelectionCase {
  std::vector<Row> rows;
  bool canDelete, canEdit;
};

inline const std::vector<SelectionCase> kSelectionCases = {
    {{Row::Normal}, true, true},
    {{Row::Used}, false, true},
    {{Row::Unit}, false, true},
    {{Row::Xref}, false, false},
    {{Row::Normal, Row::Used, Row::OtherNormal}, true, false},
    {{Row::Normal, Row::Xref}, false, false},
    {{Row::Used, Row::Xref}, false, false},
    {{Row::Normal, Row::OtherNormal}, true, false},
    {{}, false, false},
};

// --- Drops that leave the rows where they are --------------------------------------------------

// What the drop's pasteboard holds instead of the dragged rows.
enum class Payload {
  TheDrag,       // the dragged rows, as the table writes them
  NotAnArchive,  // bytes that are no archive
  Empty,         // no bytes
  EmptySet,      // an archive of no rows
  PastTheEnd,    // an archive of rows the list does not have
  Huge,          // an archive of a row near the largest index
};

struct DropCase {
  const char* what;
  int from, to;  // row 1 of a list of at least four rows is dragged above row `to`
  bool onto = false;     // dropped onto row `to` instead of above it
  bool outside = false;  // the drag comes from another program
  Payload payload = Payload::TheDrag;
  const char* result;  // of the drop step
};

// "accepted" for a drop just below the row itself moves nothing either.
inline const std::vector<DropCase> kDropsThatMoveNothing = {
    {"its own place", 1, 1, false, false, Payload::TheDrag, "declined"},
    {"just below itself", 1, 2, false, false, Payload::TheDrag, "accepted"},
    {"onto a row", 1, 3, true, false, Payload::TheDrag, "refused"},
    {"from another program", 1, 3, false, true, Payload::TheDrag, "refused"},
    {"a payload that is no archive", 1, 3, false, false, Payload::NotAnArchive, "declined"},
    {"an empty payload", 1, 3, false, false, Payload::Empty, "declined"},
    {"an empty index set", 1, 3, false, false, Payload::EmptySet, "declined"},
    {"rows the list does not have", 1, 3, false, false, Payload::PastTheEnd, "declined"},
    {"a huge row", 1, 0, false, false, Payload::Huge, "declined"},
};

// The archive of a set of rows, as hexadecimal bytes for a step's pasteboard.
inline std::string archivedRows(std::initializer_list<std::size_t> rows) {
  ZkIndexSet set;
  for (std::size_t r : rows) set.addIndex(r);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : zkArchivedDataWithIndexSet(set)) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The drag step of a case on a list of `rowCount` rows.
inline nlohmann::json dropStep(const DropCase& c, std::size_t rowCount) {
  nlohmann::json step = {{"drag", {c.from}}, {c.onto ? "on" : "to", c.to}};
  if (c.outside) step["from"] = "outside";
  std::string bytes;
  switch (c.payload) {
    case Payload::TheDrag: return step;
    case Payload::NotAnArchive: bytes = "00ff17"; break;
    case Payload::Empty: break;
    case Payload::EmptySet: bytes = archivedRows({}); break;
    case Payload::PastTheEnd: bytes = archivedRows({rowCount, rowCount + 1}); break;
    case Payload::Huge: bytes = archivedRows({~std::size_t{0} - 1}); break;
  }
  step["pasteboard"] = {{"ZkOCScaleEntry", bytes}};
  return step;
}

// --- The default name of an added row -------------------------------------------------------

// A row added with no row selected comes first and is named "Scale N" after
// the highest N of the generated names: of the drawing's list, or of both
// default lists.
struct DefaultNameCase {
  bool defaultLists;                // the default lists (the first shown), or the drawing's list
  std::vector<std::string> names;   // besides the unit scale "1:1" in the drawing
  std::vector<std::string> other;   // the default list not shown
  const char* added;
};

inline const std::vector<DefaultNameCase> kDefaultNameCases = {
    // Two spaces: not what the format makes of 7.
    {false, {"Scale 1", "SCALE 3", "Scale  7"}, {}, "Scale 4"},
    {true, {"Scale 1", "SCALE 3", "Scale  7"}, {}, "Scale 4"},
    {true, {"Scale 2"}, {"Scale 9"}, "Scale 10"},
    {true, {"scale 2"}, {"Scale 9", "Scale 12x"}, "Scale 10"},
    {true, {}, {}, "Scale 1"},  // an empty list is filled as by a reset first
};

// --- The reset question of the drawing's list --------------------------------------------------

// The reset keeps the unit scale, the used scales and the external
// references, and appends the default lists (0 imperial, 1 metric) in this
// order, leaving out names already there; edits made before it are gone.
// Closing the question otherwise changes nothing: the edits stay.
struct ResetCase {
  nlohmann::json answer;  // the button's tag, or "cancel"
  int measurement;        // the drawing's MEASUREMENT
  std::vector<int> lists;
};

inline const std::vector<ResetCase> kResetCases = {
    {1001, 0, {1}}, {1002, 0, {0}}, {1003, 0, {0, 1}},  // both: the drawing's MEASUREMENT first
    {1001, 1, {1}}, {1002, 1, {0}}, {1003, 1, {1, 0}}, {"cancel", 0, {}},
};

// --- Cancel after edits ----------------------------------------------------------------------

// Whatever was edited, Cancel writes nothing: neither the drawing nor the
// default lists change. The edits took effect while the dialog was open:
// `firstRow` is the name row 0 shows before Cancel.
struct CancelCase {
  const char* what;
  bool defaultLists;
  std::vector<nlohmann::json> edits;
  const char* firstRow;
};

inline const std::vector<CancelCase> kCancelCases = {
    {"the drawing's list renamed, deleted from, added to and reordered", false,
     {{{"edit", {1, 0}}, {"text", "Half"}}, {{"select", {2}}}, {{"click", "segments"}, {"segment", 1}},
      {{"click", "segments"}, {"segment", 0}}, {{"drag", {1}}, {"to", 0}}},
     "Half"},
    {"the drawing's list deleted from, renamed and added to", false,
     {{{"select", {1}}}, {{"click", "segments"}, {"segment", 1}}, {{"edit", {0, 0}}, {"text", "Renamed"}},
      {{"click", "segments"}, {"segment", 0}}},
     "Renamed"},
    {"a default list deleted from, renamed and added to", true,
     {{{"select", {1}}}, {{"click", "segments"}, {"segment", 1}}, {{"edit", {0, 0}}, {"text", "Renamed"}},
      {{"click", "segments"}, {"segment", 0}}},
     "Renamed"},
    {"both default lists edited, the question of the other list answered", true,
     {{{"edit", {1, 0}}, {"text", "I2b"}}, {{"radio", "measurementRadios"}, {"tag", 1}}, {{"select", {3}}},
      {{"click", "segments"}, {"segment", 1}}, {{"edit", {2, 3}}, {"text", "9"}}, {{"button", "default"}}},
     "10:1"},
};

// --- A list the host refuses on OK ----------------------------------------------------------

// A ratio no number holds (1e300 paper units to 1e-300 drawing units): the
// host refuses the list and says why, the alert tells it, the dialog stays
// open with the rows as the user left them, and OK after the correction
// writes the list.
struct RefusedCase {
  const char* what;
  bool defaultLists;
  std::vector<nlohmann::json> edits;  // ending in a list the host refuses
  std::string alert;                  // the alert's informative text
  std::vector<nlohmann::json> correction;
};

inline const std::vector<RefusedCase> kRefusedCases = {
    {"the drawing's list", false,
     {{{"edit", {2, 0}}, {"text", "Five"}}, {{"edit", {1, 1}}, {"text", "1e300"}}, {{"edit", {1, 3}}, {"text", "1e-300"}}},
     "The drawing’s scale list was not changed: the scale \"1:2\" has a ratio that is not a finite number greater "
     "than 0. Correct the list and click OK again, or click Cancel.",
     {{{"edit", {1, 1}}, {"text", "1"}}}},
    // The refused scale is named by its row in the list the user sees.
    {"the default lists", true,
     {{{"radio", "measurementRadios"}, {"tag", 1}}, {{"edit", {3, 1}}, {"text", "1e300"}},
      {{"edit", {3, 3}}, {"text", "1e-300"}}},
     "The default scale lists were not changed: scale 4 of the metric list (\"M5\") has a ratio that is not a "
     "finite number greater than 0. Correct the lists and click OK again, or click Cancel.",
     {{{"edit", {3, 3}}, {"text", "2"}}}},
};

}  // namespace editor_cases
