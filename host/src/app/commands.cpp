// zkhost commands [--bundle DIR]: loads a module bundle through the dynamic
// linker, lists the commands it registered, unloads it and lists what is left.
#include <algorithm>
#include <array>
#include <iostream>

#include "subcommand.h"
#include "zk/zkfoundation.h"
#include "zkhost/core/commands.h"
#include "zkhost/core/modules.h"
#include "zkhost/core/strings.h"

namespace zkhost::app {

namespace {

// One line per command: group, global name, local name, flags, in columns.
void printCommands(std::ostream& out, const std::vector<CommandInfo>& commands) {
  // The titles are the first row of the same table, so the width pass counts them too and no
  // column is narrower than its title. An empty command list still prints the title line.
  std::vector<std::array<std::string, 4>> rows{{"GROUP", "GLOBAL NAME", "LOCAL NAME", "FLAGS"}};
  for (const auto& c : commands)
    rows.push_back({wideToUtf8(c.group), wideToUtf8(c.globalName), wideToUtf8(c.localName), commandFlagNames(c.flags)});
  // The flags column gets no width: it comes last and is printed unpadded, so lines don't end in
  // filler blanks. Widths use the same character count as padded(), which keeps the two in step.
  std::size_t widths[3] = {0, 0, 0};
  for (const auto& r : rows)
    for (int k = 0; k < 3; ++k) widths[k] = std::max(widths[k], zkCharacterCount(r[k]));
  for (const auto& r : rows)
    out << "  " << padded(r[0], widths[0] + 2) << padded(r[1], widths[1] + 2) << padded(r[2], widths[2] + 2) << r[3]
        << "\n";
}

const SubcommandHelp kHelp{"commands",
                           {"[--bundle DIR]"},
                           "load the module bundle, list the commands it registers, and unload it",
                           {{"--bundle DIR", "the module bundle to load (default ../lib/ScaleList.bundle beside the program)"}}};

int runCommands(const std::vector<std::string>& args) {
  std::string bundle = defaultBundlePath();
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A --bundle at the very end has no value, fails this test and is reported as an unexpected
    // argument. When the option is repeated, the last folder wins.
    if (args[i] == "--bundle" && i + 1 < args.size()) {
      bundle = args[++i];
    } else {
      std::cerr << "zkhost commands: unexpected argument '" << args[i] << "'\n"
                << kHelp.usage();
      return 2;
    }
  }
  ModuleScope module(bundle);
  if (!module.ok()) {
    std::cerr << "zkhost commands: " << module.loadResult().error << "\n";
    return 1;
  }
  // Held by value, since the name is printed again after the unload. Reading back() relies on the
  // ok() check above: a successful load has put the module at the end of the list.
  const auto info = dynamicLinker().loadedModules().back();
  std::cout << "Loaded " << info.name << " from " << info.bundlePath << "\n";
  auto loaded = commandStack().commands();
  std::cout << loaded.size() << (loaded.size() == 1 ? " command" : " commands") << " registered:\n";
  printCommands(std::cout, loaded);

  // Unloading explicitly, before the scope ends, gives a result to report: failure, or the
  // commands the module left registered.
  ModuleResult unloaded = module.unload();
  if (!unloaded.ok) {
    std::cerr << "zkhost commands: " << unloaded.error << "\n";
    return 1;
  }
  std::cout << "Unloaded " << info.name << "\n";
  if (!unloaded.leftovers.empty()) {
    std::cout << unloaded.leftovers.size() << " left behind by the module (removed by the host):\n";
    printCommands(std::cout, unloaded.leftovers);
  }
  // Asked afresh after the unload, because the list in loaded is a snapshot from before it.
  auto left = commandStack().commands();
  std::cout << left.size() << (left.size() == 1 ? " command" : " commands") << " left\n";
  if (!left.empty()) printCommands(std::cout, left);
  return 0;
}

const Subcommand kCommands(kHelp, runCommands);

}  // namespace

}  // namespace zkhost::app
