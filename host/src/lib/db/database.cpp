/*
 * Holds the objects of a drawing as records in one growing vector, where a record's position is
 * its index for good: erasing only sets a flag. What differs by kind sits in side tables reached
 * through a record's aux, and handles, layer names, block names and scale names have lookup
 * structures of their own. The adding methods check their whole input first, then call newRecord,
 * which settles the handle and appends, and only then fill in the record and the lists that refer
 * to it. Scales are erased through setScaleList, which also takes them out of the objects that
 * carry them. Small sets of record indexes are kept inline and spill to the heap when they outgrow
 * that room.
 */
#include "zkhost/db/db.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "handle_map.h"
#include "name_index.h"
#include "internal.h"
#include "zk/zkdocs.h"
#include "zk/zkfoundation.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"

namespace zkhost::db {


// --- Kinds -------------------------------------------------------------------

const char* kindName(Kind kind) {
  // The switch has no default, so a compiler can warn when a new kind lacks a name.
  // entityKindFromName matches against these strings, so changing one changes which names it
  // accepts.
  switch (kind) {
    case Kind::Layer: return "layer";
    case Kind::Scale: return "scale";
    case Kind::Block: return "block";
    case Kind::Text: return "text";
    case Kind::MText: return "mtext";
    case Kind::Dimension: return "dimension";
    case Kind::Leader: return "leader";
    case Kind::Hatch: return "hatch";
    case Kind::Proxy: return "proxy";
    case Kind::BlockReference: return "insert";
    case Kind::Attribute: return "attribute";
    case Kind::AttributeDefinition: return "attdef";
  }
  // Reached only by a value that is no enumerator, such as one cast from a bad number.
  return "?";
}

// The names with their article, ready to stand in an error message such as "a layer cannot be
// erased".
const char* describeKind(Kind kind) {
  switch (kind) {
    case Kind::Layer: return "a layer";
    case Kind::Scale: return "a scale";
    case Kind::Block: return "a block";
    case Kind::Text: return "a text";
    case Kind::MText: return "a multiline text";
    case Kind::Dimension: return "a dimension";
    case Kind::Leader: return "a leader";
    case Kind::Hatch: return "a hatch";
    case Kind::Proxy: return "a proxy entity";
    case Kind::BlockReference: return "a block reference";
    case Kind::Attribute: return "an attribute";
    case Kind::AttributeDefinition: return "an attribute definition";
  }
  return "an object";
}

// The match is exact, case included. Layers, scales and blocks are not entities, so "layer" gives
// nullopt just as an unknown word does.
std::optional<Kind> entityKindFromName(std::string_view name) {
  // The names as views, so that a look compares lengths first (files name a kind per entity).
  static const auto kinds = [] {
    // The size must equal the number of kinds listed below. The views stay valid because kindName
    // returns string literals.
    std::array<std::pair<std::string_view, Kind>, 9> out{};
    std::size_t n = 0;
    for (Kind k : {Kind::Text, Kind::MText, Kind::Dimension, Kind::Leader, Kind::Hatch, Kind::Proxy,
                   Kind::BlockReference, Kind::Attribute, Kind::AttributeDefinition})
      out[n++] = {kindName(k), k};
    return out;
  }();
  for (const auto& [text, k] : kinds)
    if (name == text) return k;
  return std::nullopt;
}

// --- ScaleSet ----------------------------------------------------------------

std::uint32_t ScaleSet::roomFor(std::uint32_t n) { return std::max<std::uint32_t>(8, std::bit_ceil(n)); }

// Heap form: the first word is the marker kOnHeap, the second the count, and the pointer's bytes
// fill the next two. memcpy is used because the words are not a pointer object and need not be
// aligned like one. The capacity isn't stored; it follows from the count through roomFor. The set
// owns the array from here on, and whatever the words held before is overwritten without being
// freed.
void ScaleSet::setHeap(std::uint32_t* values, std::uint32_t count) {
  static_assert(sizeof values == 2 * sizeof(std::uint32_t));
  mWords[0] = kOnHeap;
  mWords[1] = count;
  std::memcpy(mWords + 2, &values, sizeof values);
}

// A heap set gets an array of its own, since each set deletes its array when it goes. The new
// array is sized by the count, so spare room in the other set isn't copied.
ScaleSet::ScaleSet(const ScaleSet& other) {
  if (!other.onHeap()) {
    std::copy(other.mWords, other.mWords + kInline, mWords);
    return;
  }
  const std::uint32_t n = other.size();
  auto* values = new std::uint32_t[roomFor(n)];
  std::copy(other.begin(), other.end(), values);
  setHeap(values, n);
}

ScaleSet::ScaleSet(ScaleSet&& other) noexcept {
  std::copy(other.mWords, other.mWords + kInline, mWords);
  // Leaves the other set empty and inline; otherwise both destructors would delete the same array.
  std::fill(other.mWords, other.mWords + kInline, kUnused);
}

// The argument is already a copy or a moved-from temporary, so swapping is all that is left to do,
// and its destructor frees the old array. Assigning a set to itself works for the same reason.
ScaleSet& ScaleSet::operator=(ScaleSet other) noexcept {
  std::swap(mWords, other.mWords);
  return *this;
}

ScaleSet::~ScaleSet() {
  if (onHeap()) delete[] heap();
}

// Returns false for a value already held, which keeps the set free of duplicates. New values go to
// the end, so the order of adding is kept.
bool ScaleSet::add(std::uint32_t v) {
  // Values from kOnHeap up are reserved: one stored in the first word would make an inline set
  // look like a heap set.
  if (v >= kOnHeap) throw std::invalid_argument("a scale set holds record indexes");
  if (contains(v)) return false;
  const std::uint32_t n = size();
  if (!onHeap() && n < kInline) {
    mWords[n] = v;
    return true;
  }
  std::uint32_t* values = onHeap() ? heap() : nullptr;
  // A count equal to its own roomFor may fill the array, so it must grow. With 8 values roomFor(8)
  // is 8, and the new array has roomFor(9) = 16 places; with 9 values roomFor(9) is 16 and the
  // ninth place onwards is free. After removals the array may be larger than roomFor says, which
  // costs an early reallocation but is never too small.
  if (!values || n == roomFor(n)) {
    auto* grown = new std::uint32_t[roomFor(n + 1)];
    // begin() and end() still describe the old storage, inline or heap, so this copy must come
    // before the delete and before setHeap overwrites the words. On the first spill values is
    // null, and deleting null does nothing.
    std::copy(begin(), end(), grown);
    delete[] values;
    values = grown;
  }
  values[n] = v;
  setHeap(values, n + 1);
  return true;
}

// Replaces the whole set by a range. Unlike add, it doesn't look for duplicates, so the range must
// hold distinct values.
void ScaleSet::assign(const std::uint32_t* first, const std::uint32_t* last) {
  const auto n = static_cast<std::uint32_t>(last - first);
  if (std::any_of(first, last, [](std::uint32_t v) { return v >= kOnHeap; }))
    throw std::invalid_argument("a scale set holds record indexes");
  // The new set is built aside and swapped in last: if the allocation throws this set is
  // unchanged, and the range may even point into it.
  ScaleSet next;
  if (n <= kInline) {
    std::copy(first, last, next.mWords);
  } else {
    auto* values = new std::uint32_t[roomFor(n)];
    std::copy(first, last, values);
    next.setHeap(values, n);
  }
  *this = std::move(next);
}

// Closes the gap by moving the later values down one place, so their order stays. Returns false
// when the value isn't held.
bool ScaleSet::remove(std::uint32_t v) {
  const std::uint32_t n = size();
  std::uint32_t* data = onHeap() ? heap() : mWords;
  std::uint32_t* it = std::find(data, data + n, v);
  if (it == data + n) return false;
  std::copy(it + 1, data + n, it);
  if (!onHeap()) {
    // The freed last place must read as unused again, because an inline set stores no count.
    mWords[n - 1] = kUnused;
  } else if (n - 1 <= kInline) {
    // Back to inline form once the rest fits. The words held the marker, count and pointer, so
    // they are wiped first; data still has the array's address for the copy and the delete.
    std::fill(mWords, mWords + kInline, kUnused);
    std::copy(data, data + n - 1, mWords);
    delete[] data;
  } else {
    mWords[1] = n - 1;
  }
  return true;
}

void ScaleSet::clear() { *this = ScaleSet(); }

// --- Live databases ----------------------------------------------------------

namespace {
// Maps serials to the databases alive now. Being a static inside a function, the map is built on
// first use, whatever the order in which other globals are set up.
std::unordered_map<std::uint64_t, Database*>& liveDatabases() {
  static std::unordered_map<std::uint64_t, Database*> all;
  return all;
}
// Counts up and isn't reset, so a serial kept after its database is gone finds nothing instead of
// a newer database.
std::uint64_t gNextSerial = 1;

const std::vector<std::uint32_t> kEmpty;
const std::string kEmptyText;

// NaN fails the first comparison and infinity the second.
bool finitePositive(double v) { return v > 0 && v <= std::numeric_limits<double>::max(); }
}  // namespace

Database::Database()
    : mHandles(std::make_unique<FlatIndex>()),
      mContextManager(makeContextManager(this)),
      mScaleNames(std::make_unique<FlatIndex>()),
      mSerial(gNextSerial++) {
  // From here bySerial finds this database; the destructor takes the entry out again.
  liveDatabases()[mSerial] = this;
  registerExtensions();
  // CLAYER is the current layer's name.
  mVariables.bind("CLAYER", {[this]() -> VarValue {
                               // A drawing without layers reads as an empty name.
                               return mCurrentLayer == kNoIndex ? std::string() : mRecords[mCurrentLayer].text;
                             },
                             [this](const VarValue& value) -> Zenk::ErrorStatus {
                               const auto* name = std::get_if<std::string>(&value);
                               if (!name) return Zenk::eWrongType;
                               // Layers are compared without regard to case and the first match in
                               // mLayers wins. On an unknown name the current layer stays as it
                               // was.
                               for (std::uint32_t l : mLayers) {
                                 if (!zkCaseInsensitiveEqual(mRecords[l].text, *name)) continue;
                                 mCurrentLayer = l;
                                 changed();
                                 return Zenk::eOk;
                               }
                               return Zenk::eKeyNotFound;
                             }});
  // CURRENTSCALE is the current annotation scale's name (the unit scale's
  // until another is set); it follows its scale through renames.
  mVariables.bind("CURRENTSCALE", {[this]() -> VarValue {
                                     const std::uint32_t s = currentScale();
                                     return s == kNoIndex ? std::string() : mRecords[s].text;
                                   },
                                   [this](const VarValue& value) -> Zenk::ErrorStatus {
                                     const auto* name = std::get_if<std::string>(&value);
                                     if (!name) return Zenk::eWrongType;
                                     const std::uint32_t s = findScale(*name);
                                     if (s == kNoIndex) return Zenk::eKeyNotFound;
                                     // Compared with the scale in effect, which may be the unit
                                     // scale standing in for an unset one. Naming that scale
                                     // therefore counts as no change, yet it is now set explicitly
                                     // and no longer follows the unit scale.
                                     if (s != currentScale()) changed();
                                     mCurrentScale = s;
                                     return Zenk::eOk;
                                   }});
}

namespace {
// The last database that Database::of resolved: nearly every call into the
// database asks for the same one, and the cast it saves is costly.
const ZkDbDatabase* gLastAsked = nullptr;
Database* gLastFound = nullptr;
}  // namespace

Database::~Database() {
  // A later database could be allocated at the same address, and the remembered answer would then
  // be taken for it without a cast.
  if (gLastFound == this) gLastAsked = gLastFound = nullptr;
  liveDatabases().erase(mSerial);
}

// Lets a caller keep a number instead of a pointer and learn, by a null result, that the database
// is gone.
Database* Database::bySerial(std::uint64_t serial) {
  auto it = liveDatabases().find(serial);
  return it == liveDatabases().end() ? nullptr : it->second;
}

std::unique_ptr<Database> Database::newDrawing() {
  auto db = std::make_unique<Database>();
  // The first layer added also becomes the current one, so entities can be added without naming a
  // layer.
  db->addLayer("0");
  db->setUnitScale(db->addScale("1:1", 1, 1));
  // Has to come last, since the steps above each report a change and a new drawing should start
  // unmodified.
  db->setModified(false);
  return db;
}

// Gives null for null and for a database of another class. Only successful casts are remembered,
// so a foreign database goes through the cast on each call.
Database* Database::of(const ZkDbDatabase* db) {
  if (db && db == gLastAsked) return gLastFound;
  Database* found = dynamic_cast<Database*>(const_cast<ZkDbDatabase*>(db));
  if (found) {
    gLastAsked = db;
    gLastFound = found;
  }
  return found;
}

Database* Database::current() {
  ZkApDocManager* manager = zkDocManagerPtr();
  ZkApDocument* doc = manager ? manager->curDocument() : nullptr;
  // Null when there is no document manager, no current document, or a database of another class.
  return doc ? of(doc->database()) : nullptr;
}

ZkDbObjectId Database::clayer() const { return mCurrentLayer == kNoIndex ? ZkDbObjectId() : idOf(mCurrentLayer); }

ZkDbObjectContextManager* Database::objectContextManager() const { return mContextManager.get(); }

Zenk::ErrorStatus Database::getObjectId(ZkDbObjectId& id, const ZkDbHandle& handle) const {
  std::uint32_t index = indexOfHandle(handle.value());
  if (index == kNoIndex) {
    id = ZkDbObjectId();
    return Zenk::eKeyNotFound;
  }
  id = idOf(index);
  return Zenk::eOk;
}

// The index over handles stores record indexes only, so candidates with the right hash are
// confirmed through handleOf. Handle 0 stands for none and is answered at once.
std::uint32_t Database::indexOfHandle(std::uint64_t handle) const {
  if (handle == 0) return kNoIndex;
  const std::uint32_t i =
      mHandles->find(handleHash(handle), [&](std::uint32_t v) { return handleOf(v) == handle; });
  return i < mRecords.size() ? i : kNoIndex;  // a claim is no record yet
}

// Covers existing records and claimed ones alike, which lets the handle index hold both. Claims
// are sorted by index and those before mClaimsTaken are used up, so a binary search over the rest
// is enough; 0 means neither record nor claim.
std::uint64_t Database::handleOf(std::uint32_t index) const {
  if (index < mRecords.size()) return mRecords[index].handle;
  const auto first = mClaims.begin() + static_cast<std::ptrdiff_t>(mClaimsTaken);
  const auto it = std::lower_bound(first, mClaims.end(), index, [](const auto& c, std::uint32_t i) { return c.first < i; });
  return it != mClaims.end() && it->first == index ? it->second : 0;
}

// Reserves a handle for a record that will be added later at the given index. Returns kNoIndex on
// success, or else the index of the record or claim that has the handle already, in which case
// nothing is stored.
std::uint32_t Database::claimHandle(std::uint64_t handle, std::uint32_t index) {
  if (handle == 0 || index < mRecords.size() || index >= kNoIndex - 1 || handleOf(index) != 0)
    throw std::invalid_argument("a claim needs a handle and the index of a record still to come, not claimed yet");
  const std::uint32_t found =
      mHandles->insert(handleHash(handle), index, [&](std::uint32_t v) { return handleOf(v) == handle; });
  if (found != FlatIndex::kAbsent) return found;
  // Kept in the order of indexes; loaders claim in that order, so this appends.
  auto at = mClaims.end();
  while (at != mClaims.begin() + static_cast<std::ptrdiff_t>(mClaimsTaken) && std::prev(at)->first > index) --at;
  mClaims.insert(at, {index, handle});
  return kNoIndex;
}

// Retires every claim up to the given index, which is the one newRecord is about to fill. If index
// 5 was claimed for handle A but the record comes with handle C, taken is false and A is freed
// again; a claim for index 6 stays.
void Database::endClaims(std::uint32_t index, bool taken) {
  // Used-up claims are only stepped over, since erasing from the front of the vector would move
  // all later ones each time. The storage is cleared once none is left.
  for (; mClaimsTaken < mClaims.size() && mClaims[mClaimsTaken].first <= index; ++mClaimsTaken) {
    const auto [i, h] = mClaims[mClaimsTaken];
    if (!(taken && i == index)) mHandles->erase(handleHash(h), i);  // its record never came
  }
  if (mClaimsTaken == mClaims.size()) {
    mClaims.clear();
    mClaimsTaken = 0;
  }
}

// --- Building ------------------------------------------------------------------

void Database::reserve(std::size_t n) {
  // n is the number of objects still to come, on top of those already present.
  mRecords.reserve(mRecords.size() + n);
  mHandles->reserve(mHandles->size() + n);
  mModelSpace.reserve(mModelSpace.size() + n);
}

// Returns why n more objects with new handles cannot be added, or an empty text when they can.
std::string Database::roomFor(std::size_t n) const {
  if (n == 0) return {};
  // Indexes stay below kNoIndex - 1, so written as a subtraction from the limit this cannot
  // overflow.
  if (n > kNoIndex - 1 - mRecords.size()) return hostLocalizedString("IDS_ZKHOST_REASON_TOO_MANY_OBJECTS");
  // Handles are given out upwards from the largest in use; 0 is no handle.
  if (mNextHandle == 0 || n - 1 > std::numeric_limits<std::uint64_t>::max() - mNextHandle)
    return withArguments(hostCountString("IDS_ZKHOST_REASON_NO_FREE_HANDLE", n),
                         {ZkDbHandle(std::numeric_limits<std::uint64_t>::max()).text()});
  return {};
}

// Appends a bare record and returns its index; handle 0 asks for the next free one. It throws
// before anything is stored if the handle is taken, by a record or by a claim for another index.
// Appending may move all records, so a Record& taken before this call must not be used after it.
std::uint32_t Database::newRecord(Kind kind, std::uint64_t handle) {
  if (handle == 0) {
    // roomFor allows n - 1 steps above mNextHandle: if that is the largest 64-bit value, one
    // object still fits (0 > 0 is false) but two do not (1 > 0).
    if (std::string problem = roomFor(1); !problem.empty()) throw std::length_error(problem);
    handle = mNextHandle;
  } else if (mRecords.size() >= kNoIndex - 1) {
    throw std::length_error("the drawing holds too many objects");
  }
  auto index = static_cast<std::uint32_t>(mRecords.size());
  // Claims are ordered and none is for an index below this one.
  const bool claimed = mClaimsTaken < mClaims.size() && mClaims[mClaimsTaken] == std::pair(index, handle);
  // A claim matching both index and handle has its entry in the handle index already, so inserting
  // is skipped; it would be reported as a duplicate.
  if (!claimed && mHandles->insert(handleHash(handle), index, [&](std::uint32_t v) {
                    return handleOf(v) == handle;
                  }) != FlatIndex::kAbsent)
    throw std::invalid_argument("handle " + ZkDbHandle(handle).text() + " is in use");
  // Comes after the insert, so a refused handle leaves the claims as they were, and before the
  // record is appended, while handleOf still answers for this index from the claims.
  if (!mClaims.empty()) endClaims(index, claimed);
  // The next free handle is above every handle in use (0 after the largest).
  if (mNextHandle != 0 && handle >= mNextHandle) mNextHandle = handle + 1;
  Record& r = mRecords.emplace_back();
  r.kind = kind;
  r.handle = handle;
  changed();
  return index;
}

// Checks the owning database and the range only: erased objects pass, and callers that mind must
// test for that themselves.
std::uint32_t Database::checkedIndex(const ZkDbObjectId& id, const char* what) const {
  if (id.database() != this || id.index() >= mRecords.size())
    throw std::invalid_argument(std::string(what) + " is not an object of this drawing");
  return id.index();
}

// Reads the record without a range check, so the index must have come from checkedIndex or the
// like.
void Database::requireKind(std::uint32_t index, Kind kind, const char* what) const {
  if (mRecords[index].kind != kind)
    throw std::invalid_argument(std::string(what) + " is " + describeKind(mRecords[index].kind) + ", not " +
                                describeKind(kind));
}

namespace {
// Drawing files cannot hold U+0000 (their reader refuses it), and the SDK's
// strings end at it; a text holding one could be saved but never opened again.
void requireNoNul(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos)
    throw std::invalid_argument(std::string(what) + " may not hold the character U+0000");
}
}  // namespace

