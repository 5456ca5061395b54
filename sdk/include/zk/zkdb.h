// The drawing database: object ids, objects opened for read or write, the
// entity kinds the module meets, block definitions, layers.
#pragma once

#include <cstdint>
#include <string>

#include "zk/zkarray.h"
#include "zk/zkrx.h"
#include "zk/zkstatus.h"
#include "zk/zkstring.h"

class ZkDbDatabase;
class ZkDbObject;
class ZkDbObjectContextManager;

namespace ZkDb {
enum OpenMode : int { kForRead = 0, kForWrite = 1, kForNotify = 2 };
}

// A handle: a number unique within one drawing, written as upper-case hex.
class ZkDbHandle {
 public:
  ZkDbHandle() = default;
  explicit ZkDbHandle(std::uint64_t value) : mValue(value) {}
  std::uint64_t value() const { return mValue; }
  bool isNull() const { return mValue == 0; }
  std::string text() const;  // "1A3F"
  bool operator==(const ZkDbHandle& o) const { return mValue == o.mValue; }

 private:
  std::uint64_t mValue = 0;
};

// Identifies an object of an open database. Cheap to copy; stays valid (and
// reports erased) after its object is erased, as long as the database lives.
class ZkDbObjectId {
 public:
  ZkDbObjectId() = default;
  static const ZkDbObjectId kNull;
  bool isNull() const { return mDb == nullptr; }
  // Not null and its object exists in the database (erased or not).
  bool isValid() const;
  bool isErased() const;
  ZkDbHandle handle() const;
  ZkDbDatabase* database() const { return mDb; }
  std::uint32_t index() const { return mIndex; }
  bool operator==(const ZkDbObjectId& o) const { return mDb == o.mDb && mIndex == o.mIndex; }
  bool operator!=(const ZkDbObjectId& o) const { return !(*this == o); }
  bool operator<(const ZkDbObjectId& o) const {
    return mDb != o.mDb ? mDb < o.mDb : mIndex < o.mIndex;
  }

  // For the host: builds an id from its parts.
  ZkDbObjectId(ZkDbDatabase* db, std::uint32_t index) : mDb(db), mIndex(index) {}

 private:
  ZkDbDatabase* mDb = nullptr;
  std::uint32_t mIndex = 0;
};

using ZkDbObjectIdArray = ZkArray<ZkDbObjectId>;

// Opens an object as the given class (or a class derived from it).
// Returns eOk and sets obj; else obj is null and the status says why:
// eNullObjectId, eKeyNotFound (no such object), eWasErased (unless
// openErased), eNotThatKindOfClass, eOnLockedLayer (kForWrite on an entity
// of a locked layer), eWasOpenForWrite (already open for write).
// Every object opened must be closed with ZkDbObject::close.
Zenk::ErrorStatus zkdbOpenObject(ZkDbObject*& obj, const ZkDbObjectId& id, const ZkRxClass* cls,
                                 int mode = ZkDb::kForRead, bool openErased = false);

// A database object opened through zkdbOpenObject: a view of the database's
// record that lives until close().
class ZkDbObject : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(ZkDbObject)
 public:
  ZkDbObjectId objectId() const { return mId; }
  ZkDbHandle handle() const { return mId.handle(); }
  ZkDbDatabase* database() const { return mId.database(); }
  bool isErased() const { return mId.isErased(); }
  bool isReadEnabled() const { return true; }
  bool isWriteEnabled() const { return mWriteEnabled; }
  // Makes a read-open object writable. eOnLockedLayer for an entity on a
  // locked layer, eWasOpenForWrite when another opening of the object is
  // writable; the object stays open for read then.
  Zenk::ErrorStatus upgradeOpen();
  // Back to read access; eWasNotOpenForWrite when it was not writable.
  Zenk::ErrorStatus downgradeOpen();
  // Closes the object: the view is destroyed. Always eOk.
  Zenk::ErrorStatus close();

 protected:
  explicit ZkDbObject(const ZkDbObjectId& id) : mId(id) {}
  ~ZkDbObject() override;
  friend class ZkDbObjectAccess;

 private:
  ZkDbObjectId mId;
  bool mWriteEnabled = false;
};

// An iterator over the database objects owned by another (a block
// reference's attributes). Created by the owner, deleted by the caller.
class ZkDbObjectIterator {
 public:
  virtual ~ZkDbObjectIterator() = default;
  // To the first (atEnd false) or last object; erased objects are not skipped here.
  virtual void start(bool atEnd = false) = 0;
  virtual bool done() const = 0;
  // One step; skipErased passes over erased objects.
  virtual void step(bool backwards = false, bool skipErased = true) = 0;
  virtual ZkDbObjectId objectId() const = 0;
};

class ZkDbEntity : public ZkDbObject {
  ZKRX_DECLARE_MEMBERS(ZkDbEntity)
 public:
  ZkDbObjectId layerId() const;
  std::string layer() const;
 protected:
  using ZkDbObject::ZkDbObject;
};

class ZkDbText : public ZkDbEntity {
  ZKRX_DECLARE_MEMBERS(ZkDbText)
 public:
  std::string textString() const;
 protected:
  using ZkDbEntity::ZkDbEntity;
};

class ZkDbMText : public ZkDbEntity {
  ZKRX_DECLARE_MEMBERS(ZkDbMText)
 protected:
  using ZkDbEntity::ZkDbEntity;
};

class ZkDbDimension : public ZkDbEntity {
  ZKRX_DECLARE_MEMBERS(ZkDbDimension)
 protected:
  using ZkDbEntity::ZkDbEntity;
};

class ZkDbLeader : public ZkDbEntity {
  ZKRX_DECLARE_MEMBERS(ZkDbLeader)
 protected:
  using ZkDbEntity::ZkDbEntity;
};

