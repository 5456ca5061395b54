// The host's side of the runtime class system: protocol extensions that
// ZkRxObject::queryX finds, registered per class.
#pragma once

#include <memory>

#include "zk/zkrx.h"

namespace zkhost {

// Registers ext as the extension of cls (and the classes derived from it)
// for protocolClass. ext must be of protocolClass; a later registration for
// the same pair replaces the earlier. eInvalidInput for a null argument or an
// extension of another class.
Zenk::ErrorStatus addProtocolExtension(const ZkRxClass* cls, const ZkRxClass* protocolClass,
                                       std::shared_ptr<ZkRxObject> ext);
// Removes the extension of exactly cls for protocolClass; eKeyNotFound when none.
Zenk::ErrorStatus removeProtocolExtension(const ZkRxClass* cls, const ZkRxClass* protocolClass);

// Registers an extension for the lifetime of the guard.
class ProtocolExtensionScope {
 public:
  ProtocolExtensionScope(const ZkRxClass* cls, const ZkRxClass* protocolClass, std::shared_ptr<ZkRxObject> ext);
  ~ProtocolExtensionScope();
  ProtocolExtensionScope(const ProtocolExtensionScope&) = delete;
  ProtocolExtensionScope& operator=(const ProtocolExtensionScope&) = delete;
  Zenk::ErrorStatus status() const { return mStatus; }

 private:
  const ZkRxClass* mClass;
  const ZkRxClass* mProtocol;
  Zenk::ErrorStatus mStatus;
};

}  // namespace zkhost
