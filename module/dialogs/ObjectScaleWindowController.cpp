/*
 * Edits which annotation scales the objects of a selection carry. Gathering runs in the
 * constructor and fills two dictionaries keyed by name, one for every scale met and one for the
 * scales common to the objects; the table shows one of them through mScaleList. Adding and
 * deleting touch only these dictionaries, the rows and the lists of edited names. The drawing's
 * objects change when applyAndReport runs: a plan made from those lists goes to the host in one
 * call, and objects that could not be changed are counted by reason. The handlers announce row
 * changes with willChangeValueForKey and didChangeValueForKey.
 */
#include "dialogs/ObjectScaleWindowController.h"

#include <memory>
#include <vector>

#include "dialogs/AddScalesWindowController.h"
#include "model/ZkOCObjectScalePlan.h"
#include "model/ZkOCScaleListUtils.h"
#include "zk/zkcmdline.h"
#include "zk/zkdbanno.h"
#include "zk/zkfoundation.h"
#include "zk/zkstring.h"

namespace {

// arrayForKey answers to this key and the change notices name it, so the table follows the rows
// only while both use the same text.
constexpr std::string_view kScaleListKey = "scaleList";
constexpr std::int64_t kDeleteSegment = 1;

// The drawing's collection of annotation scales, or null.
ZkDbObjectContextCollection* annotationScaleCollection() {
  // A missing database or manager leads to null, and applyChangesToObjectsSelected then leaves
  // every object as it is.
  ZkDbDatabase* db = currentDatabase();
  ZkDbObjectContextManager* manager = db ? db->objectContextManager() : nullptr;
  return manager ? manager->contextCollection(zkdbAnnotationScaleCollectionName()) : nullptr;
}

const std::string& nameOf(const ZkOCScaleEntryRef& entry) {
  // Static, so that a reference can be returned for a null entry or one without a name.
  static const std::string kNone;
  return entry && entry->scaleName() ? *entry->scaleName() : kNone;
}

// Why a gathered object that was to change could not: the status of
// making it writable or of changing its scales.
ZkOCUnchangedReason reasonOf(Zenk::ErrorStatus es) {
  // Called only for a status other than eOk. A status without a case of its own counts as kOther.
  if (es == Zenk::eOnLockedLayer) return ZkOCUnchangedReason::kLockedLayer;
  if (es == Zenk::eNotApplicable) return ZkOCUnchangedReason::kNoScaleSupport;
  return ZkOCUnchangedReason::kOther;
}

}  // namespace

ObjectScaleWindowController::ObjectScaleWindowController(const zkds_name selSet)
    : mScaleList(std::make_shared<ZkOCScaleEntryArray>()) {
  mSelSet[0] = selSet[0];
  mSelSet[1] = selSet[1];
  // Runs last, because gathering reads the copied selection-set name. The rows stay empty until
  // doInit; only the dictionaries are filled here.
  mInvokeDialog = createScaleListArrays();
}

ObjectScaleWindowController::~ObjectScaleWindowController() { setScaleList(nullptr); }

std::string ObjectScaleWindowController::windowNibName() const { return "ObjectScale"; }

void ObjectScaleWindowController::connectOutlets(ZkOutletRegistry& registry) {
  ZkOCModalWindowController::connectOutlets(registry);
  registry.outlet("mScaleTable", mScaleTable);
  registry.outlet("mSegControl", mSegControl);
  registry.outlet("mRadioGroup", mRadioGroup);
  registry.action("onSegmentedButtonClick:", this, &ObjectScaleWindowController::onSegmentedButtonClick);
  registry.action("onRadioButtonCheckedChanged:", this, &ObjectScaleWindowController::onRadioButtonCheckedChanged);
}

// The table gets a copy of the rows, so later edits reach it only through a change notice. A null
// list gives an empty table, not an unknown key.
std::optional<ZkObjectArray> ObjectScaleWindowController::arrayForKey(std::string_view key) const {
  if (key != kScaleListKey) return ZkOCModalWindowController::arrayForKey(key);
  ZkObjectArray rows;
  if (mScaleList) rows.assign(mScaleList->begin(), mScaleList->end());
  return rows;
}

