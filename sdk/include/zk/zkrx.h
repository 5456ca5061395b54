// Runtime classes, the system registry and the dynamic linker.
#pragma once

#include <string>

#include "zk/zkstatus.h"

class ZkRxObject;

// A runtime class descriptor: a name and a parent. Descriptors are created
// once by the host (or by a module, for its own classes) and live as long as
// the process.
class ZkRxClass {
 public:
  ZkRxClass(const wchar_t* name, const ZkRxClass* parent) : mName(name), mParent(parent) {}
  const wchar_t* name() const { return mName; }
  const ZkRxClass* myParent() const { return mParent; }
  // True when this class is other or derives from it.
  bool isDerivedFrom(const ZkRxClass* other) const {
    for (const ZkRxClass* c = this; c; c = c->mParent)
      if (c == other) return true;
    return false;
  }

 private:
  const wchar_t* mName;
  const ZkRxClass* mParent;
};

// Declares desc(), isA() and cast() for a class with a runtime class.
#define ZKRX_DECLARE_MEMBERS(CLASS)                                          \
 public:                                                                     \
  static ZkRxClass* desc();                                                  \
  ZkRxClass* isA() const override { return CLASS::desc(); }                  \
  static CLASS* cast(const ZkRxObject* obj) {                                \
    return (obj && obj->isKindOf(CLASS::desc()))                             \
               ? static_cast<CLASS*>(const_cast<ZkRxObject*>(obj))           \
               : nullptr;                                                    \
  }

// Defines desc() for a class declared with ZKRX_DECLARE_MEMBERS: its
// descriptor, named after the class, with PARENT's descriptor as parent.
#define ZKRX_WIDEN_(text) L##text
#define ZKRX_WIDEN(text) ZKRX_WIDEN_(text)
#define ZKRX_DEFINE_MEMBERS(CLASS, PARENT)                       \
  ZkRxClass* CLASS::desc() {                                     \
    static ZkRxClass descriptor(ZKRX_WIDEN(#CLASS), PARENT::desc()); \
    return &descriptor;                                          \
  }

// Base of every host object with a runtime class.
class ZkRxObject {
 public:
  virtual ~ZkRxObject() = default;
  static ZkRxClass* desc();
  virtual ZkRxClass* isA() const { return ZkRxObject::desc(); }
  bool isKindOf(const ZkRxClass* cls) const { return isA()->isDerivedFrom(cls); }
  static ZkRxObject* cast(const ZkRxObject* obj) { return const_cast<ZkRxObject*>(obj); }
  // Protocol extension of the object's class (or an ancestor's) for the given
  // extension class; null when none is registered.
  ZkRxObject* queryX(const ZkRxClass* protocolClass) const;
};

// A dictionary of named runtime objects (the system registry is one).
class ZkRxDictionary : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(ZkRxDictionary)
 public:
  // The entry of that name, or null.
  virtual ZkRxObject* at(const wchar_t* key) const = 0;
  // Adds or replaces an entry; the dictionary owns it. Returns the old entry (caller owns) or null.
  // Refused, returning obj itself (the caller keeps it): a null or empty key,
  // or a key of the host's own services ("ZENK_REGISTERED_COMMANDS", "DynamicLinker").
  virtual ZkRxObject* atPut(const wchar_t* key, ZkRxObject* obj) = 0;
  // Removes an entry and hands it to the caller; null when absent or one of
  // the host's own services.
  virtual ZkRxObject* remove(const wchar_t* key) = 0;
};

// The host's system registry, which holds "ZENK_REGISTERED_COMMANDS" and
// "DynamicLinker" among others.
ZkRxDictionary* zkrxSysRegistry();

// A resource instance accompanying a command registration.
class ZkRxResourceInstance {
 public:
  static const ZkRxResourceInstance& empty();
  bool isEmpty() const { return mHandle == nullptr; }
  void* handle() const { return mHandle; }

 private:
  void* mHandle = nullptr;
};

// The host's dynamic linker, registered as "DynamicLinker". A module's entry
// point is `extern "C" int zkrxEntryPoint(int message, void* packageHandle)`;
// message 1 initialises it, message 2 unloads it.
class ZkRxDynamicLinker : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(ZkRxDynamicLinker)
 public:
  enum Message : int { kInitAppMsg = 1, kUnloadAppMsg = 2 };

  // Keeps the package's library loaded until the host unloads it explicitly.
  virtual bool lockApplication(void* packageHandle) = 0;
  // Records the package as a registered module of the running host.
  virtual bool registerApplication(void* packageHandle) = 0;
};

// Entry point type of a module.
using ZkRxEntryPointFn = int (*)(int message, void* packageHandle);
