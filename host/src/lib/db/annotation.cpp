// Annotation scales: the context manager and its collection, the contexts of
// the scale records, the scale objects, and the protocol extensions that tell
// whether an object is annotative and change the scales it carries.
#include <algorithm>
#include <cwchar>
#include <vector>
#include <limits>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "internal.h"
#include "views.h"
#include "zk/zkfoundation.h"
#include "zkhost/db/db.h"
#include "zkhost/core/faults.h"
#include "zkhost/core/rx.h"

using zkhost::db::Database;
using zkhost::db::Kind;
using zkhost::db::kNoIndex;
using zkhost::db::Record;
using zkhost::db::ScaleSet;

ZKRX_DEFINE_MEMBERS(ZkDbObjectContext, ZkRxObject)
ZKRX_DEFINE_MEMBERS(ZkDbAnnotationScale, ZkDbObjectContext)
ZKRX_DEFINE_MEMBERS(ZkDbObjectContextCollection, ZkRxObject)
ZKRX_DEFINE_MEMBERS(ZkDbAnnotativeObjectPE, ZkRxObject)
ZKRX_DEFINE_MEMBERS(ZkDbObjectContextPE, ZkRxObject)

const wchar_t* zkdbAnnotationScaleCollectionName() { return L"ZKDB_ANNOTATIONSCALES"; }

namespace zkhost::db {

namespace {

// The context of one scale record: a live view of the record, owned by the database.
class ScaleContext final : public ZkDbAnnotationScale {
 public:
  ScaleContext(Database* db, std::uint32_t index) : mDb(db), mIndex(index) {}
  // Together with index(), this lets scaleIndexOfContext turn a context handed in by a caller back
  // into the record it stands for.
  Database* database() const { return mDb; }
  std::uint32_t index() const { return mIndex; }

  Zenk::ErrorStatus getName(ZkString& name) const override {
    // The fault test comes before the output is written, here and in the other getters, so a
    // forced failure leaves the caller's variable as it was.
    if (zkhost::faults::injectedFault("ZkDbObjectContext::getName")) return Zenk::eWasErased;
    name = ZkString(NSStringToWstring(rec().text));
    return Zenk::eOk;
  }
  // Renames the scale; the name must be non-empty and unique without regard to case.
  Zenk::ErrorStatus setName(const ZkString& name) override {
    // Nothing is written until the tests for an erased record, an empty name and a duplicate name
    // have passed, so a refused rename leaves the scale unchanged.
    if (rec().erased()) return Zenk::eWasErased;
    std::string text = wcharToNSString(name.kwszPtr());
    if (text.empty()) return Zenk::eInvalidInput;
    std::uint32_t other = mDb->findScale(text);
    // Finding the scale itself is no clash. This lets a rename change case alone: "detail" to
    // "Detail" finds this same record and goes through.
    if (other != kNoIndex && other != mIndex) return Zenk::eDuplicateKey;
    // The units are passed back as they stand, so the call changes the name alone.
    mDb->setScale(mIndex, std::move(text), rec().paperUnits(), rec().drawingUnits());
    return Zenk::eOk;
  }
  // The handle identifies the scale across renames. The cast to a signed type makes a handle with
  // its top bit set come out negative.
  std::int64_t uniqueIdentifier() const override { return static_cast<std::int64_t>(rec().handle); }
  const wchar_t* collectionName() const override { return zkdbAnnotationScaleCollectionName(); }
  Zenk::ErrorStatus getPaperUnits(double& v) const override {
    if (zkhost::faults::injectedFault("ZkDbAnnotationScale::getPaperUnits")) return Zenk::eWasErased;
    v = rec().paperUnits();
    return Zenk::eOk;
  }
  Zenk::ErrorStatus getDrawingUnits(double& v) const override {
    if (zkhost::faults::injectedFault("ZkDbAnnotationScale::getDrawingUnits")) return Zenk::eWasErased;
    v = rec().drawingUnits();
    return Zenk::eOk;
  }
  Zenk::ErrorStatus getScale(double& v) const override {
    // Paper units over drawing units: 1 paper unit to 20 drawing units gives 0.05.
    v = rec().paperUnits() / rec().drawingUnits();
    return Zenk::eOk;
  }
  Zenk::ErrorStatus getIsFromExternalReference(bool& v) const override {
    if (zkhost::faults::injectedFault("ZkDbAnnotationScale::getIsFromExternalReference")) return Zenk::eWasErased;
    v = rec().has(kXref);
    return Zenk::eOk;
  }
  ZkDbObjectId scaleId() const override { return mDb->idOf(mIndex); }

