// The database's journal of changes, for undo and redo: while a StepRecorder
// is attached, every record about to change is kept as it was, and the
// records the step adds are remembered by their place. The Change it yields
// holds only that (and the drawing's short lists and variables), never a
// copy of the drawing, so a step on a drawing of a million objects that
// touches ten of them keeps ten records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zkhost/db/db.h"
#include "zkhost/db/change_summary.h"
#include "zkhost/core/variables.h"

namespace zkhost::db {

// What one step did to a database. Applied when made; undo() takes it back,
// redo() puts it forward again (each swaps what the drawing holds with what
// the change keeps, so both directions cost the same).
class Change {
 public:
  Change();
  ~Change();
  Change(Change&&) noexcept;
  Change& operator=(Change&&) noexcept;

  // Whether the step is in effect now.
  bool applied() const { return mApplied; }
  // False when the step changed nothing in the drawing.
  bool changedDrawing() const;
  // About how many bytes the change keeps.
  std::size_t bytes() const;
  // The records the step changed, in the order it first touched them.
  std::vector<std::uint32_t> touchedRecords() const;
  // Index of the first record the step added (records from here on are its own).
  std::uint32_t firstAdded() const { return mBase.records; }
  std::uint32_t addedCount() const;

  // The scale states before and after the step, for its change summary:
  // the whole scale list, but of the objects only those the step touched or
  // added (the others are the same on both sides). db is the recorded database.
  std::pair<ScaleState, ScaleState> scaleStates(const Database& db) const;
  // The drawing's variables that the step changed: name, value before, value after.
  std::vector<std::tuple<std::string, VarValue, VarValue>> changedVariables(const Database& db) const;

  // Both leave the database as it was before (undo) or after (redo) the
  // step; the database must be the one recorded, and each must follow the
  // other (undo of an applied change, redo of an undone one).
  void undo(Database& db);
  void redo(Database& db);

 private:
  friend class StepRecorder;
  // The sizes of the database's tables when the step began: what lies
  // beyond them was added by the step.
  struct Sizes {
    std::uint32_t records = 0;
    std::size_t contexts = 0, references = 0, tags = 0, blocks = 0;
  };
  // The drawing's small state, whole: the scale list, the current layer,
  // unit scale and current scale, the next handle, the variables and whether it was saved.
  struct State {
    std::vector<std::uint32_t> scaleList;
    std::uint32_t currentLayer = kNoIndex;
    std::uint32_t unitScale = kNoIndex;
    std::uint32_t currentScale = kNoIndex;
    std::uint64_t nextHandle = 1;
    std::vector<std::pair<std::string, VarValue>> variables;
    bool modified = false;
    std::uint64_t cleanMark = 0;
    bool operator==(const State& other) const;
  };
  static State stateOf(const Database& db);
  // Puts the kept state in place and keeps now, the state taken before the
  // step's records moved, for the way back.
  void swapState(Database& db, State now);
  // Moves the added records (and what belongs to them) out of the database, or back.
  void takeAdded(Database& db);
  void putBackAdded(Database& db);

  Sizes mBase;
  std::uint32_t mEnd = 0;  // the record count after the step
  State mOther;            // the state the drawing does not hold now
  std::vector<std::pair<std::uint32_t, Record>> mTouched;  // records changed: the state the drawing does not hold
  // While undone: what the step added.
  std::vector<Record> mAdded;
  std::vector<std::unique_ptr<ZkDbAnnotationScale>> mAddedContexts;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> mAddedReferences;
  std::vector<std::string> mAddedTags;
  std::vector<std::vector<std::uint32_t>> mAddedBlocks;
  bool mApplied = true;
  bool mSameState = true;  // the small state did not change
};

// Records one step while it lives: attach before the step, finish() after.
// One recorder per database at a time; a second one throws std::logic_error.
class StepRecorder {
 public:
  explicit StepRecorder(Database& db);
  ~StepRecorder();
  StepRecorder(const StepRecorder&) = delete;
  StepRecorder& operator=(const StepRecorder&) = delete;

  // Ends the recording and yields the step's change (once).
  Change finish();

 private:
  friend class Database;
  void note(std::uint32_t index);
  Database* mDb;
  Change mChange;
  std::unordered_set<std::uint32_t> mSeen;
};

}  // namespace zkhost::db
