/*
 * Records one step of edits to a drawing and moves the drawing back and forth over it. While a
 * step runs, StepRecorder holds the table sizes and state from its start and takes a copy of each
 * older record noted to it; finish turns these into a Change. A Change holds the side the drawing
 * does not: undo and redo exchange the two, so the same data serves both directions. Added records
 * are told from older ones by index alone, so steps must be undone and redone in strict order, and
 * both refuse when the record count does not fit.
 */
#include "zkhost/db/journal.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "handle_map.h"
#include "internal.h"

namespace zkhost::db {

namespace {

// The four-iterator std::equal compares lengths too, so scale lists of different length count as
// different instead of being read past the end.
bool sameRecord(const Record& a, const Record& b) {
  return a.handle == b.handle && a.sameMeasures(b) && a.text == b.text && a.owner == b.owner &&
         a.layer == b.layer && a.aux == b.aux && a.kind == b.kind && a.flags == b.flags &&
         std::equal(a.scales.begin(), a.scales.end(), b.scales.begin(), b.scales.end());
}

// An estimate: text with a capacity up to 15 and up to two scales are taken as lying inside the
// Record. A capacity of 40 with five scales adds 40 + 20 = 60 bytes to sizeof(Record).
std::size_t recordBytes(const Record& r) {
  return sizeof(Record) + (r.text.capacity() > 15 ? r.text.capacity() : 0) +
         (r.scales.size() > 2 ? r.scales.size() * sizeof(std::uint32_t) : 0);
}

}  // namespace

// The fields modified and cleanMark are left out on purpose: a step that differs in these alone
// counts as leaving the state the same.
bool Change::State::operator==(const State& o) const {
  return scaleList == o.scaleList && currentLayer == o.currentLayer && unitScale == o.unitScale &&
         currentScale == o.currentScale &&
         nextHandle == o.nextHandle && variables == o.variables;
}

Change::Change() = default;
Change::~Change() = default;
Change::Change(Change&&) noexcept = default;
Change& Change::operator=(Change&&) noexcept = default;

Change::State Change::stateOf(const Database& db) {
  State s;
  s.scaleList = db.mScaleList;
  s.currentLayer = db.mCurrentLayer;
  s.unitScale = db.mUnitScale;
  s.currentScale = db.mCurrentScale;
  s.nextHandle = db.mNextHandle;
  s.variables = db.mVariables.values();
  s.modified = db.mModified;
  s.cleanMark = db.mCleanMarks;
  return s;
}

// A non-empty mTouched is proof of a difference, because finish drops the touched records that
// ended as they began.
bool Change::changedDrawing() const {
  if (addedCount() != 0 || !mSameState) return true;
  return !mTouched.empty();
}

// Both numbers stay fixed after finish, so the count holds while the step is undone as well. With
// a base of 100 and an end of 103, records 100, 101 and 102 were added.
std::uint32_t Change::addedCount() const { return mEnd - mBase.records; }

std::vector<std::uint32_t> Change::touchedRecords() const {
  std::vector<std::uint32_t> out;
  out.reserve(mTouched.size());
  for (const auto& [index, record] : mTouched) out.push_back(index);
  return out;
}

// Contexts and tags count at a flat rate, so this is an estimate. It also varies with the side
// held: added records weigh in only while the step is undone and mAdded holds them.
std::size_t Change::bytes() const {
  std::size_t n = sizeof(Change) + (mOther.scaleList.capacity() * sizeof(std::uint32_t)) +
                  mOther.variables.size() * (sizeof(std::pair<std::string, VarValue>) + 16);
  for (const auto& [index, record] : mTouched) n += sizeof(index) + recordBytes(record);
  for (const Record& r : mAdded) n += recordBytes(r);
  n += mAddedContexts.size() * 64 + mAddedTags.size() * 32;
  for (const auto& ref : mAddedReferences) n += sizeof(ref) + ref.second.capacity() * sizeof(std::uint32_t);
  for (const auto& block : mAddedBlocks) n += sizeof(block) + block.capacity() * sizeof(std::uint32_t);
  return n;
}

namespace {
// An object of one side, with the scales it carries (scaleAt gives that side's scale records).
template <class ScaleAt>
void addObject(ScaleState& state, const Database& db, const Record& r, ScaleAt scaleAt) {
  if (!isEntity(r.kind) || !canCarryScales(r.kind) || r.erased()) return;
  if (r.kind == Kind::Attribute && db.record(r.owner).erased()) return;
  state.objects.push_back(r.handle);
  // Scales are written as handles, since an index may mean a record that only one side has.
  for (std::uint32_t scale : r.scales) state.carried.push_back({r.handle, scaleAt(scale)->handle});
}
}  // namespace

// Returns the states before and after the step, in that order, whichever the drawing holds now.
// The objects listed are those touched or added; the others do not differ between the sides.
std::pair<ScaleState, ScaleState> Change::scaleStates(const Database& db) const {
  // A record as the side the drawing does not hold has it.
  struct Other {
    const Change& change;
    const Database& db;
    std::unordered_map<std::uint32_t, const Record*> touched;
    // The order of the lookups matters: a touched record exists in both places, and the kept copy
    // must win. With the step undone and a base of 100, index 102 is mAdded[2]; a record that is
    // neither is shared and read from the drawing.
    const Record* at(std::uint32_t i) const {
      if (auto it = touched.find(i); it != touched.end()) return it->second;
      if (!change.mApplied && i >= change.mBase.records) return &change.mAdded[i - change.mBase.records];
      return &db.record(i);
    }
  } other{*this, db, {}};
  for (const auto& [index, record] : mTouched) other.touched.emplace(index, &record);
  auto nowAt = [&db](std::uint32_t i) { return &db.record(i); };
  auto otherAt = [&other](std::uint32_t i) { return other.at(i); };

  ScaleState now, kept;
  now.scales.reserve(db.mScaleList.size());
  kept.scales.reserve(mOther.scaleList.size());
  for (std::uint32_t i : db.mScaleList) {
    const Record& r = db.record(i);
    now.scales.push_back({r.handle, r.text, r.paperUnits(), r.drawingUnits()});
  }
  if (db.mUnitScale != kNoIndex) now.unitScale = db.record(db.mUnitScale).text;
  for (std::uint32_t i : mOther.scaleList) {
    const Record& r = *other.at(i);
    kept.scales.push_back({r.handle, r.text, r.paperUnits(), r.drawingUnits()});
  }
  if (mOther.unitScale != kNoIndex) kept.unitScale = other.at(mOther.unitScale)->text;
  for (const auto& [index, record] : mTouched) {
    addObject(now, db, db.record(index), nowAt);
    addObject(kept, db, record, otherAt);
  }
  // Added records belong to the side after the step alone, which is the drawing's while applied
  // and the kept one while undone.
  for (std::uint32_t i = mBase.records; i < mEnd; ++i) {
    if (mApplied)
      addObject(now, db, db.record(i), nowAt);
    else
      addObject(kept, db, mAdded[i - mBase.records], otherAt);
  }
  for (ScaleState* s : {&now, &kept}) {
    std::sort(s->objects.begin(), s->objects.end());
    std::sort(s->carried.begin(), s->carried.end());
  }
  if (mApplied) return {std::move(kept), std::move(now)};
  return {std::move(now), std::move(kept)};
}

// Gives name, value before and value after. Values are paired by position, which relies on
// values() listing the same names in the same order each time.
std::vector<std::tuple<std::string, VarValue, VarValue>> Change::changedVariables(const Database& db) const {
  std::vector<std::tuple<std::string, VarValue, VarValue>> out;
  const auto now = db.mVariables.values();
  for (std::size_t k = 0; k < now.size() && k < mOther.variables.size(); ++k) {
    if (now[k] == mOther.variables[k]) continue;
    if (mApplied)
      out.emplace_back(now[k].first, mOther.variables[k].second, now[k].second);
    else
      out.emplace_back(now[k].first, now[k].second, mOther.variables[k].second);
  }
  return out;
}

// The caller takes now before it moves any record. If the kept side was unmodified at clean mark
// 2, the drawing becomes unmodified while the mark is still 2, but modified once it is 3.
void Change::swapState(Database& db, State now) {
  ++db.mChangeCount;
  db.mScaleList = mOther.scaleList;
  db.mCurrentLayer = mOther.currentLayer;
  db.mUnitScale = mOther.unitScale;
  db.mCurrentScale = mOther.currentScale;
  db.mNextHandle = mOther.nextHandle;
  for (const auto& [name, value] : mOther.variables)
    // CLAYER and CURRENTSCALE follow the current layer and scale
    if (name != "CLAYER" && name != "CURRENTSCALE") db.mVariables.setUnchecked(name, value);
  // Back to a state that was saved, with no save since: unmodified again.
  db.mModified = mOther.modified || db.mCleanMarks != mOther.cleanMark;
  // Has to follow the assignments above, which read mOther. From here the Change holds the side
  // just left, ready for the opposite call.
  mOther = std::move(now);
  // The implied selection is not part of a step, but may not name a record that is gone.
  auto& implied = db.mImplied;
  // In undo the record table has been cut already, so indexes of the added records drop out here;
  // run before takeAdded, this would keep them.
  const auto count = static_cast<std::uint32_t>(db.mRecords.size());
  implied.erase(std::remove_if(implied.begin(), implied.end(), [count](std::uint32_t i) { return i >= count; }),
                implied.end());
}

namespace {
// Looks at the last entry only. This suffices when a list received the step's records in index
// order and they are taken off from the highest down.
void popIf(std::vector<std::uint32_t>& list, std::uint32_t index) {
  if (!list.empty() && list.back() == index) list.pop_back();
}
}  // namespace

void Change::takeAdded(Database& db) {
  if (db.mRecords.size() != mEnd) throw std::logic_error("the drawing changed after the step being undone");
  // Runs from mEnd - 1 down to the base, and ends without wrapping even at a base of 0. The
  // descending order is what popIf needs.
  for (std::uint32_t i = mEnd; i-- > mBase.records;) {
    const Record& r = db.mRecords[i];
    db.mHandles->erase(handleHash(r.handle), i);
    if (r.kind == Kind::Layer) {
      popIf(db.mLayers, i);
    } else if (r.kind == Kind::Block) {
      popIf(db.mBlocks, i);
    } else if (isEntity(r.kind)) {
      // An owner older than the step keeps its list, so the entry must come off. An owner added by
      // the step takes its whole list along below, so nothing is popped.
      if (r.owner == kNoIndex)
        popIf(db.mModelSpace, i);
      else if (r.owner < mBase.records && r.kind == Kind::Attribute)
        popIf(db.mReferences[db.mRecords[r.owner].aux].attributes, i);
      else if (r.owner < mBase.records)
        popIf(db.mBlockEntities[db.mRecords[r.owner].aux], i);
    }
  }
  auto tail = [](auto& from, std::size_t base, auto& to) {
    to.clear();
    to.reserve(from.size() - base);
    for (std::size_t k = base; k < from.size(); ++k) to.push_back(std::move(from[k]));
    from.resize(base);
  };
  // The tables are cut only after the loop, which still reads records and their owners' aux
  // through them.
  tail(db.mRecords, mBase.records, mAdded);
  tail(db.mContexts, mBase.contexts, mAddedContexts);
  tail(db.mTags, mBase.tags, mAddedTags);
  tail(db.mBlockEntities, mBase.blocks, mAddedBlocks);
  mAddedReferences.clear();
  for (std::size_t k = mBase.references; k < db.mReferences.size(); ++k)
    mAddedReferences.emplace_back(db.mReferences[k].block, std::move(db.mReferences[k].attributes));
  db.mReferences.resize(mBase.references);
}

void Change::putBackAdded(Database& db) {
  if (db.mRecords.size() != mBase.records) throw std::logic_error("the drawing changed after the step being redone");
  // The side tables return before the records and in their old order, so that each aux finds its
  // entry at the same position as before.
  for (auto& context : mAddedContexts) db.mContexts.push_back(std::move(context));
  for (auto& tag : mAddedTags) db.mTags.push_back(std::move(tag));
  for (auto& block : mAddedBlocks) db.mBlockEntities.push_back(std::move(block));
  for (auto& [block, attributes] : mAddedReferences) db.mReferences.push_back({block, std::move(attributes)});
  mAddedContexts.clear();
  mAddedTags.clear();
  mAddedBlocks.clear();
  mAddedReferences.clear();
  for (Record& added : mAdded) {
    // Records return in ascending order, so each gets its old index: the first one at a size of
    // 100 is record 100 again.
    const auto i = static_cast<std::uint32_t>(db.mRecords.size());
    db.mHandles->insert(handleHash(added.handle), i);
    Record& r = db.mRecords.emplace_back(std::move(added));
    if (r.kind == Kind::Layer) {
      db.mLayers.push_back(i);
    } else if (r.kind == Kind::Block) {
      db.mBlocks.push_back(i);
    } else if (isEntity(r.kind)) {
      // Mirrors takeAdded: an owner the step added got its list back whole, and appending here
      // would enter the record twice.
      if (r.owner == kNoIndex)
        db.mModelSpace.push_back(i);
      else if (r.owner < mBase.records && r.kind == Kind::Attribute)
        db.mReferences[db.mRecords[r.owner].aux].attributes.push_back(i);
      else if (r.owner < mBase.records)
        db.mBlockEntities[db.mRecords[r.owner].aux].push_back(i);
    }
  }
  mAdded.clear();
}

void Change::undo(Database& db) {
  if (!mApplied) throw std::logic_error("the step is undone already");
  // Checked before anything moves, so that a refusal leaves the drawing whole.
  if (db.mRecords.size() != mEnd) throw std::logic_error("the drawing changed after the step being undone");
  // Taken before the records move: CURRENTSCALE and CLAYER are named by them.
  State now = stateOf(db);
  // Swapping leaves the later versions in mTouched for redo. It comes before takeAdded, so that
  // owners are read there as they were before the step.
  for (auto& [index, record] : mTouched) std::swap(db.mRecords[index], record);
  takeAdded(db);
  swapState(db, std::move(now));
  db.mScaleIndexStale = true;  // names and the list came back whole
  mApplied = false;
}

void Change::redo(Database& db) {
  if (mApplied) throw std::logic_error("the step is in effect already");
  if (db.mRecords.size() != mBase.records) throw std::logic_error("the drawing changed after the step being redone");
  State now = stateOf(db);
  putBackAdded(db);
  // The swap follows putBackAdded here, the reverse of undo, so both find the owners' lists
  // through the same versions of the owners.
  for (auto& [index, record] : mTouched) std::swap(db.mRecords[index], record);
  swapState(db, std::move(now));
  db.mScaleIndexStale = true;  // names and the list came back whole
  mApplied = true;
}

// --- Recording -------------------------------------------------------------------

StepRecorder::StepRecorder(Database& db) : mDb(&db) {
  // A refusal here leaves the running recorder in place, because the destructor does not run for
  // an object whose constructor threw.
  if (db.mRecorder) throw std::logic_error("a step of this drawing is being recorded already");
  Change& c = mChange;
  // These sizes draw the line between old and new: whatever lies at or past them at the end counts
  // as added by the step.
  c.mBase.records = db.recordCount();
  c.mBase.contexts = db.mContexts.size();
  c.mBase.references = db.mReferences.size();
  c.mBase.tags = db.mTags.size();
  c.mBase.blocks = db.mBlockEntities.size();
  c.mOther = Change::stateOf(db);
  db.mRecorder = this;
}

// Dropping an unfinished recorder only detaches it: the edits stay in the drawing, and the copies
// taken are lost. After finish mDb is null and nothing happens.
StepRecorder::~StepRecorder() {
  if (mDb && mDb->mRecorder == this) mDb->mRecorder = nullptr;
}

// Must be called before the record is altered, since it copies the record as it stands. Only the
// first call for an index copies, so later edits in the same step do not replace the original.
void StepRecorder::note(std::uint32_t index) {
  // Records the step added are its own: taking them back removes them whole.
  if (index >= mChange.mBase.records || !mSeen.insert(index).second) return;
  mChange.mTouched.emplace_back(index, mDb->mRecords[index]);
}

// Works once per recorder, as the Change is moved out. The recorder is detached first, so the
// drawing can start another step right afterwards.
Change StepRecorder::finish() {
  if (!mDb) throw std::logic_error("the step was finished already");
  Database& db = *mDb;
  db.mRecorder = nullptr;
  mDb = nullptr;
  Change& c = mChange;
  c.mEnd = db.recordCount();
  c.mSameState = Change::stateOf(db) == c.mOther;
  // Records touched but left as they were are no part of the change.
  c.mTouched.erase(std::remove_if(c.mTouched.begin(), c.mTouched.end(),
                                  [&db](const auto& t) { return sameRecord(t.second, db.mRecords[t.first]); }),
                   c.mTouched.end());
  return std::move(mChange);
}

// Uses mRecorder without a test, so it may be called only while a step is being recorded.
void Database::noteChange(std::uint32_t index) { mRecorder->note(index); }

}  // namespace zkhost::db