 private:
  // Looks the record up afresh on each call instead of keeping a reference, so the getters show a
  // rename or a change of units at once.
  const Record& rec() const { return mDb->record(mIndex); }
  // Kept small: a long scale list has one context per scale, and walking
  // the collection touches every one of them.
  Database* mDb;
  // Position of the scale among the database's records, not its place in the scale list.
  std::uint32_t mIndex;
};

// A copy of a scale context, handed to a caller who deletes it. It keeps the
// values it was made with; renaming it renames only the copy.
class ScaleContextCopy final : public ZkDbAnnotationScale {
 public:
  // Reads all values out of the record here and keeps no reference to the database object. Later
  // changes to the scale therefore do not show in the copy.
  ScaleContextCopy(const Database& db, std::uint32_t index)
      : mName(NSStringToWstring(db.record(index).text)),
        mHandle(db.record(index).handle),
        mPaper(db.record(index).paperUnits()),
        mDrawing(db.record(index).drawingUnits()),
        mXref(db.record(index).has(kXref)),
        mId(db.idOf(index)) {}
  Zenk::ErrorStatus getName(ZkString& name) const override {
    if (zkhost::faults::injectedFault("ZkDbObjectContext::getName")) return Zenk::eWasErased;
    name = mName;
    return Zenk::eOk;
  }
  Zenk::ErrorStatus setName(const ZkString& name) override {
    // No test for duplicates is needed, since the copy's name is not part of the database's list
    // of scales.
    if (name.isEmpty()) return Zenk::eInvalidInput;
    mName = name;
    return Zenk::eOk;
  }
  std::int64_t uniqueIdentifier() const override { return static_cast<std::int64_t>(mHandle); }
  const wchar_t* collectionName() const override { return zkdbAnnotationScaleCollectionName(); }
  Zenk::ErrorStatus getPaperUnits(double& v) const override {
    if (zkhost::faults::injectedFault("ZkDbAnnotationScale::getPaperUnits")) return Zenk::eWasErased;
    v = mPaper;
    return Zenk::eOk;
  }
  Zenk::ErrorStatus getDrawingUnits(double& v) const override {
    if (zkhost::faults::injectedFault("ZkDbAnnotationScale::getDrawingUnits")) return Zenk::eWasErased;
    v = mDrawing;
    return Zenk::eOk;
  }
  Zenk::ErrorStatus getScale(double& v) const override {
    v = mPaper / mDrawing;
    return Zenk::eOk;
  }
  Zenk::ErrorStatus getIsFromExternalReference(bool& v) const override {
    if (zkhost::faults::injectedFault("ZkDbAnnotationScale::getIsFromExternalReference")) return Zenk::eWasErased;
    v = mXref;
    return Zenk::eOk;
  }
  // Still names the original record after the copy is renamed. scaleIndexOfContext relies on this
  // to accept a copy wherever a live context would do.
  ZkDbObjectId scaleId() const override { return mId; }

 private:
  ZkString mName;
  std::uint64_t mHandle;
  double mPaper, mDrawing;
  bool mXref;
  ZkDbObjectId mId;
};

// Walks a fixed list of record indices, but fetches each context from the database at the moment
// it is asked for. A new iterator already stands on the first scale, so start() is needed just to
// begin again.
class CollectionIterator final : public ZkDbObjectContextCollectionIterator {
 public:
  CollectionIterator(const Database* db, std::vector<std::uint32_t> scales) : mDb(db), mScales(std::move(scales)) {}
  Zenk::ErrorStatus start() override {
    if (zkhost::faults::injectedFault("ZkDbObjectContextCollectionIterator::start")) return Zenk::eInvalidIndex;
    mPos = 0;
    return Zenk::eOk;
  }
  Zenk::ErrorStatus next() override {
    // Stepping past the last scale succeeds once and makes done() true; a further step fails and
    // leaves the position alone. With three scales, the third next() returns eOk and the fourth
    // eInvalidIndex.
    if (done()) return Zenk::eInvalidIndex;
    ++mPos;
    return Zenk::eOk;
  }
  bool done() const override { return mPos >= mScales.size(); }
  Zenk::ErrorStatus getContext(ZkDbObjectContext*& context) const override {
    // Cleared first, so the caller holds null and not a stale pointer on each failing path.
    context = nullptr;
    if (zkhost::faults::injectedFault("ZkDbObjectContextCollectionIterator::getContext")) return Zenk::eInvalidIndex;
    // The done() test also guards the subscript, as an empty list or a finished walk has no
    // element at mPos.
    context = done() ? nullptr : mDb->scaleContext(mScales[mPos]);
    return context ? Zenk::eOk : Zenk::eInvalidIndex;
  }