ZkDbObjectId Database::addLayer(std::string name, bool locked, bool frozen, std::uint64_t handle) {
  if (name.empty()) throw std::invalid_argument("a layer needs a name");
  requireNoNul(name, "a layer's name");
  // The checks precede newRecord because a record, once appended, isn't taken back.
  if (findLayer(name) != kNoIndex) throw std::invalid_argument("layer \"" + name + "\" exists already");
  std::uint32_t i = newRecord(Kind::Layer, handle);
  Record& r = mRecords[i];
  r.text = std::move(name);
  r.flags = static_cast<std::uint8_t>((locked ? kLocked : 0) | (frozen ? kFrozen : 0));
  mLayers.push_back(i);
  mLayerNames.emplace(r.text, i);
  if (mCurrentLayer == kNoIndex) mCurrentLayer = i;
  return idOf(i);
}

ZkDbObjectId Database::addScale(std::string name, double paperUnits, double drawingUnits, bool xref,
                                std::uint64_t handle) {
  if (name.empty()) throw std::invalid_argument("a scale needs a name");
  requireNoNul(name, "a scale's name");
  // The quotient is checked as well: 1e308 / 1e-308 overflows to infinity and 1e-300 / 1e300
  // underflows to 0, though each number alone is fine.
  if (!finitePositive(paperUnits) || !finitePositive(drawingUnits) || !finitePositive(paperUnits / drawingUnits))
    throw std::invalid_argument("scale \"" + name + "\": the ratio must be a finite number greater than 0");
  std::string folded = zkFoldCase(name);
  if (findFolded(folded) != kNoIndex) throw std::invalid_argument("scale \"" + name + "\" exists already");
  std::uint32_t i = newRecord(Kind::Scale, handle);
  // No test for an equal name is needed here: findFolded has just found none, and it rebuilt the
  // name index first if that was stale.
  mScaleNames->insert(nameHash(folded), i);
  Record& r = mRecords[i];
  r.text = std::move(name);
  r.setUnits(paperUnits, drawingUnits);
  if (xref) r.flags = kXref;
  // For a scale, aux is the place of its context object in mContexts.
  r.aux = static_cast<std::uint32_t>(mContexts.size());
  mContexts.push_back(makeScaleContext(this, i));
  mScaleList.push_back(i);
  return idOf(i);
}