class ZkDbHatch : public ZkDbEntity {
  ZKRX_DECLARE_MEMBERS(ZkDbHatch)
 protected:
  using ZkDbEntity::ZkDbEntity;
};

class ZkDbAttribute : public ZkDbText {
  ZKRX_DECLARE_MEMBERS(ZkDbAttribute)
 public:
  std::string tag() const;
 protected:
  using ZkDbText::ZkDbText;
};

class ZkDbAttributeDefinition : public ZkDbText {
  ZKRX_DECLARE_MEMBERS(ZkDbAttributeDefinition)
 public:
  std::string tag() const;
  bool isConstant() const;
 protected:
  using ZkDbText::ZkDbText;
};

class ZkDbBlockReference : public ZkDbEntity {
  ZKRX_DECLARE_MEMBERS(ZkDbBlockReference)
 public:
  // The block definition (ZkDbBlockTableRecord) this reference shows.
  ZkDbObjectId blockTableRecord() const;
  // A new iterator over the reference's attributes, erased ones included,
  // started at the first; null when the reference has no attributes.
  // The caller deletes it.
  ZkDbObjectIterator* attributeIterator() const;
 protected:
  using ZkDbEntity::ZkDbEntity;
};

class ZkDbBlockTableRecordIterator {
 public:
  virtual ~ZkDbBlockTableRecordIterator() = default;
  virtual void start(bool atBeginning = true, bool skipDeleted = true) = 0;
  virtual bool done() const = 0;
  virtual void step(bool forward = true, bool skipDeleted = true) = 0;
  // eOk and the current entity's id; eInvalidIndex when done.
  virtual Zenk::ErrorStatus getEntityId(ZkDbObjectId& id) const = 0;
};

// A block definition.
class ZkDbBlockTableRecord : public ZkDbObject {
  ZKRX_DECLARE_MEMBERS(ZkDbBlockTableRecord)
 public:
  std::string name() const;
  // A new iterator over the definition's entities; the caller deletes it.
  Zenk::ErrorStatus newIterator(ZkDbBlockTableRecordIterator*& iterator, bool atBeginning = true,
                                bool skipDeleted = true) const;
 protected:
  using ZkDbObject::ZkDbObject;
};

class ZkDbLayerTableRecord : public ZkDbObject {
  ZKRX_DECLARE_MEMBERS(ZkDbLayerTableRecord)
 public:
  std::string name() const;
  bool isLocked() const;
  bool isFrozen() const;
 protected:
  using ZkDbObject::ZkDbObject;
};

// A drawing's database. Created and owned by the host (one per document).
class ZkDbDatabase {
 public:
  virtual ~ZkDbDatabase() = default;
  // The current layer's record id.
  virtual ZkDbObjectId clayer() const = 0;
  // The object context manager (never null).
  virtual ZkDbObjectContextManager* objectContextManager() const = 0;
  // The object of a handle; eKeyNotFound when none.
  virtual Zenk::ErrorStatus getObjectId(ZkDbObjectId& id, const ZkDbHandle& handle) const = 0;
};

// Opens an object for read as T for one step, and closes it when it goes out
// of scope (also when an exception passes). openStatus() says whether it opened.
template <class T>
class ReadableZkDbObject {
 public:
  explicit ReadableZkDbObject(const ZkDbObjectId& id, bool openErased = false) {
    ZkDbObject* obj = nullptr;
    mStatus = zkdbOpenObject(obj, id, T::desc(), ZkDb::kForRead, openErased);
    mObj = mStatus == Zenk::eOk ? static_cast<T*>(obj) : nullptr;
  }
  ~ReadableZkDbObject() { close(); }
  ReadableZkDbObject(const ReadableZkDbObject&) = delete;
  ReadableZkDbObject& operator=(const ReadableZkDbObject&) = delete;
  Zenk::ErrorStatus openStatus() const { return mStatus; }
  T* object() const { return mObj; }
  T* operator->() const { return mObj; }
  explicit operator bool() const { return mObj != nullptr; }
  void close() {
    if (mObj) {
      mObj->close();
      mObj = nullptr;
    }
  }

 private:
  T* mObj = nullptr;
  Zenk::ErrorStatus mStatus = Zenk::eNullObjectId;
};

// Makes an object open for read writable for one step and reverts it to read
// access when it goes out of scope. It never closes the object.
class WritableZkDbObject {
 public:
  WritableZkDbObject() = default;
  ~WritableZkDbObject() { revert(); }
  WritableZkDbObject(const WritableZkDbObject&) = delete;
  WritableZkDbObject& operator=(const WritableZkDbObject&) = delete;
  // Takes obj (reverting the one held before) and, when enableWrite is set,
  // makes it writable. Returns upgradeOpen's status; on failure the object
  // is held but not writable, and object() is null.
  Zenk::ErrorStatus replaceObject(ZkDbObject* obj, bool enableWrite) {
    revert();
    if (!obj) return Zenk::eNullObjectId;
    if (!enableWrite) return Zenk::eOk;
    Zenk::ErrorStatus es = obj->upgradeOpen();
    if (es == Zenk::eOk) mObj = obj;
    return es;
  }
  ZkDbObject* object() const { return mObj; }
  // Back to read access; does nothing when nothing is writable.
  void revert() {
    if (mObj) {
      mObj->downgradeOpen();
      mObj = nullptr;
    }
  }

 private:
  ZkDbObject* mObj = nullptr;
};

// Returns the object id of an entity named by a selection set entry name.
// eKeyNotFound when the name names no object of the current drawing.
Zenk::ErrorStatus zkdbGetObjectId(ZkDbObjectId& id, const std::int64_t entityName[2]);
