// A tiny module for the dynamic linker's tests. It says on the host console
// what it is sent, and registers one command, "TinyHello", in group
// "TinyCommands".
#include <string>

#include "zk/zkedcmd.h"
#include "zk/zkrx.h"
#include "zkhost/console.h"

#ifndef TINY_NOENTRY
namespace {
void hello() { zkhost::console().print("tiny: hello"); }

ZkEdCommandStack* stack() { return ZkEdCommandStack::cast(zkrxSysRegistry()->at(L"ZENK_REGISTERED_COMMANDS")); }
}  // namespace

extern "C" __attribute__((visibility("default"))) int zkrxEntryPoint(int message, void* packageHandle) {
  zkhost::console().print("tiny: message " + std::to_string(message));
  if (message == 1) {
    auto* linker = ZkRxDynamicLinker::cast(zkrxSysRegistry()->at(L"DynamicLinker"));
    linker->registerApplication(packageHandle);
    linker->lockApplication(packageHandle);
    stack()->addCommand(L"TinyCommands", L"TinyHello", L"KleinHallo", 1, hello);
#ifdef TINY_FAILING
    return 1;
#endif
  } else if (message == 2) {
#ifndef TINY_LEAKY
    stack()->removeGroup(L"TinyCommands");
#endif
  }
  return 0;
}
#else
extern "C" __attribute__((visibility("default"))) int notTheEntryPoint() { return 0; }
#endif
