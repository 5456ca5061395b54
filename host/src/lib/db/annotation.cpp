// Annotation scales: the context manager and its collection, the contexts of
// the scale records, the scale objects, and the protocol extensions that tell
// whether an object is annotative and change the scales it carries.
#include <algorithm>
#include <cwchar>
#include <limits>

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
  Database* database() const { return mDb; }
  std::uint32_t index() const { return mIndex; }

  Zenk::ErrorStatus getName(ZkString& name) const override {
    if (zkhost::faults::injectedFault("ZkDbObjectContext::getName")) return Zenk::eWasErased;
    // Names are read for every object that carries the scale: the wide
    // form is kept until the record's name changes.
    const std::string& text = rec().text;
    if (text != mWideOf) {
      mWide = ZkString(NSStringToWstring(text));
      mWideOf = text;
    }
    name = mWide;
    return Zenk::eOk;
  }
  // Renames the scale; the name must be non-empty and unique without regard to case.
  Zenk::ErrorStatus setName(const ZkString& name) override {
    if (rec().erased()) return Zenk::eWasErased;
    std::string text = wcharToNSString(name.kwszPtr());
    if (text.empty()) return Zenk::eInvalidInput;
    std::uint32_t other = mDb->findScale(text);
    if (other != kNoIndex && other != mIndex) return Zenk::eDuplicateKey;
    mDb->setScale(mIndex, std::move(text), rec().paperUnits(), rec().drawingUnits());
    return Zenk::eOk;
  }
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
  const Record& rec() const { return mDb->record(mIndex); }
  Database* mDb;
  std::uint32_t mIndex;
  mutable ZkString mWide;
  mutable std::string mWideOf;  // the name mWide was made from
};

// A copy of a scale context, handed to a caller who deletes it. It keeps the
// values it was made with; renaming it renames only the copy.
class ScaleContextCopy final : public ZkDbAnnotationScale {
 public:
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
  ZkDbObjectId scaleId() const override { return mId; }

 private:
  ZkString mName;
  std::uint64_t mHandle;
  double mPaper, mDrawing;
  bool mXref;
  ZkDbObjectId mId;
};

class CollectionIterator final : public ZkDbObjectContextCollectionIterator {
 public:
  CollectionIterator(const Database* db, std::vector<std::uint32_t> scales) : mDb(db), mScales(std::move(scales)) {}
  Zenk::ErrorStatus start() override {
    if (zkhost::faults::injectedFault("ZkDbObjectContextCollectionIterator::start")) return Zenk::eInvalidIndex;
    mPos = 0;
    return Zenk::eOk;
  }
  Zenk::ErrorStatus next() override {
    if (done()) return Zenk::eInvalidIndex;
    ++mPos;
    return Zenk::eOk;
  }
  bool done() const override { return mPos >= mScales.size(); }
  Zenk::ErrorStatus getContext(ZkDbObjectContext*& context) const override {
    context = nullptr;
    if (zkhost::faults::injectedFault("ZkDbObjectContextCollectionIterator::getContext")) return Zenk::eInvalidIndex;
    context = done() ? nullptr : mDb->scaleContext(mScales[mPos]);
    return context ? Zenk::eOk : Zenk::eInvalidIndex;
  }

 private:
  const Database* mDb;
  std::vector<std::uint32_t> mScales;  // the list as it was when the iterator was made
  std::size_t mPos = 0;
};

class ScaleCollection final : public ZkDbObjectContextCollection {
 public:
  explicit ScaleCollection(Database* db) : mDb(db) {}
  const wchar_t* name() const override { return zkdbAnnotationScaleCollectionName(); }
  ZkDbObjectContext* getContext(const ZkString& name) const override {
    // Names are unique without regard to case, so the exact match, if any,
    // is the scale the folded index finds.
    std::string text = wcharToNSString(name.kwszPtr());
    std::uint32_t s = mDb->findScale(text);
    return s != kNoIndex && mDb->record(s).text == text ? mDb->scaleContext(s) : nullptr;
  }
  bool hasContext(const ZkString& name) const override { return getContext(name) != nullptr; }
  // The drawing's unit scale stands as its current scale; without one, the first scale.
  ZkDbObjectContext* currentContext() const override {
    if (mDb->unitScale() != kNoIndex) return mDb->scaleContext(mDb->unitScale());
    return mDb->scaleList().empty() ? nullptr : mDb->scaleContext(mDb->scaleList().front());
  }
  ZkDbObjectContextCollectionIterator* newIterator() const override {
    return new CollectionIterator(mDb, mDb->scaleList());
  }

