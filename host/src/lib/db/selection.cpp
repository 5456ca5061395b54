// Selection sets, the implied selection and the selection prompt.
#include "zkhost/db/selection.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <exception>
#include <map>

#include "zk/zkdbanno.h"
#include "zk/zkedss.h"
#include "zk/zkstring.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/db/db.h"
#include "zkhost/core/faults.h"

using zkhost::db::Database;
using zkhost::db::Kind;
using zkhost::db::kNoIndex;
using zkhost::db::Record;

namespace {

// index is a record number in the set's database. One block reference can have two entries, one
// picked whole and one holding its attribute picks, so an index alone does not identify an entry.
struct Entry {
  std::uint32_t index;
  std::vector<std::int64_t> attributes;  // sub-entity picks; empty for an object picked whole
};

// The database is held by serial, not by pointer, so a set can outlive it: findSet looks the
// serial up again at each use and gives null once that fails.
struct Set {
  std::uint64_t dbSerial;
  std::vector<Entry> entries;
};

// Set names: a tag that marks them as ours, and a running number.
constexpr std::int64_t kSetTag = 0x5A4B5353;

// Map nodes stay where they are when other sets are added, so a Set pointer from findSet holds
// until that set is erased.
std::map<std::int64_t, Set>& sets() {
  static std::map<std::int64_t, Set> all;
  return all;
}
// Only counts up, so the number of a freed set is not handed out again and an old name finds
// nothing instead of a newer set.
std::int64_t gNextSet = 1;

zkhost::SelectionPrompt& promptHook() {
  static zkhost::SelectionPrompt hook;
  return hook;
}

// The set of a name, with its database still open; null otherwise.
Set* findSet(const std::int64_t ss[2], Database** db = nullptr) {
  if (!ss || ss[0] != kSetTag) return nullptr;
  auto it = sets().find(ss[1]);
  if (it == sets().end()) return nullptr;
  // A set whose database is gone stays in the map, unreachable through here, until zkedSSFree
  // removes it.
  Database* d = Database::bySerial(it->second.dbSerial);
  if (!d) return nullptr;
  if (db) *db = d;
  return &it->second;
}

// Callers name a set as their last step, after every check has passed, so a call that fails leaves
// nothing in the map and its zeroed name fails the tag test in findSet.
void nameSet(Set set, zkds_name ss) {
  std::int64_t n = gNextSet++;
  sets()[n] = std::move(set);
  ss[0] = kSetTag;
  ss[1] = n;
}

// An entity of model space that a user can pick.
bool pickable(const Database& db, std::uint32_t i) {
  // The bounds test must come first, since record(i) is read right after it. Callers also rely on
  // it to keep i below recordCount.
  if (i >= db.recordCount()) return false;
  const auto& r = db.record(i);
  return zkhost::db::isEntity(r.kind) && r.owner == kNoIndex && r.kind != Kind::Attribute &&
         r.kind != Kind::AttributeDefinition && !r.erased();
}

}  // namespace

namespace zkhost {

const SelectionPrompt& selectionPrompt() { return promptHook(); }

// The former prompt is kept in the scope and put back by the destructor, so nested scopes must end
// in the reverse order of their creation.
SelectionPromptScope::SelectionPromptScope(SelectionPrompt prompt) : mPrevious(std::move(promptHook())) {
  promptHook() = std::move(prompt);
}

SelectionPromptScope::~SelectionPromptScope() { promptHook() = std::move(mPrevious); }

// Counts sets not yet freed, including those whose database has closed.
std::size_t liveSelectionSetCount() { return sets().size(); }

}  // namespace zkhost