 private:
  const Database* mDb;
  std::vector<std::uint32_t> mScales;  // the list as it was when the iterator was made
  std::size_t mPos = 0;
};

// Keeps no list of its own: each call reads the database's current scale list, so added or erased
// scales need no update here.
class ScaleCollection final : public ZkDbObjectContextCollection {
 public:
  explicit ScaleCollection(Database* db) : mDb(db) {}
  const wchar_t* name() const override { return zkdbAnnotationScaleCollectionName(); }
  ZkDbObjectContext* getContext(const ZkString& name) const override {
    // Names are unique without regard to case, so the exact match, if any,
    // is the scale the folded index finds.
    std::string text = wcharToNSString(name.kwszPtr());
    std::uint32_t s = mDb->findScale(text);
    // The lookup ignores case but the answer does not: with a scale named "Detail", asking for
    // "DETAIL" finds the record, fails the comparison and returns null.
    return s != kNoIndex && mDb->record(s).text == text ? mDb->scaleContext(s) : nullptr;
  }
  // Goes through getContext, so the two cannot disagree about which names exist.
  bool hasContext(const ZkString& name) const override { return getContext(name) != nullptr; }
  // The drawing's unit scale stands as its current scale; without one, the first scale.
  ZkDbObjectContext* currentContext() const override {
    if (mDb->unitScale() != kNoIndex) return mDb->scaleContext(mDb->unitScale());
    // With no unit scale and an empty list there is no current context, and callers must be ready
    // for null.
    return mDb->scaleList().empty() ? nullptr : mDb->scaleContext(mDb->scaleList().front());
  }
  ZkDbObjectContextCollectionIterator* newIterator() const override {
    // The caller owns the iterator. It gets its own copy of the list, so changes to the scale list
    // during a walk do not disturb its position.
    return new CollectionIterator(mDb, mDb->scaleList());
  }

 private:
  Database* mDb;
};

// Holds its single collection by value, so the pointer handed out stays valid as long as the
// manager does and must not be deleted by the caller.
class ContextManager final : public ZkDbObjectContextManager {
 public:
  explicit ContextManager(Database* db) : mScales(db) {}
  ZkDbObjectContextCollection* contextCollection(const wchar_t* name) const override {
    if (zkhost::faults::injectedFault("ZkDbObjectContextManager::contextCollection")) return nullptr;
    // The null test must come first, because wcscmp may not be given a null pointer. The
    // comparison is exact, including case.
    if (!name || std::wcscmp(name, zkdbAnnotationScaleCollectionName()) != 0) return nullptr;
    // The method is const, which makes the member const here, while the interface returns a
    // pointer to a non-const collection.
    return const_cast<ScaleCollection*>(&mScales);
  }

