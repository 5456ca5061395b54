/*
 * Runs a dialog that edits either the drawing's scale list or the two default lists, a mode the
 * model holds. The controller deals with the table, the alerts and the host calls, while mModel
 * keeps the rows, the names and the rules for them. doInit settles the mode and then reads the
 * lists; edits change the model between two change notices and end by refreshing mSelectionType,
 * which onDelete relies on. OK writes everything back and closes only if the host took it. A list
 * that could not be read is flagged, and the flag stops the writing.
 */
#include "dialogs/ScaleListWindowController.h"

#include "model/ZkOCScaleListUtils.h"
#include "zk/zkdbanno.h"
#include "zk/zkfoundation.h"
#include "zk/zkstring.h"
#include "zk/zkvars.h"

namespace {

// arrayForKey and all change notices have to use this same key, or the table would not follow the
// rows.
constexpr const char* kCurrentScaleListKey = "mCurrentScaleList";
// Shared by the registration, the writing and the reading of a drag; a drop whose pasteboard lacks
// this type is turned down.
constexpr const char* kDragType = "ZkOCScaleEntry";
// An index into the menu's items, valid only while the menu keeps its order.
constexpr std::int64_t kPurgeMenuItem = 3;

}  // namespace

// --- Construction ------------------------------------------------------------------

ScaleListWindowController::ScaleListWindowController() : ScaleListWindowController(true) {}

ScaleListWindowController::ScaleListWindowController(bool ifEditDefault) : mModel(ifEditDefault) {}

ScaleListWindowController::~ScaleListWindowController() {
  setScaleLists(nullptr);
  setUnitScaleName(std::nullopt);
  setCurrentScaleList(nullptr);
  setOldScaleNameList(nullptr);
  setEditedScaleOld(nullptr);
}

std::string ScaleListWindowController::windowNibName() const { return "AnnotationScaling"; }

// An outlet may stay null: the methods below test each one before they use it.
void ScaleListWindowController::connectOutlets(ZkOutletRegistry& registry) {
  ZkOCModalWindowController::connectOutlets(registry);
  registry.outlet("mRadioGroup", mRadioGroup);
  registry.outlet("mScaleTable", mScaleTable);
  registry.outlet("mScrollView", mScrollView);
  registry.outlet("mMenu", mMenu);
  registry.outlet("mSegControl", mSegControl);
  registry.action("onSegmentedButtonClick:", this, &ScaleListWindowController::onSegmentedButtonClick);
  registry.action("onEditMenuItemClick:", this, &ScaleListWindowController::onEditMenuItemClick);
  registry.action("onResetMenuItemClick:", this, &ScaleListWindowController::onResetMenuItemClick);
  registry.action("onSortMenuItemClick:", this, &ScaleListWindowController::onSortMenuItemClick);
  registry.action("onPurgeMenuItemClick:", this, &ScaleListWindowController::onPurgeMenuItemClick);
  registry.action("onRadioButtonCheckedChanged:", this, &ScaleListWindowController::onRadioButtonCheckedChanged);
}

std::optional<ZkObjectArray> ScaleListWindowController::arrayForKey(std::string_view key) const {
  if (key != kCurrentScaleListKey) return ZkOCModalWindowController::arrayForKey(key);
  ZkObjectArray rows;
  // Without rows in the model the table is empty; the key still counts as known.
  if (const auto& list = mModel.rows()) rows.assign(list->begin(), list->end());
  return rows;
}

// --- Set-up ---------------------------------------------------------------------------

