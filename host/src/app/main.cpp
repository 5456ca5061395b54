// zkhost: the stand-in host program. Dispatches to its subcommands.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "subcommand.h"
#include "zk/zkfoundation.h"
#include "zkhost/core/bundle.h"

namespace zkhost::app {

// The list is built on first call, so the Subcommand constants of other files can register during
// static initialisation whatever order the files are initialised in. That order also decides the
// order of the list, so nothing should depend on it.
std::vector<SubcommandEntry>& subcommands() {
  static std::vector<SubcommandEntry> all;
  return all;
}

// Keeps the address of the help, not a copy, so the help object must live as long as the list
// does; callers pass a constant at namespace scope, defined before the Subcommand that uses it.
Subcommand::Subcommand(const SubcommandHelp& help, Run run) { subcommands().push_back({&help, std::move(run)}); }

// One line per form. The first starts with "usage: " and later ones with seven blanks, so "zkhost"
// stands in the same column on each.
std::string SubcommandHelp::usage() const {
  std::string out;
  for (std::string_view form : forms)
    out.append(out.empty() ? "usage: zkhost " : "       zkhost ").append(name).append(" ").append(form).append("\n");
  return out;
}

std::string SubcommandHelp::help() const {
  std::string out = usage();
  out.append("\n").append(summary).append("\n");
  if (arguments.size() != 0) out += "\n";
  // The longest argument sets the column where the meanings start. With "--timeout SECONDS" (17
  // characters) as the longest, arguments are padded to 20, so "--jobs N" is followed by 12
  // blanks.
  std::size_t width = 0;
  for (const auto& [argument, meaning] : arguments) width = std::max(width, zkCharacterCount(argument));
  for (const auto& [argument, meaning] : arguments) out.append("  ").append(padded(argument, width + 3)).append(meaning).append("\n");
  if (!note.empty()) out.append("\n").append(note).append("\n");
  return out;
}

// Writes number only on success; on failure it sets error and leaves number as it was. Both bounds
// are allowed values.
bool parseWholeNumber(const std::string& option, const std::string& value, long min, long max, long& number,
                      std::string& error) {
  char* end = nullptr;
  // strtol reports overflow through errno and doesn't reset it on success, so an old value has to
  // be cleared first.
  errno = 0;
  const long n = std::strtol(value.c_str(), &end, 10);
  // Empty text needs its own test: it parses as 0 with end at the terminator, just like a complete
  // number. A leftover character, as in "12x", makes *end non-zero.
  if (value.empty() || *end || errno || n < min || n > max) {
    error = option + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" +
            value + "'";
    return false;
  }
  number = n;
  return true;
}

// Called once per plain argument: an empty drawing means none has been taken yet, and a second one
// is refused with both names in the message.
bool takeDrawingArgument(const std::string& arg, std::string& drawing, std::string& error) {
  if (!arg.empty() && arg.front() == '-') {
    error = "unknown option '" + arg + "'";
    return false;
  }
  if (!drawing.empty()) {
    error = "one drawing only ('" + drawing + "' and '" + arg + "')";
    return false;
  }
  drawing = arg;
  return true;
}

bool parseWaitSeconds(const std::string& value, double& seconds, std::string& error) {
  char* end = nullptr;
  errno = 0;
  const double n = std::strtod(value.c_str(), &end);
  // strtod also reads "inf" and "nan", and NaN would pass the n < 0 test, hence isfinite.
  // Fractions such as "0.5" are accepted.
  if (value.empty() || *end || errno || !std::isfinite(n) || n < 0) {
    error = "--wait takes a number of seconds, 0 or more, not '" + value + "'";
    return false;
  }
  seconds = n;
  return true;
}

// Counts characters rather than bytes, so text with multibyte characters still lines up. Text
// already at or over the width comes back whole, never cut.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t n = zkCharacterCount(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string programDirectory() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte of the buffer is held back for it. If the link
  // can't be read, the current directory stands in for the program's.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::filesystem::current_path().string();
  buf[n] = '\0';
  return std::filesystem::path(buf).parent_path().string();
}

std::string versionText() {
  const std::string bundle = defaultBundlePath();
  const std::string version = bundleVersion(bundle);
  return "zkhost " ZKHOST_VERSION "\n" + std::filesystem::path(bundle).filename().string() + " " +
         (version.empty() ? "(no version: " + bundle + " has none)" : version) + "\n";
}

// For a program in /opt/zk/bin this gives /opt/zk/lib/ScaleList.bundle. Whether the bundle exists
// is not checked here.
std::string defaultBundlePath() {
  // Build and install layouts both keep bin/ and lib/ side by side.
  return (std::filesystem::path(programDirectory()).parent_path() / "lib" / "ScaleList.bundle").string();
}

}  // namespace zkhost::app

static void usage(std::ostream& out) {
  out << "usage: zkhost COMMAND [ARGUMENTS]\n       zkhost --help | --version\n\ncommands:\n";
  for (const auto& s : zkhost::app::subcommands())
    out << "  " << zkhost::app::padded(s.help->name, 10) << s.help->summary << "\n";
  out << "\n'zkhost COMMAND --help' explains a command's arguments and options.\n";
}

int main(int argc, char** argv) {
  // A missing command is an error, so usage goes to standard error with status 2; help that was
  // asked for goes to standard output with status 0.
  if (argc < 2) {
    usage(std::cerr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    usage(std::cout);
    return 0;
  }
  if (name == "--version") {
    std::cout << zkhost::app::versionText();
    return 0;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& s : zkhost::app::subcommands()) {
    if (s.help->name != name) continue;
    // Help is looked for anywhere among the arguments before the subcommand runs, so it wins even
    // where an option's value would stand, as in "run --script --help".
    if (std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) !=
        args.end()) {
      std::cout << s.help->help();
      return 0;
    }
    return s.run(args);
  }
  std::cerr << "zkhost: unknown command '" << name << "'\n";
  usage(std::cerr);
  return 2;
}
