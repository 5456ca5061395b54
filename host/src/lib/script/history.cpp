#include "zkhost/script/history.h"

#include "zk/zkedcmd.h"
#include "zkhost/bundle.h"
#include "zkhost/commands.h"
#include "zkhost/console.h"
#include "zkhost/db.h"
#include "zkhost/strings.h"

namespace zkhost {

namespace {

std::size_t listBytes(const DefaultScaleList& list) {
  std::size_t n = sizeof(list);
  for (const DefaultScale& s : list.scales) n += sizeof(s) + s.name.capacity();
  return n;
}

}  // namespace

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

History::StepScope::StepScope(std::string label, History& history) : mHistory(history), mOuter(history.mOpen++ == 0) {
  if (!mOuter) return;
  mStep.label = std::move(label);
  if (db::Database* d = db::Database::current()) {
    mStep.drawing = d->serial();
    mRecorder = std::make_unique<db::StepRecorder>(*d);
  }
  for (int m = 0; m < 2; ++m) mStep.listsBefore[m] = appSettings().defaultScaleList(m);
}

History::StepScope::~StepScope() {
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
  if (!mDiscarded) mHistory.push(std::move(mStep));
}

void History::push(Step step) {
  for (const Step& s : mUndone) mBytes -= s.bytes();
  mUndone.clear();
  mBytes += step.bytes();
  mDone.push_back(std::move(step));
  while (mDone.size() > 1 && (mDone.size() > kMaxSteps || mBytes > kMaxBytes)) {
    mBytes -= mDone.front().bytes();
    mDone.pop_front();
  }
  mLast = &mDone.back();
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
  if (steps.empty()) return false;
  db::Database* d = db::Database::current();
  const Step& s = steps.back();
  if (s.change && (!d || d->serial() != s.drawing)) {
    clear();
    return false;
  }
  return true;
}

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
  apply(mDone.back(), false);
  mUndone.push_back(std::move(mDone.back()));
  mDone.pop_back();
  return mLast = &mUndone.back();
}

const History::Step* History::redo() {
  if (!forCurrentDrawing(mUndone)) return nullptr;
  apply(mUndone.back(), true);
  mDone.push_back(std::move(mUndone.back()));
  mUndone.pop_back();
  return mLast = &mDone.back();
}

// --- The commands ------------------------------------------------------------------

namespace {

const wchar_t kGroup[] = L"ZKHOST_HISTORY";

// "Undone: ObjectScale" and the like, in the host's language.
void report(const History::Step* step, const char* doneKey, const char* noneKey) {
  if (!step) {
    console().print(hostLocalizedString(noneKey));
    return;
  }
  std::string line = hostLocalizedString(doneKey);
  auto at = line.find("%@");
  if (at != std::string::npos) line.replace(at, 2, step->label);
  if (!step->changedAnything()) line += hostLocalizedString("IDS_ZKHOST_CHANGED_NOTHING");
  console().print(line);
}

void undoCommand() { report(History::instance().undo(), "IDS_ZKHOST_UNDONE", "IDS_ZKHOST_NOTHING_TO_UNDO"); }
void redoCommand() { report(History::instance().redo(), "IDS_ZKHOST_REDONE", "IDS_ZKHOST_NOTHING_TO_REDO"); }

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

bool HistoryCommands::isHistoryCommand(const CommandInfo& command) { return command.group == kGroup; }

}  // namespace zkhost
