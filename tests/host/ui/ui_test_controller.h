// A small dialog controller that uses every part of the toolkit, with its
// interface file UiTestDialog.json (tests/fixtures/interface). It logs every
// callback the toolkit makes, so tests can check their order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zk/zkdialog.h"
#include "zk/zkfoundation.h"
#include "zk/zkui.h"

// Dialog controllers hold a list of name and value rows and serve it to the table under the key
// "rows", while two formatters, registered by class name, turn text into row values or refuse it.
// The handlers that insert, move or erase rows do so between willChangeValueForKey and
// didChangeValueForKey, so observers learn of the new list. UiTestController writes its entries to
// one shared vector, which it hands on to the dialogs it nests, so the order holds across levels.
// The outlets must be connected before the table and segment handlers run, because these use them
// directly.
class UiTestRow : public ZkObject {
 public:
  UiTestRow(std::string n, double v) : name(std::move(n)), value(v) {}
  std::string name;
  double value;
  ZkValue valueForKey(std::string_view key) const override {
    if (key == "name") return name;
    if (key == "value") return value;
    // rfind with position 0 can match only at the start, so this is a prefix test: "locked D"
    // gives "locked", "new" gives "plain".
    if (key == "kind") return std::string(name.rfind("locked", 0) == 0 ? "locked" : "plain");
    return {};
  }
  // A key is written only when the value holds the matching type; otherwise the row stays as it
  // was and the result is false. "kind" is derived from the name, so it can't be set.
  bool setValueForKey(std::string_view key, const ZkValue& v) override {
    if (key == "name" && std::holds_alternative<std::string>(v)) return name = std::get<std::string>(v), true;
    if (key == "value" && std::holds_alternative<double>(v)) return value = std::get<double>(v), true;
    return false;
  }
};

// Refuses empty names.
class UiTestNameFormatter : public ZkFormatter {
 public:
  // On refusal value is left untouched, and error may be null. Missing text and empty text are
  // refused alike.
  bool getObjectValue(ZkValue& value, const std::optional<std::string>& text,
                      std::optional<std::string>* error) const override {
    if (text && !text->empty()) {
      value = *text;
      return true;
    }
    if (error) *error = "Enter a name.";
    return false;
  }
  std::optional<std::string> stringForObjectValue(const ZkValue& value) const override {
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    return std::nullopt;
  }
};

// Refuses numbers not greater than 0; the error text holds format characters
// that must be shown as they are.
class UiTestNumberFormatter : public ZkFormatter {
 public:
  bool getObjectValue(ZkValue& value, const std::optional<std::string>& text,
                      std::optional<std::string>* error) const override {
    // Missing text counts as 0 and so fails the test below, just like a zero or negative number.
    double v = text ? zkDoubleValue(*text) : 0;
    if (v > 0) {
      value = v;
      return true;
    }
    if (error) *error = "Enter a number greater than 0 (not %d or %@).";
    return false;
  }
  std::optional<std::string> stringForObjectValue(const ZkValue& value) const override {
    if (auto* d = std::get_if<double>(&value)) return zkNumberText(*d);
    return std::nullopt;
  }
};

// Being inline, the variable is one object for the whole program even if several test sources
// include this header.
inline ZkClassRegistration gUiTestNameFormatter("UiTestNameFormatter",
                                                [] { return std::make_shared<UiTestNameFormatter>(); });
inline ZkClassRegistration gUiTestNumberFormatter("UiTestNumberFormatter",
                                                  [] { return std::make_shared<UiTestNumberFormatter>(); });

