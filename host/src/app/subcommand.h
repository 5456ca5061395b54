// zkhost subcommands. Each lives in a file of its own and registers itself
// with a static Subcommand object; main() dispatches on the first argument.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zkhost::app {

// What a subcommand takes, in one place: its usage lines (for a wrong call)
// and its help (for --help) are made from it. It holds the literal texts
// themselves, so the program's start makes nothing for them.
struct SubcommandHelp {
  std::string_view name;
  std::initializer_list<std::string_view> forms;  // the arguments after "zkhost NAME", one way of calling it each
  std::string_view summary;                       // what it does, one line
  // each argument and option, and what it means
  std::initializer_list<std::pair<std::string_view, std::string_view>> arguments;
  std::string_view note = {};  // said after the arguments, when there is more to say

  // "usage: zkhost NAME FORM", a line each form.
  std::string usage() const;
  // The usage, the summary and every argument explained.
  std::string help() const;
};

struct Subcommand {
  using Run = std::function<int(const std::vector<std::string>& args)>;
  // help must outlive the program (a static object of the subcommand's file).
  Subcommand(const SubcommandHelp& help, Run run);
};

struct SubcommandEntry {
  const SubcommandHelp* help;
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

// The value of an option that takes a whole number from min to max. False,
// with error set, for anything else.
bool parseWholeNumber(const std::string& option, const std::string& value, long min, long max, long& number,
                      std::string& error);

// text followed by spaces up to width characters (UTF-8 characters, not bytes).
std::string padded(std::string_view text, std::size_t width);

// Directory of the running zkhost program (resolved, absolute).
std::string programDirectory();
// The module bundle beside the program's build or install location.
std::string defaultBundlePath();
// The program's version and the default bundle's, a line each.
std::string versionText();

}  // namespace zkhost::app
