// A tiny module for the dynamic linker's tests. It says on the host console
// what it is sent, and registers one command, "TinyHello", in group
// "TinyCommands". The Asking kind also registers commands that wait for the
// user, for the script runner's tests: "TinyPick" asks the selection prompt,
// "TinyAlert" shows an alert; each says on the console what it was answered.
// "TinyDefaults" sets both default scale lists to one scale, "1:1".
// The Rogue kind registers "TinyTrouble", which misbehaves on purpose in a
// drawing whose MEASUREMENT is 7 (it crashes) or 8 (it never returns), and
// only says so in any other.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "zk/zkedcmd.h"
#include "zk/zkedss.h"
#include "zk/zkrx.h"
#include "zk/zkscalelist.h"
#include "zk/zkui.h"
#include "zk/zkvars.h"
#include "zkhost/console.h"

#ifndef TINY_NOENTRY
namespace {
void hello() { zkhost::console().print("tiny: hello"); }

#ifdef TINY_ASKING
void pick() {
  const wchar_t* prompts[2] = {L"Select objects:", L"Remove objects:"};
  zkds_name ss = {0, 0};
  int status = zkedSSGet(L"_:$:U:C:L", prompts, nullptr, nullptr, ss);
  std::int32_t n = 0;
  if (status == ZKRTNORM) zkedSSLength(ss, &n);
  zkhost::console().print("tiny: selection " + std::to_string(status) + ", " + std::to_string(n) + " picked");
  if (status == ZKRTNORM) zkedSSFree(ss);
}
void alert() {
  int answer = ZkRunAlertPanel("Tiny", "Go on?", "Yes", "No", std::nullopt);
  zkhost::console().print("tiny: answered " + std::to_string(answer));
}
void defaults() {
  wchar_t name[] = L"1:1";
  const ZkScaleEntry scales[2] = {{name, 1, 1}, {name, 1, 1}};
  ZkArray<std::int32_t> flags;
  flags.append(3);
  flags.append(5);
  zkhost::console().print("tiny: defaults " + std::to_string(zkedSetDefaultScaleList(scales, 2, flags)));
}
#endif

#ifdef TINY_ROGUE
void trouble() {
  resbuf value;
  int measurement = zkedGetVar(L"MEASUREMENT", &value) == ZKRTNORM ? value.resval.rint : -1;
  if (measurement == 7) std::abort();
  while (measurement == 8) pause();
  zkhost::console().print("tiny: no trouble");
}
#endif

ZkEdCommandStack* stack() { return ZkEdCommandStack::cast(zkrxSysRegistry()->at(L"ZENK_REGISTERED_COMMANDS")); }
}  // namespace

extern "C" __attribute__((visibility("default"))) int zkrxEntryPoint(int message, void* packageHandle) {
  zkhost::console().print("tiny: message " + std::to_string(message));
  if (message == 1) {
    auto* linker = ZkRxDynamicLinker::cast(zkrxSysRegistry()->at(L"DynamicLinker"));
    linker->registerApplication(packageHandle);
    linker->lockApplication(packageHandle);
    stack()->addCommand(L"TinyCommands", L"TinyHello", L"KleinHallo", 1, hello);
#ifdef TINY_ASKING
    stack()->addCommand(L"TinyCommands", L"TinyPick", L"KleinWahl", 1, pick);
    stack()->addCommand(L"TinyCommands", L"TinyAlert", L"KleinFrage", 1, alert);
    stack()->addCommand(L"TinyCommands", L"TinyDefaults", L"KleinVorgaben", 1, defaults);
#endif
#ifdef TINY_ROGUE
    stack()->addCommand(L"TinyCommands", L"TinyTrouble", L"KleinUnfug", 1, trouble);
#endif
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