void ObjectScaleWindowController::doInit() {
  ZkOCModalWindowController::doInit();
  // Tag 0 goes with the view of all scales, the one whose rows are loaded below.
  if (mRadioGroup) mRadioGroup->selectCellWithTag(0);
  if (mScaleTable) mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet(), false);
  if (mSegControl) mSegControl->setEnabledForSegment(false, kDeleteSegment);
  willChangeValueForKey(kScaleListKey);
  // Appends without clearing, so the list has to be empty when the dialog opens; a second run
  // would show each scale twice.
  for (const auto& slot : mAllScales) mScaleList->push_back(slot.value);
  didChangeValueForKey(kScaleListKey);
  setDlgHelpTag("AnnotativeObjectScaleDialog");
}

// --- Gathering -----------------------------------------------------------------

bool ObjectScaleWindowController::createScaleListArrays() {
  // Starts at 0 because the status of the call is not looked at: a length that is not delivered
  // counts as an empty selection.
  std::int32_t n = 0;
  zkedSSLength(mSelSet, &n);
  if (n <= 0) return false;

  ZkDbDatabase* db = currentDatabase();
  if (!db) return false;
  // A current layer that cannot be read is treated like a locked one.
  ReadableZkDbObject<ZkDbLayerTableRecord> layer(db->clayer());
  // Ends without an alert, unlike the two failures further down. Only the current layer is tested
  // here; an object on another locked layer shows up when the changes are applied.
  if (!layer || layer->isLocked() || layer->isFrozen()) return false;

  // The objects and their scales are read in one host call, not in several
  // per object: large selections are read at close to the speed of memory.
  mSelectedObjectIds.removeAll();
  ZkDbAnnotativeObjectScales found;
  if (zkedSSAnnotativeObjectScales(mSelSet, found) != ZKRTNORM) {
    ZkRunAlertPanel(hostProductName(), scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_OBJECTS_NOT_READ"),
                    scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_YES"), std::nullopt, std::nullopt);
    return false;
  }
  // The ids can be moved out before recordScales runs, since that method reads only the scales,
  // their counts and the marks of the first object.
  mSelectedObjectIds = std::move(found.ids);
  recordScales(found);

  if (mSelectedObjectIds.isEmpty()) {
    ZkRunAlertPanel(hostProductName(),
                    scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_NO_ANNOTATIVE_OBJECTS"),
                    scaleListLocalizedStringForKey("IDS_ZKOCSCALELIST_YES"), std::nullopt, std::nullopt);
    return false;
  }
  return true;
}

void ObjectScaleWindowController::recordScales(const ZkDbAnnotativeObjectScales& found) {
  // Each scale's name is read and converted once, and an entry is built
  // only for a scale stored.
  const auto count = static_cast<std::size_t>(found.scales.length());
  // A mark is an index into found.scales, and names and entries use the same index.
  std::vector<std::string> names(count);
  for (std::size_t m = 0; m < count; ++m) {
    ZkString hostName;
    found.scales[static_cast<int>(m)]->getName(hostName);
    names[m] = wcharToNSString(hostName.kwszPtr());
  }
  std::vector<ZkOCScaleEntryRef> entries(count);
  auto entryOf = [&](std::int32_t mark) -> const ZkOCScaleEntryRef& {
    // Built on first request and then reused, so a scale that is in both dictionaries is one
    // shared entry, not two equal ones.
    ZkOCScaleEntryRef& entry = entries[static_cast<std::size_t>(mark)];
    if (!entry) entry = std::make_shared<ZkOCScaleEntry>(found.scales[mark]);
    return entry;
  };

  // The first object that carries a scale fills both dictionaries; the
  // others add, in the order first met, the names not stored yet.
  for (const std::int32_t mark : found.firstScales) {
    mAllScales.set(names[static_cast<std::size_t>(mark)], entryOf(mark));
    mCommonScales.set(names[static_cast<std::size_t>(mark)], entryOf(mark));
  }
  // A second scale with a name already stored is passed over and gets no entry, so the one met
  // first stands.
  for (std::int32_t mark = 0; mark < found.scales.length(); ++mark)
    if (!mAllScales.contains(names[static_cast<std::size_t>(mark)]))
      mAllScales.set(names[static_cast<std::size_t>(mark)], entryOf(mark));

  // Common are the scales that every object carrying any carries, whatever
  // the order: attributes and definitions of one reference count each.
  std::vector<std::string_view> common;
  // Only scales of the first object can be common, so only they are tested. With firstScales {0,
  // 1}, carriers {2, 1, 2} and laterCarriers 2, mark 0 stays common, mark 1 drops out and mark 2
  // is never looked at.
  for (const std::int32_t mark : found.firstScales)
    if (found.carriers[mark] == found.laterCarriers) common.push_back(names[static_cast<std::size_t>(mark)]);
  // The views in common point into names, which lives until the end of this method and so outlasts
  // the call.
  mCommonScales.retainOnly(common);
}

// --- Editing -------------------------------------------------------------------

void ObjectScaleWindowController::onSegmentedButtonClick(ZkObject* sender) {
  auto* control = dynamic_cast<ZkSegmentedControl*>(sender);
  if (!control) return;
  // Every segment value except 0 goes to onDelete, which does nothing when no row is selected.
  if (control->selectedSegment() == 0)
    onAdd();
  else
    onDelete();
}

void ObjectScaleWindowController::onRadioButtonCheckedChanged(ZkObject* sender) {
  (void)sender;
  if (!mRadioGroup) return;
  // The row of the radio group is the display type: 0 shows all scales, any other row the common
  // ones.
  loadScalesByDisplayType(static_cast<std::int32_t>(mRadioGroup->selectedRow()));
}

// Rebuilds the rows from a dictionary. Switching the view loses no edits, because addScale and
// deleteScale keep both dictionaries in step with the rows.
void ObjectScaleWindowController::loadScalesByDisplayType(std::int32_t displayType) {
  willChangeValueForKey(kScaleListKey);
  mScaleList->clear();
  const ZkOCScaleDictionary& shown = displayType != 0 ? mCommonScales : mAllScales;
  for (const auto& slot : shown) mScaleList->push_back(slot.value);
  didChangeValueForKey(kScaleListKey);
  // The rows are others now: a selection kept by index would name scales
  // the user never chose.
  if (mScaleTable) mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet(), false);
  updateDeleteSegment();
}