// Mode _I copies the implied selection; the other accepted mode asks the installed prompt. An
// implied selection with nothing pickable is an error, whereas a prompt that returns an empty list
// gives a named set of length 0.
int zkedSSGet(const wchar_t* mode, const void* arg1, const void* arg2, const resbuf* filter, zkds_name ss) {
  if (!ss) return ZKRTREJ;
  ss[0] = ss[1] = 0;
  if (zkhost::faults::injectedFault("zkedSSGet")) return ZKRTERROR;
  if (!mode || arg2 || filter) return ZKRTREJ;
  Database* db = Database::current();
  if (!db) return ZKRTERROR;
  Set set{db->serial(), {}};
  if (std::wcscmp(mode, L"_I") == 0) {
    // Picks are tested again here because an object may have been erased since it was made part of
    // the implied selection.
    for (std::uint32_t i : db->impliedSelection())
      if (pickable(*db, i)) set.entries.push_back({i, {}});
    if (set.entries.empty()) return ZKRTERROR;
    nameSet(std::move(set), ss);
    return ZKRTNORM;
  }
  if (std::wcscmp(mode, L"_:$:U:C:L") != 0) return ZKRTREJ;

  const zkhost::SelectionPrompt& hook = zkhost::selectionPrompt();
  // Having no prompt installed reads to the caller as a cancelled selection, the same as a prompt
  // that returns no value.
  if (!hook) return ZKRTCAN;
  auto* prompts = static_cast<const wchar_t* const*>(arg1);
  // arg1 is read as an array of wide strings of which only the first is used; a null array or a
  // null first string gives an empty prompt text.
  zkhost::SelectionRequest request{prompts && prompts[0] ? wcharToNSString(prompts[0]) : std::string(), db};
  std::optional<std::vector<zkhost::SelectionPick>> picks;
  try {
    picks = hook(request);
  } catch (const std::exception& e) {
    zkhost::console().print(zkhost::hostFormattedString("IDS_ZKHOST_SELECTION_FAILED", {e.what()}));
    return ZKRTERROR;
  }
  if (!picks) return ZKRTCAN;
  for (std::size_t k = 0; k < picks->size(); ++k) {
    const zkhost::SelectionPick& p = (*picks)[k];
    std::uint32_t i = p.object.index();
    // The database is compared before the index is used, as an index means something only within
    // its own database. One bad pick rejects the whole selection, and the message gives its
    // position counted from 1.
    bool ok = p.object.database() == db && pickable(*db, i) &&
              (!p.attribute || db->record(i).kind == Kind::BlockReference);
    if (!ok) {
      const char* key = p.attribute ? "IDS_ZKHOST_PICK_NOT_A_BLOCK_REFERENCE" : "IDS_ZKHOST_PICK_NOT_AN_ENTITY";
      zkhost::console().print(zkhost::hostFormattedString(key, {std::to_string(k + 1)}));
      return ZKRTREJ;
    }
    // Whole picks of one object collapse into one entry, while attribute picks gather in a
    // separate one. Picking attribute 1 of record 7, then attribute 3, then record 7 whole gives
    // two entries: 7 with {1, 3}, and 7 with no attributes.
    if (!p.attribute) {
      bool twice = std::any_of(set.entries.begin(), set.entries.end(),
                               [&](const Entry& e) { return e.index == i && e.attributes.empty(); });
      if (!twice) set.entries.push_back({i, {}});
      continue;
    }
    auto it = std::find_if(set.entries.begin(), set.entries.end(),
                           [&](const Entry& e) { return e.index == i && !e.attributes.empty(); });
    if (it == set.entries.end())
      set.entries.push_back({i, {*p.attribute}});
    else
      it->attributes.push_back(*p.attribute);
  }
  nameSet(std::move(set), ss);
  return ZKRTNORM;
}

// Counts entries, not picks: three attributes picked in one block reference add 1 here and 3 in
// zkedSSSubentLength.
int zkedSSLength(const zkds_name ss, std::int32_t* length) {
  if (!length) return ZKRTREJ;
  *length = 0;
  if (zkhost::faults::injectedFault("zkedSSLength")) return ZKRTERROR;
  Set* set = findSet(ss);
  if (!set) return ZKRTERROR;
  *length = static_cast<std::int32_t>(set->entries.size());
  return ZKRTNORM;
}

int zkedSSName(const zkds_name ss, std::int32_t i, zkds_name entityName) {
  if (!entityName) return ZKRTREJ;
  entityName[0] = entityName[1] = 0;
  if (zkhost::faults::injectedFault("zkedSSName")) return ZKRTERROR;
  Database* db = nullptr;
  Set* set = findSet(ss, &db);
  if (!set || i < 0 || static_cast<std::size_t>(i) >= set->entries.size()) return ZKRTERROR;
  // The record index is shifted by one so that a valid name never starts with 0, the value left on
  // failure: record 0 becomes 1. zkdbGetObjectId undoes the shift and checks the serial in the
  // second word.
  entityName[0] = static_cast<std::int64_t>(set->entries[static_cast<std::size_t>(i)].index) + 1;
  entityName[1] = static_cast<std::int64_t>(db->serial());
  return ZKRTNORM;
}

