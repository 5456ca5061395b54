// Views, windows, the radio matrix, the segmented control, menus and the
// pop-up menu's modal run, and the mouse-event factory.
#include <algorithm>

#include "ui_internal.h"

// --- Events -------------------------------------------------------------------

std::shared_ptr<ZkEvent> ZkEvent::mouseEventWithType(int type, ZkPoint location, std::uint64_t modifierFlags,
                                                     double timestamp, std::int64_t windowNumber,
                                                     ZkGraphicsContext context, std::int64_t eventNumber,
                                                     std::int64_t clickCount, float pressure) {
  // The values are stored as given, unchecked. A pop-up menu later uses windowNumber to find the
  // window's place on the modal stack.
  auto e = std::make_shared<ZkEvent>();
  e->type = type;
  e->locationInWindow = location;
  e->modifierFlags = modifierFlags;
  e->timestamp = timestamp;
  e->windowNumber = windowNumber;
  e->context = context;
  e->eventNumber = eventNumber;
  e->clickCount = clickCount;
  e->pressure = pressure;
  return e;
}

// --- Views --------------------------------------------------------------------

ZkView::ZkView() = default;

ZkView::~ZkView() {
  // Others may still hold a subview, and its window() would otherwise follow a pointer to this
  // destroyed view.
  for (auto& v : mSubviews) v->mSuperview = nullptr;
}

// Climbs to the root, because a window sets its back pointer on its content view only; views below
// get their answer through the chain of superviews.
ZkWindow* ZkView::window() const {
  const ZkView* v = this;
  while (v->mSuperview) v = v->mSuperview;
  return v->mWindow;
}

void ZkView::addSubview(std::shared_ptr<ZkView> view) {
  // A null view, or the view itself, is ignored; a view that is its own superview would make
  // window() loop forever.
  if (!view || view.get() == this) return;
  // Leaving the old superview first keeps a view in a single list of subviews. Adding it again to
  // the same superview therefore moves it to the end.
  if (view->mSuperview) view->removeFromSuperview();
  view->mSuperview = this;
  mSubviews.push_back(std::move(view));
}

void ZkView::removeFromSuperview() {
  if (!mSuperview) return;
  // Without this reference the erase below could destroy the view, and the final write to
  // mSuperview would touch freed memory.
  auto keep = weak_from_this().lock();  // the superview may hold the last reference
  auto& siblings = mSuperview->mSubviews;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [this](const std::shared_ptr<ZkView>& v) { return v.get() == this; }),
                 siblings.end());
  mSuperview = nullptr;
}

// Goes through root coordinates. With this view's origin at (10, 20) and the target's at (12, 20),
// both directly under the root, the point (5, 5) becomes (15, 25) and then (3, 5). The root's own
// frame is not added. A null target gives window coordinates, and the two views must share a root
// for the result to mean anything.
ZkPoint ZkView::convertPointToView(ZkPoint point, const ZkView* view) const {
  // Each frame is in its superview's coordinates; the root view's
  // coordinates are the window's.
  auto toRoot = [](const ZkView* v, ZkPoint p) {
    for (; v && v->mSuperview; v = v->mSuperview) {
      p.x += v->mFrame.origin.x;
      p.y += v->mFrame.origin.y;
    }
    return p;
  };
  ZkPoint p = toRoot(this, point);
  if (!view) return p;
  ZkPoint origin = toRoot(view, {0, 0});
  return {p.x - origin.x, p.y - origin.y};
}

// --- Windows ------------------------------------------------------------------

namespace {
// Counts up for each window built, so a closed window's number is not handed to a later one.
std::int64_t gNextWindowNumber = 1;

// Searches depth first and returns the first match, so a duplicate identifier finds the earlier
// view. The starting view itself is not tested.
ZkView* findView(const ZkView* v, std::string_view identifier) {
  for (const auto& child : v->subviews()) {
    if (child->identifier() == identifier) return child.get();
    if (ZkView* found = findView(child.get(), identifier)) return found;
  }
  return nullptr;
}
}  // namespace

