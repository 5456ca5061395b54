// zkhost: the stand-in host program. Dispatches to its subcommands.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "subcommand.h"
#include "zk/zkfoundation.h"

namespace zkhost::app {

std::vector<SubcommandEntry>& subcommands() {
  static std::vector<SubcommandEntry> all;
  return all;
}

Subcommand::Subcommand(std::string name, std::string usage, Run run) {
  subcommands().push_back({std::move(name), std::move(usage), std::move(run)});
}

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
  if (value.empty() || *end || errno || !std::isfinite(n) || n < 0) {
    error = "--wait takes a number of seconds, 0 or more, not '" + value + "'";
    return false;
  }
  seconds = n;
  return true;
}

std::string padded(const std::string& text, std::size_t width) {
  std::size_t n = zkCharacterCount(text);
  return n >= width ? text : text + std::string(width - n, ' ');
}

std::string programDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::filesystem::current_path().string();
  buf[n] = '\0';
  return std::filesystem::path(buf).parent_path().string();
}

std::string defaultBundlePath() {
  // Build and install layouts both keep bin/ and lib/ side by side.
  return (std::filesystem::path(programDirectory()).parent_path() / "lib" / "ScaleList.bundle").string();
}

}  // namespace zkhost::app

static void usage(std::ostream& out) {
  out << "usage: zkhost <command> [options]\n";
  for (const auto& s : zkhost::app::subcommands()) out << "  zkhost " << s.name << " " << s.usage << "\n";
}

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(std::cerr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    usage(std::cout);
    return 0;
  }
  for (const auto& s : zkhost::app::subcommands()) {
    if (s.name == name) return s.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::cerr << "zkhost: unknown command '" << name << "'\n";
  usage(std::cerr);
  return 2;
}
