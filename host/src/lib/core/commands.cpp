// The command stack: commands by group in registration order, found by
// global or local name without regard to case.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "zk/zkfoundation.h"
#include "zkhost/core/commands.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/core/strings.h"

namespace zkhost {

namespace {

struct Command {
  CommandInfo info;
  std::string globalKey;  // case-folded UTF-8, kept so lookups fold only the asked name
  std::string localKey;
};

// Keeps commands in one flat list in registration order; groups are only a field compared on each
// command. Nothing here locks, so calls must not overlap across threads.
class HostCommandStack : public CommandStack {
 public:
  Zenk::ErrorStatus addCommand(const wchar_t* groupName, const wchar_t* globalName, const wchar_t* localName,
                               int commandFlags, ZkRxFunctionPtr function, void* uiContext, int helpContextId,
                               const ZkRxResourceInstance& resource, void* commandDetails) override {
    (void)uiContext;
    (void)helpContextId;
    (void)resource;
    (void)commandDetails;
    // The local name is the one optional name: null becomes an empty text, which lookup() skips.
    if (!groupName || !*groupName || !globalName || !*globalName || !function) return Zenk::eInvalidInput;
    Command c;
    c.info = {groupName, globalName, localName ? localName : L"", commandFlags, function};
    c.globalKey = zkFoldCase(wideToUtf8(c.info.globalName));
    c.localKey = zkFoldCase(wideToUtf8(c.info.localName));
    // Uniqueness holds per group and by folded global name only. "SCALE" and "scale" clash within
    // one group, but two groups may both have it, and lookup() then gives the one registered
    // first. Group names are compared exactly, case included.
    for (const Command& other : mCommands)
      if (other.info.group == c.info.group && other.globalKey == c.globalKey) return Zenk::eDuplicateKey;
    mCommands.push_back(std::move(c));
    return Zenk::eOk;
  }

  Zenk::ErrorStatus removeGroup(const wchar_t* groupName) override {
    if (!groupName) return Zenk::eInvalidInput;
    std::wstring_view group(groupName);
    auto n = std::erase_if(mCommands, [&](const Command& c) { return c.info.group == group; });
    return n ? Zenk::eOk : Zenk::eKeyNotFound;
  }

  std::vector<CommandInfo> commands() const override {
    std::vector<CommandInfo> out;
    for (const Command& c : mCommands) out.push_back(c.info);
    return out;
  }

  std::vector<CommandInfo> commandsOfGroup(std::wstring_view group) const override {
    std::vector<CommandInfo> out;
    for (const Command& c : mCommands)
      if (c.info.group == group) out.push_back(c.info);
    return out;
  }

  // Global names of every group are tried before any local name, so a command's local name cannot
  // hide another command's global name. The result is a copy and stays valid when the list
  // changes.
  std::optional<CommandInfo> lookup(std::string_view name) const override {
    if (name.empty()) return std::nullopt;
    const std::string key = zkFoldCase(name);
    for (const Command& c : mCommands)
      if (c.globalKey == key) return c.info;
    for (const Command& c : mCommands)
      if (!c.localKey.empty() && c.localKey == key) return c.info;
    return std::nullopt;
  }

  Zenk::ErrorStatus run(std::string_view name) override {
    auto command = lookup(name);
    if (!command) return Zenk::eKeyNotFound;
    // While a command runs, only one flagged transparent may start on top of it; with nothing
    // running, the flag does not matter.
    if (!mRunning.empty() && !(command->flags & ZKRX_CMD_TRANSPARENT)) return Zenk::eNotApplicable;
    // The function is called from a copy: the command may remove its own group.
    mRunning.push_back(*command);
    Zenk::ErrorStatus status = Zenk::eOk;
    // Exceptions end here and become a printed line and a status, so the pop below is reached and
    // runningCommand() does not keep naming a command that has ended.
    try {
      command->function();
    } catch (const std::exception& e) {
      console().print(
          hostFormattedString("IDS_ZKHOST_COMMAND_FAILED_BECAUSE", {wideToUtf8(command->globalName), e.what()}));
      status = Zenk::eNotApplicable;
    } catch (...) {
      console().print(hostFormattedString("IDS_ZKHOST_COMMAND_FAILED", {wideToUtf8(command->globalName)}));
      status = Zenk::eNotApplicable;
    }
    mRunning.pop_back();
    return status;
  }

  std::optional<CommandInfo> runningCommand() const override {
    if (mRunning.empty()) return std::nullopt;
    return mRunning.back();
  }

  // The predicate's answer both removes a command and records it, so the result lists exactly what
  // was taken out. The predicate must not add or remove commands itself, since the list is being
  // compacted while it runs.
  std::vector<CommandInfo> removeCommandsIf(const std::function<bool(const CommandInfo&)>& pred) override {
    std::vector<CommandInfo> removed;
    std::erase_if(mCommands, [&](const Command& c) {
      if (!pred(c.info)) return false;
      removed.push_back(c.info);
      return true;
    });
    return removed;
  }

 private:
  std::vector<Command> mCommands;
  std::vector<CommandInfo> mRunning;
};

}  // namespace

ZkRxObject* newCommandStack() { return new HostCommandStack(); }

CommandStack& commandStack() {
  // The downcast is unchecked: the object registered under this key must be a CommandStack, such
  // as newCommandStack() makes, and must be there before the first call.
  return *static_cast<CommandStack*>(ZkEdCommandStack::cast(zkrxSysRegistry()->at(L"ZENK_REGISTERED_COMMANDS")));
}

std::string commandFlagNames(int flags) {
  static const std::pair<int, const char*> kNames[] = {
      {ZKRX_CMD_MODAL, "MODAL"}, {ZKRX_CMD_TRANSPARENT, "TRANSPARENT"}, {ZKRX_CMD_USEPICKSET, "USEPICKSET"}};
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if (!(flags & bit)) continue;
    out += (out.empty() ? "" : "|") + std::string(name);
    // Named bits are cleared once written, so what is left after the loop has no name here. A
    // remainder of 0x30 after one name gives "NAME|0x30".
    flags &= ~bit;
  }
  if (flags) {
    char rest[16];
    std::snprintf(rest, sizeof rest, "0x%X", static_cast<unsigned>(flags));
    out += (out.empty() ? "" : "|") + std::string(rest);
  }
  return out.empty() ? "none" : out;
}

}  // namespace zkhost