ZkDbObjectId Database::addBlock(std::string name, std::uint64_t handle) {
  if (name.empty()) throw std::invalid_argument("a block needs a name");
  requireNoNul(name, "a block's name");
  if (findBlock(name) != kNoIndex) throw std::invalid_argument("block \"" + name + "\" exists already");
  std::uint32_t i = newRecord(Kind::Block, handle);
  mRecords[i].text = std::move(name);
  // For a block, aux is the place of its entity list in mBlockEntities. Adding a list may move the
  // others, so a reference obtained from blockEntities doesn't outlast this.
  mRecords[i].aux = static_cast<std::uint32_t>(mBlockEntities.size());
  mBlockEntities.emplace_back();
  mBlocks.push_back(i);
  mBlockNames.emplace(mRecords[i].text, i);
  return idOf(i);
}

namespace {
// Whether block `from` shows block `target`, directly or through nested
// references: a walk without recursion that visits each block once.
bool blockReaches(const Database& db, std::uint32_t from, std::uint32_t target) {
  // Marked when queued rather than when visited, so a block referenced many times enters the list
  // once. Erased references are followed like live ones.
  std::unordered_set<std::uint32_t> seen{from};
  std::vector<std::uint32_t> todo{from};
  while (!todo.empty()) {
    std::uint32_t b = todo.back();
    todo.pop_back();
    if (b == target) return true;
    for (std::uint32_t e : db.blockEntities(b)) {
      if (db.record(e).kind != Kind::BlockReference) continue;
      std::uint32_t shown = db.referencedBlock(e);
      if (seen.insert(shown).second) todo.push_back(shown);
    }
  }
  return false;
}
}  // namespace

