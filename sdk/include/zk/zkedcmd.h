// The host's command stack, registered in the system registry as "ZENK_REGISTERED_COMMANDS".
#pragma once

#include "zk/zkrx.h"

using ZkRxFunctionPtr = void (*)();

// Command flag bits (the meaning of each bit belongs to the host).
enum : int {
  ZKRX_CMD_MODAL = 1,
  ZKRX_CMD_TRANSPARENT = 2,
  ZKRX_CMD_USEPICKSET = 64,
};

class ZkEdCommandStack : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(ZkEdCommandStack)
 public:
  // Adds a command to a group. A second command of the same global name in
  // the same group is refused with eDuplicateKey and the first one stays; a
  // null or empty group, global name or function gives eInvalidInput.
  virtual Zenk::ErrorStatus addCommand(const wchar_t* groupName, const wchar_t* globalName,
                                       const wchar_t* localName, int commandFlags,
                                       ZkRxFunctionPtr function, void* uiContext = nullptr,
                                       int helpContextId = -1,
                                       const ZkRxResourceInstance& resource = ZkRxResourceInstance::empty(),
                                       void* commandDetails = nullptr) = 0;
  // Removes every command of the group; eKeyNotFound when it has none.
  virtual Zenk::ErrorStatus removeGroup(const wchar_t* groupName) = 0;
};
