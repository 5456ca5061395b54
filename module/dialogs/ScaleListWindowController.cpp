/*
 * Drives a modal dialog that edits annotation scales: either the two default lists, or the current
 * drawing's list, as ifEditDefault decides. doInit loads mCurrentScaleList, the array behind the
 * table; the commands change that array, and onOK hands it to the host through write. In default
 * mode mScaleLists holds both lists and mMeasurement picks the one on screen, so its rows are
 * stored back before the other is loaded. In drawing mode mOldScaleNameList matches
 * mCurrentScaleList row for row and has to follow every insertion, removal and move. Folded names
 * of referenced and external-reference scales decide which rows may be edited or deleted.
 */
#include "dialogs/ScaleListWindowController.h"

#include <algorithm>
#include <limits>

#include "model/ZkOCScaleListUtils.h"
#include "zk/zkdbanno.h"
#include "zk/zkfoundation.h"
#include "zk/zkstring.h"
#include "zk/zkvars.h"

namespace {

// arrayForKey answers to this key. Code that changes the rows encloses the change in
// willChangeValueForKey and didChangeValueForKey with the same key, so that observers hear of it.
constexpr const char* kCurrentScaleListKey = "mCurrentScaleList";
// The data stored under this type is an archived index set of row numbers, not a scale entry;
// readDropSource unpacks it again.
constexpr const char* kDragType = "ZkOCScaleEntry";

// Names compared without regard to case; an absent name equals no name.
bool sameName(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && zkCaseInsensitiveEqual(*a, *b);
}

// Keeps the positions of rows whose mask is clear, in order.
template <class T>
void removeMarked(std::vector<T>& items, const std::vector<bool>& marked) {
  // out is the next slot to fill and can't overtake i, so the pass works in place. With a, b, c
  // and only b marked, a stays, c moves to slot 1 and the array shrinks to 2. Items beyond the end
  // of marked count as unmarked.
  std::size_t out = 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (i >= marked.size() || !marked[i]) {
      // The test avoids moving an element onto itself, which may leave a standard library object
      // without its value.
      if (out != i) items[out] = std::move(items[i]);
      ++out;
    }
  items.resize(out);
}

// Moves the element at from so that it goes before the element at place
// (place == size: after the last one).
template <class T>
void moveElement(std::vector<T>& items, std::size_t from, std::size_t place) {
  // place is counted before the element is taken out. In a, b, c, d, moving from 1 to place 3
  // gives a, c, b, d, so b ends at index 2; moving from 3 to place 1 gives a, d, b, c. With place
  // equal to from or from + 1 the order stays as it is.
  if (from < place) {
    std::rotate(items.begin() + static_cast<std::ptrdiff_t>(from), items.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                items.begin() + static_cast<std::ptrdiff_t>(place));
  } else if (from > place) {
    std::rotate(items.begin() + static_cast<std::ptrdiff_t>(place), items.begin() + static_cast<std::ptrdiff_t>(from),
                items.begin() + static_cast<std::ptrdiff_t>(from) + 1);
  }
}

// Raises number to the n of one name that is exactly the format filled with n.
void raiseToNumberOfName(std::int32_t& number, const std::string& name, const std::string& format,
                         const std::string& prefix, std::size_t prefixLength) {
  if (!zkHasPrefixCaseInsensitive(name, prefix)) return;
  const std::int32_t n = zkIntValue(zkDropCharacters(name, prefixLength));
  // Formatting n again and comparing rejects names that merely start alike. With a format such as
  // "New%d", "New7" counts as 7, but "New07" and "New7 copy" do not, because neither equals
  // "New7".
  if (n > number && zkCaseInsensitiveEqual(zkFormat(format, {ZkFormatArg::integer(n)}), name)) number = n;
}

}  // namespace

// --- Construction ------------------------------------------------------------------

ScaleListWindowController::ScaleListWindowController() : ScaleListWindowController(true) {}

// mCurrentScaleList exists from here on, and methods such as read, reset and onAdd dereference it
// without a test.
ScaleListWindowController::ScaleListWindowController(bool ifEditDefault)
    : mCurrentScaleList(std::make_shared<ZkOCScaleEntryArray>()),
      mEditDefaultScales(ifEditDefault),
      mUnitScaleName(std::string()),
      mUnitScaleNameFolded(std::string()) {
  // Only drawing mode has a list of old names. In default mode the pointer is not set here, so
  // each use of it must stay behind a check of mEditDefaultScales.
  if (!mEditDefaultScales) mOldScaleNameList = std::make_shared<ZkOCNameArray>();
}

ScaleListWindowController::~ScaleListWindowController() {
  setScaleLists(nullptr);
  setUnitScaleName(std::nullopt);
  setCurrentScaleList(nullptr);
  setOldScaleNameList(nullptr);
  setEditedScaleOld(nullptr);
}

// Keeps the name, its folded form and the hash of that form in step, so the unit name must be
// changed through this setter. Without a name the hash is 0, but isReferencedFolded tests for the
// folded form first, so that 0 matches nothing. The move comes last because the lines above still
// read name.
void ScaleListWindowController::setUnitScaleName(std::optional<std::string> name) {
  mUnitScaleNameFolded = name ? std::optional<std::string>(zkFoldCase(*name)) : std::nullopt;
  mUnitScaleNameHash = mUnitScaleNameFolded ? ZkOCFoldedNameCounts::hashOf(*mUnitScaleNameFolded) : 0;
  mUnitScaleName = std::move(name);
}