void ScaleListWindowController::doInit() {
  ZkOCModalWindowController::doInit();

  // A failed read leaves the buffer at 0, which gives index 0 as well.
  resbuf measurement;
  measurement.resval.rint = 0;
  zkedGetVar(L"MEASUREMENT", &measurement);
  // The unsigned conversion turns a negative value into a large one, so a single comparison covers
  // both ends: 1 stays 1, while 2 and -1 (65535) become 0.
  const auto value = static_cast<std::uint16_t>(measurement.resval.rint);
  mModel.setMeasurement(value <= 1 ? static_cast<std::int32_t>(value) : 0);

  if (mModel.editsDefaultScales()) {
    if (window()) window()->setTitle(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DIALOGNAME_DEFAULT"));
    if (mRadioGroup) mRadioGroup->selectCellWithTag(mModel.measurement());
    // Has to come before the reading below, because read() fills these lists and returns with no
    // rows when they do not exist.
    mModel.makeEmptyDefaultLists();
    setDlgHelpTag("DefaultScaleListDialog");
  } else {
    if (window()) window()->setTitle(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DIALOGNAME_EDIT"));
    if (mRadioGroup) mRadioGroup->setHidden(true);
    ZkRect frame = mScrollView ? mScrollView->frame() : ZkRect{};
    // The scroll view grows by the height of the radio group hidden above, so that no gap is left
    // where it stood.
    frame.size.height += mRadioGroup ? mRadioGroup->frame().size.height : 0;
    if (mScrollView) mScrollView->setFrame(frame);
    setDlgHelpTag("ScaleListEditDialog");
  }
  // updateSelectionState enables and disables the edit item by hand; automatic enabling would
  // overrule it.
  if (mMenu) mMenu->setAutoenablesItems(false);
  // The default lists have no objects: nothing in them is unused.
  if (mMenu && mModel.editsDefaultScales() && mMenu->numberOfItems() > kPurgeMenuItem)
    mMenu->items.erase(mMenu->items.begin() + kPurgeMenuItem);
  // Comes after the mode is settled and the empty lists are made, since both decide what is read
  // and where it goes.
  restoreDataIfResetttingScales(true, false);
  if (mScaleTable) mScaleTable->registerForDraggedTypes({kDragType});
}

void ScaleListWindowController::onOK() {
  // A refused or failed write keeps the dialog open with the edits in place.
  if (write()) ZkOCModalWindowController::onOK();
}

void ScaleListWindowController::alert(const std::string& text) const {
  ZkAlert panel;
  panel.setMessageText(hostProductName());
  panel.setInformativeText(text);
  panel.runModal();
}

// --- Reading and writing the lists ----------------------------------------------------

void ScaleListWindowController::restoreDataIfResetttingScales(bool resetIfEmpty, bool resetting) {
  // Clears the referenced names, so it has to run before read(), which appends those of the
  // drawing's list.
  initReferencedScaleList();
  willChangeValueForKey(kCurrentScaleListKey);
  mOldNamesRead = false;
  // A reset of the default lists has just filled the rows, and reading would replace them again.
  // After a reset of the drawing's list the list is read anew.
  if (!(resetting && mModel.editsDefaultScales())) read();
  if (resetIfEmpty && mModel.needsResetWhenEmpty()) {
    reset(2);
    // Names read before the reset belong to rows that are gone, so the old names are taken from
    // the new rows below.
    mOldNamesRead = false;
  }
  didChangeValueForKey(kCurrentScaleListKey);
  // The old names are the rows' names as the drawing holds them; the read
  // of the drawing's list gives them itself.
  if (!mOldNamesRead) mModel.takeOldNamesFromRows();
  // Does nothing when the drawing's list brought the names from external references along.
  initXrefScaleList();
}

void ScaleListWindowController::read() {
  ZkOCScaleEntryArray& rows = *mModel.rows();
  rows.clear();
  if (!mModel.editsDefaultScales()) {
    readDrawingList(rows);
    return;
  }
  if (!mModel.scaleLists()) return;
  const ZkOCScaleListArray& lists = *mModel.scaleLists();
  // The index doubles as the measurement value given to getDefaultScaleList. Each list has its own
  // flag for a failed read, so write() can name the one concerned.
  for (std::size_t i = 0; i < lists.size() && i < 2; ++i) {
    bool delivered = true;
    lists[i]->setUnitScaleName(getDefaultScaleList(*lists[i]->scales(), static_cast<std::int32_t>(i), false, &delivered));
    mModel.setListNotDelivered(i, !delivered);
  }
  loadCurrentScales();
  // Repeated because the first pass ran before the default lists were filled. It clears the names
  // before it appends, so nothing is doubled.
  initReferencedScaleList();
}

void ScaleListWindowController::readDrawingList(ZkOCScaleEntryArray& rows) {
  ZkScaleTextList scales;
  ZkOCNameArray unkept;  // without a list of old names to fill
  // When the model has no list of old names, they go into a local one and are dropped;
  // mOldNamesRead then stays false.
  ZkOCNameArray& oldNames = mModel.oldNames() ? *mModel.oldNames() : unkept;
  oldNames.clear();
  // One call brings the rows, the old names and the marks of every scale, so the references need
  // no second read of the drawing.
  const bool delivered = loadScaleList(rows, oldNames, scales) != kScaleListNotDelivered;
  // The drawing has just one list, which uses the flag of index 0.
  mModel.setListNotDelivered(0, !delivered);
  mXrefNamesRead = delivered;
  mOldNamesRead = delivered && mModel.oldNames();
  if (!delivered) {
    // Without the list the protecting names are read on their own, as the drawing holds them.
    if (ZkDbDatabase* db = currentDatabase()) {
      ZkOCNameArray names;
      getReferencedScaleNames(db, mScaleReferencedIds, names);
      mModel.reserveReferencedNames(names.size());
      for (auto& name : names) mModel.appendReferencedName(name);
    }
    return;
  }
  // The scales objects use and those from external references, hidden ones too.
  std::size_t used = 0, xref = 0;
  // Counts first, so that the names can be reserved in one go. The marks are separate bits: a
  // scale with both is counted twice, once for each list, and the loop below appends it to both.
  for (const ZkScaleTextList::Scale& s : scales.scales) {
    used += (s.marks & ZkScaleTextList::kUsed) != 0;
    xref += (s.marks & ZkScaleTextList::kFromXref) != 0;
  }
  mModel.reserveReferencedNames(used);
  mModel.reserveXrefNames(xref);
  for (const ZkScaleTextList::Scale& s : scales.scales) {
    if (s.marks & ZkScaleTextList::kUsed) mModel.appendReferencedName(std::optional<std::string>(scales.nameOf(s)));
    if (s.marks & ZkScaleTextList::kFromXref) mModel.appendXrefName(std::string(scales.nameOf(s)));
  }
}

void ScaleListWindowController::loadCurrentScales() { mModel.loadCurrentScales(); }

void ScaleListWindowController::saveCurrentScales() { mModel.saveCurrentScales(); }

// Fills the rows afresh. The kind matters only for the drawing's list; the default lists go by the
// measurement of the model.
void ScaleListWindowController::reset(std::int32_t kind) {
  ZkOCScaleEntryArray& rows = *mModel.rows();
  rows.clear();
  bool delivered = true;
  if (mModel.editsDefaultScales()) {
    mModel.setListUnitScaleName(getDefaultScaleList(rows, mModel.measurement(), true, &delivered));
    setUnitScaleName(mModel.listUnitScaleName());
  } else {
    delivered = resetScaleList(kind, rows) != kScaleListNotDelivered;
  }
  // Clears the flag as well as setting it: a list that could not be read before may be written
  // once a reset has delivered it.
  mModel.setListNotDelivered(mModel.shownList(), !delivered);
}

// Starts from empty lists, so it can be repeated. For the default lists the unit scale is the one
// name protected here.
void ScaleListWindowController::initReferencedScaleList() {
  ZkDbDatabase* db = currentDatabase();
  mScaleReferencedIds.removeAll();
  mModel.clearReferencedNames();
  if (mModel.editsDefaultScales()) {
    mModel.appendReferencedName(mModel.unitScaleName());
  }
  // Drawing mode: the read of the list gives the referenced names.
  setUnitScaleName(db ? getUnitScaleName(db) : std::nullopt);
  if (!mModel.editsDefaultScales() && db) mModel.setCurrentScaleName(getCurrentScaleName());
}

void ScaleListWindowController::initXrefScaleList() {
  // The fallback for a drawing whose list was not delivered: the names are then gathered from the
  // collection itself.
  if (mModel.editsDefaultScales() || mXrefNamesRead) return;
  ZkDbDatabase* db = currentDatabase();
  ZkDbObjectContextManager* manager = db ? db->objectContextManager() : nullptr;
  ZkDbObjectContextCollection* collection =
      manager ? manager->contextCollection(zkdbAnnotationScaleCollectionName()) : nullptr;
  if (!collection) return;
  // The collection hands over a new iterator, and the pointer deletes it on every way out.
  std::unique_ptr<ZkDbObjectContextCollectionIterator> it(collection->newIterator());
  if (!it) return;
  for (it->start(); !it->done(); it->next()) {
    ZkDbObjectContext* context = nullptr;
    if (it->getContext(context) != Zenk::eOk || !context) continue;
    auto* scale = ZkDbAnnotationScale::cast(context);
    bool fromXref = false;
    // A scale whose origin cannot be told is skipped and so not treated as coming from an external
    // reference.
    if (!scale || scale->getIsFromExternalReference(fromXref) != Zenk::eOk || !fromXref) continue;
    ZkString name;
    scale->getName(name);
    mModel.appendXrefName(wcharToNSString(name.kwszPtr()));
  }
}

void ScaleListWindowController::onResetMenuItemClick(ZkObject* sender) {
  (void)sender;
  // Stands for the default lists, and also for the drawing when the task dialog cannot be loaded.
  std::int32_t kind = mModel.measurement();
  if (!mModel.editsDefaultScales()) {
    MvHostTaskDialog dialog;
    if (dialog.loadFromFile(L"/ZkTaskDialogs;component/TaskDialogs.xaml", L"ScaleList.ResetScaleList", nullptr, 0)) {
      const int answer = dialog.showDialog(Morvane::Zenkor::PAL::WindowingSystem::WindowHandle(window()));
      // Every other answer leaves the list as it is. The three accepted ones become kinds by
      // subtraction: 1001 gives 1, 1002 gives 0 and 1003 gives -1.
      if (answer < 1001 || answer > 1003) return;
      kind = 1002 - answer;
    }
  }
  reset(kind);
  // The first argument is false, so a list that is empty after the reset is not reset once more.
  restoreDataIfResetttingScales(false, true);
  updateSelectionState();
}

void ScaleListWindowController::onSortMenuItemClick(ZkObject* sender) {
  (void)sender;
  changeRows([this] { mModel.reorder(mModel.sortedOrder()); });
}

void ScaleListWindowController::onPurgeMenuItemClick(ZkObject* sender) {
  (void)sender;
  changeRows([this] {
    ZkIndexSet unused;
    // All unused rows are collected before any is deleted, so their indexes still fit the list.
    for (std::size_t row : mModel.unusedRows()) unused.addIndex(row);
    mModel.deleteRows(unused);
  });
}

// The frame for commands that move or remove rows. The change passed in must not send notices
// itself, as they are sent here around it.
void ScaleListWindowController::changeRows(const std::function<void()>& change) {
  // An open edit refers to its row by index, which may name another scale afterwards. Once
  // mEditedField is reset, a late end of that edit is ignored.
  if (mScaleTable) mScaleTable->abortEditing();
  mEditedField.reset();
  willChangeValueForKey(kCurrentScaleListKey);
  change();
  didChangeValueForKey(kCurrentScaleListKey);
  // The rows are others now: a selection kept by index would name other scales.
  if (mScaleTable) mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet(), false);
  updateSelectionState();
}

void ScaleListWindowController::onRadioButtonCheckedChanged(ZkObject* sender) {
  (void)sender;
  // Only the default lists have two lists to switch between.
  if (!mModel.editsDefaultScales() || !mModel.scaleLists()) return;
  // The rows are a working copy of the list shown, so they have to go back into it before the
  // switch replaces them.
  saveCurrentScales();
  willChangeValueForKey(kCurrentScaleListKey);
  mModel.switchDefaultList();
  // The unit scale may differ between the two lists, so the protected names are gathered again.
  initReferencedScaleList();
  didChangeValueForKey(kCurrentScaleListKey);
  updateSelectionState();
}

bool ScaleListWindowController::write() {
  const bool defaults = mModel.editsDefaultScales();
  // The lists are what gets written, not the rows, so the edits of the list shown have to be
  // stored first.
  if (defaults) saveCurrentScales();
  // Writing a list that was never read would replace the host's scales with an incomplete set, so
  // nothing is written, not even the other default list.
  if (const std::optional<std::size_t> list = mModel.undeliveredList()) {
    if (!defaults) {
      alert(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_LIST_NOT_READ_MSG"));
    } else {
      const char* label = *list == 0 ? "IDS_ZKOCSCALELIST_IMPERIAL_RADIO" : "IDS_ZKOCSCALELIST_METRIC_RADIO";
      alert(zkFormat(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DEFAULT_LIST_NOT_READ_MSG"),
                     {ZkFormatArg::string(scaleListLocalizedStringForKey(label))}));
    }
    return false;
  }
  // The drawing's list goes with the names the scales had when it was read, next to the rows as
  // they are now.
  const ZkOCHostAnswer answer = defaults ? writeDefaultLists() : updateScaleList(*mModel.oldNames(), *mModel.rows());
  if (answer.taken) return true;
  // A refusal without a reason still gets a text, so the alert never has a gap.
  const std::string reason =
      answer.reason.empty() ? scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_NO_REASON") : answer.reason;
  alert(zkFormat(scaleListLocalizedStringForKey(defaults ? "IDS_ZKOCSCALELIST_DEFAULT_LISTS_REFUSED_MSG"
                                                         : "IDS_ZKOCSCALELIST_LIST_REFUSED_MSG"),
                 {ZkFormatArg::string(reason)}));
  return false;
}

// The scales of the default lists go out in a single call with the flags the model fills for them,
// so one answer covers them all.
ZkOCHostAnswer ScaleListWindowController::writeDefaultLists() const {
  if (!mModel.scaleLists()) return {};
  ZkOCScaleEntryArray scales;
  ZkArray<std::int32_t> flags(0, 8);
  mModel.defaultListsToWrite(scales, flags);
  return setDefaultScaleList(scales, flags);
}

// --- Kinds of rows ----------------------------------------------------------------------

bool ScaleListWindowController::isXrefScale(const std::optional<std::string>& name) const {
  return mModel.isXrefScale(name);
}

bool ScaleListWindowController::isReferencedScale(const std::optional<std::string>& name) const {
  return mModel.isReferencedScale(name);
}

bool ScaleListWindowController::selectionIsScaleType(std::int32_t type) const {
  // True when no bit of the type is missing from the selection: type 6 against a selection of 2
  // leaves 4, which gives false. A type of 0 always fits.
  return (type & ~mSelectionType) == 0;
}

// --- List commands ---------------------------------------------------------------------

void ScaleListWindowController::onSegmentedButtonClick(ZkObject* sender) {
  auto* control = dynamic_cast<ZkSegmentedControl*>(sender);
  // A sender of another class gives -1, which goes the same way as the menu segment.
  const std::int64_t segment = control ? control->selectedSegment() : -1;
  if (segment == 0) {
    onAdd();
    return;
  }
  if (segment == 1) {
    onDelete();
    return;
  }
  if (!mSegControl || !mMenu) return;
  mSegControl->setMenuForSegment(mMenu, 2);
  auto* view = dynamic_cast<ZkView*>(sender);
  const ZkRect frame = view ? view->frame() : ZkRect{};
  const double segmentWidth = mSegControl->widthForSegment(segment);
  // The left edge of the last segment: a control at x 20, 90 wide, with a segment of 30 gives 80.
  ZkPoint point{frame.origin.x + frame.size.width - segmentWidth, frame.origin.y};
  // The frame is in the coordinates of the superview, while the event needs those of the window.
  if (view && view->superview()) point = view->superview()->convertPointToView(point, nullptr);
  ZkWindow* win = view ? view->window() : nullptr;
  // The menu opens at the place of an event, so a mouse press is made up for it.
  auto event = ZkEvent::mouseEventWithType(ZkEventTypeLeftMouseDown, point, 2, 0, win ? win->windowNumber() : 0,
                                           win ? win->graphicsContext() : nullptr, 0, 1, 1.0f);
  ZkMenu::popUpContextMenu(mMenu, event, view);
}

void ScaleListWindowController::onEditMenuItemClick(ZkObject* sender) {
  (void)sender;
  if (!mScaleTable) return;
  const std::int64_t row = mScaleTable->selectedRow();
  // No selection gives row -1, which is kept away from the table. Column 0 holds the name.
  if (row >= 0 && row < mScaleTable->numberOfRows()) mScaleTable->editColumnRowWithEventSelect(0, row, nullptr, true);
}

void ScaleListWindowController::onAdd() {
  auto entry = std::make_shared<ZkOCScaleEntry>();
  entry->setScaleName(getDefaultScaleName());
  willChangeValueForKey(kCurrentScaleListKey);
  // Without a table or a selection, -1 is passed on. The model returns the row the entry really
  // got, which is the one to select.
  const std::int64_t row = mModel.insertAfter(mScaleTable ? mScaleTable->selectedRow() : -1, std::move(entry));
  didChangeValueForKey(kCurrentScaleListKey);

  if (!mScaleTable) return;
  mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(static_cast<std::size_t>(row)),
                                                    false);
  updateSelectionState();
  // Editing opens last, when the row exists in the table and the selection state already describes
  // it.
  mScaleTable->editColumnRowWithEventSelect(0, row, nullptr, true);
}

std::optional<std::string> ScaleListWindowController::getDefaultScaleName() const {
  return mModel.defaultScaleName(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DEFAULT_SCALE_NAME_PREFIX"));
}

void getScaleNameMaxNumber(std::int32_t& number, const ZkOCScaleEntryArray& scales, const std::string& format,
                           const std::string& prefix) {
  ZkOCScaleListModel::raiseToHighestNameNumber(number, scales, format, prefix);
}

void ScaleListWindowController::onDelete() {
  if (mScaleTable) mScaleTable->abortEditing();
  mEditedField.reset();
  // Judged by the state that updateSelectionState left, which is why every change of rows or
  // selection has to refresh it.
  const ZkOCDeletion deletion = ZkOCScaleListModel::deletion(mSelectionType);
  if (deletion == ZkOCDeletion::Refused) return;
  // An answer of 0 keeps the rows; the open edit has been dropped by then.
  if (deletion == ZkOCDeletion::Ask &&
      ZkRunAlertPanel(hostProductName(), scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DEL_REFSCALE_MSG"),
                      scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_YES"),
                      scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_NO"), std::nullopt) == 0)
    return;
  if (!mScaleTable) return;

  // A copy, because deselectAll empties the table's own selection before the rows are deleted.
  const ZkIndexSet selection = mScaleTable->selectedRowIndexes();
  // The selection goes before its rows do: kept by index it would stand,
  // for a moment, for the scales that move up into their places.
  mScaleTable->deselectAll();
  willChangeValueForKey(kCurrentScaleListKey);
  mModel.deleteRows(selection);
  didChangeValueForKey(kCurrentScaleListKey);

  if (!mModel.rows()->empty()) {
    // An empty former selection has no first index: the last row is selected.
    const std::int64_t rows = mScaleTable->numberOfRows();
    std::int64_t row = selection.count() == 0 ? rows : static_cast<std::int64_t>(selection.firstIndex());
    // Deleting {3, 4} of 5 rows leaves 3, so 3 is brought back to row 2. An empty selection starts
    // from the number of rows and ends on the last one too.
    if (row >= rows) row = rows - 1;
    mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(static_cast<std::size_t>(row)),
                                                      false);
  }
  // The same index may now name another scale: the table then reports no change.
  updateSelectionState();
}

void ScaleListWindowController::tableViewSelectionDidChange(const ZkNotification& notification) {
  (void)notification;
  updateSelectionState();
}

// Begins with everything disabled and a type of 0, so each early return leaves nothing to edit or
// delete.
void ScaleListWindowController::updateSelectionState() {
  if (mSegControl) mSegControl->setEnabledForSegment(false, 1);
  ZkMenuItem* editItem = mMenu ? mMenu->itemAtIndex(0) : nullptr;
  if (editItem) editItem->setEnabled(false);
  mSelectionType = 0;
  if (!mScaleTable) return;
  const ZkIndexSet& selection = mScaleTable->selectedRowIndexes();
  const std::int64_t selectedRow = mScaleTable->selectedRow();
  if (selection.count() == 0 || selectedRow < 0 || selectedRow >= mScaleTable->numberOfRows()) return;

  std::int32_t lastType = 0;
  // Returns the kinds of all selected rows combined, and the kind of the last one separately.
  mSelectionType = mModel.selectionType(selection, &lastType);
  if (ZkOCScaleListModel::deletion(mSelectionType) != ZkOCDeletion::Refused && mSegControl)
    mSegControl->setEnabledForSegment(true, 1);
  // Only a single row can be renamed. The kind is compared whole, so a row with any further mark
  // stays locked.
  if (selection.count() == 1 && (lastType == kScaleTypeNormal || lastType == kScaleTypeReferenced) && editItem)
    editItem->setEnabled(true);
}

// --- In-place editing ------------------------------------------------------------------

bool ScaleListWindowController::tableViewShouldEditTableColumnRow(ZkTableView* table, ZkTableColumn* column,
                                                                  std::int64_t row) {
  // The row's own kind; the selection state stays that of the selection, so
  // that asking about one cell never changes what a delete of several does.
  ZkTableView* t = table ? table : mScaleTable.get();
  // The first column is recognised by its object, so the answer does not depend on its title.
  const bool nameColumn = t && !t->tableColumns().empty() && t->tableColumns().front().get() == column;
  return mModel.mayEdit(row, nameColumn);
}

void ScaleListWindowController::controlTextDidBeginEditing(const ZkNotification& notification) {
  auto* field = dynamic_cast<ZkView*>(notification.object);
  const ZkView* cell = field ? field->superview() : nullptr;
  // Cleared first, so that every early return below leaves no edit on record.
  mEditedField.reset();
  if (!mScaleTable || !cell) return;
  mEditedColumn = mScaleTable->columnForView(cell);
  mEditedRow = mScaleTable->rowForView(cell);
  if (!mModel.entryAt(mEditedRow)) return;
  setEditedScaleOld((*mModel.rows())[static_cast<std::size_t>(mEditedRow)]);
  // Set last, as the sign that row, column and old entry are all valid. The weak reference does
  // not keep the field alive.
  mEditedField = field->weak_from_this();
}

void ScaleListWindowController::controlTextDidEndEditing(const ZkNotification& notification) {
  // An end whose begin was never reported belongs to no edit we know of.
  const std::shared_ptr<ZkObject> begun = mEditedField.lock();
  // An edit ends once: a second notice for the same field finds nothing and is ignored.
  mEditedField.reset();
  if (!begun || begun.get() != notification.object) return;
  if (!mModel.entryAt(mEditedRow) || !mEditedScaleOld) return;
  // Column 0 is the name, 1 the paper units and 3 the drawing units; an edit in column 2 needs no
  // follow-up. Units matter only for the default lists, where another list may hold a scale of the
  // same name.
  if (mEditedColumn == 0)
    saveScaleName();
  else if ((mEditedColumn == 1 || mEditedColumn == 3) && mModel.editsDefaultScales())
    saveUnits();
}

void ScaleListWindowController::saveScaleName() {
  ZkOCScaleEntry* entry = mModel.entryAt(mEditedRow);
  if (!entry || !mEditedScaleOld) return;
  // The entry holds the new text by now, while the old name comes from mEditedScaleOld.
  const std::optional<std::string> name = entry->scaleName();
  if (isExistingScalePaperUnitDrawingUnit(name, entry->paperUnits(), entry->drawingUnits())) {
    alert(zkFormat(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_SCALE_ALREADY_EXIST_MSG"),
                   {ZkFormatArg::string(name.value_or(""))}));
    willChangeValueForKey(kCurrentScaleListKey);
    // Done between the notices, so that the table shows the old name again.
    mModel.revertName(mEditedRow, *mEditedScaleOld);
    didChangeValueForKey(kCurrentScaleListKey);
    return;
  }
  // Reached only by an accepted name: the referenced names follow the change, so the scale stays
  // protected under its new name.
  updateReferencedScaleNameByNewScaleName(mEditedScaleOld->scaleName(), name);
}

bool ScaleListWindowController::isExistingScalePaperUnitDrawingUnit(const std::optional<std::string>& name,
                                                                    double paperUnits, double drawingUnits) const {
  // The edited row goes along so that the model can tell it from the others.
  return mModel.isExistingScale(name, paperUnits, drawingUnits, mEditedRow);
}

void ScaleListWindowController::updateReferencedScaleNameByNewScaleName(const std::optional<std::string>& oldName,
                                                                       const std::optional<std::string>& newName) {
  mModel.updateReferencedScaleName(oldName, newName);
}

void ScaleListWindowController::saveUnits() {
  const ZkOCScaleEntry* entry = mModel.entryAt(mEditedRow);
  if (!entry || !mEditedScaleOld || !mModel.scaleLists()) return;
  const bool paper = mEditedColumn == 1;
  const std::optional<std::string> name = entry->scaleName();
  // A yes ends the questions for that list; a no goes on with its next scale.
  std::optional<std::size_t> redefinedList;
  for (const ZkOCSameNamedScale& other : mModel.sameNamedScalesInOtherLists(mEditedRow)) {
    // Skips the other scales of a list already redefined. With two of the name in list 1, a yes to
    // the first means the second is not asked about.
    if (redefinedList == other.list) continue;
    const int answer = ZkRunAlertPanel(
        hostProductName(),
        zkFormat(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_SCALE_ALREADY_EXIST_REDEFINE_MSG"),
                 {ZkFormatArg::string(name.value_or(""))}),
        scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_YES"), scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_NO"),
        std::nullopt);
    // A yes carries the edited unit over to the other scale; only the column that was edited is
    // concerned.
    if (answer != 0) {
      mModel.redefine(other, mEditedRow, paper);
      redefinedList = other.list;
      continue;
    }
    willChangeValueForKey(kCurrentScaleListKey);
    mModel.revertUnits(mEditedRow, *mEditedScaleOld, paper);
    didChangeValueForKey(kCurrentScaleListKey);
  }
}

// --- Drag-and-drop reordering ----------------------------------------------------------

bool ScaleListWindowController::tableViewWriteRowsWithIndexesToPasteboard(ZkTableView* table, const ZkIndexSet& rows,
                                                                         ZkPasteboard* pasteboard) {
  if (pasteboard) {
    pasteboard->declareTypes({kDragType}, this);
    pasteboard->setDataForType(zkArchivedDataWithIndexSet(rows), kDragType);
  }
  ZkTableView* t = table ? table : mScaleTable.get();
  // A drop moves just the first of the dragged rows, so the selection is cut down to that one.
  if (t && rows.count() != 0) t->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(rows.firstIndex()), false);
  return true;
}

std::uint64_t ScaleListWindowController::tableViewValidateDropProposedRowProposedDropOperation(ZkTableView* table,
                                                                                             ZkDraggingInfo* info,
                                                                                             std::int64_t row,
                                                                                             int operation) {
  (void)row;
  const bool fromThisTable = info && table && info->draggingSource() == static_cast<ZkObject*>(table);
  // Rows can be dropped between others but not onto one, and only within the table they came from.
  return fromThisTable && operation != ZkTableViewDropOn ? ZkDragOperationMove : ZkDragOperationNone;
}

bool ScaleListWindowController::readDropSource(ZkDraggingInfo* info, std::int64_t row, std::size_t& source) const {
  ZkPasteboard* pasteboard = info ? info->draggingPasteboard() : nullptr;
  if (!pasteboard) return false;
  const auto data = pasteboard->dataForType(kDragType);
  if (!data) return false;
  const auto rows = zkUnarchiveIndexSet(*data);
  if (!rows || rows->count() == 0) return false;
  // Written only once the payload is readable and not empty; the caller must not use it after a
  // false.
  source = rows->firstIndex();
  // The sign is tested before the conversion, which would turn -1 into a huge index. The model
  // then judges the pair of places.
  return row >= 0 && mModel.mayMove(source, static_cast<std::size_t>(row));
}

bool ScaleListWindowController::tableViewAcceptDropRowDropOperation(ZkTableView* table, ZkDraggingInfo* info,
                                                                   std::int64_t row, int operation) {
  (void)table;
  (void)operation;
  // A payload that cannot be read, or that names a row or a place the list
  // does not have, changes nothing.
  std::size_t from = 0;
  if (!readDropSource(info, row, from)) return false;
  const auto place = static_cast<std::size_t>(row);
  // Dropping a row on its own place sends no notices and counts as not accepted.
  if (from == place) return false;
  willChangeValueForKey(kCurrentScaleListKey);
  mModel.moveRow(from, place);
  didChangeValueForKey(kCurrentScaleListKey);
  // The selection stays where it was: it may show another scale now.
  updateSelectionState();
  return true;
}
