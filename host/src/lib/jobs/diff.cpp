// zkhost diff (diff.h). Of two folders every drawing of both is read before
// anything is printed, so a drawing that cannot be read ends the diff with
// nothing but its error.
#include "zkhost/jobs/diff.h"

#include <filesystem>
#include <iostream>
#include <map>

#include "zkhost/core/bundle.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/jobs/batch.h"

namespace zkhost::jobs {

using nlohmann::json;

// Returns one indented line per non-empty list, added names before erased ones, each ended by a
// newline. With A and B added and nothing erased, the result is the label, ": A, B" and a newline;
// with both lists empty it is an empty string.
std::string changedNames(const db::ListChanges& c) {
  std::string out;
  auto names = [&out](const std::string& what, const std::vector<std::string>& list) {
    if (list.empty()) return;
    out += "  " + what + ":";
    const char* sep = " ";
    for (const std::string& n : list) {
      out += sep + n;
      sep = ", ";
    }
    out += "\n";
  };
  names(hostLocalizedString("IDS_ZKHOST_CHANGE_ADDED"), c.added);
  names(hostLocalizedString("IDS_ZKHOST_CHANGE_ERASED"), c.erased);
  return out;
}

namespace {

// What a drawing file holds that the summary compares, its variables included.
db::ScaleState stateOf(const std::string& path) {
  std::unique_ptr<db::Database> drawing = files::loadDrawing(path);
  db::ScaleState state = db::captureScaleState(*drawing);
  state.variables = drawing->variables().values();
  return state;
}

// The summary's text: its line, the names below it.
std::string describe(const db::ChangeSummary& summary) {
  // Either way the text ends with a newline, so callers add none.
  if (summary.empty()) return hostLocalizedString("IDS_ZKHOST_NO_SCALE_DIFFERENCES") + "\n";
  return db::describeChanges(summary) + "\n" + changedNames(summary.scaleList);
}

// Both states are taken before any output, so a drawing that fails to load throws to runDiff with
// nothing on standard output. Which of the two is read first is left open by C++, so with two bad
// files either error may be the one shown.
int diffDrawings(const DiffOptions& options) {
  db::ChangeSummary summary = db::summarizeChanges(stateOf(options.from), stateOf(options.to));
  if (options.json) {
    json out = db::changesJson(summary);
    out["from"] = options.from;
    out["to"] = options.to;
    std::cout << out.dump() << "\n";
  } else {
    std::cout << describe(summary);
  }
  return summary.empty() ? 0 : 1;
}

// The drawings of a folder and its subfolders, by their paths relative to it
// ('/' between names).
std::map<std::string, std::string> drawingsOf(const std::string& folder) {
  std::string error;
  std::vector<std::pair<std::string, std::string>> skipped;
  // Failure comes back in error, not as an exception. The test below knows an empty folder by the
  // exact wording of that message, so the two texts must change together, or an empty folder would
  // end the diff.
  std::vector<std::string> paths = collectDrawings({folder}, true, error, skipped);
  // A folder without drawings has all the other's drawings only in the other.
  if (!error.empty() && error != "no drawing files (*.zkd) in " + folder) throw std::runtime_error(error);
  // Skipped files go to standard error, which keeps the JSON on standard output whole, and they do
  // not affect the exit status.
  for (const auto& [path, why] : skipped) std::cerr << "zkhost diff: " << path << ": skipped: " << why << "\n";
  const std::string prefix = foundPrefix(folder);
  std::map<std::string, std::string> out;
  // The cut relies on every found path starting with the prefix: if that is "a/", then
  // "a/sub/x.zkd" gets the key "sub/x.zkd", which can match the same key from the other folder.
  for (const std::string& p : paths) out.emplace(std::filesystem::path(p.substr(prefix.size())).generic_string(), p);
  return out;
}

// Drawings are paired by relative path. The maps are sorted, so the pairs and both one-sided lists
// come out in path order, whatever order the folders were read in.
int diffFolders(const DiffOptions& options) {
  const std::map<std::string, std::string> from = drawingsOf(options.from), to = drawingsOf(options.to);
  struct Pair {
    std::string path;
    db::ChangeSummary summary;
  };
  std::vector<Pair> pairs;
  std::vector<std::string> onlyFrom, onlyTo;
  // A drawing that cannot be read is named and the others still compared.
  std::vector<std::pair<std::string, std::string>> unreadable;
  for (const auto& [relative, path] : from) {
    auto other = to.find(relative);
    if (other == to.end()) {
      onlyFrom.push_back(relative);
      continue;
    }
    // Caught per pair: a failure on either side puts the path in unreadable alone, so it counts
    // neither as compared nor as differing.
    try {
      pairs.push_back({relative, db::summarizeChanges(stateOf(path), stateOf(other->second))});
    } catch (const std::exception& e) {
      std::cerr << "zkhost diff: " << e.what() << "\n";
      unreadable.emplace_back(relative, e.what());
    }
  }
  // The loop above walks only the first folder, so drawings found just in the second need this
  // pass.
  for (const auto& [relative, path] : to)
    if (!from.count(relative)) onlyTo.push_back(relative);
  std::size_t differ = 0;
  for (const Pair& p : pairs) differ += !p.summary.empty();

  if (options.json) {
    json drawings = json::array();
    // Pairs without differences are listed too.
    for (const Pair& p : pairs) {
      json d = db::changesJson(p.summary);
      d["path"] = p.path;
      drawings.push_back(std::move(d));
    }
    json cannotRead = json::array();
    for (const auto& [path, why] : unreadable) cannotRead.push_back({{"path", path}, {"error", why}});
    json out = {{"from", options.from},     {"to", options.to}, {"drawings", drawings}, {"onlyInFrom", onlyFrom},
                {"onlyInTo", onlyTo},       {"differ", differ}, {"unreadable", cannotRead}};
    // File names and error texts may hold bytes that are not UTF-8; the replace handler
    // substitutes them where the default would throw.
    std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    for (const Pair& p : pairs) std::cout << p.path << ": " << describe(p.summary);
    for (const std::string& p : onlyFrom) std::cout << p << ": " << hostFormattedString("IDS_ZKHOST_DIFF_ONLY_IN", {options.from}) << "\n";
    for (const std::string& p : onlyTo) std::cout << p << ": " << hostFormattedString("IDS_ZKHOST_DIFF_ONLY_IN", {options.to}) << "\n";
    std::cout << hostFormattedString("IDS_ZKHOST_DIFF_COUNT", {std::to_string(pairs.size()), std::to_string(differ),
                                                               std::to_string(onlyFrom.size()), std::to_string(onlyTo.size())})
              << "\n";
  }
  // Tested first, so 2 wins over 1: one unreadable drawing among several that differ still gives
  // 2.
  if (!unreadable.empty()) return 2;
  return differ || !onlyFrom.empty() || !onlyTo.empty() ? 1 : 0;
}

}  // namespace

// Returns 0 for no differences, 1 for differences and 2 when the comparison could not be made in
// full.
int runDiff(const DiffOptions& options) {
  std::error_code ec;
  // With an error code, a missing path yields false and does not throw.
  const bool fromFolder = std::filesystem::is_directory(options.from, ec);
  const bool toFolder = std::filesystem::is_directory(options.to, ec);
  if (fromFolder != toFolder) {
    const std::string& other = fromFolder ? options.to : options.from;
    if (std::filesystem::exists(other, ec))
      std::cerr << "zkhost diff: " << other << " is a drawing and the other a folder: two drawings or two folders are compared\n";
    else
      std::cerr << "zkhost diff: there is no folder " << other << "\n";
    return 2;
  }
  try {
    return fromFolder ? diffFolders(options) : diffDrawings(options);
  } catch (const std::exception& e) {
    std::cerr << "zkhost diff: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace zkhost::jobs
