/*
 * Records what each outermost step changed in the current drawing and in the two default scale
 * lists, and moves those records between a done and an undone stack. A StepScope copies the lists
 * and starts a recorder when it opens, gathers the differences when it finishes, and pushes the
 * step if something changed. Undo and redo apply the step at the back of one stack and move it to
 * the back of the other. The byte total covers both stacks, so such a move leaves it unchanged.
 */
#include "zkhost/script/history.h"

#include <tuple>

#include "zk/zkedcmd.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/commands.h"
#include "zkhost/core/console.h"
#include "zkhost/db/db.h"
#include "zkhost/db/change_summary.h"
#include "zkhost/core/strings.h"

namespace zkhost {

namespace {

std::size_t listBytes(const DefaultScaleList& list) {
  std::size_t n = sizeof(list);
  for (const DefaultScale& s : list.scales) n += sizeof(s) + s.name.capacity();
  return n;
}

}  // namespace

// The size held against the byte limit. The lists count only when they changed, since finish()
// empties them otherwise.
std::size_t History::Step::bytes() const {
  std::size_t n = sizeof(Step) + label.capacity() + (change ? change->bytes() : 0);
  if (listsChanged)
    for (int m = 0; m < 2; ++m) n += listBytes(listsBefore[m]) + listBytes(listsAfter[m]);
  return n;
}

History& History::instance() {
  static History history;
  return history;
}

// mOpen counts the scopes open at one time, and only the scope that finds it at 0 records. A
// second scope opened inside the first finds 1 and keeps nothing, so its changes become part of
// the first one's step.
History::StepScope::StepScope(std::string label, History& history) : mHistory(history), mOuter(history.mOpen++ == 0) {
  if (!mOuter) return;
  mStep.label = std::move(label);
  if (db::Database* d = db::Database::current()) {
    mStep.drawing = d->serial();
    mRecorder = std::make_unique<db::StepRecorder>(*d);
  }
  // The lists belong to the application's settings, so they are copied even when no drawing is
  // open.
  for (int m = 0; m < 2; ++m) mStep.listsBefore[m] = appSettings().defaultScaleList(m);
}

History::StepScope::~StepScope() { finish(); }

void History::StepScope::finish() {
  // An explicit finish() is followed by the destructor's; the second call must not lower mOpen
  // again or push an emptied step.
  if (std::exchange(mFinished, true)) return;
  --mHistory.mOpen;
  if (!mOuter) return;
  // The drawing may have been closed during the step: its change is then of no use.
  if (mRecorder && db::Database::bySerial(mStep.drawing)) mStep.change = mRecorder->finish();
  mRecorder.reset();
  for (int m = 0; m < 2; ++m) {
    mStep.listsAfter[m] = appSettings().defaultScaleList(m);
    if (!(mStep.listsAfter[m] == mStep.listsBefore[m])) mStep.listsChanged = true;
  }
  if (!mStep.listsChanged)
    for (int m = 0; m < 2; ++m) mStep.listsBefore[m] = mStep.listsAfter[m] = {};  // kept only when changed
  // A discarded step leaves the history's line and the undone stack as they were, so a redo stays
  // possible.
  if (mDiscarded) return;
  // A step that changed nothing (a dialog cancelled, a variable set to the
  // value it had) is no step to undo: it only says so.
  if (mStep.changedAnything())
    mHistory.push(std::move(mStep));
  else
    mHistory.mLine = describe(mStep, false, mStep.label);
}

// Only the outermost scope puts the drawing and the lists back. An inner one just marks itself
// discarded, and its changes stay with the outer step.
void History::StepScope::rollBack() {
  if (mFinished) return;
  mDiscarded = true;
  if (mOuter) {
    db::Database* d = db::Database::bySerial(mStep.drawing);
    if (mRecorder && d) {
      db::Change change = mRecorder->finish();
      if (change.applied()) change.undo(*d);
    }
    // With the recorder gone, the finish() below does not collect the change a second time.
    mRecorder.reset();
    if (!(appSettings().defaultScaleList(0) == mStep.listsBefore[0]) ||
        !(appSettings().defaultScaleList(1) == mStep.listsBefore[1]))
      appSettings().setDefaultScaleLists(mStep.listsBefore[0], mStep.listsBefore[1]);
  }
  finish();
}

namespace {
std::string withName(const char* key, const std::string& name) { return withArguments(hostLocalizedString(key), {name}); }
}  // namespace

// Builds "label: text". If step X took variable X from 1 to 2, the text is "1 → 2", without the
// name the label already gives; another variable Y would add ", Y 1 → 2". Backward swaps the two
// values. The name is compared with step.label, because the label passed in may be the longer
// "undone" wording.
std::string History::describe(const Step& step, bool backward, const std::string& label) {
  db::ScaleState before, after;
  std::string variables;
  if (const db::Database* d = step.change ? db::Database::bySerial(step.drawing) : nullptr) {
    std::tie(before, after) = step.change->scaleStates(*d);
    for (auto& [name, from, to] : step.change->changedVariables(*d))
      variables += (variables.empty() ? "" : ", ") + (name == step.label ? "" : name + " ") +
                   db::describeValue(backward ? to : from) + " → " + db::describeValue(backward ? from : to);
  }
  if (step.listsChanged) {
    before.defaults = {step.listsBefore[0], step.listsBefore[1]};
    after.defaults = {step.listsAfter[0], step.listsAfter[1]};
  }
  const db::ChangeSummary summary = backward ? db::summarizeChanges(after, before) : db::summarizeChanges(before, after);
  std::string text = summary.empty() && !variables.empty() ? variables : db::describeChanges(summary);
  if (!summary.empty() && !variables.empty()) text += "; " + variables;
  return label + ": " + text;
}

void History::push(Step step) {
  // A new step makes the undone ones unreachable. Their bytes have to be subtracted before clear()
  // destroys them.
  for (const Step& s : mUndone) mBytes -= s.bytes();
  mUndone.clear();
  mBytes += step.bytes();
  mDone.push_back(std::move(step));
  // The limit that made room, the first one met: the command line says so once.
  enum class Limit { None, Steps, Bytes } dropped = Limit::None;
  // The newest step stays even if it alone exceeds the byte limit. With mMaxSteps at 3, a fourth
  // step drops the oldest one.
  while (mDone.size() > 1 && (mDone.size() > mMaxSteps || mBytes > mMaxBytes)) {
    if (dropped == Limit::None) dropped = mDone.size() > mMaxSteps ? Limit::Steps : Limit::Bytes;
    mBytes -= mDone.front().bytes();
    mDone.pop_front();
  }
  if (dropped == Limit::Steps)
    console().print(hostFormattedString("IDS_ZKHOST_HISTORY_KEEPS_STEPS", {std::to_string(mMaxSteps)}));
  else if (dropped == Limit::Bytes)
    console().print(hostFormattedString("IDS_ZKHOST_HISTORY_KEEPS_MB", {std::to_string(mMaxBytes >> 20)}));
  // Set anew after the dropping, since mLast may have pointed into the undone stack cleared above.
  mLast = &mDone.back();
  mLine = describe(*mLast, false, mLast->label);
}

void History::clear() {
  mDone.clear();
  mUndone.clear();
  mBytes = 0;
  mLast = nullptr;
}

// Steps are of the drawing that was current when they were made; when
// another drawing is current now, they no longer apply and are dropped.
bool History::forCurrentDrawing(std::deque<Step>& steps) {
  // Only the step next in line is checked. One that changed nothing but the scale lists passes
  // whatever drawing is current. On a mismatch clear() empties both stacks, not just the one
  // passed in.
  if (steps.empty()) return false;
  db::Database* d = db::Database::current();
  const Step& s = steps.back();
  if (s.change && (!d || d->serial() != s.drawing)) {
    clear();
    return false;
  }
  return true;
}

// Callers ask forCurrentDrawing() first: it establishes that the step's drawing is the current
// one, which the dereference of d relies on.
void History::apply(Step& step, bool forward) {
  if (step.change) {
    db::Database* d = db::Database::bySerial(step.drawing);
    if (forward)
      step.change->redo(*d);
    else
      step.change->undo(*d);
  }
  if (step.listsChanged) {
    const DefaultScaleList* lists = forward ? step.listsAfter : step.listsBefore;
    appSettings().setDefaultScaleLists(lists[0], lists[1]);
  }
}

const History::Step* History::undo() {
  if (!forCurrentDrawing(mDone)) return nullptr;
  // Applied before it is moved, so a step whose change throws is still on the done stack.
  apply(mDone.back(), false);
  mUndone.push_back(std::move(mDone.back()));
  mDone.pop_back();
  mLast = &mUndone.back();
  mLine = describe(*mLast, true, withName("IDS_ZKHOST_UNDONE", mLast->label));
  return mLast;
}

const History::Step* History::redo() {
  if (!forCurrentDrawing(mUndone)) return nullptr;
  apply(mUndone.back(), true);
  mDone.push_back(std::move(mUndone.back()));
  mUndone.pop_back();
  mLast = &mDone.back();
  mLine = describe(*mLast, false, withName("IDS_ZKHOST_REDONE", mLast->label));
  return mLast;
}

// --- The commands ------------------------------------------------------------------

namespace {

const wchar_t kGroup[] = L"ZKHOST_HISTORY";

// What they did is the history's line, which the command line shows.
void undoCommand() {
  if (!History::instance().undo()) console().print(hostLocalizedString("IDS_ZKHOST_NOTHING_TO_UNDO"));
}
void redoCommand() {
  if (!History::instance().redo()) console().print(hostLocalizedString("IDS_ZKHOST_NOTHING_TO_REDO"));
}

}  // namespace

HistoryCommands::HistoryCommands() {
  const ZkRxResourceInstance& resource = ZkRxResourceInstance::empty();
  std::wstring undoName = utf8ToWide(hostLocalizedString("IDS_ZKHOST_UNDO_CMD"));
  std::wstring redoName = utf8ToWide(hostLocalizedString("IDS_ZKHOST_REDO_CMD"));
  commandStack().addCommand(kGroup, L"UNDO", undoName.c_str(), ZKRX_CMD_MODAL, undoCommand, nullptr, -1, resource,
                            nullptr);
  commandStack().addCommand(kGroup, L"REDO", redoName.c_str(), ZKRX_CMD_MODAL, redoCommand, nullptr, -1, resource,
                            nullptr);
}

HistoryCommands::~HistoryCommands() { commandStack().removeGroup(kGroup); }

// Goes by the group, so a command counts whether it was called by its global or its local name.
bool HistoryCommands::isHistoryCommand(const CommandInfo& command) { return command.group == kGroup; }

}  // namespace zkhost
