// Host-side object classes the module never sees.
#pragma once

#include "zk/zkdb.h"
#include "zkhost/db/db.h"

// An entity of an application the host does not know: it may say it is
// annotative, but it has no context extension, so nobody can read or change
// its scales.
class ZkDbProxyEntity : public ZkDbEntity {
  ZKRX_DECLARE_MEMBERS(ZkDbProxyEntity)
 protected:
  using ZkDbEntity::ZkDbEntity;
};

namespace zkhost::db {
// The record behind an open object.
const Record& recordOf(const ZkDbObject* obj);
}  // namespace zkhost::db
