// Undo and redo of the user's steps at the command line. Each command the
// user runs, and each variable set there, that changed something is one
// step: the drawing's journal
// keeps what it changed in the drawing, and the step keeps the default scale
// lists as they were and became when it changed them. UNDO and REDO are host
// commands (local names in the host's string table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "zkhost/core/commands.h"
#include "zkhost/db/journal.h"
#include "zkhost/files/settings.h"

namespace zkhost {

class History {
 public:
  // The history keeps at most this many steps and about this many bytes;
  // the oldest steps go first, and the command line says so once for each
  // step that drops any.
  static constexpr std::size_t kMaxSteps = 500;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  struct Step {
    std::string label;  // the command's global name, or "NAME=value" for a variable
    std::uint64_t drawing = 0;  // serial of the database
    std::optional<db::Change> change;  // none without a drawing
    bool listsChanged = false;
    DefaultScaleList listsBefore[2], listsAfter[2];
    bool changedAnything() const { return listsChanged || (change && change->changedDrawing()); }
    std::size_t bytes() const;
  };

  // Records one step while it lives: what the current drawing and the
  // default lists went through between its start and its end. A scope
  // opened while another is open belongs to the outer one. A step that
  // changed nothing is not kept (undo passes over it to the last change).
  class StepScope {
   public:
    explicit StepScope(std::string label, History& history = History::instance());
    ~StepScope();
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;
    // Keeps the step out of the history (a variable the host refused to set).
    void discard() { mDiscarded = true; }
    // Ends the step now rather than when the scope goes.
    void finish();
    // Ends the step by taking back what it changed (a command that was
    // cancelled): the drawing and the default lists are as before it, and
    // the history holds no step for it. Only the outer scope takes back.
    void rollBack();

   private:
    History& mHistory;
    bool mOuter;
    bool mDiscarded = false;
    bool mFinished = false;
    std::unique_ptr<db::StepRecorder> mRecorder;
    Step mStep;
  };

  static History& instance();

  // The step an undo would take back (the last done), or null.
  const Step* nextUndo() const { return mDone.empty() ? nullptr : &mDone.back(); }
  const Step* nextRedo() const { return mUndone.empty() ? nullptr : &mUndone.back(); }
  // Takes back the last step done, or puts forward the last one undone; null
  // when there is none (or it belongs to a drawing that is no longer current,
  // whose steps are then dropped). The step is returned as it stands now.
  const Step* undo();
  const Step* redo();
  // The step last finished, undone or redone.
  const Step* last() const { return mLast; }
  // The line saying what the last step, undo or redo changed ("ObjectScale:
  // 1:100 added to 3 objects", "Undo ObjectScale: nothing changed"), once:
  // empty when it was taken already.
  std::string takeLine() { return std::exchange(mLine, {}); }
  std::size_t undoCount() const { return mDone.size(); }
  std::size_t redoCount() const { return mUndone.size(); }
  std::size_t bytes() const { return mBytes; }
  void clear();
  // Lower limits, for tests of what happens at them (clear() keeps them).
  void setLimits(std::size_t maxSteps, std::size_t maxBytes) {
    mMaxSteps = maxSteps;
    mMaxBytes = maxBytes;
  }

 private:
  void push(Step step);
  bool forCurrentDrawing(std::deque<Step>& steps);
  void apply(Step& step, bool forward);
  // What a step did, or (backward) what taking it back did, after a label.
  static std::string describe(const Step& step, bool backward, const std::string& label);
  std::deque<Step> mDone, mUndone;
  std::size_t mBytes = 0;
  std::size_t mMaxSteps = kMaxSteps, mMaxBytes = kMaxBytes;
  int mOpen = 0;
  const Step* mLast = nullptr;
  std::string mLine;
};

// Registers UNDO and REDO on the command stack for the guard's lifetime.
class HistoryCommands {
 public:
  HistoryCommands();
  ~HistoryCommands();
  HistoryCommands(const HistoryCommands&) = delete;
  HistoryCommands& operator=(const HistoryCommands&) = delete;
  // Whether a command is UNDO or REDO (they are no steps of their own).
  static bool isHistoryCommand(const CommandInfo& command);
};

}  // namespace zkhost