 private:
  Database* mDb;
};

class ContextManager final : public ZkDbObjectContextManager {
 public:
  explicit ContextManager(Database* db) : mScales(db) {}
  ZkDbObjectContextCollection* contextCollection(const wchar_t* name) const override {
    if (zkhost::faults::injectedFault("ZkDbObjectContextManager::contextCollection")) return nullptr;
    if (!name || std::wcscmp(name, zkdbAnnotationScaleCollectionName()) != 0) return nullptr;
    return const_cast<ScaleCollection*>(&mScales);
  }

 private:
  ScaleCollection mScales;
};

// The entity record behind an open object, or null when obj is not an open entity of ours.
const Record* entityRecord(const ZkDbObject* obj, Database** dbOut = nullptr) {
  if (!obj) return nullptr;
  Database* db = Database::of(obj->objectId());
  if (!db || obj->objectId().index() >= db->recordCount()) return nullptr;
  const Record& r = db->record(obj->objectId().index());
  if (!isEntity(r.kind)) return nullptr;
  if (dbOut) *dbOut = db;
  return &r;
}

// The same record about to be changed (a step being recorded keeps it as it was).
Record& changing(Database* db, const ZkDbObject* obj) {
  db->willChange(obj->objectId().index());
  return db->mutableRecord(obj->objectId().index());
}

class AnnotativePE final : public ZkDbAnnotativeObjectPE {
 public:
  bool annotative(const ZkDbObject* obj) const override {
    const Record* r = entityRecord(obj);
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
      if (r->scales.empty() && canCarryScales(r->kind)) {
        auto* scales = db->objectContextManager()->contextCollection(zkdbAnnotationScaleCollectionName());
        auto* current = scales ? scales->currentContext() : nullptr;
        std::uint32_t s = scaleIndexOfContext(db, current);
        if (s != kNoIndex) r->scales.add(s);
      }
    } else {
      r->flags &= static_cast<std::uint8_t>(~kAnnotative);
      r->scales.clear();
    }
    db->setModified(true);
    return Zenk::eOk;
  }
};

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
    for (std::uint32_t s : r->scales) contexts.append(db->scaleContext(s));
    return Zenk::eOk;
  }
  bool hasContext(const ZkDbObject* obj, const ZkDbObjectContext& context) const override {
    Database* db = nullptr;
    const Record* r = entityRecord(obj, &db);
    if (!r) return false;
    std::uint32_t s = scaleIndexOfContext(db, &context);
    return s != kNoIndex && r->scales.contains(s);
  }
  Zenk::ErrorStatus addContext(ZkDbObject* obj, const ZkDbObjectContext& context) override {
    if (zkhost::faults::injectedFault("ZkDbObjectContextPE::addContext")) return Zenk::eWasNotOpenForWrite;
    Database* db = nullptr;
    const Record* r = entityRecord(obj, &db);
    if (!r) return Zenk::eNotApplicable;
    if (!obj->isWriteEnabled()) return Zenk::eWasNotOpenForWrite;
    std::uint32_t s = scaleIndexOfContext(db, &context);
    if (s == kNoIndex) return Zenk::eInvalidInput;
    if (db->record(s).erased()) return Zenk::eWasErased;
    // Only annotative objects carry scales (a drawing file refuses any other).
    if (!r->has(kAnnotative) || !canCarryScales(r->kind)) return Zenk::eNotApplicable;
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
    if (r->scales.size() == 1) return Zenk::eLastScale;
    changing(db, obj).scales.remove(s);
    db->setModified(true);
    return Zenk::eOk;
  }
};

}  // namespace

std::unique_ptr<ZkDbAnnotationScale> makeScaleContext(Database* db, std::uint32_t scaleIndex) {
  return std::make_unique<ScaleContext>(db, scaleIndex);
}

std::uint32_t scaleIndexOfContext(const Database* db, const ZkDbObjectContext* context) {
  auto* c = dynamic_cast<const ScaleContext*>(context);
  if (c && c->database() == db) return c->index();
  // A copy (zkdbGetUnitScaleContext) stands for the scale it was made from.
  auto* copy = dynamic_cast<const ScaleContextCopy*>(context);
  if (copy && copy->scaleId().database() == db) return copy->scaleId().index();
  return kNoIndex;
}

std::unique_ptr<ZkDbObjectContextManager> makeContextManager(Database* db) {
  return std::make_unique<ContextManager>(db);
}

