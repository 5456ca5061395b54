// Object ids, handles, zkdbOpenObject and the views of each kind of object.
#include <cstdio>

#include "internal.h"
#include "views.h"
#include "zkhost/db/db.h"
#include "zkhost/core/faults.h"

using zkhost::db::Database;
using zkhost::db::Kind;
using zkhost::db::kNoIndex;
using zkhost::db::Record;

// --- Runtime classes -------------------------------------------------------------

ZKRX_DEFINE_MEMBERS(ZkDbObject, ZkRxObject)
ZKRX_DEFINE_MEMBERS(ZkDbEntity, ZkDbObject)
ZKRX_DEFINE_MEMBERS(ZkDbText, ZkDbEntity)
ZKRX_DEFINE_MEMBERS(ZkDbMText, ZkDbEntity)
ZKRX_DEFINE_MEMBERS(ZkDbDimension, ZkDbEntity)
ZKRX_DEFINE_MEMBERS(ZkDbLeader, ZkDbEntity)
ZKRX_DEFINE_MEMBERS(ZkDbHatch, ZkDbEntity)
ZKRX_DEFINE_MEMBERS(ZkDbProxyEntity, ZkDbEntity)
ZKRX_DEFINE_MEMBERS(ZkDbAttribute, ZkDbText)
ZKRX_DEFINE_MEMBERS(ZkDbAttributeDefinition, ZkDbText)
ZKRX_DEFINE_MEMBERS(ZkDbBlockReference, ZkDbEntity)
ZKRX_DEFINE_MEMBERS(ZkDbBlockTableRecord, ZkDbObject)
ZKRX_DEFINE_MEMBERS(ZkDbLayerTableRecord, ZkDbObject)
ZKRX_DEFINE_MEMBERS(ZkDbScale, ZkDbObject)

namespace zkhost::db {

// Lets zkdbOpenObject test the wanted class before a view is made. Each kind needs a case both
// here and in newView; a value with no case falls back to the common base class.
const ZkRxClass* classOfKind(Kind kind) {
  switch (kind) {
    case Kind::Layer: return ZkDbLayerTableRecord::desc();
    case Kind::Scale: return ZkDbScale::desc();
    case Kind::Block: return ZkDbBlockTableRecord::desc();
    case Kind::Text: return ZkDbText::desc();
    case Kind::MText: return ZkDbMText::desc();
    case Kind::Dimension: return ZkDbDimension::desc();
    case Kind::Leader: return ZkDbLeader::desc();
    case Kind::Hatch: return ZkDbHatch::desc();
    case Kind::Proxy: return ZkDbProxyEntity::desc();
    case Kind::BlockReference: return ZkDbBlockReference::desc();
    case Kind::Attribute: return ZkDbAttribute::desc();
    case Kind::AttributeDefinition: return ZkDbAttributeDefinition::desc();
  }
  return ZkDbObject::desc();
}

namespace {

// A view of one record, of the SDK class that its kind shows as.
template <class Base>
class View final : public Base {
 public:
  explicit View(const ZkDbObjectId& id) : Base(id) {}
};

// The view is allocated with new and ends in ZkDbObject::close, which deletes it. A kind without a
// case gives null.
ZkDbObject* newView(Kind kind, const ZkDbObjectId& id) {
  switch (kind) {
    case Kind::Layer: return new View<ZkDbLayerTableRecord>(id);
    case Kind::Scale: return new View<ZkDbScale>(id);
    case Kind::Block: return new View<ZkDbBlockTableRecord>(id);
    case Kind::Text: return new View<ZkDbText>(id);
    case Kind::MText: return new View<ZkDbMText>(id);
    case Kind::Dimension: return new View<ZkDbDimension>(id);
    case Kind::Leader: return new View<ZkDbLeader>(id);
    case Kind::Hatch: return new View<ZkDbHatch>(id);
    case Kind::Proxy: return new View<ZkDbProxyEntity>(id);
    case Kind::BlockReference: return new View<ZkDbBlockReference>(id);
    case Kind::Attribute: return new View<ZkDbAttribute>(id);
    case Kind::AttributeDefinition: return new View<ZkDbAttributeDefinition>(id);
  }
  return nullptr;
}

// Walks a list of entities (a block reference's attributes, a block's entities)
// over a copy taken when it was made, so that changes made while it walks do no harm.
class IndexWalker {
 public:
  IndexWalker(Database* db, std::vector<std::uint32_t> items) : mDb(db), mItems(std::move(items)) {}
  // With three items, atEnd begins at position 2; with none it begins at -1, which done() takes as
  // finished. Erased entries are skipped in the direction of the walk, so a start from the end
  // moves backwards.
  void start(bool atEnd, bool skipErased) {
    mPos = atEnd ? static_cast<long>(mItems.size()) - 1 : 0;
    if (skipErased) skip(atEnd ? -1 : 1);
  }
  bool done() const { return mPos < 0 || mPos >= static_cast<long>(mItems.size()); }
  // Once past either end the walker stays there, and only start brings it back.
  void step(int direction, bool skipErased) {
    if (done()) return;
    mPos += direction;
    if (skipErased) skip(direction);
  }
  ZkDbObjectId current() const { return done() ? ZkDbObjectId() : mDb->idOf(mItems[static_cast<std::size_t>(mPos)]); }

