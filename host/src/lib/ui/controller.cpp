// The dialog controller base class: loading its interface file, its modal
// run and the change notifications of its bound keys.
#include "ui_internal.h"
#include "zkhost/core/console.h"

ZkOCModalWindowController::ZkOCModalWindowController() : mImpl(std::make_unique<Impl>()) {}

ZkOCModalWindowController::~ZkOCModalWindowController() {
  // Tables hold plain pointers to their delegates: drop them before the
  // window, should anything else keep the window alive.
  if (mImpl->ui && mImpl->ui->window) {
    std::vector<ZkTableView*> tables;
    zkhost::ui::detail::collectTables(mImpl->ui->window->contentView().get(), tables);
    for (ZkTableView* t : tables) {
      t->setDelegate(nullptr);
      t->setDataSource(nullptr);
      t->setTextDelegate(nullptr);
    }
  }
}

void ZkOCModalWindowController::connectOutlets(ZkOutletRegistry& registry) { (void)registry; }

void ZkOCModalWindowController::doInit() {}

void ZkOCModalWindowController::onOK() {
  if (mImpl->modal) mImpl->modal->finish(1);
}

void ZkOCModalWindowController::cancel() {
  if (!mImpl->modal) return;
  if (mWindow) {
    std::vector<ZkTableView*> tables;
    zkhost::ui::detail::collectTables(mWindow->contentView().get(), tables);
    for (ZkTableView* t : tables) t->abortEditing();
  }
  mImpl->modal->finish(0);
}

int ZkOCModalWindowController::showModalWindow() {
  if (mImpl->modal) return 0;  // already running
  if (!mImpl->ui) {
    std::string error;
    auto loaded = zkhost::ui::detail::loadInterface(*this, error);
    if (!loaded) {
      zkhost::ui::detail::setLastInterfaceError(error);
      zkhost::console().print("zkhost: " + error + "; the dialog does not open");
      return 0;
    }
    zkhost::ui::detail::setLastInterfaceError({});
    mImpl->ui = std::move(loaded);
    mWindow = mImpl->ui->window;
  }
  if (!mImpl->initDone) {
    mImpl->initDone = true;
    doInit();
  }
  return zkhost::ui::detail::runWindowModal(*this) == 1 ? 1 : 0;
}

void ZkOCModalWindowController::willChangeValueForKey(std::string_view key) {
  if (!zkhost::ui::detail::hasChangeObservers()) return;
  auto rows = arrayForKey(key);
  zkhost::ui::detail::notifyChange({this, std::string(key), false, rows ? static_cast<std::int64_t>(rows->size()) : -1});
}

void ZkOCModalWindowController::didChangeValueForKey(std::string_view key) {
  auto it = mImpl->bindings.find(key);
  bool bound = it != mImpl->bindings.end() && !it->second.empty();
  bool observed = zkhost::ui::detail::hasChangeObservers();
  // A change of any key may be one that the bound rows show.
  for (auto& [name, tables] : mImpl->bindings)
    for (ZkTableView* t : tables) zkhost::ui::detail::TableUser::valuesChanged(*t);
  if (bound || observed) {
    auto rows = arrayForKey(key);
    const std::int64_t count = rows ? static_cast<std::int64_t>(rows->size()) : -1;
    if (bound) {
      // Every table but the last gets a copy; the last takes the array itself.
      ZkObjectArray shown = rows ? std::move(*rows) : ZkObjectArray();
      for (std::size_t k = 0; k + 1 < it->second.size(); ++k) ZkToolkitAccess::reloadRows(*it->second[k], shown);
      ZkToolkitAccess::reloadRows(*it->second.back(), std::move(shown));
    }
    if (observed) zkhost::ui::detail::notifyChange({this, std::string(key), true, count});
  }
  zkhost::ui::touch();
}

std::shared_ptr<ZkBundle> ZkOCModalWindowController::bundle() const {
  // The type information of the controller's dynamic class lives in the
  // library (or program) that defines the class.
  return ZkBundle::bundleForAddress(static_cast<const void*>(&typeid(*this)));
}