std::string ScaleListWindowController::windowNibName() const { return "AnnotationScaling"; }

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
  registry.action("onRadioButtonCheckedChanged:", this, &ScaleListWindowController::onRadioButtonCheckedChanged);
}

// A missing list is reported as an empty array rather than as no value; other keys go to the base
// class.
std::optional<ZkObjectArray> ScaleListWindowController::arrayForKey(std::string_view key) const {
  if (key != kCurrentScaleListKey) return ZkOCModalWindowController::arrayForKey(key);
  ZkObjectArray rows;
  if (mCurrentScaleList) rows.assign(mCurrentScaleList->begin(), mCurrentScaleList->end());
  return rows;
}

// --- Set-up ---------------------------------------------------------------------------

void ScaleListWindowController::doInit() {
  ZkOCModalWindowController::doInit();

  // A failed read leaves the buffer at 0, which gives index 0 as well.
  resbuf measurement;
  measurement.resval.rint = 0;
  zkedGetVar(L"MEASUREMENT", &measurement);
  const auto value = static_cast<std::uint16_t>(measurement.resval.rint);
  // Anything but 0 and 1 becomes 0, so mMeasurement is fit to index the two default lists. A
  // stored -1, for instance, turns into 65535 in the 16-bit cast and then into 0.
  mMeasurement = value <= 1 ? static_cast<std::int32_t>(value) : 0;

  if (mEditDefaultScales) {
    if (window()) window()->setTitle(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DIALOGNAME_DEFAULT"));
    // The radio cells are found by tag, so their tags have to be 0 and 1 like the values of
    // mMeasurement.
    if (mRadioGroup) mRadioGroup->selectCellWithTag(mMeasurement);
    // Both lists must exist before restoreDataIfResetttingScales runs below, since read returns
    // early in default mode without them.
    setScaleLists(std::make_shared<ZkOCScaleListArray>(
        ZkOCScaleListArray{std::make_shared<ZkOCScaleList>(), std::make_shared<ZkOCScaleList>()}));
    setDlgHelpTag("DefaultScaleListDialog");
  } else {
    if (window()) window()->setTitle(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DIALOGNAME_EDIT"));
    if (mRadioGroup) mRadioGroup->setHidden(true);
    // The radio buttons have no use for a single list, so they are hidden and the scroll view
    // grows by their height.
    ZkRect frame = mScrollView ? mScrollView->frame() : ZkRect{};
    frame.size.height += mRadioGroup ? mRadioGroup->frame().size.height : 0;
    if (mScrollView) mScrollView->setFrame(frame);
    setDlgHelpTag("ScaleListEditDialog");
  }
  // updateSelectionState enables and disables the edit item itself; automatic enabling by the menu
  // would override that.
  if (mMenu) mMenu->setAutoenablesItems(false);
  restoreDataIfResetttingScales(true, false);
  if (mScaleTable) mScaleTable->registerForDraggedTypes({kDragType});
}

void ScaleListWindowController::onOK() {
  // The base onOK runs only after a successful write. On failure write has already told the user
  // why, and the dialog stays open with the edits intact.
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
  // Has to run before read, which in drawing mode passes the mScaleReferencedIds collected here on
  // to loadScaleList.
  initReferencedScaleList();
  willChangeValueForKey(kCurrentScaleListKey);
  // After a reset of a default list the new entries exist just in mCurrentScaleList, and reading
  // would replace them with the stored ones. In drawing mode the list is read again even after a
  // reset.
  if (!(resetting && mEditDefaultScales)) read();
  // An empty list is filled with a reset only if it was really delivered. A list that is empty
  // because the read failed is left alone, and its flag later makes write refuse.
  if (mCurrentScaleList->empty() && resetIfEmpty && !mListNotDelivered[shownList()]) reset(2);
  didChangeValueForKey(kCurrentScaleListKey);
  // The old names are taken while the entries just read are still at hand;
  // the external-reference pass below reads only the drawing.
  if (!mEditDefaultScales) {
    mOldScaleNameList->clear();
    mOldScaleNameList->reserve(mCurrentScaleList->size());
    for (const auto& entry : *mCurrentScaleList) mOldScaleNameList->push_back(entry->scaleName());
  }
  initXrefScaleList();
}

void ScaleListWindowController::read() {
  mCurrentScaleList->clear();
  if (!mEditDefaultScales) {
    // The drawing has a single list, so slot 0 of mListNotDelivered stands for it.
    mListNotDelivered[0] = loadScaleList(*mCurrentScaleList, mScaleReferencedIds) == kScaleListNotDelivered;
    return;
  }
  if (!mScaleLists) return;
  for (std::size_t i = 0; i < mScaleLists->size() && i < 2; ++i) {
    const ZkOCScaleListRef& list = (*mScaleLists)[i];
    bool delivered = true;
    // The entries are read straight into the list's own array, and the returned unit name is kept
    // beside them. The flag is stored per list, so one failed list does not hide that the other
    // arrived.
    list->setUnitScaleName(getDefaultScaleList(*list->scales(), static_cast<std::int32_t>(i), false, &delivered));
    mListNotDelivered[i] = !delivered;
  }
  loadCurrentScales();
  // In default mode the referenced names depend on the unit name that loadCurrentScales has just
  // set, so they are built once more here.
  initReferencedScaleList();
}

void ScaleListWindowController::loadCurrentScales() {
  if (!mScaleLists || static_cast<std::size_t>(mMeasurement) >= mScaleLists->size()) return;
  const ZkOCScaleListRef& list = (*mScaleLists)[static_cast<std::size_t>(mMeasurement)];
  // This copies references, not entries: a row edited in the table is the same object as in the
  // stored list. What saveCurrentScales has to carry back is therefore the order, the additions
  // and the removals.
  mCurrentScaleList->assign(list->scales()->begin(), list->scales()->end());
  setUnitScaleName(list->unitScaleName());
  // A second copy is needed because initReferencedScaleList overwrites mUnitScaleName with the
  // drawing's unit name. saveCurrentScales writes this copy back, so the list keeps its own unit
  // scale.
  mListUnitScaleName = list->unitScaleName();
}

void ScaleListWindowController::saveCurrentScales() {
  if (!mScaleLists || static_cast<std::size_t>(mMeasurement) >= mScaleLists->size()) return;
  const ZkOCScaleListRef& list = (*mScaleLists)[static_cast<std::size_t>(mMeasurement)];
  list->scales()->assign(mCurrentScaleList->begin(), mCurrentScaleList->end());
  list->setUnitScaleName(mListUnitScaleName);
}

// kind matters in drawing mode only; default mode resets the list that mMeasurement selects. The
// result, good or bad, replaces the delivered flag of the shown list, so a successful reset also
// lifts the block that an earlier failed read put on write.
void ScaleListWindowController::reset(std::int32_t kind) {
  mCurrentScaleList->clear();
  bool delivered = true;
  if (mEditDefaultScales) {
    mListUnitScaleName = getDefaultScaleList(*mCurrentScaleList, mMeasurement, true, &delivered);
    setUnitScaleName(mListUnitScaleName);
  } else {
    delivered = resetScaleList(kind, *mCurrentScaleList) != kScaleListNotDelivered;
  }
  mListNotDelivered[shownList()] = !delivered;
}

void ScaleListWindowController::initReferencedScaleList() {
  ZkDbDatabase* db = currentDatabase();
  mScaleReferencedIds.removeAll();
  clearReferencedNames();
  if (mEditDefaultScales) {
    // mUnitScaleName must still hold the unit name of the default list at this point. It is added
    // to the referenced names before the last line of this method replaces it with the drawing's,
    // so both end up protected.
    appendReferencedName(mUnitScaleName);
  } else if (db) {
    ZkOCNameArray names;
    getReferencedScaleNames(db, mScaleReferencedIds, names);
    mScaleReferencedStr.reserve(names.size());
    mScaleReferencedFolded.reserve(names.size());
    for (auto& name : names) appendReferencedName(name);
  }
  setUnitScaleName(db ? getUnitScaleName(db) : std::nullopt);
}

void ScaleListWindowController::initXrefScaleList() {
  if (mEditDefaultScales) return;
  ZkDbDatabase* db = currentDatabase();
  ZkDbObjectContextManager* manager = db ? db->objectContextManager() : nullptr;
  ZkDbObjectContextCollection* collection =
      manager ? manager->contextCollection(zkdbAnnotationScaleCollectionName()) : nullptr;
  if (!collection) return;
  // The caller owns the iterator that newIterator returns; the unique_ptr releases it on each way
  // out.
  std::unique_ptr<ZkDbObjectContextCollectionIterator> it(collection->newIterator());
  if (!it) return;
  for (it->start(); !it->done(); it->next()) {
    ZkDbObjectContext* context = nullptr;
    // A context that can't be fetched, is not an annotation scale or does not come from an
    // external reference is skipped, and the loop goes on with the next.
    if (it->getContext(context) != Zenk::eOk || !context) continue;
    auto* scale = ZkDbAnnotationScale::cast(context);
    bool fromXref = false;
    if (!scale || scale->getIsFromExternalReference(fromXref) != Zenk::eOk || !fromXref) continue;
    ZkString name;
    scale->getName(name);
    appendXrefName(wcharToNSString(name.kwszPtr()));
  }
}

void ScaleListWindowController::onResetMenuItemClick(ZkObject* sender) {
  (void)sender;
  // If the dialog can't be loaded, the reset goes ahead without a question and with mMeasurement
  // as the kind.
  std::int32_t kind = mMeasurement;
  if (!mEditDefaultScales) {
    MvHostTaskDialog dialog;
    if (dialog.loadFromFile(L"/ZkTaskDialogs;component/TaskDialogs.xaml", L"ScaleList.ResetScaleList", nullptr, 0)) {
      const int answer = dialog.showDialog(Morvane::Zenkor::PAL::WindowingSystem::WindowHandle(window()));
      if (answer < 1001 || answer > 1003) return;
      // Answers 1001, 1002 and 1003 become kinds 1, 0 and -1. Any other answer has already left
      // the method without a change.
      kind = 1002 - answer;
    }
  }
  reset(kind);
  restoreDataIfResetttingScales(false, true);
  updateSelectionState();
}

void ScaleListWindowController::onRadioButtonCheckedChanged(ZkObject* sender) {
  (void)sender;
  // Only the default lists have two lists to switch between.
  if (!mEditDefaultScales || !mScaleLists) return;
  // Saving and loading both index mScaleLists by mMeasurement, so the old rows must be stored
  // before the value flips. Swapped, the rows on screen would land in the other list.
  saveCurrentScales();
  willChangeValueForKey(kCurrentScaleListKey);
  mMeasurement = mMeasurement == 0 ? 1 : 0;
  loadCurrentScales();
  // Follows loadCurrentScales because it protects the unit name of the list just loaded.
  initReferencedScaleList();
  didChangeValueForKey(kCurrentScaleListKey);
  updateSelectionState();
}

bool ScaleListWindowController::write() {
  // The rows on screen may differ from the stored list since the last switch; without this step
  // their latest order, additions and removals would not reach writeDefaultLists.
  if (mEditDefaultScales) saveCurrentScales();
  for (std::size_t i = 0; i < 2; ++i) {
    // One list that did not arrive stops the whole write, even if the other is complete. Otherwise
    // the host would be handed an empty or partial list in place of the one it could not deliver.
    if (!mListNotDelivered[i]) continue;
    if (!mEditDefaultScales) {
      alert(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_LIST_NOT_READ_MSG"));
    } else {
      const char* label = i == 0 ? "IDS_ZKOCSCALELIST_IMPERIAL_RADIO" : "IDS_ZKOCSCALELIST_METRIC_RADIO";
      alert(zkFormat(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DEFAULT_LIST_NOT_READ_MSG"),
                     {ZkFormatArg::string(scaleListLocalizedStringForKey(label))}));
    }
    return false;
  }
  const ZkOCHostAnswer answer =
      mEditDefaultScales ? writeDefaultLists() : updateScaleList(*mOldScaleNameList, *mCurrentScaleList);
  if (answer.taken) return true;
  const std::string reason =
      answer.reason.empty() ? scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_NO_REASON") : answer.reason;
  alert(zkFormat(scaleListLocalizedStringForKey(mEditDefaultScales ? "IDS_ZKOCSCALELIST_DEFAULT_LISTS_REFUSED_MSG"
                                                                   : "IDS_ZKOCSCALELIST_LIST_REFUSED_MSG"),
                 {ZkFormatArg::string(reason)}));
  return false;
}

ZkOCHostAnswer ScaleListWindowController::writeDefaultLists() const {
  if (!mScaleLists) return {};
  ZkOCScaleEntryArray scales;
  // flags runs parallel to scales, one number per entry, because both lists are sent as a single
  // array.
  ZkArray<std::int32_t> flags(0, 8);
  for (std::size_t i = 0; i < mScaleLists->size(); ++i) {
    const ZkOCScaleListRef& list = (*mScaleLists)[i];
    const std::optional<std::string>& unitName = list->unitScaleName();
    const std::optional<std::string> unitFolded = unitName ? std::optional(zkFoldCase(*unitName)) : std::nullopt;
    for (const auto& entry : *list->scales()) {
      scales.push_back(entry);
      const bool isUnit = unitFolded && entry->foldedName() && *entry->foldedName() == *unitFolded;
      // The flag encodes the list and the unit scale: entries of list 0 get 2, those of list 1 get
      // 4, and the entry whose folded name equals its list's unit name gets 1 more, so 3 or 5.
      flags.append(static_cast<std::int32_t>(2 * i + 2) + (isUnit ? 1 : 0));
    }
  }
  return setDefaultScaleList(scales, flags);
}

// --- Names that protect a scale --------------------------------------------------------

void ScaleListWindowController::clearReferencedNames() {
  mScaleReferencedStr.clear();
  mScaleReferencedFolded.clear();
}

// The readable names and the folded counter must change together: lookups use the counter, while a
// rename goes through the readable names. An absent name goes into neither.
void ScaleListWindowController::appendReferencedName(const std::optional<std::string>& name) {
  if (!name) return;
  mScaleReferencedStr.push_back(name);
  mScaleReferencedFolded.add(zkFoldCase(*name));
}

void ScaleListWindowController::appendXrefName(std::string name) {
  mXrefScaleFolded.add(zkFoldCase(name));
  mXrefScale.push_back(std::move(name));
}

bool ScaleListWindowController::isXrefScale(const std::optional<std::string>& name) const {
  return name && mXrefScaleFolded.count(zkFoldCase(*name)) != 0;
}

// hash must be ZkOCFoldedNameCounts::hashOf of folded. Comparing the hashes first spares most
// string comparisons. The unit name is checked apart from the referenced names, so it is protected
// even if nothing references it.
bool ScaleListWindowController::isReferencedFolded(std::string_view folded, std::size_t hash) const {
  return (mUnitScaleNameFolded && hash == mUnitScaleNameHash && folded == *mUnitScaleNameFolded) ||
         mScaleReferencedFolded.count(folded, hash) != 0;
}

bool ScaleListWindowController::isReferencedScale(const std::optional<std::string>& name) const {
  if (!name) return false;
  const std::string folded = zkFoldCase(*name);
  return isReferencedFolded(folded, ZkOCFoldedNameCounts::hashOf(folded));
}

std::int32_t ScaleListWindowController::scaleTypeOfFolded(std::string_view folded, std::size_t hash) const {
  // The external reference is tested first, so a scale that is both external and referenced gets
  // the stricter type, which allows neither editing nor deletion.
  if (mXrefScaleFolded.count(folded, hash)) return kScaleTypeXref;
  if (isReferencedFolded(folded, hash)) return kScaleTypeReferenced;
  return kScaleTypeNormal;
}

std::int32_t ScaleListWindowController::scaleTypeOf(const ZkOCScaleEntry& entry) const {
  const std::string* folded = entry.foldedName();
  // An entry without a name can't match any protected name and counts as normal, so it can be
  // edited and deleted.
  return folded ? scaleTypeOfFolded(*folded, entry.foldedHash()) : kScaleTypeNormal;
}

ZkOCScaleEntry* ScaleListWindowController::entryAt(std::int64_t row) const {
  // Tables report "no row" as -1. The sign has to be tested before the cast, which would turn -1
  // into a huge index.
  if (!mCurrentScaleList || row < 0 || static_cast<std::uint64_t>(row) >= mCurrentScaleList->size()) return nullptr;
  return (*mCurrentScaleList)[static_cast<std::size_t>(row)].get();
}

// --- List commands ---------------------------------------------------------------------

void ScaleListWindowController::onSegmentedButtonClick(ZkObject* sender) {
  auto* control = dynamic_cast<ZkSegmentedControl*>(sender);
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
  // The menu opens at the left edge of the last segment: with a control at x 20, 90 wide, and a
  // segment of 30, that is x 80. The point is then converted from the superview to window
  // coordinates, which the mouse event below expects.
  ZkPoint point{frame.origin.x + frame.size.width - segmentWidth, frame.origin.y};
  if (view && view->superview()) point = view->superview()->convertPointToView(point, nullptr);
  ZkWindow* win = view ? view->window() : nullptr;
  // A context menu is opened for an event, so a left mouse-down is made up to carry the position.
  auto event = ZkEvent::mouseEventWithType(ZkEventTypeLeftMouseDown, point, 2, 0, win ? win->windowNumber() : 0,
                                           win ? win->graphicsContext() : nullptr, 0, 1, 1.0f);
  ZkMenu::popUpContextMenu(mMenu, event, view);
}

void ScaleListWindowController::onEditMenuItemClick(ZkObject* sender) {
  (void)sender;
  if (!mScaleTable) return;
  const std::int64_t row = mScaleTable->selectedRow();
  if (row >= 0 && row < mScaleTable->numberOfRows()) mScaleTable->editColumnRowWithEventSelect(0, row, nullptr, true);
}

void ScaleListWindowController::onAdd() {
  auto entry = std::make_shared<ZkOCScaleEntry>();
  entry->setScaleName(getDefaultScaleName());
  // The new row goes below the selected one. Without a selection selectedRow gives -1, so the row
  // becomes 0, the top; the clamp keeps the index valid if table and array disagree.
  std::int64_t row = (mScaleTable ? mScaleTable->selectedRow() : -1) + 1;
  row = std::clamp<std::int64_t>(row, 0, static_cast<std::int64_t>(mCurrentScaleList->size()));
  const auto at = static_cast<std::ptrdiff_t>(row);

  willChangeValueForKey(kCurrentScaleListKey);
  mCurrentScaleList->insert(mCurrentScaleList->begin() + at, entry);
  didChangeValueForKey(kCurrentScaleListKey);
  if (!mEditDefaultScales) {
    // The old name tells the host which of its scales a row is. A generated
    // name that another row holds as its old name (that row was renamed)
    // would make both rows that scale: the new one goes as a new scale, with
    // an empty name, as does one added without a name.
    std::optional<std::string> oldName = entry->scaleName().value_or("");
    for (const auto& other : *mOldScaleNameList)
      if (sameName(other, oldName)) {
        oldName = "";
        break;
      }
    // Inserted at the same index as the entry, since later removals, moves and the final write
    // pair the two arrays by position.
    mOldScaleNameList->insert(mOldScaleNameList->begin() + at, std::move(oldName));
  }

  if (!mScaleTable) return;
  mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(static_cast<std::size_t>(row)),
                                                    false);
  updateSelectionState();
  // Editing starts last, when the row exists, is selected and has its type worked out.
  mScaleTable->editColumnRowWithEventSelect(0, row, nullptr, true);
}

std::optional<std::string> ScaleListWindowController::getDefaultScaleName() const {
  const std::string format = scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DEFAULT_SCALE_NAME_PREFIX");
  const std::size_t percent = format.find('%');
  // Without a placeholder there is no place for a number, and the new scale starts without a name.
  if (percent == std::string::npos) return std::nullopt;
  const std::string prefix = format.substr(0, percent);
  std::int32_t number = 0;
  // number only ever rises through these scans, so the result is one above the highest number
  // found in all of them. With "New1" and "New3" taken, the next is "New4"; the gap at 2 is not
  // filled.
  getScaleNameMaxNumber(number, *mCurrentScaleList, format, prefix);
  if (mEditDefaultScales && mScaleLists)
    for (std::size_t i = 0; i < mScaleLists->size(); ++i)
      if (static_cast<std::int32_t>(i) != mMeasurement)
        getScaleNameMaxNumber(number, *(*mScaleLists)[i]->scales(), format, prefix);
  // Drawing mode: external-reference scales hidden from the rows still hold
  // their names. A new scale named like one of them would count as that
  // scale (not editable, not deletable), and OK would hand the host its name
  // as the old name, redefining the external-reference scale.
  if (!mEditDefaultScales && !prefix.empty())
    for (const std::string& name : mXrefScale)
      raiseToNumberOfName(number, name, format, prefix, zkCharacterCount(prefix));
  // Beyond the 32-bit range the number goes on growing rather than wrapping.
  return zkFormat(format, {ZkFormatArg::integer(static_cast<std::int64_t>(number) + 1)});
}

void getScaleNameMaxNumber(std::int32_t& number, const ZkOCScaleEntryArray& scales, const std::string& format,
                           const std::string& prefix) {
  // A format that begins with its placeholder gives no prefix to search by, so no name is counted
  // and number stays as it was.
  if (prefix.empty()) return;
  const std::size_t prefixLength = zkCharacterCount(prefix);
  for (const auto& entry : scales)
    if (entry->scaleName()) raiseToNumberOfName(number, *entry->scaleName(), format, prefix, prefixLength);
}

void ScaleListWindowController::onDelete() {
  if (mScaleTable) mScaleTable->abortEditing();
  // Forgets the field being edited, so that a later end-of-edit notification for it is ignored. By
  // then mEditedRow could point at another scale.
  mEditedField.reset();
  // One external-reference row in the selection blocks the whole deletion, and so does a selection
  // without a normal row. In a mix of normal and referenced rows the user is asked first, and just
  // the rows that are not referenced are removed.
  if (selectionIsScaleType(kScaleTypeXref)) return;
  if (!selectionIsScaleType(kScaleTypeNormal)) return;
  if (selectionIsScaleType(kScaleTypeReferenced) &&
      ZkRunAlertPanel(hostProductName(), scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_DEL_REFSCALE_MSG"),
                      scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_YES"),
                      scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_NO"), std::nullopt) == 0)
    return;
  if (!mScaleTable) return;

  const ZkIndexSet selection = mScaleTable->selectedRowIndexes();
  willChangeValueForKey(kCurrentScaleListKey);
  // Every selected row that is not referenced goes. Marking them first and
  // removing them in one pass gives what removing them one by one from the
  // highest down gives, without shifting the rows once per removal.
  std::vector<bool> marked(mCurrentScaleList->size(), false);
  bool any = false;
  for (std::size_t i : selection.indexes()) {
    // Stopping at the first index out of range relies on the indexes coming in ascending order.
    if (i >= marked.size()) break;
    const ZkOCScaleEntry& entry = *(*mCurrentScaleList)[i];
    if (!entry.foldedName() || !isReferencedFolded(*entry.foldedName(), entry.foldedHash())) marked[i] = any = true;
  }
  if (any) {
    removeMarked(*mCurrentScaleList, marked);
    // The same marks are applied to the old names; otherwise the rows after the removed one would
    // be sent with the old name of a neighbour.
    if (!mEditDefaultScales) removeMarked(*mOldScaleNameList, marked);
  }
  didChangeValueForKey(kCurrentScaleListKey);

  if (!mCurrentScaleList->empty()) {
    // An empty former selection has no first index: the last row is selected.
    const std::int64_t rows = mScaleTable->numberOfRows();
    std::int64_t row = selection.count() == 0 ? rows : static_cast<std::int64_t>(selection.firstIndex());
    // The selection moves to the row that took the place of the first deleted one. If rows 3 and 4
    // of five were deleted, three remain and 3 is cut back to 2, the last row.
    if (row >= rows) row = rows - 1;
    mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(static_cast<std::size_t>(row)),
                                                      false);
  }
  // The same index may now name another scale: the table then reports no change.
  updateSelectionState();
}

bool ScaleListWindowController::selectionIsScaleType(std::int32_t type) const {
  // True if all bits of type are in mSelectionType, which merges the types of the selected rows.
  // It therefore asks whether the selection contains such a row, not whether it consists of them.
  return (type & ~mSelectionType) == 0;
}

void ScaleListWindowController::tableViewSelectionDidChange(const ZkNotification& notification) {
  (void)notification;
  updateSelectionState();
}

void ScaleListWindowController::updateSelectionState() {
  // Everything is switched off and the mask cleared before the first return, so without a usable
  // selection the delete segment and the edit item stay disabled.
  if (mSegControl) mSegControl->setEnabledForSegment(false, 1);
  ZkMenuItem* editItem = mMenu ? mMenu->itemAtIndex(0) : nullptr;
  if (editItem) editItem->setEnabled(false);
  mSelectionType = 0;
  if (!mScaleTable) return;
  const ZkIndexSet& selection = mScaleTable->selectedRowIndexes();
  const std::int64_t selectedRow = mScaleTable->selectedRow();
  if (selection.count() == 0 || selectedRow < 0 || selectedRow >= mScaleTable->numberOfRows()) return;

  std::int32_t lastFlag = 0;
  for (std::size_t i : selection.indexes()) {
    if (i >= mCurrentScaleList->size()) break;
    lastFlag = scaleTypeOf(*(*mCurrentScaleList)[i]);
    mSelectionType |= lastFlag;
  }
  if (!(mSelectionType & kScaleTypeXref) && (mSelectionType & kScaleTypeNormal) && mSegControl)
    mSegControl->setEnabledForSegment(true, 1);
  // lastFlag is the type of the last row visited, which describes the selection only when a single
  // row is selected, hence the count test.
  if (selection.count() == 1 && (lastFlag == kScaleTypeNormal || lastFlag == kScaleTypeReferenced) && editItem)
    editItem->setEnabled(true);
}

// --- In-place editing ------------------------------------------------------------------

bool ScaleListWindowController::tableViewShouldEditTableColumnRow(ZkTableView* table, ZkTableColumn* column,
                                                                  std::int64_t row) {
  const ZkOCScaleEntry* entry = entryAt(row);
  if (!entry) return false;
  // The row's own kind; the selection state stays that of the selection, so
  // that asking about one cell never changes what a delete of several does.
  const std::int32_t type = scaleTypeOf(*entry);
  if (type == kScaleTypeXref) return false;
  if (type == kScaleTypeNormal) return true;
  ZkTableView* t = table ? table : mScaleTable.get();
  // A referenced scale may be edited in the first column only, that is its name; its units stay
  // locked.
  return t && !t->tableColumns().empty() && t->tableColumns().front().get() == column;
}

void ScaleListWindowController::controlTextDidBeginEditing(const ZkNotification& notification) {
  auto* field = dynamic_cast<ZkView*>(notification.object);
  const ZkView* cell = field ? field->superview() : nullptr;
  mEditedField.reset();
  if (!mScaleTable || !cell) return;
  mEditedColumn = mScaleTable->columnForView(cell);
  mEditedRow = mScaleTable->rowForView(cell);
  if (!entryAt(mEditedRow)) return;
  // Keeps what saveScaleName and saveUnits need to undo a refused edit.
  setEditedScaleOld((*mCurrentScaleList)[static_cast<std::size_t>(mEditedRow)]);
  // Set last, so that an edit whose row could not be found is not recognised when it ends. The
  // weak pointer does not keep the field alive.
  mEditedField = field->weak_from_this();
}

void ScaleListWindowController::controlTextDidEndEditing(const ZkNotification& notification) {
  // An end whose begin was never reported belongs to no edit we know of.
  const std::shared_ptr<ZkObject> begun = mEditedField.lock();
  mEditedField.reset();
  if (!begun || begun.get() != notification.object) return;
  if (!entryAt(mEditedRow) || !mEditedScaleOld) return;
  // Column 0 is the name, 1 the paper units and 3 the drawing units. Unit edits need a follow-up
  // in default mode only, where the other list may hold a scale of the same name.
  if (mEditedColumn == 0)
    saveScaleName();
  else if ((mEditedColumn == 1 || mEditedColumn == 3) && mEditDefaultScales)
    saveUnits();
}

void ScaleListWindowController::saveScaleName() {
  ZkOCScaleEntry* entry = entryAt(mEditedRow);
  if (!entry || !mEditedScaleOld) return;
  const std::optional<std::string> name = entry->scaleName();
  // The entry already carries the new name here, so a refused name is undone from mEditedScaleOld
  // inside a change notification, which lets the table show the old one again.
  if (isExistingScalePaperUnitDrawingUnit(name, entry->paperUnits(), entry->drawingUnits())) {
    ZkAlert alert;
    alert.setMessageText(hostProductName());
    alert.setInformativeText(zkFormat(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_SCALE_ALREADY_EXIST_MSG"),
                                      {ZkFormatArg::string(name.value_or(""))}));
    alert.runModal();
    willChangeValueForKey(kCurrentScaleListKey);
    entry->setScaleName(mEditedScaleOld->scaleName());
    didChangeValueForKey(kCurrentScaleListKey);
    return;
  }
  updateReferencedScaleNameByNewScaleName(mEditedScaleOld->scaleName(), name);
}

bool ScaleListWindowController::isExistingScalePaperUnitDrawingUnit(const std::optional<std::string>& name,
                                                                    double paperUnits, double drawingUnits) const {
  if (!name) return false;
  const std::string folded = zkFoldCase(*name);
  const std::size_t hash = ZkOCFoldedNameCounts::hashOf(folded);
  const auto matches = [&](const ZkOCScaleEntryRef& e) {
    return e->foldedName() && e->foldedHash() == hash && *e->foldedName() == folded;
  };
  for (std::size_t i = 0; i < mCurrentScaleList->size(); ++i)
    if (static_cast<std::int64_t>(i) != mEditedRow && matches((*mCurrentScaleList)[i])) return true;
  // Drawing mode: an external-reference scale hidden from the rows holds its
  // name too. Taking it would make the row count as that scale, and the host
  // would refuse the whole list on OK for two scales of one name.
  if (!mEditDefaultScales) return mXrefScaleFolded.count(folded, hash) != 0;
  if (!mScaleLists) return false;
  const auto differs = [](double a, double b) {
    const double d = a - b;
    // Written as a negated range so that a NaN, for which each comparison fails, counts as
    // different.
    return !(d > -0.000001 && d < 0.000001);
  };
  for (std::size_t i = 0; i < mScaleLists->size(); ++i) {
    // The same name may stand in both default lists if the units agree. A scale of 1 to 10 in one
    // list is accepted beside an equal one in the other, but refused if the other has it as 1 to
    // 20. The shown list was checked above by name alone.
    if (static_cast<std::int32_t>(i) == mMeasurement) continue;
    for (const auto& scale : *(*mScaleLists)[i]->scales())
      if (matches(scale) &&
          (differs(scale->paperUnits(), paperUnits) || differs(scale->drawingUnits(), drawingUnits)))
        return true;
  }
  return false;
}

void ScaleListWindowController::updateReferencedScaleNameByNewScaleName(const std::optional<std::string>& oldName,
                                                                       const std::optional<std::string>& newName) {
  if (sameName(mUnitScaleName, oldName)) setUnitScaleName(newName);
  // The two unit names are compared separately because mUnitScaleName may hold the drawing's unit
  // scale while this one belongs to the default list.
  if (sameName(mListUnitScaleName, oldName)) mListUnitScaleName = newName;
  if (!oldName) return;
  const std::string oldFolded = zkFoldCase(*oldName);
  const std::size_t oldHash = ZkOCFoldedNameCounts::hashOf(oldFolded);
  if (mScaleReferencedFolded.count(oldFolded, oldHash) == 0) return;
  for (auto& element : mScaleReferencedStr) {
    if (!element || zkFoldCase(*element) != oldFolded) continue;
    element = newName;
    // One readable name is replaced and the counter drops one occurrence for it, so the two stay
    // in step even if the same name was recorded more than once.
    mScaleReferencedFolded.remove(oldFolded, oldHash);
    if (newName) mScaleReferencedFolded.add(zkFoldCase(*newName));
    return;
  }
}

void ScaleListWindowController::saveUnits() {
  ZkOCScaleEntry* entry = entryAt(mEditedRow);
  if (!entry || !mEditedScaleOld || !mScaleLists) return;
  const bool paper = mEditedColumn == 1;
  const std::optional<std::string> name = entry->scaleName();
  for (std::size_t i = 0; i < mScaleLists->size(); ++i) {
    if (static_cast<std::int32_t>(i) == mMeasurement) continue;
    for (const auto& scale : *(*mScaleLists)[i]->scales()) {
      if (!sameName(scale->scaleName(), name)) continue;
      const int answer = ZkRunAlertPanel(
          hostProductName(),
          zkFormat(scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_SCALE_ALREADY_EXIST_REDEFINE_MSG"),
                   {ZkFormatArg::string(name.value_or(""))}),
          scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_YES"), scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_NO"),
          std::nullopt);
      // Any answer but 0 accepts the redefinition and copies the edited unit to the scale in the
      // other list, leaving its other unit alone. An answer of 0 gives the edited row its former
      // value back. Either way the two lists do not drift apart in that unit.
      if (answer != 0) {
        if (paper)
          scale->setPaperUnits(entry->paperUnits());
        else
          scale->setDrawingUnits(entry->drawingUnits());
        break;
      }
      willChangeValueForKey(kCurrentScaleListKey);
      if (paper)
        entry->setPaperUnits(mEditedScaleOld->paperUnits());
      else
        entry->setDrawingUnits(mEditedScaleOld->drawingUnits());
      didChangeValueForKey(kCurrentScaleListKey);
    }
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
  // A drag moves a single row, the first of those given; selecting just that one shows the user
  // what will move.
  if (t && rows.count() != 0) t->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(rows.firstIndex()), false);
  return true;
}

std::uint64_t ScaleListWindowController::tableViewValidateDropProposedRowProposedDropOperation(ZkTableView* table,
                                                                                             ZkDraggingInfo* info,
                                                                                             std::int64_t row,
                                                                                             int operation) {
  (void)row;
  const bool fromThisTable = info && table && info->draggingSource() == static_cast<ZkObject*>(table);
  // Only drops between rows are accepted, and only from this very table, because the payload holds
  // bare row numbers that mean nothing for another list.
  return fromThisTable && operation != ZkTableViewDropOn ? ZkDragOperationMove : ZkDragOperationNone;
}

bool ScaleListWindowController::readDropSource(ZkDraggingInfo* info, std::int64_t row, std::size_t& source) const {
  ZkPasteboard* pasteboard = info ? info->draggingPasteboard() : nullptr;
  if (!pasteboard) return false;
  const auto data = pasteboard->dataForType(kDragType);
  if (!data) return false;
  const auto rows = zkUnarchiveIndexSet(*data);
  if (!rows || rows->count() == 0) return false;
  const std::size_t count = mCurrentScaleList->size();
  source = rows->firstIndex();
  // row may equal the count, which means after the last row, while source must be an existing row.
  // source is usable only if this returns true.
  return source < count && row >= 0 && static_cast<std::uint64_t>(row) <= count;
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
  // Dropping a row right before itself changes nothing, so it ends before any change is announced.
  if (from == place) return false;
  willChangeValueForKey(kCurrentScaleListKey);
  moveElement(*mCurrentScaleList, from, place);
  // The old names make the same move, so each row keeps the old name by which the host recognises
  // it.
  if (!mEditDefaultScales) moveElement(*mOldScaleNameList, from, place);
  didChangeValueForKey(kCurrentScaleListKey);
  // The selection stays where it was: it may show another scale now.
  updateSelectionState();
  return true;
}
