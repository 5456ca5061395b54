// zkhost diff A B [--json]: what differs between two drawings, or two folders
// of drawings, in their scale lists, the scales their objects carry and
// their variables (zkhost/jobs/diff.h).
#include <iostream>

#include "subcommand.h"
#include "zkhost/jobs/diff.h"

namespace zkhost::app {

namespace {

const SubcommandHelp kHelp{
    "diff",
    {"A B [--json]"},
    "say what differs between two drawings' scales, the objects that carry them and their variables, or between "
    "the drawings of two folders",
    {{"A B", "the two drawings (.zkd), the earlier first; or two folders, whose drawings are paired by their paths "
             "in them (subfolders too)"},
     {"--json", "write the differences as JSON for programs"}},
    "The text is in the process's language; --json is the same in any.\n"
    "Exit status 0 when they do not differ, 1 when they do, 2 when one cannot be read or for bad arguments."};

int runDiffCommand(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  jobs::DiffOptions options;
  for (const std::string& a : args) {
    if (a == "--json") {
      options.json = true;
    } else if (!a.empty() && a.front() == '-') {
      std::cerr << "zkhost diff: unknown option '" << a << "'\n" << kHelp.usage();
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) {
    std::cerr << "zkhost diff: two drawings or folders are compared, not " << paths.size() << "\n" << kHelp.usage();
    return 2;
  }
  options.from = paths[0];
  options.to = paths[1];
  return jobs::runDiff(options);
}

const Subcommand kDiff(kHelp, runDiffCommand);

}  // namespace

}  // namespace zkhost::app