namespace {
void checkPositionAndTexts(const EntityFields& fields) {
  if (!std::isfinite(fields.x) || !std::isfinite(fields.y)) throw std::invalid_argument("a position must be finite");
  requireNoNul(fields.text, "a text");
  requireNoNul(fields.tag, "an attribute's tag");
}
}  // namespace

// Turns ids into a set of record indexes, refusing foreign, non-scale and erased ones. An id given
// twice is kept once, as add ignores repeats.
ScaleSet Database::checkedScales(const std::vector<ZkDbObjectId>& carried) const {
  ScaleSet scales;
  for (const ZkDbObjectId& s : carried) {
    std::uint32_t si = checkedIndex(s, "a scale");
    requireKind(si, Kind::Scale, "a scale");
    if (mRecords[si].erased()) throw std::invalid_argument("a scale carried is erased");
    scales.add(si);
  }
  return scales;
}

ZkDbObjectId Database::addEntity(const EntityFields& fields, ZkDbObjectId block, std::uint64_t handle) {
  // Attributes belong to a block reference, not to a block or the drawing, and come in through
  // addAttribute.
  if (!isEntity(fields.kind) || fields.kind == Kind::Attribute)
    throw std::invalid_argument(std::string("cannot add ") + describeKind(fields.kind) + " as an entity");
  std::uint32_t blockIndex = kNoIndex;
  if (!block.isNull()) {
    blockIndex = checkedIndex(block, "the block");
    requireKind(blockIndex, Kind::Block, "the block");
  } else if (fields.kind == Kind::AttributeDefinition) {
    throw std::invalid_argument("attribute definitions belong to blocks");
  }
  // Without a layer of its own the entity goes on the current one, which is kNoIndex as long as
  // the drawing has no layer.
  std::uint32_t layerIndex = fields.layer.isNull() ? mCurrentLayer : checkedIndex(fields.layer, "the layer");
  if (layerIndex == kNoIndex) throw std::invalid_argument("the drawing has no layer");
  requireKind(layerIndex, Kind::Layer, "the layer");
  std::uint32_t shown = kNoIndex;
  if (fields.kind == Kind::BlockReference) {
    shown = checkedIndex(fields.block, "the block shown");
    requireKind(shown, Kind::Block, "the block shown");
    // Starts at the block shown and looks for the block being added to. If A holds a reference to
    // B, adding a reference to A inside B finds B from A and is refused; a block shown in itself
    // is found at the first step.
    if (blockIndex != kNoIndex && blockReaches(*this, shown, blockIndex))
      throw std::invalid_argument("block \"" + mRecords[blockIndex].text + "\" would contain itself");
  }
  ScaleSet scales = checkedScales(fields.scales);
  if (!scales.empty() && (!fields.annotative || !canCarryScales(fields.kind)))
    throw std::invalid_argument(std::string(fields.annotative ? describeKind(fields.kind) : "a non-annotative object") +
                                " cannot carry scales");

  checkPositionAndTexts(fields);
  // The constant flag and the tag are kept for attribute definitions only; for other kinds they
  // are dropped silently.
  CheckedEntity e{fields.kind, handle, blockIndex, layerIndex, shown, {fields.x, fields.y},
                  static_cast<std::uint8_t>((fields.annotative ? kAnnotative : 0) | (fields.erased ? kErased : 0) |
                                            (fields.kind == Kind::AttributeDefinition && fields.constant ? kConstant : 0)),
                  fields.text, fields.kind == Kind::AttributeDefinition ? fields.tag : std::string(), std::move(scales)};
  return idOf(addChecked(e));
}