void registerExtensions() {
  static bool done = false;
  if (done) return;
  done = true;
  // Every entity says whether it is annotative; every kind but the proxy
  // entity reads and changes its scales.
  addProtocolExtension(ZkDbEntity::desc(), ZkDbAnnotativeObjectPE::desc(), std::make_shared<AnnotativePE>());
  auto contexts = std::make_shared<ContextPE>();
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
  return Database::of(objectId())->unitScale() == objectId().index();
}

// --- Extensions and queries ------------------------------------------------------------

ZkDbObjectContextPE* ZkDbObjectContextPE::getObjectContextPE(const ZkDbObject* obj) {
  return obj ? ZkDbObjectContextPE::cast(obj->queryX(ZkDbObjectContextPE::desc())) : nullptr;
}

Zenk::ErrorStatus zkdbGetReferencedScales(const ZkDbDatabase* db, ZkDbObjectIdArray& ids) {
  ids.removeAll();
  if (zkhost::faults::injectedFault("zkdbGetReferencedScales")) return Zenk::eNoDatabase;
  Database* d = db ? Database::of(db) : Database::current();
  if (!d) return Zenk::eNoDatabase;
  std::vector<std::uint32_t> counts = d->scaleUseCounts();
  for (std::uint32_t s : d->scaleList())
    if (counts[s]) ids.append(d->idOf(s));
  return Zenk::eOk;
}

ZkDbAnnotationScale* zkdbGetUnitScaleContext(const ZkDbDatabase* db) {
  if (zkhost::faults::injectedFault("zkdbGetUnitScaleContext")) return nullptr;
  Database* d = db ? Database::of(db) : Database::current();
  if (!d || d->unitScale() == kNoIndex) return nullptr;
  return new zkhost::db::ScaleContextCopy(*d, d->unitScale());
}

// --- Many objects at once ---------------------------------------------------------------

namespace {

// Finds annotative objects as opening each one for read would, straight from
// the records: the same objects in the same order, without a view per object.
class AnnotativeObjectReader {
 public:
  explicit AnnotativeObjectReader(ZkDbAnnotativeObjectScales& found) : mFound(found) {
    mFound.setStarts.append(0);
  }

  // Asks the memory for the scales of a candidate still to come: they sit
  // apart from the records, and waiting for them one by one is most of the cost.
  void prefetch(const ZkDbObjectId& id) {
    Database* db = databaseOf(id);
    if (db && id.index() < db->recordCount()) __builtin_prefetch(db->record(id.index()).scales.begin());
  }

  void candidate(const ZkDbObjectId& id) {
    Database* db = databaseOf(id);
    if (!db || id.index() >= db->recordCount()) return;
    const Record& r = db->record(id.index());
    if (r.erased()) return;
    take(*db, id.index(), r);
    if (r.kind != Kind::BlockReference) return;
    for (std::uint32_t a : db->attributes(id.index())) {
      const Record& attribute = db->record(a);
      if (!attribute.erased()) take(*db, a, attribute);
    }
    const std::uint32_t block = db->referencedBlock(id.index());
    if (block == kNoIndex || db->record(block).erased()) return;
    for (std::uint32_t e : db->blockEntities(block)) {
      const Record& entity = db->record(e);
      if (!entity.erased() && entity.kind == Kind::AttributeDefinition && entity.has(zkhost::db::kConstant))
        take(*db, e, entity);
    }
  }

 private:
  Database* databaseOf(const ZkDbObjectId& id) {
    if (id.database() != mLastAsked) {
      mLastAsked = id.database();
      mLastFound = Database::of(id);
    }
    return mLastFound;
  }

  void take(Database& db, std::uint32_t index, const Record& r) {
    if (!zkhost::db::isEntity(r.kind) || !r.has(zkhost::db::kAnnotative)) return;
    mFound.ids.append(db.idOf(index));
    if (!zkhost::db::canCarryScales(r.kind)) {
      mFound.scaleSets.append(-1);
      return;
    }
    mMarksOfObject.clear();
    for (std::uint32_t s : r.scales) {
      const std::int32_t mark = markOf(db, s);
      if (mark >= 0) mMarksOfObject.push_back(mark);
    }
    // Neighbours often carry the same scales.
    if (mLastSet < 0 || !sameMarks(mLastSet, mMarksOfObject)) mLastSet = setOf(mMarksOfObject);
    mFound.scaleSets.append(mLastSet);
  }