class UiTestController : public ZkOCModalWindowController,
                         public ZkTableViewDelegate,
                         public ZkTableViewDataSource,
                         public ZkControlTextEditingDelegate {
 public:
  // Without a log the controller starts its own; a nested dialog gets its parent's. The level
  // marks its entries and its window title.
  explicit UiTestController(std::string nib = "UiTestDialog", int level = 1,
                            std::shared_ptr<std::vector<std::string>> log = nullptr)
      : mNib(std::move(nib)), mLevel(level), mLog(log ? std::move(log) : std::make_shared<std::vector<std::string>>()) {
    // The starting rows are A 1, B 2.5, C 1 and "locked D" 1, so row 3 is the one that refuses
    // editing.
    for (const char* n : {"A", "B", "C", "D"}) mRows.push_back(std::make_shared<UiTestRow>(n, 1));
    static_cast<UiTestRow&>(*mRows[1]).value = 2.5;
    static_cast<UiTestRow&>(*mRows[3]).name = "locked D";
  }

  std::string windowNibName() const override { return mNib; }

  void connectOutlets(ZkOutletRegistry& r) override {
    ZkOCModalWindowController::connectOutlets(r);
    r.outlet("mTable", mTable);
    r.outlet("mSegments", mSegments);
    r.outlet("mRadio", mRadio);
    r.outlet("mMenu", mMenu);
    r.outlet("mScroll", mScroll);
    r.action("onSegment:", this, &UiTestController::onSegment);
    r.action("onRadio:", this, &UiTestController::onRadio);
    r.action("onNested:", this, &UiTestController::onNested);
    r.action("onProgramSelect:", this, &UiTestController::onProgramSelect);
    r.action("onShrink:", this, &UiTestController::onShrink);
    r.action("onEditItem:", this, &UiTestController::onEditItem);
    r.action("onTaskItem:", this, &UiTestController::onTaskItem);
    r.action("onAlertItem:", this, &UiTestController::onAlertItem);
    r.action("onMessageItem:", this, &UiTestController::onMessageItem);
  }

  void doInit() override {
    // The base class goes first; the title is then extended, so a second-level dialog's title ends
    // in " 2".
    ZkOCModalWindowController::doInit();
    log("doInit " + std::to_string(mLevel));
    window()->setTitle(window()->title() + " " + std::to_string(mLevel));
    setDlgHelpTag("UiTestHelp");
    if (mMenu) mMenu->setAutoenablesItems(false);
    // The type string must match the one written and read in the drag methods below.
    if (mTable) mTable->registerForDraggedTypes({"UiTestRow"});
  }

  void onOK() override {
    // Logged before the base call, so entries from callbacks which that call sets off come after
    // this one.
    log("onOK " + std::to_string(mLevel));
    ZkOCModalWindowController::onOK();
  }

  std::optional<ZkObjectArray> arrayForKey(std::string_view key) const override {
    // The caller gets its own list, but the row objects in it are shared, so values set through
    // them reach mRows.
    if (key == "rows") return mRows;
    return std::nullopt;
  }

  // --- Table delegate -------------------------------------------------------
  void tableViewSelectionDidChange(const ZkNotification& n) override {
    std::string s = "selection";
    for (std::size_t i : mTable->selectedRowIndexes().indexes()) s += " " + std::to_string(i);
    // The indexes come first, then selectedRow() after the slash: rows 0 and 2 with selectedRow()
    // 2 give "selection 0 2 / 2".
    s += " / " + std::to_string(mTable->selectedRow());
    if (n.object != mTable.get()) s += " (wrong sender)";
    log(s);
    // Segment 1 erases the selected rows in onSegment, so it is enabled only while there are some.
    mSegments->setEnabledForSegment(mTable->numberOfSelectedRows() > 0, 1);
  }
  bool tableViewShouldEditTableColumnRow(ZkTableView*, ZkTableColumn* column, std::int64_t row) override {
    // Logged before the decision, so refused rows appear too.
    log("shouldEdit " + column->identifier + " " + std::to_string(row));
    // The range test must come before the lookup, since row is signed and may lie outside mRows.
    return row < static_cast<std::int64_t>(mRows.size()) && row >= 0 &&
           static_cast<UiTestRow&>(*mRows[static_cast<std::size_t>(row)]).name.rfind("locked", 0) != 0;
  }

  // --- Text delegate ----------------------------------------------------------
  void controlTextDidBeginEditing(const ZkNotification& n) override {
    // The sender is the text field; its superview is the cell from which the table finds column
    // and row. A sender that is no view leaves cell null.
    auto* field = dynamic_cast<ZkView*>(n.object);
    ZkView* cell = field ? field->superview() : nullptr;
    log("begin " + std::to_string(mTable->columnForView(cell)) + " " + std::to_string(mTable->rowForView(cell)));
  }
  void controlTextDidEndEditing(const ZkNotification&) override {
    log("end");
    // A name "taboo" is put back to what it was, as a controller refusing a clash does.
    for (auto& r : mRows) {
      // The test reads the stored name, not the field's text, so it takes effect only if the edit
      // has already reached the row. The name then becomes the fixed word "restored".
      auto& row = static_cast<UiTestRow&>(*r);
      if (row.name == "taboo") {
        willChangeValueForKey("rows");
        row.name = "restored";
        didChangeValueForKey("rows");
      }
    }
  }

  // --- Data source ----------------------------------------------------------
  bool tableViewWriteRowsWithIndexesToPasteboard(ZkTableView* table, const ZkIndexSet& rows,
                                                 ZkPasteboard* pb) override {
    log("write " + indexes(rows));
    pb->declareTypes({"UiTestRow"}, this);
    // The drag carries row indexes, not row contents; tableViewAcceptDropRowDropOperation unpacks
    // them and looks the row up in mRows.
    pb->setDataForType(zkArchivedDataWithIndexSet(rows), "UiTestRow");
    // Reduces the selection to the first dragged row, which is also the only one the drop moves.
    table->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(rows.firstIndex()), false);
    return true;
  }
  std::uint64_t tableViewValidateDropProposedRowProposedDropOperation(ZkTableView* table, ZkDraggingInfo* info,
                                                                      std::int64_t row, int op) override {
    // Only a drag that began in this same table and is dropped between rows counts as a move.
    bool ok = info->draggingSource() == table && op == ZkTableViewDropAbove;
    log("validate " + std::to_string(row) + " " + std::to_string(op) + (ok ? " move" : " none"));
    return ok ? ZkDragOperationMove : ZkDragOperationNone;
  }
  bool tableViewAcceptDropRowDropOperation(ZkTableView*, ZkDraggingInfo* info, std::int64_t row, int op) override {
    log("accept " + std::to_string(row) + " " + std::to_string(op));
    auto data = info->draggingPasteboard()->dataForType("UiTestRow");
    auto set = data ? zkUnarchiveIndexSet(*data) : std::nullopt;
    // Missing, unreadable or empty data is refused, as is a source row that no longer exists. The
    // target may equal mRows.size(), which means after the last row.
    if (!set || set->count() == 0 || set->firstIndex() >= mRows.size() || row < 0 ||
        row > static_cast<std::int64_t>(mRows.size()))
      return false;
    auto from = static_cast<std::int64_t>(set->firstIndex());
    if (from == row) return false;
    willChangeValueForKey("rows");
    // This copy of the pointer keeps the row alive between erase and insert.
    auto entry = mRows[static_cast<std::size_t>(from)];
    mRows.erase(mRows.begin() + from);
    // Erasing shifts the later rows down by one, so a target behind the source is reduced by 1.
    // Moving row 0 of A, B, C, D to 3 inserts at 2 and gives B, C, A, D; moving row 3 to 1 needs
    // no correction and gives A, D, B, C.
    mRows.insert(mRows.begin() + (from < row ? row - 1 : row), entry);
    didChangeValueForKey("rows");
    return true;
  }

  // Tests set the flag to choose the answer. UiTestRow::setValueForKey itself sends no
  // notification.
  bool tableViewRowValuesChangeOnlyWithNotification(const ZkTableView*) const override { return mNotifiesEveryChange; }
  bool mNotifiesEveryChange = false;

  // --- Actions ------------------------------------------------------------------
  void onSegment(ZkObject* sender) {
    auto* s = dynamic_cast<ZkSegmentedControl*>(sender);
    log("segment " + std::to_string(s->selectedSegment()));
    if (s->selectedSegment() == 0) {
      // The new row goes below the selected one: with row 1 selected, r is 2. A selectedRow() of
      // -1 gives 0, the front of the list.
      auto r = mTable->selectedRow() + 1;
      willChangeValueForKey("rows");
      mRows.insert(mRows.begin() + r, std::make_shared<UiTestRow>("new", 1));
      didChangeValueForKey("rows");
      // Comes after didChangeValueForKey, because the table must know the new row before it can be
      // selected and edited.
      mTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(static_cast<std::size_t>(r)), false);
      mTable->editColumnRowWithEventSelect(0, r, nullptr, true);
    } else if (s->selectedSegment() == 1) {
      // Ends an open edit first, so that no editor stays on a row about to be erased.
      mTable->abortEditing();
      // A copy, so the loop doesn't depend on the table's selection while the rows change.
      const ZkIndexSet rows = mTable->selectedRowIndexes();
      willChangeValueForKey("rows");
      // Runs from the highest index down so that the remaining indexes stay valid. For rows 1 and
      // 3 of four, erasing 1 first would leave no index 3.
      for (std::size_t i = rows.lastIndex(); i != ZkNotFound; i = rows.indexLessThanIndex(i))
        mRows.erase(mRows.begin() + static_cast<std::ptrdiff_t>(i));
      didChangeValueForKey("rows");
    } else {
      // The menu pops up at the left end of the chosen segment, at the
      // height of the control's origin, in window coordinates.
      mSegments->setMenuForSegment(mMenu, 2);
      ZkRect f = s->frame();
      // The frame is in the superview's coordinates. With x 10, width 90 and a segment 30 wide,
      // the menu starts at 70 before conversion to the window.
      ZkPoint p{f.origin.x + f.size.width - mSegments->widthForSegment(2), f.origin.y};
      p = s->superview()->convertPointToView(p, nullptr);
      // The menu call takes its position from an event, so a left mouse-down is built at that
      // point.
      auto event = ZkEvent::mouseEventWithType(ZkEventTypeLeftMouseDown, p, 2, 0, s->window()->windowNumber(),
                                               s->window()->graphicsContext(), 0, 1, 1.0f);
      ZkMenu::popUpContextMenu(mMenu, event, s);
      log("menu closed");
    }
  }
  void onRadio(ZkObject* sender) { log("radio " + std::to_string(dynamic_cast<ZkMatrix*>(sender)->selectedTag())); }
  void onNested(ZkObject*) {
    // The nested dialog uses the same interface file and log. Its entries come before the
    // "returned" line, which is written once showModalWindow is back.
    auto nested = std::make_shared<UiTestController>(mNib, mLevel + 1, mLog);
    int r = nested->showModalWindow();
    log("nested " + std::to_string(mLevel + 1) + " returned " + std::to_string(r));
    if (alertAfterNested)
      log("after nested " + std::to_string(ZkRunAlertPanel(std::string("Zenkor"), std::string("Again?"),
                                                            std::string("Yes"), std::string("No"), std::nullopt)));
  }
  void onProgramSelect(ZkObject*) {
    // The first call replaces the selection and the second extends it, leaving rows 0 and 2 when
    // both exist.
    mTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(0), false);
    mTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(2), true);
    mTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(2), true);  // no change
    mTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(99), true);  // past the end: ignored
  }
  void onShrink(ZkObject*) {
    willChangeValueForKey("rows");
    // Removes the last two rows. The size test keeps the unsigned subtraction from wrapping when
    // fewer than two are left.
    mRows.resize(mRows.size() >= 2 ? mRows.size() - 2 : 0);
    didChangeValueForKey("rows");
  }
  void onEditItem(ZkObject*) {
    // Logged even when no row is selected and no edit starts.
    log("edit item");
    if (mTable->selectedRow() >= 0) mTable->editColumnRowWithEventSelect(0, mTable->selectedRow(), nullptr, true);
  }
  void onTaskItem(ZkObject*) {
    MvHostTaskDialog dialog;
    bool loaded = dialog.loadFromFile(L"/ZkTaskDialogs;component/TaskDialogs.xaml", L"ScaleList.ResetScaleList",
                                      nullptr, 0);
    // -1 is logged when loading fails, and no dialog is shown then.
    int r = loaded ? dialog.showDialog(Morvane::Zenkor::PAL::WindowingSystem::WindowHandle(window())) : -1;
    log("task " + std::to_string(r));
  }
  void onAlertItem(ZkObject*) {
    // The percent sequences have no arguments to go with them, so the text comes out right only if
    // it isn't taken as a format string.
    int r = ZkRunAlertPanel(std::string("Zenkor"), std::string("Delete 100% of %@?"), std::string("Yes"),
                            std::string("No"), std::string("Later"));
    log("alert " + std::to_string(r));
  }
  void onMessageItem(ZkObject*) {
    ZkAlert alert;
    alert.setMessageText("Zenkor");
    alert.setInformativeText("Name %s is taken.");
    log("message " + std::to_string(alert.runModal()));
  }

  // --- For tests -------------------------------------------------------------------
  void log(const std::string& s) { mLog->push_back(s); }
  // Refers to the live list, which keeps growing and includes entries from nested dialogs that
  // share it.
  const std::vector<std::string>& events() const { return *mLog; }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& r : mRows) n.push_back(static_cast<UiTestRow&>(*r).name);
    return n;
  }
  // The cast relies on mRows holding only UiTestRow objects, the only kind this class inserts.
  UiTestRow& row(std::size_t i) { return static_cast<UiTestRow&>(*mRows.at(i)); }
  // Joins the indexes with commas: 0 and 2 give "0,2", an empty set gives an empty string.
  static std::string indexes(const ZkIndexSet& s) {
    std::string out;
    for (std::size_t i : s.indexes()) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
  }

  // The outlets are null until they are connected through connectOutlets.
  std::shared_ptr<ZkTableView> mTable;
  std::shared_ptr<ZkSegmentedControl> mSegments;
  std::shared_ptr<ZkMatrix> mRadio;
  std::shared_ptr<ZkMenu> mMenu;
  std::shared_ptr<ZkScrollView> mScroll;
  ZkObjectArray mRows;
  // Applies to this controller only; onNested doesn't pass it on to the dialog it opens.
  bool alertAfterNested = false;

 private:
  std::string mNib;
  int mLevel;
  std::shared_ptr<std::vector<std::string>> mLog;
};

// A controller that is no table delegate, for the interface file that asks for one.
class UiTestPlainController : public ZkOCModalWindowController {
 public:
  explicit UiTestPlainController(std::string nib) : mNib(std::move(nib)) {}
  std::string windowNibName() const override { return mNib; }
  std::optional<ZkObjectArray> arrayForKey(std::string_view key) const override {
    // An empty list, unlike nullopt, still tells the caller that the key exists.
    if (key == "rows") return ZkObjectArray();
    return std::nullopt;
  }

 private:
  std::string mNib;
};