// Stores an entity whose fields have all been checked by the caller; the one thing that can still
// be refused is the handle. Texts and scales are moved out of e, so it is spent afterwards.
std::uint32_t Database::addChecked(CheckedEntity& e) {
  std::uint32_t i = newRecord(e.kind, e.handle);
  Record& r = mRecords[i];
  r.setPosition(e.position);
  r.text = std::move(e.text);
  r.owner = e.owner;
  r.layer = e.layer;
  r.flags = e.flags;
  r.scales = std::move(e.scales);
  if (e.kind == Kind::BlockReference) {
    // aux depends on the kind: for a block reference it is the slot in mReferences that holds the
    // block shown and the attributes, for attributes and their definitions the place of the tag in
    // mTags.
    r.aux = static_cast<std::uint32_t>(mReferences.size());
    mReferences.push_back({e.shown, {}});
  } else if (e.kind == Kind::AttributeDefinition || e.kind == Kind::Attribute) {
    r.aux = tagIndex(e.tag);
  }
  // The owner is a block reference for an attribute, kNoIndex for an entity of the drawing itself,
  // and otherwise a block. Its aux then leads to the list that must name the new record.
  if (e.kind == Kind::Attribute)
    mReferences[mRecords[e.owner].aux].attributes.push_back(i);
  else if (e.owner == kNoIndex)
    mModelSpace.push_back(i);
  else
    mBlockEntities[mRecords[e.owner].aux].push_back(i);
  return i;
}