void ObjectScaleWindowController::tableViewSelectionDidChange(const ZkNotification& notification) {
  (void)notification;
  updateDeleteSegment();
}

// Depends on the number of rows as well as on the selection, so it has to run after either
// changes. With 3 rows, 2 selected enable the segment and 3 do not; a single row can never be
// deleted.
void ObjectScaleWindowController::updateDeleteSegment() {
  if (!mScaleTable || !mSegControl) return;
  // Never every row at once: one step cannot delete every shown scale.
  bool enable = mScaleTable->selectedRow() != -1 &&
                mScaleTable->numberOfSelectedRows() != mScaleTable->numberOfRows();
  mSegControl->setEnabledForSegment(enable, kDeleteSegment);
}

void ObjectScaleWindowController::onAdd() {
  ZkOCScaleEntryArray drawingScales;
  // Filled only because loadScaleList asks for it; nothing here reads it.
  ZkArray<ZkDbObjectId> noReferences;
  loadScaleList(drawingScales, noReferences);
  // A scale every gathered object carries already is not offered.
  auto offer = std::make_shared<ZkOCScaleEntryArray>();
  for (const ZkOCScaleEntryRef& entry : drawingScales) {
    // The test is against the common scales, not all of them, so a scale that only some objects
    // carry can still be given to the rest. A scale deleted in this dialog is offered again, since
    // deleteScale took it out of mCommonScales.
    if (!mCommonScales.contains(nameOf(entry))) offer->push_back(entry);
  }

  ZkOCScaleEntryArrayRef picked;
  {
    auto dialog = std::make_shared<AddScalesWindowController>(offer);
    // Any result but 1 leaves the rows, the edit lists and the selection untouched.
    if (dialog->showModalWindow() != 1) return;
    // The shared reference keeps the picked entries alive after the dialog goes at the end of this
    // block.
    picked = dialog->selectedScales();
  }
  const bool commonView = mRadioGroup && mRadioGroup->selectedRow() != 0;

  willChangeValueForKey(kScaleListKey);
  if (picked)
    for (const ZkOCScaleEntryRef& entry : *picked) addScale(entry, commonView);
  didChangeValueForKey(kScaleListKey);

  // Row 0 is selected whether or not the selection changes: the segment
  // follows the rows as they are now.
  if (mScaleTable) mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(0), false);
  updateDeleteSegment();
}