// A length of 0 with ZKRTNORM means an object picked whole; a bad set or index also leaves 0 but
// returns ZKRTERROR.
int zkedSSSubentLength(const zkds_name ss, std::int32_t i, std::int32_t* length) {
  if (!length) return ZKRTREJ;
  *length = 0;
  if (zkhost::faults::injectedFault("zkedSSSubentLength")) return ZKRTERROR;
  Set* set = findSet(ss);
  if (!set || i < 0 || static_cast<std::size_t>(i) >= set->entries.size()) return ZKRTERROR;
  *length = static_cast<std::int32_t>(set->entries[static_cast<std::size_t>(i)].attributes.size());
  return ZKRTNORM;
}

// The path is reset first, so a failure leaves a default one. On success it holds the entry's
// object and its j-th attribute pick, j counted from 0; an entry picked whole has no valid j.
int zkedSSSubentName(const zkds_name ss, std::int32_t i, std::int32_t j, ZkDbFullSubentPath& path) {
  path = ZkDbFullSubentPath();
  if (zkhost::faults::injectedFault("zkedSSSubentName")) return ZKRTERROR;
  Database* db = nullptr;
  Set* set = findSet(ss, &db);
  if (!set || i < 0 || static_cast<std::size_t>(i) >= set->entries.size()) return ZKRTERROR;
  const Entry& e = set->entries[static_cast<std::size_t>(i)];
  if (j < 0 || static_cast<std::size_t>(j) >= e.attributes.size()) return ZKRTERROR;
  ZkDbObjectIdArray ids;
  ids.append(db->idOf(e.index));
  path = ZkDbFullSubentPath(ids, ZkDbSubentId(ZkDbSubentId::kAttributeSubentType, e.attributes[static_cast<std::size_t>(j)]));
  return ZKRTNORM;
}

// All or nothing: one id from another database, or one that is not pickable, rejects the call
// before a set is named. An empty array gives a named, empty set.
int zkedSSFromObjects(const ZkDbObjectIdArray& ids, zkds_name ss) {
  if (!ss) return ZKRTREJ;
  ss[0] = ss[1] = 0;
  if (zkhost::faults::injectedFault("zkedSSFromObjects")) return ZKRTERROR;
  Database* db = Database::current();
  if (!db) return ZKRTERROR;
  Set set{db->serial(), {}};
  // Marks record indices already added, so a repeat is found without searching the entries:
  // records 5, 2, 5 give entries 5, 2. pickable has bounded i by then, which also bounds the size
  // of this vector.
  std::vector<bool> taken;
  for (int k = 0; k < ids.length(); ++k) {
    const std::uint32_t i = ids[k].index();
    if (Database::of(ids[k]) != db || !pickable(*db, i)) return ZKRTREJ;
    if (taken.size() <= i) taken.resize(i + 1, false);
    if (!taken[i]) set.entries.push_back({i, {}});
    taken[i] = true;
  }
  nameSet(std::move(set), ss);
  return ZKRTNORM;
}

// Replaces the implied selection of the current database; a null pickSet replaces it with an empty
// one. Entries made of attribute picks are left out, as are objects that have stopped being
// pickable since the set was made.
int zkedSSSetFirst(const zkds_name pickSet, const zkds_name unused) {
  if (zkhost::faults::injectedFault("zkedSSSetFirst")) return ZKRTERROR;
  if (unused) return ZKRTREJ;
  Database* db = Database::current();
  if (!db) return ZKRTERROR;
  std::vector<ZkDbObjectId> ids;
  if (pickSet) {
    Database* owner = nullptr;
    Set* set = findSet(pickSet, &owner);
    if (!set || owner != db) return ZKRTERROR;
    for (const Entry& e : set->entries)
      if (e.attributes.empty() && pickable(*db, e.index)) ids.push_back(db->idOf(e.index));
  }
  db->setImpliedSelection(ids);
  return ZKRTNORM;
}

int zkedSSFree(const zkds_name ss) {
  if (zkhost::faults::injectedFault("zkedSSFree")) return ZKRTERROR;
  // Checks the tag itself instead of calling findSet, which would refuse a set whose database has
  // closed and so make it impossible to free. Freeing the same name twice gives ZKRTERROR the
  // second time.
  if (!ss || ss[0] != kSetTag) return ZKRTERROR;
  return sets().erase(ss[1]) ? ZKRTNORM : ZKRTERROR;
}