ZkWindow::ZkWindow() : mNumber(gNextWindowNumber++), mContent(std::make_shared<ZkView>()) {
  mContent->mWindow = this;
}

// The content view is shared and may outlive the window, so its back pointer is cleared.
ZkWindow::~ZkWindow() { mContent->mWindow = nullptr; }

ZkView* ZkWindow::viewWithIdentifier(std::string_view identifier) const {
  // An empty identifier would otherwise match the first view that has none.
  if (identifier.empty()) return nullptr;
  return findView(mContent.get(), identifier);
}

// --- Radio matrix -------------------------------------------------------------

bool ZkMatrix::selectCellWithTag(std::int64_t tag) {
  // The first cell with the tag wins. No action is sent, unlike a selection made through
  // userSelectRow, and an unknown tag leaves the selection as it was.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].tag == tag) {
      mSelected = static_cast<std::int64_t>(i);
      zkhost::ui::touch();
      return true;
    }
  }
  return false;
}

std::int64_t ZkMatrix::selectedTag() const {
  // The range is checked at each read because the selection is kept as an index, which can fall
  // outside if the cells change.
  if (mSelected < 0 || mSelected >= static_cast<std::int64_t>(cells.size())) return -1;
  return cells[static_cast<std::size_t>(mSelected)].tag;
}

void ZkMatrix::userSelectRow(std::int64_t row) {
  // Choosing the selected row again does nothing, so the action is sent only on a real change.
  if (row < 0 || row >= static_cast<std::int64_t>(cells.size()) || row == mSelected) return;
  // Set before sendAction, so that the action's handler reads the new tag from selectedTag.
  mSelected = row;
  zkhost::ui::touch();
  sendAction();
}

// --- Segmented control ----------------------------------------------------------

namespace {
// A template so that const and non-const callers each get a matching pointer. An index out of
// range gives null, which every caller below tests; the pointer refers into the container, so it
// should not be kept.
template <class Segments>
auto* segmentAt(Segments& segments, std::int64_t i) {
  return (i < 0 || i >= static_cast<std::int64_t>(segments.size())) ? nullptr
                                                                   : &segments[static_cast<std::size_t>(i)];
}
}  // namespace

void ZkSegmentedControl::setEnabledForSegment(bool enabled, std::int64_t segment) {
  if (auto* s = segmentAt(segments, segment)) {
    s->enabled = enabled;
    zkhost::ui::touch();
  }
}

bool ZkSegmentedControl::isEnabledForSegment(std::int64_t segment) const {
  auto* s = segmentAt(segments, segment);
  return s && s->enabled;
}

// An index out of range gives 0, the same answer as a segment whose width is 0.
double ZkSegmentedControl::widthForSegment(std::int64_t segment) const {
  auto* s = segmentAt(segments, segment);
  return s ? s->width : 0;
}

void ZkSegmentedControl::setMenuForSegment(std::shared_ptr<ZkMenu> menu, std::int64_t segment) {
  // Passing null removes the segment's menu.
  if (auto* s = segmentAt(segments, segment)) s->menu = std::move(menu);
}

std::shared_ptr<ZkMenu> ZkSegmentedControl::menuForSegment(std::int64_t segment) const {
  auto* s = segmentAt(segments, segment);
  return s ? s->menu : nullptr;
}

// --- Menus ----------------------------------------------------------------------

ZkMenuItem* ZkMenu::itemAtIndex(std::int64_t i) const {
  // popUpContextMenu relies on null for -1, the result of a dismissed menu.
  if (i < 0 || i >= numberOfItems()) return nullptr;
  return items[static_cast<std::size_t>(i)].get();
}

