// zkhost subcommands. Each lives in a file of its own and registers itself
// with a static Subcommand object; main() dispatches on the first argument.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zkhost::app {

struct Subcommand {
  using Run = std::function<int(const std::vector<std::string>& args)>;
  Subcommand(std::string name, std::string usage, Run run);
};

struct SubcommandEntry {
  std::string name;
  std::string usage;
  Subcommand::Run run;
};

std::vector<SubcommandEntry>& subcommands();

// A command-line argument that is not an option named below: the drawing,
// of which there is one. False, with error set, for an unknown option
// ("-x") or a second drawing.
bool takeDrawingArgument(const std::string& arg, std::string& drawing, std::string& error);

// The value of --wait: a number of seconds, 0 or more. False, with error
// set, for anything else.
bool parseWaitSeconds(const std::string& value, double& seconds, std::string& error);

// text followed by spaces up to width characters (UTF-8 characters, not bytes).
std::string padded(const std::string& text, std::size_t width);

// Directory of the running zkhost program (resolved, absolute).
std::string programDirectory();
// The module bundle beside the program's build or install location.
std::string defaultBundlePath();

}  // namespace zkhost::app