ZkDbObjectId Database::addAttribute(ZkDbObjectId blockReference, const EntityFields& fields, std::uint64_t handle) {
  std::uint32_t ref = checkedIndex(blockReference, "the block reference");
  requireKind(ref, Kind::BlockReference, "the block reference");
  // The default is the layer of the block reference, not the current layer as in addEntity.
  std::uint32_t layerIndex = fields.layer.isNull() ? mRecords[ref].layer : checkedIndex(fields.layer, "the layer");
  requireKind(layerIndex, Kind::Layer, "the layer");
  ScaleSet scales = checkedScales(fields.scales);
  if (!scales.empty() && !fields.annotative) throw std::invalid_argument("a non-annotative object cannot carry scales");
  checkPositionAndTexts(fields);
  CheckedEntity e{Kind::Attribute, handle, ref, layerIndex, kNoIndex, {fields.x, fields.y},
                  static_cast<std::uint8_t>((fields.annotative ? kAnnotative : 0) | (fields.erased ? kErased : 0)),
                  fields.text, fields.tag, std::move(scales)};
  return idOf(addChecked(e));
}

void Database::setCurrentLayer(ZkDbObjectId layer) {
  std::uint32_t i = checkedIndex(layer, "the current layer");
  requireKind(i, Kind::Layer, "the current layer");
  mCurrentLayer = i;
  changed();
}

// A null id is allowed and means none; any other must be a live scale of this drawing.
std::uint32_t Database::liveScaleOrNone(const ZkDbObjectId& scale, const char* what) const {
  if (scale.isNull()) return kNoIndex;
  std::uint32_t i = checkedIndex(scale, what);
  requireKind(i, Kind::Scale, what);
  if (mRecords[i].erased()) throw std::invalid_argument(std::string(what) + " is erased");
  return i;
}

void Database::setCurrentScale(ZkDbObjectId scale) {
  // With a null id no scale is set explicitly, and the unit scale is in effect.
  mCurrentScale = liveScaleOrNone(scale, "the current scale");
  changed();
}

void Database::setAnnotationSize(double size) {
  if (!finitePositive(size)) throw std::invalid_argument("the annotation size must be a finite number greater than 0");
  mAnnotationSize = size;
  changed();
}

void Database::setUnitScale(ZkDbObjectId scale) {
  mUnitScale = liveScaleOrNone(scale, "the unit scale");
  changed();
}

// Marks the record and leaves it in place, so indexes held elsewhere remain valid. Erasing twice
// does nothing. Layers and blocks are refused, as entities refer to them by index.
void Database::erase(ZkDbObjectId id) {
  std::uint32_t i = checkedIndex(id, "the object");
  Record& r = mRecords[i];
  if (r.erased()) return;
  if (r.kind == Kind::Layer || r.kind == Kind::Block)
    throw std::invalid_argument(std::string(describeKind(r.kind)) + " cannot be erased");
  if (r.kind == Kind::Scale) {
    // A scale goes by way of a list without it, so that carriers, the unit scale and the current
    // scale are brought up to date in the same way as for a whole new list.
    std::vector<std::uint32_t> order;
    for (std::uint32_t s : mScaleList)
      if (s != i) order.push_back(s);
    setScaleList(order);
    return;
  }
  // Must precede the write, while the record still has its old state.
  willChange(i);
  r.flags |= kErased;
  mImplied.erase(std::remove(mImplied.begin(), mImplied.end(), i), mImplied.end());
  changed();
}

void Database::setScaleList(const std::vector<std::uint32_t>& order) { setScaleList(order, nullptr); }

// For callers that already know the carriers, typically from scaleUseCounts: a scale counted 0
// there is carried, if at all, by the dead carriers alone. If a scale with a higher count were
// dropped this way, live objects would keep an erased scale.
void Database::setScaleList(const std::vector<std::uint32_t>& order, const std::vector<std::uint32_t>& deadCarriers) {
  setScaleList(order, &deadCarriers);
}