 private:
  void skip(int direction) {
    while (!done() && mDb->record(mItems[static_cast<std::size_t>(mPos)]).erased()) mPos += direction;
  }
  Database* mDb;
  std::vector<std::uint32_t> mItems;
  long mPos = 0;
};

class AttributeIterator final : public ZkDbObjectIterator {
 public:
  AttributeIterator(Database* db, std::vector<std::uint32_t> items) : mWalker(db, std::move(items)) {
    // Ready on the first attribute without a call to start. Erased attributes are not skipped here
    // or in start; only step can pass over them.
    mWalker.start(false, false);
  }
  void start(bool atEnd) override { mWalker.start(atEnd, false); }
  bool done() const override { return mWalker.done(); }
  void step(bool backwards, bool skipErased) override { mWalker.step(backwards ? -1 : 1, skipErased); }
  ZkDbObjectId objectId() const override { return mWalker.current(); }

 private:
  IndexWalker mWalker;
};

class BlockIterator final : public ZkDbBlockTableRecordIterator {
 public:
  // Left at the first item, erased or not, until start is called; newIterator does that before
  // handing it out.
  BlockIterator(Database* db, std::vector<std::uint32_t> items) : mWalker(db, std::move(items)) {}
  void start(bool atBeginning, bool skipDeleted) override { mWalker.start(!atBeginning, skipDeleted); }
  bool done() const override { return mWalker.done(); }
  void step(bool forward, bool skipDeleted) override { mWalker.step(forward ? 1 : -1, skipDeleted); }
  // At the end of the walk id is set to null as well as the error returned, so no earlier id
  // lingers.
  Zenk::ErrorStatus getEntityId(ZkDbObjectId& id) const override {
    if (mWalker.done()) {
      id = ZkDbObjectId();
      return Zenk::eInvalidIndex;
    }
    id = mWalker.current();
    return Zenk::eOk;
  }

 private:
  IndexWalker mWalker;
};

}  // namespace

// Looks the record up anew on each call, so a view shows later edits and undo as they happen. The
// id is not checked here: it must name a record the database still has.
const Record& recordOf(const ZkDbObject* obj) { return Database::of(obj->objectId())->record(obj->objectId()); }

}  // namespace zkhost::db

using zkhost::db::recordOf;

// --- Ids and handles ---------------------------------------------------------------

const ZkDbObjectId ZkDbObjectId::kNull;

// An id turns invalid when undo takes its record off the end, and valid again when redo puts the
// record back at the same index.
bool ZkDbObjectId::isValid() const {
  Database* db = Database::of(mDb);
  return db && mIndex < db->recordCount();
}

// False for an invalid id too, so this alone does not show that the object exists.
bool ZkDbObjectId::isErased() const { return isValid() && Database::of(mDb)->record(mIndex).erased(); }

ZkDbHandle ZkDbObjectId::handle() const {
  return isValid() ? ZkDbHandle(Database::of(mDb)->record(mIndex).handle) : ZkDbHandle();
}

std::string ZkDbHandle::text() const {
  // A 64-bit value needs at most 16 hex digits and the closing zero, which fits; 255 comes out as
  // "FF".
  char buf[20];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(mValue));
  return buf;
}

// --- Opening ---------------------------------------------------------------------

Zenk::ErrorStatus zkdbOpenObject(ZkDbObject*& obj, const ZkDbObjectId& id, const ZkRxClass* cls, int mode,
                                 bool openErased) {
  // Cleared first and set only on success, so a failed open leaves null.
  obj = nullptr;
  if (zkhost::faults::injectedFault("zkdbOpenObject")) return Zenk::eWasOpenForWrite;
  if (id.isNull()) return Zenk::eNullObjectId;
  Database* db = Database::of(id);
  if (!db || id.index() >= db->recordCount()) return Zenk::eKeyNotFound;
  if (!cls) return Zenk::eInvalidInput;
  const Record& r = db->record(id);
  if (r.erased() && !openErased) return Zenk::eWasErased;
  // The record's class may be the wanted one or derived from it: an attribute opens as ZkDbText or
  // ZkDbEntity, but a plain text does not open as ZkDbAttribute.
  if (!zkhost::db::classOfKind(r.kind)->isDerivedFrom(cls)) return Zenk::eNotThatKindOfClass;
  ZkDbObject* view = zkhost::db::newView(r.kind, id);
  // Reported before the upgrade is tried, because close on failure runs the destructor, which
  // reports the view closed.
  db->viewOpened(id.index());
  if (mode == ZkDb::kForWrite) {
    Zenk::ErrorStatus es = view->upgradeOpen();
    if (es != Zenk::eOk) {
      view->close();
      return es;
    }
  }
  obj = view;
  return Zenk::eOk;
}

