/*
 * Shows the entries of mScaleList as table rows through arrayForKey, and on OK turns the selected
 * row numbers back into entries of that same list. Both directions depend on the list keeping its
 * order while the dialog is open. The picks stay in mSelectedScales for the caller to read.
 */
#include "dialogs/AddScalesWindowController.h"

AddScalesWindowController::AddScalesWindowController(ZkOCScaleEntryArrayRef scaleList)
    : mSelectedScales(std::make_shared<ZkOCScaleEntryArray>()) {
  setScaleList(std::move(scaleList));
}

AddScalesWindowController::~AddScalesWindowController() {
  setScaleList(nullptr);
  setSelectedScales(nullptr);
}

std::string AddScalesWindowController::windowNibName() const { return "AddScalesToObject"; }

void AddScalesWindowController::connectOutlets(ZkOutletRegistry& registry) {
  ZkOCModalWindowController::connectOutlets(registry);
  registry.outlet("mScaleTable", mScaleTable);
}

void AddScalesWindowController::doInit() {
  ZkOCModalWindowController::doInit();
  if (mScaleTable) mScaleTable->selectRowIndexesByExtendingSelection(ZkIndexSet(), false);
  setDlgHelpTag("AddScaleDialog");
}

void AddScalesWindowController::onOK() {
  // The setter can leave this null, so the array is created again before it is filled.
  if (!mSelectedScales) mSelectedScales = std::make_shared<ZkOCScaleEntryArray>();
  mSelectedScales->clear();
  if (mScaleTable && mScaleList) {
    // Ascending row order, whatever order the rows were picked in; the table
    // shows the offer unsorted, so a row is an index into it.
    const ZkIndexSet& rows = mScaleTable->selectedRowIndexes();
    std::size_t i = rows.firstIndex();
    for (std::size_t k = 0; k < rows.count() && i != ZkNotFound; ++k, i = rows.indexGreaterThanIndex(i)) {
      // Rows 1 and 3 of a four-entry offer yield entries 1 and 3; a row past the end is skipped.
      if (i < mScaleList->size()) mSelectedScales->push_back((*mScaleList)[i]);
    }
  }
  ZkOCModalWindowController::onOK();
}

std::optional<ZkObjectArray> AddScalesWindowController::arrayForKey(std::string_view key) const {
  if (key != "scaleList") return ZkOCModalWindowController::arrayForKey(key);
  ZkObjectArray rows;
  // A null list gives an empty array, not an absent one.
  if (mScaleList) rows.assign(mScaleList->begin(), mScaleList->end());
  return rows;
}