// Makes order the new list and erases each listed scale missing from it. order should hold indexes
// of live scales, each once, as it is stored as given. A null carriers means that every record is
// searched.
void Database::setScaleList(const std::vector<std::uint32_t>& order, const std::vector<std::uint32_t>* carriers) {
  // Marks instead of searching the order, so long lists stay linear.
  std::vector<bool> staying(mRecords.size(), false);
  for (std::uint32_t s : order)
    if (s < staying.size()) staying[s] = true;
  std::vector<bool> gone(mRecords.size(), false);
  bool anyGone = false;
  std::uint32_t erasedCurrent = kNoIndex;
  for (std::uint32_t s : mScaleList) {
    if (staying[s]) continue;
    gone[s] = anyGone = true;
    willChange(s);
    mRecords[s].flags |= kErased;
    if (mUnitScale == s) mUnitScale = kNoIndex;
    if (mCurrentScale == s) erasedCurrent = s;
  }
  if (anyGone) {
    // Objects carry few scales: look each one up rather than each erased scale.
    std::vector<std::uint32_t> dropped;
    // The scales to drop are collected first, because remove shifts the set's values while the
    // loop would be reading them. Objects that lose nothing aren't reported as changing.
    const auto drop = [&](std::uint32_t i) {
      Record& r = mRecords[i];
      dropped.clear();
      for (std::uint32_t s : r.scales)
        if (s < gone.size() && gone[s]) dropped.push_back(s);
      if (dropped.empty()) return;
      willChange(i);
      for (std::uint32_t s : dropped) r.scales.remove(s);
    };
    if (carriers) {
      for (std::uint32_t i : *carriers) drop(i);
    } else {
      for (std::uint32_t i = 0; i < mRecords.size(); ++i) drop(i);
    }
  }
  mScaleList = order;
  if (erasedCurrent != kNoIndex) {
    // The current scale falls back to the unit scale, and the command line says so.
    mCurrentScale = kNoIndex;
    // Asked only after the loop has cleared an erased unit scale, so the name printed is that of a
    // live scale, or empty when neither is left.
    const std::uint32_t now = currentScale();
    console().print(hostFormattedString("IDS_ZKHOST_CURRENT_SCALE_ERASED",
                                        {mRecords[erasedCurrent].text, now == kNoIndex ? std::string() : mRecords[now].text}));
  }
  // Erased scales stay in the name index, where lookups pass over them,
  // until they outnumber the live ones: then one pass takes them all out.
  if (anyGone && !mScaleIndexStale && mScaleNames->size() > 2 * mScaleList.size() + 64)
    mScaleNames->keepOnly([&](std::uint32_t s) { return !mRecords[s].erased(); });
  changed();
}

// Gives a record a new name and new units without checking either. The name index is kept in step
// only for live scales whose text differs.
void Database::setScale(std::uint32_t index, std::string name, double paperUnits, double drawingUnits) {
  willChange(index);
  Record& r = mRecords[index];
  // While the index is stale, the next lookup rebuilds it anyway.
  const bool renamed = r.kind == Kind::Scale && !r.erased() && r.text != name && !mScaleIndexStale;
  // Must run before the text is replaced, since the entry is found by the hash of the old name. It
  // also keeps a rename that only changes case from meeting its own entry below.
  if (renamed) forgetScaleName(index);
  r.text = std::move(name);
  r.setUnits(paperUnits, drawingUnits);
  if (renamed) {
    const std::string folded = zkFoldCase(r.text);
    // Happens when names are swapped one by one: while "A" becomes "B", the other scale is still
    // called "B". The index is then rebuilt at the next lookup, when both have their final names.
    if (findFolded(folded) != kNoIndex)
      mScaleIndexStale = true;  // another scale holds the name for now
    else
      mScaleNames->insert(nameHash(folded), index);
  }
  changed();
}

void Database::forgetScaleName(std::uint32_t index) {
  if (mScaleIndexStale) return;  // rebuilt on the next lookup anyway
  mScaleNames->erase(nameHash(zkFoldCase(mRecords[index].text)), index);
}

// Works from mScaleList, so erased scales drop out of the index. It is const because lookups
// trigger it.
void Database::rebuildScaleIndex() const {
  // The first scale of the list wins a name, as a scan of the list would find it.
  mScaleIndexStale = false;
  mScaleNames->clear();
  mScaleNames->reserve(mScaleList.size());
  // One fold (in place for ASCII), one hash and one probe a scale.
  std::string folded;
  for (std::uint32_t s : mScaleList) {
    foldInto(folded, mRecords[s].text);
    // The comparison makes insert leave an equal name's entry alone, which is how the first scale
    // wins.
    mScaleNames->insert(nameHash(folded), s, [&](std::uint32_t t) { return foldsTo(mRecords[t].text, folded); });
  }
}

// Replaces the selection as a whole, keeping the order of first picks. Entities inside blocks,
// attributes and erased objects are refused, and since mImplied is assigned last, a refusal leaves
// the old selection standing.
void Database::setImpliedSelection(const std::vector<ZkDbObjectId>& ids) {
  std::vector<std::uint32_t> picked;
  picked.reserve(ids.size());
  // Seen records, so that a long selection is deduplicated in linear time.
  std::vector<bool> seen(mRecords.size(), false);
  for (const ZkDbObjectId& id : ids) {
    std::uint32_t i = checkedIndex(id, "a selected object");
    const Record& r = mRecords[i];
    if (!isEntity(r.kind) || r.owner != kNoIndex || r.kind == Kind::AttributeDefinition || r.kind == Kind::Attribute)
      throw std::invalid_argument("handle " + ZkDbHandle(r.handle).text() + " is not an entity of the drawing");
    if (r.erased()) throw std::invalid_argument("handle " + ZkDbHandle(r.handle).text() + " is erased");
    if (!seen[i]) {
      seen[i] = true;
      picked.push_back(i);
    }
  }
  mImplied = std::move(picked);
  // Counted directly instead of through changed(), which the edits to records use.
  ++mChangeCount;
}

// --- Reading -------------------------------------------------------------------

