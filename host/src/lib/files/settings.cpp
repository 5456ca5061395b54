/*
 * Reads and writes the host's default scale lists, one imperial and one metric, as JSON. Both
 * loaders read the whole file and hand its text to parseSettings, which checks the format and
 * passes each list through readLists to readList; faults in the content are raised through the
 * reader, so that they name their place. loadSettings falls back to the factory lists and returns
 * a message on a FileError, while loadStandard lets errors reach its caller. Saving builds the
 * text with settingsText in the field order the parser asks for, then replaces the file
 * atomically.
 */
#include "zkhost/files/settings.h"

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "json_reader.h"
#include "json_writer.h"
#include "zk/zkfoundation.h"
#include "zkhost/files/atomic_file.h"

namespace zkhost {

// A variable that is set but empty counts as unset. With XDG_CONFIG_HOME=/x the path is
// /x/zkhost/settings.json; with only HOME=/h it is /h/.config/zkhost/settings.json; with neither
// it is empty, which the caller must expect.
std::string defaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return (std::filesystem::path(xdg) / "zkhost" / "settings.json").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (std::filesystem::path(home) / ".config" / "zkhost" / "settings.json").string();
  return {};
}

namespace {

constexpr const char* kSettingsFormat = "zk-settings/1";
constexpr const char* kStandardFormat = "zk-standard/1";

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The fewest bytes a scale takes in a settings file:
// {"name":"x","paperUnits":1,"drawingUnits":1}
constexpr std::size_t kSmallestScaleText = 44;

// textSize bounds the number of scales, so that the index of names is made
// once at its size instead of growing through every power of two.
DefaultScaleList readList(files::JsonReader& r, std::size_t textSize) {
  DefaultScaleList list;
  // The list's names, case-folded, to their place in the list.
  std::unordered_map<std::string, std::size_t> byFolded;
  // A text of 4400 bytes reserves room for 100 names; each list reserves by the whole text, as its
  // own share is not known yet.
  byFolded.reserve(textSize / kSmallestScaleText);
  r.beginArray();
  while (r.nextElement()) {
    // The peek moves the reader to the scale's value, so that valueStart gives the object's start,
    // kept for faults found only after its fields are read.
    const char* at = (r.peek(), r.valueStart());
    r.beginObject();
    DefaultScale scale;
    unsigned seen = 0;
    bool unit = false;
    std::string_view key;
    // Each field has its own bit in seen, which serves both to refuse a repeated field and to find
    // missing ones after the loop.
    auto mark = [&](unsigned bit) {
      if (seen & bit) r.failKey("the field " + inQuotes(key) + " is given twice");
      seen |= bit;
    };
    while (r.nextKey(key)) {
      if (key == "name") {
        mark(1);
        r.readString(scale.name);
        if (scale.name.empty()) r.fail("a scale needs a name");
        // The place stored is the one this scale takes when it is appended at the end of the
        // round, so a later clash can quote the earlier name as it was written.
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
    // Bit 8 is not asked for: "unit" may be left out and then counts as false.
    for (auto [bit, name] : {std::pair{1u, "name"}, {2u, "paperUnits"}, {4u, "drawingUnits"}})
      if (!(seen & bit)) r.failAt(at, r.path(), std::string("missing field \"") + name + "\"");
    double ratio = scale.paperUnits / scale.drawingUnits;
    // Two valid numbers can still give a useless ratio: 1e-300 over 1e300 comes to 0, and the
    // reverse to infinity.
    if (!(ratio > 0) || ratio > std::numeric_limits<double>::max())
      r.failAt(at, r.path(), "the ratio of paper units to drawing units must be a finite number greater than 0");
    // Must come before push_back, while the size is still this scale's index.
    if (unit) list.unitIndex = static_cast<std::int32_t>(list.scales.size());
    list.scales.push_back(std::move(scale));
  }
  return list;
}

// The two lists of an object whose fields are "imperial" and "metric" (and
// "format", read already, when the lists are the file's own fields).
void readLists(files::JsonReader& r, DefaultScaleList (&read)[2], const char* path, bool afterFormat,
               std::size_t textSize) {
  const char* listsAt = r.valueStart();
  // After a standard file's format the root object is already open, so the loop below goes on
  // within it.
  if (!afterFormat) r.beginObject();
  bool seen[2] = {false, false};
  std::string_view name;
  while (r.nextKey(name)) {
    // Place 0 is imperial and 1 is metric, the order settingsText writes them in too.
    int m = name == "imperial" ? 0 : name == "metric" ? 1 : -1;
    if (m < 0) r.failKey("unknown field " + inQuotes(name) + " (the lists are \"imperial\" and \"metric\")");
    if (seen[m]) r.failKey("the field " + inQuotes(name) + " is given twice");
    seen[m] = true;
    read[m] = readList(r, textSize);
  }
  for (int m = 0; m < 2; ++m)
    if (!seen[m]) r.failAt(listsAt, path, std::string("missing field \"") + (m ? "metric" : "imperial") + "\"");
}

// A settings file, or with standardToo also a standard file (its lists at its top).
void parseSettings(std::string_view text, const std::string& fileName, Settings& out, bool standardToo = false) {
  files::JsonReader r(text, fileName);
  const char* start = (r.peek(), r.valueStart());
  r.beginObject();
  bool format = false;
  bool lists = false;
  DefaultScaleList read[2];
  std::string_view key;
  const std::string expected = standardToo ? std::string(kSettingsFormat) + " or " + kStandardFormat : kSettingsFormat;
  while (r.nextKey(key)) {
    if (key == "format") {
      if (format) r.failKey("the field \"format\" is given twice");
      std::string_view f = r.readString();
      if (standardToo && f == kStandardFormat) {
        readLists(r, read, "", true, text.size());
        lists = format = true;
        // readLists has read up to the end of the root object, so no further key may be asked for
        // here.
        break;
      }
      if (f != kSettingsFormat) {
        // Both prefixes are 12 characters long. "zk-settings/2" is thus reported as an unsupported
        // format, and "abc" as not a settings file at all.
        if (f.substr(0, 12) == "zk-settings/" || (standardToo && f.substr(0, 12) == "zk-standard/"))
          r.fail("the format " + inQuotes(f) + " is not supported: this host reads " + expected);
        r.fail(std::string(standardToo ? "not a standard or settings file" : "not a settings file") +
               ": the format is " + inQuotes(f) + ", not " + expected);
      }
      format = true;
    } else if (!format) {
      r.fail("the first field must be \"format\"");
    } else if (key == "defaultScaleLists") {
      if (lists) r.failKey("the field \"defaultScaleLists\" is given twice");
      lists = true;
      readLists(r, read, "defaultScaleLists", false, text.size());
    } else {
      r.failKey("unknown field " + inQuotes(key));
    }
  }
  if (!format) r.failAt(start, "", "missing field \"format\"");
  if (!lists) r.failAt(start, "", "missing field \"defaultScaleLists\"");
  // Comes before out is touched, so text after the document is refused with out unchanged.
  r.finish();
  out.setDefaultScaleLists(std::move(read[0]), std::move(read[1]));
  out.setModified(false);
}

}  // namespace

// Returns nothing when the file was read or is absent, else the message to show. The factory lists
// are set first, so they stand in both the absent and the failed case.
std::optional<std::string> loadSettings(Settings& settings, const std::string& path) {
  settings.resetToFactory();
  settings.setModified(false);
  std::error_code ec;
  // Only a file that is surely absent is taken silently; one that cannot be
  // looked at (a folder without search permission) is read and reported.
  if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;
  try {
    std::string text = files::readWholeFile(path, files::kLargestJsonText);
    // Parsed into a separate object, so a fault halfway leaves no partly read lists in settings.
    Settings read;
    parseSettings(text, path, read);
    settings = std::move(read);
  } catch (const files::FileError& e) {
    return std::string(e.what()) + " (the factory scale lists serve until the settings are saved)";
  }
  return std::nullopt;
}

// Takes a settings file as well as a standard one.
Settings loadStandard(const std::string& path) {
  std::string text = files::readWholeFile(path, files::kLargestJsonText);
  Settings read;
  parseSettings(text, path, read, true);
  return read;
}

// "format" must stay the first field, as parseSettings refuses any other before it.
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
      // Compared as signed numbers, so a negative unitIndex marks no scale.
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
  // A bare file name has no folder to make, and a folder that exists already is no error.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (ec) throw files::FileError("cannot save " + path + ": cannot make its folder: " + ec.message());
  files::writeFileAtomically(path, settingsText(settings));
  // Reached only when the write did not throw, so after a failed save the settings keep their
  // modified flag.
  settings.setModified(false);
}

}  // namespace zkhost