// In the view of all scales a known scale already has its row, so only a new name gets one. In the
// common view the scale was not shown before and always gets a row. The caller announces the
// change of the rows.
void ObjectScaleWindowController::addScale(const ZkOCScaleEntryRef& entry, bool shownInCommonView) {
  const std::string& name = nameOf(entry);
  const bool known = mAllScales.contains(name);
  if (shownInCommonView || !known) mScaleList->push_back(entry);
  if (!known) mAllScales.set(name, entry);
  // Applying gives the scale to all gathered objects, so it counts as common from now on.
  mCommonScales.set(name, entry);
  mAddedScales.appendIfAbsent(name);
  // The name stays in mDeletedScales, and this set records that the addition came later. Deleting
  // "1:50", adding it and deleting it again leaves it in both lists but not in this set, so the
  // last act decides.
  if (mDeletedScales.contains(name)) mReaddedScales.insert(name);
}

void ObjectScaleWindowController::deleteScale(const std::string& name) {
  mDeletedScales.appendIfAbsent(name);
  mReaddedScales.erase(name);
  // No row matches when the scale is not in the view shown, as can happen with a deletion by name;
  // the lists and dictionaries are still updated.
  for (auto it = mScaleList->begin(); it != mScaleList->end(); ++it)
    if (nameOf(*it) == name) {
      // The loop has to stop here, because erasing makes the iterator invalid.
      mScaleList->erase(it);
      break;
    }
  mAllScales.remove(name);
  mCommonScales.remove(name);
}

void ObjectScaleWindowController::onDelete() {
  if (!mScaleTable) return;
  const ZkIndexSet selection = mScaleTable->selectedRowIndexes();
  if (selection.count() == 0) return;

  willChangeValueForKey(kScaleListKey);
  // Goes from the last selected row to the first, so that a removal does not shift the rows still
  // to come: with {1, 3} selected, row 3 goes first and row 1 is still the one chosen.
  std::size_t row = selection.lastIndex();
  for (std::size_t k = 0; k < selection.count() && row != ZkNotFound; ++k, row = selection.indexLessThanIndex(row)) {
    if (row >= mScaleList->size()) continue;
    deleteScale(nameOf((*mScaleList)[row]));
  }
  didChangeValueForKey(kScaleListKey);

  if (mScaleList->empty()) {
    updateDeleteSegment();
    return;
  }
  const auto first = static_cast<std::int64_t>(selection.firstIndex());
  const std::int64_t rows = mScaleTable->numberOfRows();
  // Selects the row that moved up into the first deleted place, or the last row if there is none.
  // Deleting {3, 4} of 5 rows leaves 3, so first is 3 and row 2 is selected.
  const std::int64_t select = first < rows ? first : rows - 1;
  mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(static_cast<std::size_t>(select)),
                                                    false);
  updateDeleteSegment();
}

// --- Applying ------------------------------------------------------------------

void ObjectScaleWindowController::onOK() {
  // Applied before the base class closes the dialog. Objects that could not be changed are
  // reported but do not keep it open.
  applyAndReport();
  ZkOCModalWindowController::onOK();
}

