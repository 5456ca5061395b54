// The dialog that offers a list of scales and hands back the ones the user
// picks, in row order. It changes nothing in the drawing nor in the offer.
#pragma once

#include <string>
#include <string_view>

#include "model/ZkOCScaleEntry.h"
#include "zk/zkdialog.h"

class AddScalesWindowController : public ZkOCModalWindowController {
 public:
  // The offer is kept, not copied; the dialog never changes it.
  explicit AddScalesWindowController(ZkOCScaleEntryArrayRef scaleList);
  ~AddScalesWindowController() override;

  std::string windowNibName() const override;
  void connectOutlets(ZkOutletRegistry& registry) override;
  void doInit() override;
  // Collects the picked entries (the offer's own objects), then closes as confirmed.
  void onOK() override;

  const ZkOCScaleEntryArrayRef& scaleList() const { return mScaleList; }
  void setScaleList(ZkOCScaleEntryArrayRef list) { mScaleList = std::move(list); }
  // Meaningful after showModalWindow returned 1.
  const ZkOCScaleEntryArrayRef& selectedScales() const { return mSelectedScales; }
  void setSelectedScales(ZkOCScaleEntryArrayRef list) { mSelectedScales = std::move(list); }

  // The table's rows: key "scaleList".
  std::optional<ZkObjectArray> arrayForKey(std::string_view key) const override;

 private:
  ZkOCScaleEntryArrayRef mScaleList;
  ZkOCScaleEntryArrayRef mSelectedScales;
  std::shared_ptr<ZkTableView> mScaleTable;
};