 private:
  ScaleCollection mScales;
};

// The entity record behind an open object, or null when obj is not an open entity of ours.
const Record* entityRecord(const ZkDbObject* obj, Database** dbOut = nullptr) {
  if (!obj) return nullptr;
  Database* db = Database::of(obj->objectId());
  // The index is checked against the record count before the record is read, so an id that points
  // past the end gives null instead of a bad access.
  if (!db || obj->objectId().index() >= db->recordCount()) return nullptr;
  const Record& r = db->record(obj->objectId().index());
  if (!isEntity(r.kind)) return nullptr;
  // Written on success alone; after a null result the caller's database pointer keeps its earlier
  // value.
  if (dbOut) *dbOut = db;
  return &r;
}

// The same record about to be changed (a step being recorded keeps it as it was).
Record& changing(Database* db, const ZkDbObject* obj) {
  // Must run before the mutable record is touched, or the step would keep the new values as the
  // old ones. Callers finish their checks before coming here, so a refused call leaves nothing in
  // the step.
  db->willChange(obj->objectId().index());
  return db->mutableRecord(obj->objectId().index());
}

// Keeps an object's annotative flag and its list of scales in step: turning the flag on can supply
// a first scale, and turning it off empties the list.
class AnnotativePE final : public ZkDbAnnotativeObjectPE {
 public:
  bool annotative(const ZkDbObject* obj) const override {
    const Record* r = entityRecord(obj);
    // Anything that is not an open entity simply counts as not annotative.
    return r && r->has(kAnnotative);
  }
  // Making an object annotative gives it the drawing's current scale when it
  // carries none; making it non-annotative drops every scale it carries.
  Zenk::ErrorStatus setAnnotative(ZkDbObject* obj, bool annotative) override {
    Database* db = nullptr;
    if (!entityRecord(obj, &db)) return Zenk::eNotApplicable;
    if (!obj->isWriteEnabled()) return Zenk::eWasNotOpenForWrite;
    Record* r = &changing(db, obj);
    if (annotative) {
      r->flags |= kAnnotative;
      // Scales already carried are left alone. A kind that cannot carry scales gets the flag and
      // nothing more.
      if (r->scales.empty() && canCarryScales(r->kind)) {
        // The collection and the current context may each be null. The object then still becomes
        // annotative, but without a scale, and the call succeeds.
        auto* scales = db->objectContextManager()->contextCollection(zkdbAnnotationScaleCollectionName());
        auto* current = scales ? scales->currentContext() : nullptr;
        std::uint32_t s = scaleIndexOfContext(db, current);
        if (s != kNoIndex) r->scales.add(s);
      }
    } else {
      // The complement is computed as an int, so it is cast back to the width of the flags; the
      // other flags keep their values.
      r->flags &= static_cast<std::uint8_t>(~kAnnotative);
      r->scales.clear();
    }
    db->setModified(true);
    return Zenk::eOk;
  }
};

// Has no state of its own, which is why registerExtensions can share one instance among several
// classes.
class ContextPE final : public ZkDbObjectContextPE {
 public:
  Zenk::ErrorStatus getContexts(const ZkDbObject* obj, const wchar_t* collectionName,
                                ZkArray<ZkDbObjectContext*>& contexts) const override {
    if (zkhost::faults::injectedFault("ZkDbObjectContextPE::getContexts")) return Zenk::eKeyNotFound;
    Database* db = nullptr;
    const Record* r = entityRecord(obj, &db);
    if (!r) return Zenk::eNotApplicable;
    if (!collectionName || std::wcscmp(collectionName, zkdbAnnotationScaleCollectionName()) != 0)
      return Zenk::eKeyNotFound;
    // Appends to whatever the array already holds. The contexts belong to the database, so the
    // caller must not delete them.
    for (std::uint32_t s : r->scales) contexts.append(db->scaleContext(s));
    return Zenk::eOk;
  }
  bool hasContext(const ZkDbObject* obj, const ZkDbObjectContext& context) const override {
    Database* db = nullptr;
    const Record* r = entityRecord(obj, &db);
    if (!r) return false;
    std::uint32_t s = scaleIndexOfContext(db, &context);
    // The index test comes first, because a context from another database maps to kNoIndex and
    // matches no scale here.
    return s != kNoIndex && r->scales.contains(s);
  }
  Zenk::ErrorStatus addContext(ZkDbObject* obj, const ZkDbObjectContext& context) override {
    if (zkhost::faults::injectedFault("ZkDbObjectContextPE::addContext")) return Zenk::eWasNotOpenForWrite;
    Database* db = nullptr;
    const Record* r = entityRecord(obj, &db);
    if (!r) return Zenk::eNotApplicable;
    if (!obj->isWriteEnabled()) return Zenk::eWasNotOpenForWrite;
    std::uint32_t s = scaleIndexOfContext(db, &context);
    // A null or foreign context is refused here, before its index is used to read a record.
    if (s == kNoIndex) return Zenk::eInvalidInput;
    if (db->record(s).erased()) return Zenk::eWasErased;
    // Only annotative objects carry scales (a drawing file refuses any other).
    if (!r->has(kAnnotative) || !canCarryScales(r->kind)) return Zenk::eNotApplicable;
    // Adding a scale twice succeeds without touching the record, so it neither enters the step
    // being recorded nor marks the drawing modified.
    if (r->scales.contains(s)) return Zenk::eOk;
    changing(db, obj).scales.add(s);
    db->setModified(true);
    return Zenk::eOk;
  }
  Zenk::ErrorStatus removeContext(ZkDbObject* obj, const ZkDbObjectContext& context) override {
    if (zkhost::faults::injectedFault("ZkDbObjectContextPE::removeContext")) return Zenk::eWasNotOpenForWrite;
    Database* db = nullptr;
    const Record* r = entityRecord(obj, &db);
    if (!r) return Zenk::eNotApplicable;
    if (!obj->isWriteEnabled()) return Zenk::eWasNotOpenForWrite;
    std::uint32_t s = scaleIndexOfContext(db, &context);
    if (s == kNoIndex || !r->scales.contains(s)) return Zenk::eKeyNotFound;
    // An object that carries scales keeps at least one: with two, the first removal works and the
    // second returns eLastScale. Making the object non-annotative is the way to drop them all. A
    // scale that is not carried has already been answered with eKeyNotFound above.
    if (r->scales.size() == 1) return Zenk::eLastScale;
    changing(db, obj).scales.remove(s);
    db->setModified(true);
    return Zenk::eOk;
  }
};

}  // namespace

// ScaleContext is local to this file, so code elsewhere gets one through this function and sees
// just the base class.
std::unique_ptr<ZkDbAnnotationScale> makeScaleContext(Database* db, std::uint32_t scaleIndex) {
  return std::make_unique<ScaleContext>(db, scaleIndex);
}

std::uint32_t scaleIndexOfContext(const Database* db, const ZkDbObjectContext* context) {
  if (!context) return kNoIndex;
  // Both kinds are final: comparing the type is exact, and much cheaper than
  // a cast searching the hierarchy, which applying scales to many objects
  // does several times per object.
  const std::type_info& type = typeid(*context);
  if (type == typeid(ScaleContext)) {
    auto* c = static_cast<const ScaleContext*>(context);
    return c->database() == db ? c->index() : kNoIndex;
  }
  // A copy (zkdbGetUnitScaleContext) stands for the scale it was made from.
  if (type == typeid(ScaleContextCopy)) {
    auto* copy = static_cast<const ScaleContextCopy*>(context);
    if (copy->scaleId().database() == db) return copy->scaleId().index();
  }
  return kNoIndex;
}

std::unique_ptr<ZkDbObjectContextManager> makeContextManager(Database* db) {
  return std::make_unique<ContextManager>(db);
}

void registerExtensions() {
  // Makes repeated calls harmless: after the first one, nothing is registered again.
  static bool done = false;
  if (done) return;
  done = true;
  // Every entity says whether it is annotative; every kind but the proxy
  // entity reads and changes its scales.
  addProtocolExtension(ZkDbEntity::desc(), ZkDbAnnotativeObjectPE::desc(), std::make_shared<AnnotativePE>());
  auto contexts = std::make_shared<ContextPE>();
  // A kind added later that carries scales needs an entry here, or getObjectContextPE will not
  // find this extension through its class.
  for (Kind k : {Kind::Text, Kind::MText, Kind::Dimension, Kind::Leader, Kind::Hatch, Kind::BlockReference,
                 Kind::Attribute, Kind::AttributeDefinition})
    addProtocolExtension(classOfKind(k), ZkDbObjectContextPE::desc(), contexts);
}

}  // namespace zkhost::db