void ObjectScaleWindowController::applyAndReport() {
  // Emptied first, so that a repeated run reports only its own failures.
  mUnchangedObjects.clear();
  applyChangesToObjectsSelected();
  reportUnchangedObjects();
}

void ObjectScaleWindowController::noteUnchanged(const ZkDbObjectId& id, ZkOCUnchangedReason reason) {
  mUnchangedObjects.emplace(id, reason);  // the first reason of an object stands
}

void ObjectScaleWindowController::reportUnchangedObjects() const {
  if (mUnchangedObjects.empty()) return;
  // Indexed by the value of ZkOCUnchangedReason, as are the rows of kKeys: a new reason needs a
  // place in both and a higher loop bound.
  std::size_t counts[3] = {0, 0, 0};
  for (const auto& [id, reason] : mUnchangedObjects) ++counts[static_cast<int>(reason)];
  // One line per reason, in the user's language.
  static const char* const kKeys[3][2] = {
      {"IDS_ZKOCSCALELIST_OBJSCALE_LOCKED_ONE", "IDS_ZKOCSCALELIST_OBJSCALE_LOCKED_MANY"},
      {"IDS_ZKOCSCALELIST_OBJSCALE_NO_SCALES_ONE", "IDS_ZKOCSCALELIST_OBJSCALE_NO_SCALES_MANY"},
      {"IDS_ZKOCSCALELIST_OBJSCALE_FAILED_ONE", "IDS_ZKOCSCALELIST_OBJSCALE_FAILED_MANY"}};
  std::string lines;
  for (int r = 0; r < 3; ++r) {
    if (counts[r] == 0) continue;
    // A count of 1 takes the singular text. With 1 object on a locked layer and 4 failed
    // otherwise, two lines come out and the reason with count 0 is left out.
    const std::string text = zkFormat(scaleListLocalizedStringForKey(kKeys[r][counts[r] == 1 ? 0 : 1]),
                                      {ZkFormatArg::integer(static_cast<std::int64_t>(counts[r]))});
    lines += (lines.empty() ? "" : "\n") + text;
  }
  zkedPrintLines(NSStringToWstring(lines).c_str());
}

void ObjectScaleWindowController::applyChangesToObjectsSelected() {
  if (mAddedScales.empty() && mDeletedScales.empty()) return;
  ZkDbObjectContextCollection* collection = annotationScaleCollection();
  if (!collection) return;
  // Gives null for a name the collection does not hold; the plan below uses this as its test for
  // existing scales.
  const auto contextOf = [&](std::string_view name) {
    return collection->getContext(ZkString(NSStringToWstring(std::string(name))));
  };
  // The plan gets both name lists in the order of the edits, with one test for names added again
  // after a deletion and one for names the drawing has.
  const ZkOCObjectScalePlan plan(
      mAddedScales.names(), mDeletedScales.names(), [&](std::string_view name) { return mReaddedScales.contains(name); },
      [&](std::string_view name) { return contextOf(name) != nullptr; });
  if (plan.empty()) return;
  // The contexts of the plan's names, looked up once; the host changes every
  // object in one call, each as the name-by-name passes would leave it.
  ZkArray<const ZkDbObjectContext*> toAdd, toDelete;
  for (const std::string& name : plan.gained()) toAdd.append(contextOf(name));
  for (const std::string& name : plan.lost()) toDelete.append(contextOf(name));
  ZkArray<Zenk::ErrorStatus> statuses;
  // When the call as a whole fails, the single statuses are not read and every object is noted
  // under the general reason.
  if (zkdbChangeObjectContexts(mSelectedObjectIds, toAdd, toDelete, statuses) != Zenk::eOk) {
    for (const ZkDbObjectId& id : mSelectedObjectIds) noteUnchanged(id, ZkOCUnchangedReason::kOther);
    return;
  }
  // Status k belongs to object k. The loop stops at the shorter array, so objects without a status
  // are not noted.
  for (int k = 0; k < statuses.length() && k < mSelectedObjectIds.length(); ++k)
    if (statuses[k] != Zenk::eOk) noteUnchanged(mSelectedObjectIds[k], reasonOf(statuses[k]));
}
