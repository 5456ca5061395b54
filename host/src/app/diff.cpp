// zkhost diff A B [--json]: what differs between two drawings in their scale
// lists and in the scales their objects carry, in the words of the change
// summary (A is the state before, B the state after). Exit 0 when they do not
// differ, 1 when they do, 2 for bad arguments or a drawing that cannot be read.
// The text is in the process's language; --json is the same in any.
#include <iostream>

#include "subcommand.h"
#include "zkhost/core/bundle.h"
#include "zkhost/db/change_summary.h"
#include "zkhost/files/drawing_file.h"

namespace zkhost::app {

namespace {

const SubcommandHelp kHelp{"diff",
                           {"A B [--json]"},
                           "say what differs between two drawings' scales and the objects that carry them",
                           {{"A B", "the two drawings (.zkd), the earlier first"},
                            {"--json", "write the differences as JSON for programs"}},
                           "Exit status 0 when they do not differ, 1 when they do, 2 when one cannot be read or for bad arguments."};

// The names behind the counts of the summary line.
void printNames(std::ostream& out, const db::ListChanges& c) {
  auto names = [&out](const std::string& what, const std::vector<std::string>& list) {
    if (list.empty()) return;
    out << "  " << what << ":";
    const char* sep = " ";
    for (const std::string& n : list) {
      out << sep << n;
      sep = ", ";
    }
    out << "\n";
  };
  names(hostLocalizedString("IDS_ZKHOST_CHANGE_ADDED"), c.added);
  names(hostLocalizedString("IDS_ZKHOST_CHANGE_ERASED"), c.erased);
}

int runDiff(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else if (!a.empty() && a.front() == '-') {
      std::cerr << "zkhost diff: unknown option '" << a << "'\n" << kHelp.usage();
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) {
    std::cerr << "zkhost diff: two drawings are compared, not " << paths.size() << "\n" << kHelp.usage();
    return 2;
  }
  db::ScaleState states[2];
  for (int i = 0; i < 2; ++i) {
    try {
      states[i] = db::captureScaleState(*files::loadDrawing(paths[i]));
    } catch (const std::exception& e) {
      std::cerr << "zkhost diff: " << e.what() << "\n";
      return 2;
    }
  }
  db::ChangeSummary summary = db::summarizeChanges(states[0], states[1]);
  if (json) {
    nlohmann::json out = db::changesJson(summary);
    out["from"] = paths[0];
    out["to"] = paths[1];
    std::cout << out.dump() << "\n";
  } else if (summary.empty()) {
    std::cout << hostLocalizedString("IDS_ZKHOST_NO_SCALE_DIFFERENCES") << "\n";
  } else {
    std::cout << db::describeChanges(summary) << "\n";
    printNames(std::cout, summary.scaleList);
  }
  return summary.empty() ? 0 : 1;
}

const Subcommand kDiff(kHelp, runDiff);

}  // namespace

}  // namespace zkhost::app
