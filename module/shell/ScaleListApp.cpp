// The module's entry point and the registration of its commands.
#include "shell/ScaleListApp.h"

#include "model/ZkOCScaleListUtils.h"
#include "zk/zkedcmd.h"
#include "zk/zkrx.h"
#include "zk/zkstring.h"

namespace {

// Shared by initApp and unloadApp, so that one removeGroup call takes out every command added
// under it.
constexpr const wchar_t* kCommandGroup = L"ScaleListCommands";

// One command to register. localNameKey is a key of the string table, not the name itself; initApp
// looks the text up when it registers the command.
struct CommandRow {
  const wchar_t* globalName;
  const char* localNameKey;
  int flags;
  ZkRxFunctionPtr function;
};

// Registered in this order.
const CommandRow kCommands[] = {
    {L"DefaultScaleList", "IDS_ZKOCSCALELIST_DEFAULT_SCALE_LIST_CMD", ZKRX_CMD_MODAL, defaultScalesCmd},
    {L"ScaleListEdit", "IDS_ZKOCSCALELIST_SCALE_LIST_EDIT_CMD", ZKRX_CMD_MODAL, scaleListEditCmd},
    {L"ObjectScale", "IDS_ZKOCSCALELIST_OBJECT_SCALE_CMD", ZKRX_CMD_MODAL | ZKRX_CMD_TRANSPARENT | ZKRX_CMD_USEPICKSET,
     objectScaleCmd},
    {L"ScaleListLine", "IDS_ZKOCSCALELIST_SCALE_LIST_LINE_CMD", ZKRX_CMD_MODAL, scaleListLineCmd},
};

ZkRxDynamicLinker* dynamicLinker() { return ZkRxDynamicLinker::cast(zkrxSysRegistry()->at(L"DynamicLinker")); }

// Looked up at each use and not kept; both callers test the result before using it.
ZkEdCommandStack* commandStack() {
  return ZkEdCommandStack::cast(zkrxSysRegistry()->at(L"ZENK_REGISTERED_COMMANDS"));
}

}  // namespace

// Messages other than load and unload are ignored, and the result is 0 in every case.
std::int32_t zkrxEntryPoint(std::int32_t message, void* packageHandle) {
  switch (message) {
    case ZkRxDynamicLinker::kUnloadAppMsg:
      // The stack holds pointers to this module's functions, so the commands must be gone before
      // its code is.
      unloadApp();
      break;
    case ZkRxDynamicLinker::kInitAppMsg:
      // The host provides its linker; the checks only keep a broken host from crashing us.
      if (ZkRxDynamicLinker* linker = dynamicLinker()) linker->registerApplication(packageHandle);
      if (ZkRxDynamicLinker* linker = dynamicLinker()) linker->lockApplication(packageHandle);
      initApp();
      break;
    default:
      break;
  }
  return 0;
}

// A key that the string table lacks comes back unchanged and then serves as the local name, so the
// command is still registered. Without a command stack nothing is added and no error is raised.
void initApp() {
  for (const CommandRow& row : kCommands) {
    std::string localName = scaleListLocalizedStringForKey(row.localNameKey);
    ZkEdCommandStack* stack = commandStack();
    std::wstring wideLocalName = stdWString(localName);
    const ZkRxResourceInstance& resource = ZkRxResourceInstance::empty();
    if (stack)
      stack->addCommand(kCommandGroup, row.globalName, wideLocalName.c_str(), row.flags, row.function, nullptr, -1,
                        resource, nullptr);
  }
}

void unloadApp() {
  if (ZkEdCommandStack* stack = commandStack()) stack->removeGroup(kCommandGroup);
}