  // Scales are told apart by their context number within one drawing; -1
  // for a record that is no scale.
  std::int32_t markOf(const Database& db, std::uint32_t s) {
    if (mDb != &db) {
      if (mDb) return markInOtherDrawing(db.scaleContext(s));
      mDb = &db;
    }
    const Record& scale = db.record(s);
    if (scale.kind != Kind::Scale) return -1;
    if (scale.aux >= mMarks.size()) mMarks.resize(scale.aux + 1, -1);
    std::int32_t& mark = mMarks[scale.aux];
    if (mark < 0) mark = mFound.scales.append(db.scaleContext(s));
    return mark;
  }
  // Objects of another drawing: rare, their scales are looked up one by one.
  std::int32_t markInOtherDrawing(ZkDbAnnotationScale* scale) {
    if (!scale) return -1;
    const int known = mFound.scales.find(scale);
    return known >= 0 ? known : mFound.scales.append(scale);
  }

  // The number of a set of marks: the same list, the same number. Sets sit
  // in a small open-addressing table of their hashes.
  std::int32_t setOf(const std::vector<std::int32_t>& marks) {
    std::uint64_t hash = marks.size();
    for (std::int32_t m : marks) hash = (hash + static_cast<std::uint32_t>(m) + 1) * 0x9E3779B97F4A7C15ull;
    if (mSlots.size() < 4 * mSetHashes.size() + 4) rehash(mSlots.empty() ? 64 : 2 * mSlots.size());
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t i = slotOf(hash);; i = (i + 1) & mask) {
      const std::int32_t set = mSlots[i] - 1;
      if (set < 0) break;
      if (mSetHashes[static_cast<std::size_t>(set)] == hash && sameMarks(set, marks)) return set;
    }
    const auto set = static_cast<std::int32_t>(mSetHashes.size());
    mSetHashes.push_back(hash);
    for (std::int32_t m : marks) mFound.setScales.append(m);
    mFound.setStarts.append(mFound.setScales.length());
    place(set);
    return set;
  }
  bool sameMarks(std::int32_t set, const std::vector<std::int32_t>& marks) const {
    const std::int32_t* begin = mFound.setScales.asArrayPtr() + mFound.setStarts[set];
    const std::int32_t* end = mFound.setScales.asArrayPtr() + mFound.setStarts[set + 1];
    if (end - begin != static_cast<std::ptrdiff_t>(marks.size())) return false;
    for (std::size_t i = 0; begin != end; ++begin, ++i)
      if (*begin != marks[i]) return false;
    return true;
  }
  void rehash(std::size_t size) {
    mSlots.assign(size, 0);
    mShift = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    for (std::size_t set = 0; set < mSetHashes.size(); ++set) place(static_cast<std::int32_t>(set));
  }
  void place(std::int32_t set) {
    const std::uint64_t hash = mSetHashes[static_cast<std::size_t>(set)];
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = slotOf(hash);
    while (mSlots[i] != 0) i = (i + 1) & mask;
    mSlots[i] = set + 1;
  }
  // The top bits, which the multiplications mix best.
  std::size_t slotOf(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> mShift); }

  ZkDbAnnotativeObjectScales& mFound;
  const ZkDbDatabase* mLastAsked = nullptr;
  Database* mLastFound = nullptr;
  const Database* mDb = nullptr;             // the drawing whose marks mMarks holds
  std::vector<std::int32_t> mMarks;          // by context number; -1 until met
  std::vector<std::int32_t> mMarksOfObject;  // the object being read
  std::int32_t mLastSet = -1;                // the set of the object read before
  std::vector<std::uint64_t> mSetHashes;     // by set
  std::vector<std::int32_t> mSlots;          // set + 1; 0 for a free slot (a power of two)
  unsigned mShift = 64;                      // 64 - log2 of the number of slots
};

}  // namespace

Zenk::ErrorStatus zkdbGetAnnotativeObjectScales(const ZkDbObjectIdArray& candidates, ZkDbAnnotativeObjectScales& found) {
  found = ZkDbAnnotativeObjectScales();
  if (zkhost::faults::injectedFault("zkdbGetAnnotativeObjectScales")) return Zenk::eNotApplicable;
  found.ids = ZkDbObjectIdArray(candidates.length());
  found.scaleSets = ZkArray<std::int32_t>(candidates.length());
  AnnotativeObjectReader reader(found);
  constexpr int kAhead = 32;
  const int count = candidates.length();
  for (int i = 0; i < count; ++i) {
    if (i + kAhead < count) reader.prefetch(candidates[i + kAhead]);
    reader.candidate(candidates[i]);
  }
  return Zenk::eOk;
}