Zenk::ErrorStatus zkdbGetObjectId(ZkDbObjectId& id, const std::int64_t entityName[2]) {
  id = ZkDbObjectId();
  if (zkhost::faults::injectedFault("zkdbGetObjectId")) return Zenk::eKeyNotFound;
  Database* db = Database::current();
  if (!db || !entityName || entityName[1] != static_cast<std::int64_t>(db->serial())) return Zenk::eKeyNotFound;
  // Valid first words run from 1 to recordCount and map to records 0 to recordCount - 1. The range
  // is tested in 64 bits, before the cast narrows the value.
  if (entityName[0] < 1 || entityName[0] > static_cast<std::int64_t>(db->recordCount())) return Zenk::eKeyNotFound;
  id = db->idOf(static_cast<std::uint32_t>(entityName[0] - 1));
  return Zenk::eOk;
}

// --- The annotative objects of a set at once ---------------------------------------

namespace {

// Finds annotative objects as opening each one for read would, straight from
// the records: the same objects in the same order, without a view per object.
class AnnotativeObjectReader {
 public:
  // Both references are kept, so they must outlive the reader. found must start empty, because a
  // mark serves as an index into both its scales and its carriers.
  AnnotativeObjectReader(Database& db, ZkDbAnnotativeObjectScales& found) : mDb(db), mFound(found) {}

  void entry(const Entry& e) {
    if (e.attributes.empty()) {
      candidate(e.index);
      return;
    }
    // With attribute picks only the picked attributes are examined, not the reference itself. The
    // reference is checked again as it may have changed since the selection.
    const Record& ref = mDb.record(e.index);
    if (ref.erased() || ref.kind != Kind::BlockReference) return;
    for (std::int64_t pick : e.attributes) {
      const std::uint32_t attribute = pickedAttribute(e.index, pick);
      if (attribute != kNoIndex) candidate(attribute);
    }
  }

 private:
  // The n-th attribute that is not erased, n the low 32 bits of the pick.
  std::uint32_t pickedAttribute(std::uint32_t ref, std::int64_t pick) const {
    const auto wanted = static_cast<std::int32_t>(static_cast<std::uint32_t>(pick));
    std::int32_t count = 0;
    // Picks count from 1 and skip erased attributes: with A erased and B and C live, pick 2 gives
    // C. A pick of 0 or a negative one matches nothing.
    for (std::uint32_t a : mDb.attributes(ref))
      if (!mDb.record(a).erased() && ++count == wanted) return a;
    return kNoIndex;
  }

  // For a block reference the order is the reference, its live attributes, then the constant
  // attribute definitions of its block. The order matters because take treats the first carrier of
  // a scale differently. Nothing is deduplicated: two references to one block record its constant
  // definitions twice.
  void candidate(std::uint32_t index) {
    const Record& r = mDb.record(index);
    if (r.erased()) return;
    take(index, r);
    if (r.kind != Kind::BlockReference) return;
    for (std::uint32_t a : mDb.attributes(index)) {
      const Record& attribute = mDb.record(a);
      if (!attribute.erased()) take(a, attribute);
    }
    const std::uint32_t block = mDb.referencedBlock(index);
    if (block == kNoIndex || mDb.record(block).erased()) return;
    for (std::uint32_t e : mDb.blockEntities(block)) {
      const Record& entity = mDb.record(e);
      if (!entity.erased() && entity.kind == Kind::AttributeDefinition && entity.has(zkhost::db::kConstant)) take(e, entity);
    }
  }

  // Records an annotative object: the first that carries a scale gives its
  // scales; every later one counts for each scale it carries.
  void take(std::uint32_t index, const Record& r) {
    if (!zkhost::db::isEntity(r.kind) || !r.has(zkhost::db::kAnnotative)) return;
    mFound.ids.append(mDb.idOf(index));
    if (!zkhost::db::canCarryScales(r.kind) || r.scales.empty()) return;
    const std::uint32_t* const first = r.scales.begin();
    const std::uint32_t* const last = first + r.scales.size();
    // If the first object carries scales A and B, the second B and C, the third A, the marks are
    // 0, 1, 2, firstScales is {0, 1}, carriers is {1, 1, 1} and laterCarriers is 2. The first
    // object itself is not counted in carriers.
    if (mFirstFound) {
      // Once the first is met, the common case: count each scale carried,
      // its mark read from the table by index while it has one.
      bool carries = false;
      for (const std::uint32_t* s = first; s != last; ++s) {
        std::int32_t mark = *s < mDirectSize ? mDirectMarks[*s] : kUnmet;
        // markOf may grow the tables and move the counts, so the loop reads the member pointers
        // afresh instead of keeping local copies.
        if (mark == kUnmet) mark = markOf(*s);
        if (mark < 0) continue;
        carries = true;
        ++mCarrierCounts[mark];
      }
      // Adds at most 1 per object, however many scales it carries.
      mFound.laterCarriers += carries;
      return;
    }
    for (const std::uint32_t* s = first; s != last; ++s) {
      const std::int32_t mark = markOf(*s);
      if (mark < 0) continue;
      // Set only by a real scale, so an object whose list holds none leaves the next one to be the
      // first.
      mFirstFound = true;
      mFound.firstScales.append(mark);
    }
  }

