// The toolkit's own hooks on SDK classes (a table's reload and its
// implementation, a controller's implementation, a matrix row chosen as the
// user): private in the SDK, so the module cannot call them, and reached by
// the host through this one friend.
#pragma once

#include <cstdint>
#include <utility>

#include "zk/zkdialog.h"
#include "zk/zkui.h"

struct ZkToolkitAccess {
  static ZkTableView::Impl& impl(const ZkTableView& t) { return *t.impl(); }
  static ZkOCModalWindowController::Impl& impl(const ZkOCModalWindowController& c) { return *c.impl(); }
  static void reloadRows(ZkTableView& t, ZkObjectArray rows) { t.reloadRows(std::move(rows)); }
  static void userSelectRow(ZkMatrix& m, std::int64_t row) { m.userSelectRow(row); }
};