// --- Scale objects -----------------------------------------------------------------

Zenk::ErrorStatus ZkDbScale::scaleName(ZkString& name) const {
  if (zkhost::faults::injectedFault("ZkDbScale::scaleName")) return Zenk::eWasErased;
  name = ZkString(NSStringToWstring(zkhost::db::recordOf(this).text));
  return Zenk::eOk;
}
Zenk::ErrorStatus ZkDbScale::getPaperUnits(double& v) const {
  v = zkhost::db::recordOf(this).paperUnits();
  return Zenk::eOk;
}
Zenk::ErrorStatus ZkDbScale::getDrawingUnits(double& v) const {
  v = zkhost::db::recordOf(this).drawingUnits();
  return Zenk::eOk;
}
bool ZkDbScale::isFromExternalReference() const { return zkhost::db::recordOf(this).has(zkhost::db::kXref); }
bool ZkDbScale::isUnitScale() const {
  // Compares record indices, not names, so renaming the unit scale does not change the answer.
  return Database::of(objectId())->unitScale() == objectId().index();
}

// --- Extensions and queries ------------------------------------------------------------

ZkDbObjectContextPE* ZkDbObjectContextPE::getObjectContextPE(const ZkDbObject* obj) {
  // Finds the extension that registerExtensions attached to the object's class.
  return obj ? ZkDbObjectContextPE::cast(obj->queryX(ZkDbObjectContextPE::desc())) : nullptr;
}

