// The command functions the shell registers. Each opens its dialog and
// releases it when the dialog has closed.
#include "shell/ScaleListApp.h"

#include <functional>
#include <memory>

#include "dialogs/ObjectScaleWindowController.h"
#include "dialogs/ScaleListWindowController.h"
#include "model/ZkOCScaleListUtils.h"
#include "zk/zkdocs.h"
#include "zk/zkedss.h"
#include "zk/zkstatus.h"
#include "zk/zkstring.h"
#include "zk/zkvars.h"

namespace {

// Opens the scale list editor in one of its modes; the controller is gone
// when the dialog has closed.
void runScaleListEditor(bool editDefault) {
  auto controller = std::make_shared<ScaleListWindowController>(editDefault);
  controller->showModalWindow();
}

}  // namespace

void defaultScalesCmd() { runScaleListEditor(true); }

void scaleListEditCmd() { runScaleListEditor(false); }

// --- ObjectScale ---------------------------------------------------------------

namespace {

// What ObjectScale leaves as it found it, on every way out (also when an
// exception passes): ANNOALLVISIBLE is written back when the command switched
// it on, and then the selection set that the dialog was opened on is freed.
class ObjectScaleCleanup {
 public:
  ObjectScaleCleanup() = default;
  ObjectScaleCleanup(const ObjectScaleCleanup&) = delete;
  ObjectScaleCleanup& operator=(const ObjectScaleCleanup&) = delete;
  ~ObjectScaleCleanup() {
    if (mVisibilityChanged) setAnnoAllVisibleSysvar(mSavedVisibility);
    if (mFreeSet) zkedSSFree(mSet);
  }
  void visibilityChangedFrom(std::int16_t saved) {
    mVisibilityChanged = true;
    mSavedVisibility = saved;
  }
  void freeSetAtEnd(const zkds_name ss) {
    mSet[0] = ss[0];
    mSet[1] = ss[1];
    mFreeSet = true;
  }

 private:
  bool mVisibilityChanged = false;
  std::int16_t mSavedVisibility = 0;
  bool mFreeSet = false;
  zkds_name mSet = {0, 0};
};

}  // namespace

void withPickedObjects(const std::function<void(const zkds_name)>& work) {
  zkds_name selectionSet = {0, 0};
  std::int32_t objectCount = 0;
  ObjectScaleCleanup cleanup;

  // Annotative objects are made visible while the user selects.
  resbuf value;
  if (zkedGetVar(L"ANNOALLVISIBLE", &value) == ZKRTNORM) {
    const std::int16_t saved = value.resval.rint;
    if (saved == 0) {
      setAnnoAllVisibleSysvar(1);
      cleanup.visibilityChangedFrom(saved);
    }
  }

  // The objects selected before the command, else the user's pick.
  bool selected = false;
  if (zkedSSGet(L"_I", nullptr, nullptr, nullptr, selectionSet) == ZKRTNORM) {
    zkedSSLength(selectionSet, &objectCount);
    selected = objectCount != 0;
    // An empty implied set that the host handed out all the same is not lost.
    if (!selected) zkedSSFree(selectionSet);
  }
  if (!selected) {
    zkedSSSetFirst(nullptr, nullptr);
    const std::wstring promptText =
        NSStringToWstring(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_SELECT_ANNOTATIVE_OBJECTS"));
    const std::wstring noText;
    const wchar_t* const prompts[2] = {promptText.c_str(), noText.c_str()};
    if (zkedSSGet(L"_:$:U:C:L", prompts, nullptr, nullptr, selectionSet) != ZKRTNORM) return;
    zkedSSLength(selectionSet, &objectCount);
  }

  cleanup.freeSetAtEnd(selectionSet);
  // The gathering and the changes of OK run with the document locked; the
  // controller is released before the lock.
  ZkAxDocLock lock;
  work(selectionSet);
}

void objectScaleCmd() {
  withPickedObjects([](const zkds_name selectionSet) {
    auto controller = std::make_shared<ObjectScaleWindowController>(selectionSet);
    if (controller->invokeDialog()) controller->showModalWindow();
  });
}