const std::vector<std::uint32_t>& Database::blockEntities(std::uint32_t block) const {
  // An index out of range or of another kind gives an empty list, so callers can loop without
  // asking first.
  if (block >= mRecords.size() || mRecords[block].kind != Kind::Block) return kEmpty;
  return mBlockEntities[mRecords[block].aux];
}

const std::vector<std::uint32_t>& Database::attributes(std::uint32_t blockReference) const {
  if (blockReference >= mRecords.size() || mRecords[blockReference].kind != Kind::BlockReference) return kEmpty;
  return mReferences[mRecords[blockReference].aux].attributes;
}

std::uint32_t Database::referencedBlock(std::uint32_t blockReference) const {
  if (blockReference >= mRecords.size() || mRecords[blockReference].kind != Kind::BlockReference) return kNoIndex;
  return mReferences[mRecords[blockReference].aux].block;
}

// Stores tags with few repeats, without searching all of them: the hash picks one slot that
// remembers a recent tag. Tags A and B sharing a slot and added as A, B, A get 0, 1 and 2, so
// equal tags may have different indexes and must be compared as text.
std::uint32_t Database::tagIndex(const std::string& tag) {
  std::uint32_t& recent = mRecentTags[nameHash(tag) % mRecentTags.size()];
  // The bound check covers a slot that doesn't point at a stored tag yet, and the comparison
  // covers two tags with the same slot.
  if (recent < mTags.size() && mTags[recent] == tag) return recent;
  recent = static_cast<std::uint32_t>(mTags.size());
  mTags.push_back(tag);
  return recent;
}

const std::string& Database::tag(std::uint32_t index) const {
  if (index >= mRecords.size()) return kEmptyText;
  const Record& r = mRecords[index];
  if (r.kind != Kind::Attribute && r.kind != Kind::AttributeDefinition) return kEmptyText;
  // aux may be read as a tag index only after the check of the kind above, as other kinds use it
  // for other tables.
  return mTags[r.aux];
}

std::uint32_t Database::findScale(std::string_view name) const { return findFolded(zkFoldCase(name)); }

// Expects a name already folded. Erased entries don't pile up without end: with 10 live scales,
// setScaleList thins the index once it holds more than 2 * 10 + 64 = 84 entries.
std::uint32_t Database::findFolded(const std::string& folded) const {
  if (mScaleIndexStale) rebuildScaleIndex();
  // Hashes may collide, and erased scales stay until the index is thinned: a
  // hit counts when the scale is live and its own name folds alike.
  return mScaleNames->find(nameHash(folded), [&](std::uint32_t s) {
    return !mRecords[s].erased() && foldsTo(mRecords[s].text, folded);
  });
}

std::uint32_t Database::findLayer(std::string_view name) const {
  auto it = mLayerNames.find(std::string(name));
  // A hit needs no test for erased, unlike with scales, because erase() refuses layers; the same
  // goes for blocks.
  return it == mLayerNames.end() ? kNoIndex : it->second;
}

std::uint32_t Database::findBlock(std::string_view name) const {
  auto it = mBlockNames.find(std::string(name));
  return it == mBlockNames.end() ? kNoIndex : it->second;
}

std::vector<std::uint32_t> Database::scaleUseCounts() const {
  std::vector<std::uint32_t> dead;
  return scaleUseCounts(dead);
}

// Counts, for each record index, the live objects that carry that scale. If scale 7 is on one live
// and one erased text, counts[7] is 1 and the erased text's index is appended to deadCarriers,
// which isn't cleared first.
std::vector<std::uint32_t> Database::scaleUseCounts(std::vector<std::uint32_t>& deadCarriers) const {
  std::vector<std::uint32_t> counts(mRecords.size(), 0);
  for (std::uint32_t i = 0; i < mRecords.size(); ++i) {
    const Record& r = mRecords[i];
    if (r.scales.empty()) continue;
    // An attribute isn't flagged when its block reference is erased, so the owner has to be asked
    // too.
    if (r.erased() || (r.kind == Kind::Attribute && mRecords[r.owner].erased())) {
      deadCarriers.push_back(i);
      continue;
    }
    for (std::uint32_t s : r.scales) ++counts[s];
  }
  return counts;
}

// --- Open objects ----------------------------------------------------------------

OpenState& Database::openState(std::uint32_t index) {
  for (auto& [i, state] : mOpen)
    if (i == index) return state;
  return mOpen.emplace_back(index, OpenState{}).second;
}

bool Database::isOpenForWrite(std::uint32_t index) const {
  for (const auto& [i, state] : mOpen)
    if (i == index) return state.writable;
  return false;
}

// views counts for one object and mOpenViews over all of them; both go down again in viewClosed,
// while mOpenCalls only goes up.
void Database::viewOpened(std::uint32_t index) {
  ++openState(index).views;
  ++mOpenViews;
  ++mOpenCalls;
}

void Database::viewClosed(std::uint32_t index) {
  for (auto it = mOpen.begin(); it != mOpen.end(); ++it) {
    if (it->first != index) continue;
    // The entry goes with its last view, and its writable state with it, so isOpenForWrite then
    // answers false. Return follows at once because erasing invalidates the iterator.
    if (--it->second.views == 0) mOpen.erase(it);
    --mOpenViews;
    return;
  }
}

// The context stays owned by mContexts. Only the kind is checked, so an erased scale still yields
// its context.
ZkDbAnnotationScale* Database::scaleContext(std::uint32_t scaleIndex) const {
  if (scaleIndex >= mRecords.size() || mRecords[scaleIndex].kind != Kind::Scale) return nullptr;
  return mContexts[mRecords[scaleIndex].aux].get();
}

}  // namespace zkhost::db