// The writable mark is cleared only by a view that has write access itself, so closing a reader
// leaves another view's write access in place.
ZkDbObject::~ZkDbObject() {
  Database* db = Database::of(mId);
  if (!db) return;
  if (mWriteEnabled) db->openState(mId.index()).writable = false;
  db->viewClosed(mId.index());
}

// Allows one writing view per record: state.writable is shared by the record's views, while
// mWriteEnabled belongs to this view. Asking again from the view that has write access succeeds.
Zenk::ErrorStatus ZkDbObject::upgradeOpen() {
  if (mWriteEnabled) return Zenk::eOk;
  if (zkhost::faults::injectedFault("ZkDbObject::upgradeOpen")) return Zenk::eWasOpenForWrite;
  Database* db = Database::of(mId);
  const Record& r = db->record(mId);
  zkhost::db::OpenState& state = db->openState(mId.index());
  if (state.writable) return Zenk::eWasOpenForWrite;
  // Applies to entities alone, so a locked layer's own record can still be opened for writing.
  if (zkhost::db::isEntity(r.kind) && r.layer != kNoIndex && db->record(r.layer).has(zkhost::db::kLocked))
    return Zenk::eOnLockedLayer;
  state.writable = true;
  mWriteEnabled = true;
  return Zenk::eOk;
}

Zenk::ErrorStatus ZkDbObject::downgradeOpen() {
  if (!mWriteEnabled) return Zenk::eWasNotOpenForWrite;
  Database::of(mId)->openState(mId.index()).writable = false;
  mWriteEnabled = false;
  return Zenk::eOk;
}

// The object deletes itself, so it must come from new, and no pointer to it may be used
// afterwards.
Zenk::ErrorStatus ZkDbObject::close() {
  delete this;
  return Zenk::eOk;
}

// --- What the views show -----------------------------------------------------------

ZkDbObjectId ZkDbEntity::layerId() const {
  const Record& r = recordOf(this);
  // kNoIndex marks an entity without a layer; it shows as the null id here and as an empty name in
  // layer().
  return r.layer == kNoIndex ? ZkDbObjectId() : Database::of(objectId())->idOf(r.layer);
}

std::string ZkDbEntity::layer() const {
  const Record& r = recordOf(this);
  return r.layer == kNoIndex ? std::string() : Database::of(objectId())->record(r.layer).text;
}

std::string ZkDbText::textString() const { return recordOf(this).text; }

std::string ZkDbAttribute::tag() const { return Database::of(objectId())->tag(objectId().index()); }

std::string ZkDbAttributeDefinition::tag() const { return Database::of(objectId())->tag(objectId().index()); }

bool ZkDbAttributeDefinition::isConstant() const { return recordOf(this).has(zkhost::db::kConstant); }

ZkDbObjectId ZkDbBlockReference::blockTableRecord() const {
  Database* db = Database::of(objectId());
  std::uint32_t block = db->referencedBlock(objectId().index());
  return block == kNoIndex ? ZkDbObjectId() : db->idOf(block);
}

// Gives null, not an empty iterator, when there are no attributes, so callers must test the
// result. Otherwise the iterator is newly allocated and walks its own copy of the list.
ZkDbObjectIterator* ZkDbBlockReference::attributeIterator() const {
  Database* db = Database::of(objectId());
  const auto& attributes = db->attributes(objectId().index());
  if (attributes.empty()) return nullptr;
  return new zkhost::db::AttributeIterator(db, attributes);
}

std::string ZkDbBlockTableRecord::name() const { return recordOf(this).text; }

// Unlike attributeIterator, an empty block still yields an iterator, one that is done at once.
Zenk::ErrorStatus ZkDbBlockTableRecord::newIterator(ZkDbBlockTableRecordIterator*& iterator, bool atBeginning,
                                                    bool skipDeleted) const {
  if (zkhost::faults::injectedFault("ZkDbBlockTableRecord::newIterator")) return Zenk::eNotApplicable;
  Database* db = Database::of(objectId());
  auto* it = new zkhost::db::BlockIterator(db, db->blockEntities(objectId().index()));
  it->start(atBeginning, skipDeleted);
  iterator = it;
  return Zenk::eOk;
}

std::string ZkDbLayerTableRecord::name() const { return recordOf(this).text; }
// The same flag that upgradeOpen tests for entities on this layer.
bool ZkDbLayerTableRecord::isLocked() const { return recordOf(this).has(zkhost::db::kLocked); }
bool ZkDbLayerTableRecord::isFrozen() const { return recordOf(this).has(zkhost::db::kFrozen); }