  // Scales are told apart by their context number; -1 for a record that is
  // no scale. Records of low index (where a drawing's scales mostly lie) are
  // answered from a table by index; the last record seen in each slot of a
  // small cache, for the others, without reading the record.
  std::int32_t markOf(std::uint32_t s) {
    if (s < mDirect.size() && mDirect[s] != kUnmet) return mDirect[s];
    if (s < kDirectLimit) {
      if (s >= mDirect.size()) mDirect.resize(s + 1, kUnmet);
      // resize may move the storage, so the pointer and size used by the counting loop must be
      // renewed together after it.
      mDirectMarks = mDirect.data();
      mDirectSize = static_cast<std::uint32_t>(mDirect.size());
      return mDirect[s] = readMark(s);
    }
    // Records 70000 and 70064 both fall in slot 48, so each replaces the other; the stored record
    // number tells a hit from a collision.
    Recent& recent = mRecent[s % kRecent];
    if (recent.record == s) return recent.mark;
    recent = Recent{s, readMark(s)};
    return recent.mark;
  }
  // Two scale records with the same context number share one mark. scales and carriers grow
  // together, which keeps a mark valid as an index into both.
  std::int32_t readMark(std::uint32_t s) {
    const Record& scale = mDb.record(s);
    if (scale.kind != Kind::Scale) return -1;
    if (scale.aux >= mMarks.size()) mMarks.resize(scale.aux + 1, -1);
    std::int32_t& mark = mMarks[scale.aux];
    if (mark < 0) {
      mark = mFound.scales.append(mDb.scaleContext(s));
      mFound.carriers.append(0);
      // The append may have moved the counts, so the pointer is taken again.
      mCarrierCounts = &mFound.carriers[0];
    }
    return mark;
  }

  Database& mDb;
  ZkDbAnnotativeObjectScales& mFound;
  std::vector<std::int32_t> mMarks;  // by context number; -1 until met
  struct Recent {
    std::uint32_t record = kNoIndex;
    std::int32_t mark = -1;
  };
  static constexpr std::uint32_t kRecent = 64;
  static constexpr std::uint32_t kDirectLimit = 1u << 16;
  // Distinct from -1, which in the table by index is a settled answer: the record was read and is
  // no scale.
  static constexpr std::int32_t kUnmet = INT32_MIN;
  std::vector<std::int32_t> mDirect;  // marks by record index, below kDirectLimit
  const std::int32_t* mDirectMarks = nullptr;  // mDirect's marks and size, as the counting loop reads them
  std::uint32_t mDirectSize = 0;
  std::int32_t* mCarrierCounts = nullptr;  // mFound.carriers' counts, as the counting loop adds to them
  Recent mRecent[kRecent];
  bool mFirstFound = false;          // whether an object carrying a scale was met
};

}  // namespace

int zkedSSAnnotativeObjectScales(const zkds_name ss, ZkDbAnnotativeObjectScales& found) {
  found = ZkDbAnnotativeObjectScales();
  if (zkhost::faults::injectedFault("zkedSSAnnotativeObjectScales")) return ZKRTERROR;
  Database* db = nullptr;
  Set* set = findSet(ss, &db);
  if (!set) return ZKRTERROR;
  found.ids = ZkDbObjectIdArray(static_cast<int>(set->entries.size()));
  AnnotativeObjectReader reader(*db, found);
  // Entry order decides which object counts as the first carrier. The reader lives for this one
  // call, so its cached marks are not carried over to later changes in the records.
  for (const Entry& e : set->entries) reader.entry(e);
  return ZKRTNORM;
}
