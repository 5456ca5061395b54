// The host's dialog framework: the modal dialog controller base class, the
// window handle and the task dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zk/zkobject.h"
#include "zk/zkui.h"

// What a controller offers its interface file: outlets it wants connected and
// actions by selector name. The interface file may only name what is listed.
class ZkOutletRegistry {
 public:
  virtual ~ZkOutletRegistry() = default;
  // setter returns false when the object is not of the outlet's class; a
  // null object disconnects the outlet.
  virtual void addOutlet(const std::string& name, std::function<bool(const ZkObjectRef&)> setter) = 0;
  virtual void addAction(const std::string& selector, ZkControl::Action action) = 0;

  template <class T>
  void outlet(const std::string& name, std::shared_ptr<T>& slot) {
    addOutlet(name, [&slot](const ZkObjectRef& obj) {
      if (!obj) {  // disconnects the outlet
        slot.reset();
        return true;
      }
      auto typed = std::dynamic_pointer_cast<T>(obj);
      if (!typed) return false;
      slot = std::move(typed);
      return true;
    });
  }
  template <class C>
  void action(const std::string& selector, C* controller, void (C::*method)(ZkObject*)) {
    addAction(selector, [controller, method](ZkObject* sender) { (controller->*method)(sender); });
  }
};

// Base of every dialog controller. showModalWindow loads the interface file
// that windowNibName names from the bundle of the controller's own class,
// connects outlets, actions, delegates, data sources, bindings and formatters
// by name, calls doInit once and runs the window modally.
class ZkOCModalWindowController : public ZkObject {
 public:
  ZkOCModalWindowController();
  ~ZkOCModalWindowController() override;

  // Name of the interface file (without extension) in the bundle's Resources.
  virtual std::string windowNibName() const = 0;
  // Lists the controller's outlets and actions; subclasses call the base first.
  virtual void connectOutlets(ZkOutletRegistry& registry);
  // Called once after the interface file is loaded, before the window shows.
  // Subclasses call the base first.
  virtual void doInit();
  // Called when the user confirms. The base version, called last, closes the
  // window as confirmed.
  virtual void onOK();

  // Runs the dialog modally: 1 when confirmed, 0 when cancelled. When the
  // interface file is missing or names an outlet, action or class the
  // controller does not have, the dialog does not open, the host reports the
  // error naming the file and the name, and the result is 0.
  int showModalWindow();
  // Closes the dialog as cancelled (what the Cancel button and Esc do).
  void cancel();

  void setDlgHelpTag(const std::string& tag) { mHelpTag = tag; }
  const std::string& dlgHelpTag() const { return mHelpTag; }
  // The dialog's window; null before showModalWindow loaded it.
  ZkWindow* window() const { return mWindow.get(); }

  // Change notifications of a key that a table is bound to: the table shows
  // the array anew at did-change. Pairs must not be nested for one key.
  void willChangeValueForKey(std::string_view key);
  void didChangeValueForKey(std::string_view key);

  // The bundle that holds the controller's class (the module's bundle).
  std::shared_ptr<ZkBundle> bundle() const;

  struct Impl;

 private:
  // The toolkit's own hook, not the module's to call.
  friend struct ZkToolkitAccess;
  Impl* impl() const { return mImpl.get(); }

  std::shared_ptr<ZkWindow> mWindow;
  std::string mHelpTag;
  std::unique_ptr<Impl> mImpl;
};

namespace Morvane::Zenkor::PAL::WindowingSystem {
// A handle on a window, handed to host dialogs as their owner.
class WindowHandle {
 public:
  WindowHandle() = default;
  explicit WindowHandle(ZkWindow* window) : mWindow(window) {}
  ZkWindow* window() const { return mWindow; }

 private:
  ZkWindow* mWindow = nullptr;
};
}  // namespace Morvane::Zenkor::PAL::WindowingSystem

// A task dialog from the host's task-dialog resources: a text and numbered choices.
class MvHostTaskDialog {
 public:
  struct Substitution {
    const wchar_t* key;
    const wchar_t* value;
  };
  MvHostTaskDialog();
  ~MvHostTaskDialog();
  MvHostTaskDialog(const MvHostTaskDialog&) = delete;
  MvHostTaskDialog& operator=(const MvHostTaskDialog&) = delete;
  // Loads dialog `name` from the resource `file` (e.g.
  // "/ZkTaskDialogs;component/TaskDialogs.xaml"); "{key}" in its texts takes
  // the value of a substitution. False when the file or dialog is unknown.
  bool loadFromFile(const wchar_t* file, const wchar_t* name, const Substitution* substitutions, int count);
  // Shows the loaded dialog modally over owner; returns the chosen button's
  // number (Cancel: 2). -1 when nothing was loaded.
  int showDialog(const Morvane::Zenkor::PAL::WindowingSystem::WindowHandle& owner);

  struct Impl;

 private:
  std::unique_ptr<Impl> mImpl;
};