Zenk::ErrorStatus zkdbGetReferencedScales(const ZkDbDatabase* db, ZkDbObjectIdArray& ids) {
  // Emptied before anything can fail, so an error never leaves ids from an earlier call in the
  // array.
  ids.removeAll();
  if (zkhost::faults::injectedFault("zkdbGetReferencedScales")) return Zenk::eNoDatabase;
  // A null argument stands for the current database.
  Database* d = db ? Database::of(db) : Database::current();
  if (!d) return Zenk::eNoDatabase;
  // The counts are indexed by record, as are the entries of the scale list, so an entry serves
  // directly as the subscript. The ids come out in list order.
  std::vector<std::uint32_t> counts = d->scaleUseCounts();
  for (std::uint32_t s : d->scaleList())
    if (counts[s]) ids.append(d->idOf(s));
  return Zenk::eOk;
}

namespace {

// Whether a scale id names a live scale of d.
bool liveScale(const Database& d, const ZkDbObjectId& id) {
  if (Database::of(id) != &d || id.index() >= d.recordCount()) return false;
  const Record& r = d.record(id.index());
  return r.kind == Kind::Scale && !r.erased();
}

// Whether an object is alive and belongs to the drawing: not erased, nor an
// attribute of an erased reference.
bool liveCarrier(const Database& d, const Record& r) {
  if (r.erased() || !zkhost::db::canCarryScales(r.kind)) return false;
  return r.kind != Kind::Attribute || !d.record(r.owner).erased();
}

// The block references of model space that show each block, directly or
// through nested references: block record index -> references.
std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> modelHolders(const Database& d) {
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> holders;
  for (std::uint32_t ref : d.modelSpace()) {
    if (d.record(ref).kind != Kind::BlockReference || d.record(ref).erased()) continue;
    std::vector<std::uint32_t> todo{d.referencedBlock(ref)};
    std::unordered_set<std::uint32_t> seen{todo[0]};
    while (!todo.empty()) {
      const std::uint32_t block = todo.back();
      todo.pop_back();
      holders[block].push_back(ref);
      for (std::uint32_t e : d.blockEntities(block)) {
        if (d.record(e).kind != Kind::BlockReference || d.record(e).erased()) continue;
        const std::uint32_t shown = d.referencedBlock(e);
        if (shown != kNoIndex && seen.insert(shown).second) todo.push_back(shown);
      }
    }
  }
  return holders;
}

}  // namespace

Zenk::ErrorStatus zkdbGetScaleCarriers(const ZkDbDatabase* db, const ZkDbObjectId& scale,
                                       ZkArray<ZkDbScaleCarrier>& carriers) {
  carriers.removeAll();
  if (zkhost::faults::injectedFault("zkdbGetScaleCarriers")) return Zenk::eNoDatabase;
  Database* d = db ? Database::of(db) : Database::current();
  if (!d) return Zenk::eNoDatabase;
  if (!liveScale(*d, scale)) return Zenk::eInvalidInput;
  const std::uint32_t s = scale.index();
  std::optional<std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>> holders;
  for (std::uint32_t i = 0; i < d->recordCount(); ++i) {
    const Record& r = d->record(i);
    if (!r.scales.contains(s) || !liveCarrier(*d, r)) continue;
    // The object itself, or the reference that holds the attribute, when it lies in model space.
    const std::uint32_t outer = r.kind == Kind::Attribute ? r.owner : i;
    const Record& o = d->record(outer);
    if (o.owner == kNoIndex) {
      carriers.append({d->idOf(i), d->idOf(outer)});
      continue;
    }
    if (!holders) holders = modelHolders(*d);
    auto it = holders->find(o.owner);
    if (it == holders->end()) {
      carriers.append({d->idOf(i), ZkDbObjectId()});
      continue;
    }
    for (std::uint32_t ref : it->second) carriers.append({d->idOf(i), d->idOf(ref)});
  }
  return Zenk::eOk;
}

