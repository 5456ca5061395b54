// A database with nothing in it, for tests of documents and variables that
// need no drawing.
#pragma once

#include "zk/zkdb.h"

class EmptyTestDatabase : public ZkDbDatabase {
 public:
  ZkDbObjectId clayer() const override { return ZkDbObjectId(); }
  ZkDbObjectContextManager* objectContextManager() const override { return nullptr; }
  Zenk::ErrorStatus getObjectId(ZkDbObjectId& id, const ZkDbHandle& handle) const override {
    (void)handle;
    id = ZkDbObjectId();
    return Zenk::eKeyNotFound;
  }
};
