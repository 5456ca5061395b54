// Runtime classes, protocol extensions, the system registry and the empty
// resource instance.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "zk/zkedcmd.h"
#include "zk/zkrx.h"
#include "zkhost/core/rx.h"

ZkRxClass* ZkRxObject::desc() {
  static ZkRxClass descriptor(L"ZkRxObject", nullptr);
  return &descriptor;
}
ZKRX_DEFINE_MEMBERS(ZkRxDictionary, ZkRxObject)
ZKRX_DEFINE_MEMBERS(ZkEdCommandStack, ZkRxObject)
ZKRX_DEFINE_MEMBERS(ZkRxDynamicLinker, ZkRxObject)

namespace zkhost {

namespace {
using ExtensionMap = std::map<const ZkRxClass*, std::map<const ZkRxClass*, std::shared_ptr<ZkRxObject>>>;

// Lives as long as the process: modules unloaded at exit may still ask.
ExtensionMap& extensions() {
  static auto* all = new ExtensionMap();
  return *all;
}
}  // namespace

Zenk::ErrorStatus addProtocolExtension(const ZkRxClass* cls, const ZkRxClass* protocolClass,
                                       std::shared_ptr<ZkRxObject> ext) {
  if (!cls || !protocolClass || !ext || !ext->isKindOf(protocolClass)) return Zenk::eInvalidInput;
  extensions()[cls][protocolClass] = std::move(ext);
  return Zenk::eOk;
}

Zenk::ErrorStatus removeProtocolExtension(const ZkRxClass* cls, const ZkRxClass* protocolClass) {
  auto& all = extensions();
  auto it = all.find(cls);
  if (it == all.end() || it->second.erase(protocolClass) == 0) return Zenk::eKeyNotFound;
  if (it->second.empty()) all.erase(it);
  return Zenk::eOk;
}

ProtocolExtensionScope::ProtocolExtensionScope(const ZkRxClass* cls, const ZkRxClass* protocolClass,
                                               std::shared_ptr<ZkRxObject> ext)
    : mClass(cls), mProtocol(protocolClass), mStatus(addProtocolExtension(cls, protocolClass, std::move(ext))) {}

ProtocolExtensionScope::~ProtocolExtensionScope() {
  if (mStatus == Zenk::eOk) removeProtocolExtension(mClass, mProtocol);
}

// --- System registry ----------------------------------------------------------------

namespace {

// The host's own services cannot be replaced or removed: everything relies on them.
bool isProtected(const wchar_t* key) {
  return std::wstring_view(key) == L"ZENK_REGISTERED_COMMANDS" || std::wstring_view(key) == L"DynamicLinker";
}

class SysRegistry : public ZkRxDictionary {
 public:
  // Puts the host's own entries in place (the only way to set protected keys).
  void install(const wchar_t* key, ZkRxObject* obj) { mEntries[key].reset(obj); }

  ZkRxObject* at(const wchar_t* key) const override {
    if (!key) return nullptr;
    auto it = mEntries.find(key);
    return it == mEntries.end() ? nullptr : it->second.get();
  }
  ZkRxObject* atPut(const wchar_t* key, ZkRxObject* obj) override {
    if (!key || !*key || !obj || isProtected(key)) return obj;  // refused: the caller keeps obj
    auto& slot = mEntries[key];
    ZkRxObject* old = slot.release();
    slot.reset(obj);
    return old == obj ? nullptr : old;
  }
  ZkRxObject* remove(const wchar_t* key) override {
    if (!key || isProtected(key)) return nullptr;
    auto it = mEntries.find(key);
    if (it == mEntries.end()) return nullptr;
    ZkRxObject* obj = it->second.release();
    mEntries.erase(it);
    return obj;
  }

 private:
  std::map<std::wstring, std::unique_ptr<ZkRxObject>> mEntries;
};

}  // namespace

// Defined with the command stack and the dynamic linker.
ZkRxObject* newCommandStack();
ZkRxObject* newDynamicLinker();

}  // namespace zkhost

ZkRxObject* ZkRxObject::queryX(const ZkRxClass* protocolClass) const {
  if (!protocolClass) return nullptr;
  const auto& all = zkhost::extensions();
  for (const ZkRxClass* c = isA(); c; c = c->myParent()) {
    auto it = all.find(c);
    if (it == all.end()) continue;
    auto ext = it->second.find(protocolClass);
    if (ext != it->second.end()) return ext->second.get();
  }
  return nullptr;
}

ZkRxDictionary* zkrxSysRegistry() {
  // Created on first use with the host's command stack and dynamic linker,
  // and never destroyed, so that modules finishing at exit still find it.
  static ZkRxDictionary* registry = [] {
    auto* r = new zkhost::SysRegistry();
    r->install(L"ZENK_REGISTERED_COMMANDS", zkhost::newCommandStack());
    r->install(L"DynamicLinker", zkhost::newDynamicLinker());
    return r;
  }();
  return registry;
}

const ZkRxResourceInstance& ZkRxResourceInstance::empty() {
  static const ZkRxResourceInstance instance;
  return instance;
}
