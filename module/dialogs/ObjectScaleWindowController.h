// The dialog of the ObjectScale command: gathers the annotative objects of a
// selection set and the scales they carry while it is created, shows every
// scale or only the common ones, lets the user add and delete scales, and on
// OK adds and then removes scales object by object.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dialogs/ZkOCOrderedCollections.h"
#include "model/ZkOCScaleEntry.h"
#include "zk/zkarray.h"
#include "zk/zkdb.h"
#include "zk/zkdialog.h"
#include "zk/zkedss.h"
#include "zk/zkui.h"

using ZkOCScaleDictionary = ZkOCOrderedDictionary<ZkOCScaleEntryRef>;

// Why a gathered object kept the scales OK was to add to it or take from it.
enum class ZkOCUnchangedReason { kLockedLayer, kNoScaleSupport, kOther };

class ObjectScaleWindowController : public ZkOCModalWindowController, public ZkTableViewDelegate {
 public:
  // Copies the selection-set name and gathers at once (an alert when the
  // selection holds nothing annotative). The set is read, never freed.
  explicit ObjectScaleWindowController(const zkds_name selSet);
  ~ObjectScaleWindowController() override;

  // True when at least one annotative object was gathered.
  bool invokeDialog() const { return mInvokeDialog; }

  const ZkOCScaleEntryArrayRef& scaleList() const { return mScaleList; }
  void setScaleList(ZkOCScaleEntryArrayRef list) { mScaleList = std::move(list); }

  std::string windowNibName() const override;
  void connectOutlets(ZkOutletRegistry& registry) override;
  void doInit() override;
  // Adds, then deletes, says on the command line how many objects could not
  // be changed and why, then closes as confirmed.
  void onOK() override;

  // Handlers.
  void onSegmentedButtonClick(ZkObject* sender);
  void onAdd();
  void onDelete();
  void onRadioButtonCheckedChanged(ZkObject* sender);
  void loadScalesByDisplayType(std::int32_t displayType);
  void tableViewSelectionDidChange(const ZkNotification& notification) override;

  // The edits of the dialog's rows, also made by name at the command line:
  // a scale added (a row of the list shown, the common view's too when
  // shownInCommonView) or deleted (from both views).
  void addScale(const ZkOCScaleEntryRef& entry, bool shownInCommonView);
  void deleteScale(const std::string& name);
  // What OK does: applies the changes and says what could not change.
  void applyAndReport();

  // OK's changes, object by object: every added scale an object lacks, then
  // every deleted one it carries beside another.
  void applyChangesToObjectsSelected();

  // The gathering, run once by the constructor.
  bool createScaleListArrays();

  // The table's rows: key "scaleList".
  std::optional<ZkObjectArray> arrayForKey(std::string_view key) const override;

  // Read-only views of the edit state.
  const ZkDbObjectIdArray& selectedObjectIds() const { return mSelectedObjectIds; }
  const ZkOCScaleDictionary& allScales() const { return mAllScales; }
  const ZkOCScaleDictionary& commonScales() const { return mCommonScales; }
  const ZkOCNameList& addedScales() const { return mAddedScales; }
  const ZkOCNameList& deletedScales() const { return mDeletedScales; }

 private:
  // Fills both dictionaries from the objects found and their scales.
  void recordScales(const ZkDbAnnotativeObjectScales& found);
  // Enables the delete segment for the rows selected now.
  void updateDeleteSegment();
  void noteUnchanged(const ZkDbObjectId& id, ZkOCUnchangedReason reason);
  void reportUnchangedObjects() const;

  zkds_name mSelSet = {0, 0};
  ZkDbObjectIdArray mSelectedObjectIds;
  bool mInvokeDialog = false;
  ZkOCScaleEntryArrayRef mScaleList;
  ZkOCScaleDictionary mAllScales;
  ZkOCScaleDictionary mCommonScales;
  ZkOCNameList mAddedScales;
  ZkOCNameList mDeletedScales;
  // Names of deleted scales that the user added again afterwards (the last
  // act on them was an addition): OK leaves them on the objects.
  std::unordered_set<std::string, ZkOCNameHash, std::equal_to<>> mReaddedScales;
  // Objects that OK could not change as asked, each with its first reason.
  std::map<ZkDbObjectId, ZkOCUnchangedReason> mUnchangedObjects;
  std::shared_ptr<ZkTableView> mScaleTable;
  std::shared_ptr<ZkSegmentedControl> mSegControl;
  std::shared_ptr<ZkMatrix> mRadioGroup;
};