namespace zkhost::ui::detail {

// Whether the user can choose an item: a menu that enables its items by
// itself enables those with an action; otherwise the item's own state counts.
bool itemIsEnabled(const ZkMenu& menu, const ZkMenuItem& item) {
  return menu.autoenablesItems() ? static_cast<bool>(item.action) : item.isEnabled();
}

// An item's position in this array is the index that MenuModal::apply accepts as "menu".
nlohmann::json menuItemsJson(const ZkMenu& menu) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& item : menu.items)
    items.push_back({{"title", item->title}, {"enabled", itemIsEnabled(menu, *item)}, {"tag", item->tag}});
  return items;
}

namespace {

// A pop-up menu shown modally. Its result is the chosen item's index, -1
// when dismissed.
class MenuModal : public Modal {
 public:
  // The menu and event are shared for as long as the modal lives, but of the view only the
  // identifier is copied, so the view need not outlive the menu.
  MenuModal(std::shared_ptr<ZkMenu> menu, std::shared_ptr<ZkEvent> event, ZkView* view)
      : mMenu(std::move(menu)), mEvent(std::move(event)), mViewId(view ? view->identifier() : "") {}

  Kind kind() const override { return Kind::Menu; }
  std::string name() const override { return "menu " + (mMenu->identifier.empty() ? "(unnamed)" : mMenu->identifier); }

  nlohmann::json snapshot() const override {
    nlohmann::json location = nullptr;
    nlohmann::json window = nullptr;
    if (mEvent) {
      location = {{"x", mEvent->locationInWindow.x}, {"y", mEvent->locationInWindow.y}};
      std::int64_t index = stackIndexOfWindowNumber(mEvent->windowNumber);
      // The window stays null when the event's number belongs to no dialog on the modal stack.
      if (index >= 0) window = index;
    }
    return {{"kind", "menu"},
            {"menu", mMenu->identifier},
            {"items", menuItemsJson(*mMenu)},
            {"location", location},
            {"window", window},
            {"view", mViewId.empty() ? nlohmann::json(nullptr) : nlohmann::json(mViewId)}};
  }

  nlohmann::json apply(const std::string& act, const nlohmann::json& event) override {
    // The act is tested before event.at("menu"), which would throw for an event without that key.
    // A null index means the same as "cancel".
    if (act == "cancel" || (act == "menu" && event.at("menu").is_null())) {
      finish(-1);
      return {{"result", "dismissed"}};
    }
    if (act != "menu") throw UiError("a pop-up menu is open: choose an item with {\"menu\": INDEX} or dismiss it");
    std::int64_t index = intArg(event.at("menu"), "\"menu\"");
    ZkMenuItem* item = mMenu->itemAtIndex(index);
    // This refusal and the next throw before finish, so a wrong or disabled choice does not close
    // the menu.
    if (!item)
      throw UiError("the menu has no item " + std::to_string(index) + " (it has " +
                    std::to_string(mMenu->numberOfItems()) + ")");
    if (!itemIsEnabled(*mMenu, *item)) throw UiError("item " + std::to_string(index) + " of the menu is disabled");
    finish(index);
    return {{"result", "chosen"}, {"item", item->title}};
  }

  void cancelForAbort() override { finish(-1); }

 private:
  std::shared_ptr<ZkMenu> mMenu;
  std::shared_ptr<ZkEvent> mEvent;
  std::string mViewId;
};

}  // namespace
}  // namespace zkhost::ui::detail

void ZkMenu::popUpContextMenu(const std::shared_ptr<ZkMenu>& menu, const std::shared_ptr<ZkEvent>& event,
                              ZkView* view) {
  if (!menu) return;
  auto keep = menu;  // an action may drop the menu's last other reference
  zkhost::ui::detail::MenuModal modal(keep, event, view);
  // Holds the index given to finish, or -1 after a dismissal, in which case no item is found below
  // and no action runs.
  std::int64_t chosen = zkhost::ui::runModal(modal);
  // The item acts after the menu has closed, as on the desktop.
  if (ZkMenuItem* item = keep->itemAtIndex(chosen)) {
    // Calling a copy keeps the callable alive even if the action replaces the item's own action or
    // removes the item from the menu.
    auto action = item->action;
    if (action) action(item);
  }
}
