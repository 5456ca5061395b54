// The scale list editor: one modal dialog for the application's two default
// scale lists (default-lists mode) or for the current drawing's scale list
// (drawing mode). The mode is chosen at construction and fixed for life.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ZkOCScaleEntry.h"
#include "model/ZkOCScaleListModel.h"
#include "model/ZkOCScaleListUtils.h"
#include "zk/zkarray.h"
#include "zk/zkdb.h"
#include "zk/zkdialog.h"
#include "zk/zkui.h"

// The dialog shows a ZkOCScaleListModel and asks the user; the list's rules
// are the model's.
class ScaleListWindowController : public ZkOCModalWindowController,
                                  public ZkTableViewDelegate,
                                  public ZkTableViewDataSource,
                                  public ZkControlTextEditingDelegate {
 public:
  // Default-lists mode.
  ScaleListWindowController();
  // ifEditDefault set: default-lists mode; clear: drawing mode.
  explicit ScaleListWindowController(bool ifEditDefault);
  ~ScaleListWindowController() override;

  // --- Dialog framework ---------------------------------------------------------
  std::string windowNibName() const override;
  void connectOutlets(ZkOutletRegistry& registry) override;
  void doInit() override;
  void onOK() override;
  // The table's rows are bound to "mCurrentScaleList".
  std::optional<ZkObjectArray> arrayForKey(std::string_view key) const override;

  // --- State, lifecycle and persistence -----------------------------------------
  void restoreDataIfResetttingScales(bool resetIfEmpty, bool resetting);
  void read();
  // True when the host took the lists; otherwise the user has been told why
  // and the dialog stays open with its rows.
  bool write();
  void loadCurrentScales();
  void saveCurrentScales();
  void reset(std::int32_t kind);
  void initReferencedScaleList();
  void initXrefScaleList();
  // Drawing mode: the rows and the names that protect them, read together.
  void readDrawingList(ZkOCScaleEntryArray& rows);
  void onResetMenuItemClick(ZkObject* sender);
  // Sort by Ratio and Remove Unused Scales (the drawing's list only): edits
  // of the rows like any other, kept only on OK.
  void onSortMenuItemClick(ZkObject* sender);
  void onPurgeMenuItemClick(ZkObject* sender);
  // Runs a change of the rows with the table told, the edit and the selection dropped.
  void changeRows(const std::function<void()>& change);
  void onRadioButtonCheckedChanged(ZkObject* sender);

  const std::optional<std::string>& unitScaleName() const { return mModel.unitScaleName(); }
  void setUnitScaleName(std::optional<std::string> name) { mModel.setUnitScaleName(std::move(name)); }
  const ZkOCScaleListArrayRef& scaleLists() const { return mModel.scaleLists(); }
  void setScaleLists(ZkOCScaleListArrayRef lists) { mModel.setScaleLists(std::move(lists)); }
  const ZkOCScaleEntryArrayRef& currentScaleList() const { return mModel.rows(); }
  void setCurrentScaleList(ZkOCScaleEntryArrayRef list) { mModel.setRows(std::move(list)); }
  const ZkOCNameArrayRef& oldScaleNameList() const { return mModel.oldNames(); }
  void setOldScaleNameList(ZkOCNameArrayRef names) { mModel.setOldNames(std::move(names)); }
  // The list being edited, with its rules.
  const ZkOCScaleListModel& model() const { return mModel; }
  const ZkOCScaleEntryRef& editedScaleOld() const { return mEditedScaleOld; }
  // Stores a copy of the entry (none stays none).
  void setEditedScaleOld(const ZkOCScaleEntryRef& entry) { mEditedScaleOld = entry ? entry->copy() : nullptr; }

  // --- List commands and selection state ----------------------------------------
  void tableViewSelectionDidChange(const ZkNotification& notification) override;
  void onSegmentedButtonClick(ZkObject* sender);
  void onEditMenuItemClick(ZkObject* sender);
  void onAdd();
  void onDelete();
  std::optional<std::string> getDefaultScaleName() const;
  bool selectionIsScaleType(std::int32_t type) const;
  bool isXrefScale(const std::optional<std::string>& name) const;
  bool isReferencedScale(const std::optional<std::string>& name) const;

  // --- In-place editing ---------------------------------------------------------
  bool tableViewShouldEditTableColumnRow(ZkTableView* table, ZkTableColumn* column, std::int64_t row) override;
  void controlTextDidBeginEditing(const ZkNotification& notification) override;
  void controlTextDidEndEditing(const ZkNotification& notification) override;
  void saveScaleName();
  void saveUnits();
  bool isExistingScalePaperUnitDrawingUnit(const std::optional<std::string>& name, double paperUnits,
                                           double drawingUnits) const;
  void updateReferencedScaleNameByNewScaleName(const std::optional<std::string>& oldName,
                                               const std::optional<std::string>& newName);

  // --- Drag-and-drop reordering -------------------------------------------------
  bool tableViewWriteRowsWithIndexesToPasteboard(ZkTableView* table, const ZkIndexSet& rows,
                                                 ZkPasteboard* pasteboard) override;
  std::uint64_t tableViewValidateDropProposedRowProposedDropOperation(ZkTableView* table, ZkDraggingInfo* info,
                                                                      std::int64_t row, int operation) override;
  bool tableViewAcceptDropRowDropOperation(ZkTableView* table, ZkDraggingInfo* info, std::int64_t row,
                                           int operation) override;
  // Every change of the list's rows goes through the model between a will-
  // and a did-change of the current list.
  bool tableViewRowValuesChangeOnlyWithNotification(const ZkTableView* table) const override {
    (void)table;
    return true;
  }

 private:
  // The selection state and the controls it enables, for the rows selected
  // now: after any change of the rows, whether or not the selection changed.
  void updateSelectionState();
  // Both default lists to the host, with their flags.
  ZkOCHostAnswer writeDefaultLists() const;
  // An alert over the dialog with one of the module's texts.
  void alert(const std::string& text) const;
  // True when the drag payload names row f, with r a place of the list.
  bool readDropSource(ZkDraggingInfo* info, std::int64_t row, std::size_t& source) const;

  // The list being edited: the rows ("mCurrentScaleList"), the default lists,
  // the old names, the measurement index, the mode, the unit scale name and
  // the names of the referenced and external-reference scales.
  ZkOCScaleListModel mModel;
  std::int32_t mSelectionType = 0;
  ZkArray<ZkDbObjectId> mScaleReferencedIds{0, 8};
  // The last read of the drawing's list gave the external-reference names
  // too, and the old names of the rows it read.
  bool mXrefNamesRead = false;
  bool mOldNamesRead = false;
  std::int64_t mEditedColumn = 0;
  std::int64_t mEditedRow = 0;
  ZkOCScaleEntryRef mEditedScaleOld;
  std::shared_ptr<ZkMatrix> mRadioGroup;
  std::shared_ptr<ZkTableView> mScaleTable;
  std::shared_ptr<ZkScrollView> mScrollView;
  std::shared_ptr<ZkMenu> mMenu;
  std::shared_ptr<ZkSegmentedControl> mSegControl;

  // The text field of the edit whose begin was reported, taken by its end.
  // An end without a begin (the toolkit reports the begin only at the first
  // change of the text), or the end of another field than the one begun
  // (an edit abandoned without notice), must not act on an older memory.
  std::weak_ptr<ZkObject> mEditedField;
};

// Raises number to the highest n of a name in scales that is exactly the
// format filled with n (compared without regard to case) and begins with prefix.
void getScaleNameMaxNumber(std::int32_t& number, const ZkOCScaleEntryArray& scales, const std::string& format,
                           const std::string& prefix);