Zenk::ErrorStatus zkdbCountScaleCarriers(const ZkDbDatabase* db, const ZkDbObjectIdArray& scales,
                                         ZkArray<std::int32_t>& counts) {
  counts.removeAll();
  if (zkhost::faults::injectedFault("zkdbCountScaleCarriers")) return Zenk::eNoDatabase;
  Database* d = db ? Database::of(db) : Database::current();
  if (!d) return Zenk::eNoDatabase;
  std::vector<std::int32_t> perRecord(d->recordCount(), 0);
  for (std::uint32_t i = 0; i < d->recordCount(); ++i) {
    const Record& r = d->record(i);
    if (r.scales.empty() || !liveCarrier(*d, r)) continue;
    for (std::uint32_t s : r.scales) ++perRecord[s];
  }
  for (int k = 0; k < scales.length(); ++k)
    counts.append(liveScale(*d, scales[k]) ? perRecord[scales[k].index()] : 0);
  return Zenk::eOk;
}

Zenk::ErrorStatus zkdbMoveScaleCarriers(ZkDbDatabase* db, const ZkDbObjectIdArray& from, const ZkDbObjectIdArray& to,
                                        std::int32_t& moved) {
  moved = 0;
  if (zkhost::faults::injectedFault("zkdbMoveScaleCarriers")) return Zenk::eNoDatabase;
  Database* d = db ? Database::of(db) : Database::current();
  if (!d) return Zenk::eNoDatabase;
  if (from.length() != to.length()) return Zenk::eInvalidInput;
  // The scale each merged scale becomes, by record index.
  std::vector<std::uint32_t> into(d->recordCount(), kNoIndex);
  for (int k = 0; k < from.length(); ++k) {
    if (!liveScale(*d, from[k]) || !liveScale(*d, to[k]) || into[from[k].index()] != kNoIndex)
      return Zenk::eInvalidInput;
    into[from[k].index()] = to[k].index();
  }
  for (int k = 0; k < to.length(); ++k)
    if (into[to[k].index()] != kNoIndex) return Zenk::eInvalidInput;
  if (from.length() == 0) return Zenk::eOk;
  for (std::uint32_t i = 0; i < d->recordCount(); ++i) {
    const Record& r = d->record(i);
    if (r.scales.empty() || r.erased()) continue;
    bool carries = false;
    for (std::uint32_t s : r.scales) carries = carries || into[s] != kNoIndex;
    if (!carries) continue;
    ScaleSet kept;
    for (std::uint32_t s : r.scales) kept.add(into[s] == kNoIndex ? s : into[s]);
    d->willChange(i);
    d->mutableRecord(i).scales = std::move(kept);
    ++moved;
  }
  if (moved) d->setModified(true);
  return Zenk::eOk;
}

namespace {

// One object's scales changed as the steps of zkdbChangeObjectContexts
// would leave them, on a copy of its scales: the record is written once, at
// the end, and only when anything changed.
class ContextChange {
 public:
  ContextChange(Database& d, const std::vector<std::uint32_t>& add, const std::vector<std::uint32_t>& remove)
      : d(d), add(add), remove(remove) {}

