// The host's side of the command stack: what the command line, scripts and
// zkhost need beyond the SDK's add and remove.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/zkedcmd.h"

namespace zkhost {

struct CommandInfo {
  std::wstring group;
  std::wstring globalName;
  std::wstring localName;
  int flags = 0;
  ZkRxFunctionPtr function = nullptr;
};

// A command's flags by name, joined by "|" ("MODAL|USEPICKSET"); bits
// without a name as a hexadecimal number; "none" for 0.
std::string commandFlagNames(int flags);

class CommandStack : public ZkEdCommandStack {
 public:
  // Every command in registration order.
  virtual std::vector<CommandInfo> commands() const = 0;
  // The commands of one group, in registration order.
  virtual std::vector<CommandInfo> commandsOfGroup(std::wstring_view group) const = 0;
  // The command a name on the command line means: the first (in
  // registration order) whose global name equals it without regard to case,
  // else the first whose local name does. Names are UTF-8.
  virtual std::optional<CommandInfo> lookup(std::string_view name) const = 0;
  // Runs the command a name means (as lookup finds it). eKeyNotFound when
  // none; eNotApplicable while another command runs, unless this one is
  // transparent (flag ZKRX_CMD_TRANSPARENT). An exception leaving the
  // command is caught, reported on the console, and gives eNotApplicable.
  virtual Zenk::ErrorStatus run(std::string_view name) = 0;
  // The command running now (the innermost), if any.
  virtual std::optional<CommandInfo> runningCommand() const = 0;
  // Removes the commands for which pred is true (those of a library being
  // unloaded) and returns them in registration order.
  virtual std::vector<CommandInfo> removeCommandsIf(const std::function<bool(const CommandInfo&)>& pred) = 0;
};

// The stack registered as "ZENK_REGISTERED_COMMANDS".
CommandStack& commandStack();

}  // namespace zkhost