  Zenk::ErrorStatus apply(std::uint32_t i) {
    const Record& r = d.record(i);
    if (r.erased()) return Zenk::eWasErased;
    // Without a context extension an object carries no scale to lose.
    if (!canCarryScales(r.kind)) return add.empty() ? Zenk::eOk : Zenk::eNotApplicable;
    values.assign(r.scales.begin(), r.scales.end());
    status = Zenk::eOk;
    writable = changed = false;
    for (std::uint32_t s : add) {
      if (carries(s)) continue;
      if (!makeWritable(i)) return status;
      if (!r.has(zkhost::db::kAnnotative)) {
        note(Zenk::eNotApplicable);
        continue;
      }
      values.push_back(s);
      changed = true;
    }
    for (std::uint32_t s : remove) {
      auto it = std::find(values.begin(), values.end(), s);
      if (it == values.end() || values.size() < 2) continue;  // the last scale stays
      if (!makeWritable(i)) return status;
      values.erase(it);
      changed = true;
    }
    if (changed) {
      // Each object about to change asks too, so that a test can refuse one.
      if (zkhost::faults::injectedFault("zkdbChangeObjectContexts")) return Zenk::eWasNotOpenForWrite;
      d.willChange(i);
      d.mutableRecord(i).scales.assign(values.data(), values.data() + values.size());
      anyChange = true;
    }
    return status;
  }

  bool anyChanged() const { return anyChange; }

 private:
  bool carries(std::uint32_t s) const { return std::find(values.begin(), values.end(), s) != values.end(); }
  void note(Zenk::ErrorStatus es) {
    if (status == Zenk::eOk) status = es;
  }
  // As upgrading an open object would: not while another has it open for
  // write, nor on a locked layer.
  bool makeWritable(std::uint32_t i) {
    if (writable) return true;
    const Record& r = d.record(i);
    if (d.isOpenForWrite(i))
      note(Zenk::eWasOpenForWrite);
    else if (r.layer != kNoIndex && d.record(r.layer).has(zkhost::db::kLocked))
      note(Zenk::eOnLockedLayer);
    else
      writable = true;
    return writable;
  }

  Database& d;
  const std::vector<std::uint32_t>& add;
  const std::vector<std::uint32_t>& remove;
  std::vector<std::uint32_t> values;
  Zenk::ErrorStatus status = Zenk::eOk;
  bool writable = false, changed = false, anyChange = false;
};

// The scale indexes of contexts of d; false when one is no live scale of d.
bool liveScales(const Database& d, const ZkArray<const ZkDbObjectContext*>& contexts, std::vector<std::uint32_t>& out) {
  for (int k = 0; k < contexts.length(); ++k) {
    const std::uint32_t s = zkhost::db::scaleIndexOfContext(&d, contexts[k]);
    if (s == kNoIndex || !liveScale(d, d.idOf(s))) return false;
    out.push_back(s);
  }
  return true;
}

}  // namespace

Zenk::ErrorStatus zkdbChangeObjectContexts(const ZkDbObjectIdArray& ids, const ZkArray<const ZkDbObjectContext*>& add,
                                           const ZkArray<const ZkDbObjectContext*>& remove,
                                           ZkArray<Zenk::ErrorStatus>& statuses) {
  statuses.removeAll();
  if (zkhost::faults::injectedFault("zkdbChangeObjectContexts")) return Zenk::eNoDatabase;
  if (ids.isEmpty()) return Zenk::eOk;
  Database* d = Database::of(ids[0]);
  if (!d) return Zenk::eNoDatabase;
  std::vector<std::uint32_t> adds, removes;
  if (!liveScales(*d, add, adds) || !liveScales(*d, remove, removes)) return Zenk::eInvalidInput;
  statuses = ZkArray<Zenk::ErrorStatus>(ids.length());
  ContextChange change(*d, adds, removes);
  for (int k = 0; k < ids.length(); ++k) {
    const ZkDbObjectId& id = ids[k];
    if (Database::of(id) != d || id.index() >= d->recordCount())
      statuses.append(Zenk::eKeyNotFound);
    else
      statuses.append(change.apply(id.index()));
  }
  if (change.anyChanged()) d->setModified(true);
  return Zenk::eOk;
}

ZkDbAnnotationScale* zkdbGetUnitScaleContext(const ZkDbDatabase* db) {
  if (zkhost::faults::injectedFault("zkdbGetUnitScaleContext")) return nullptr;
  Database* d = db ? Database::of(db) : Database::current();
  if (!d || d->unitScale() == kNoIndex) return nullptr;
  // The caller owns the copy and must delete it. It can outlive changes to the unit scale, unlike
  // the live context the collection gives.
  return new zkhost::db::ScaleContextCopy(*d, d->unitScale());
}

