// Runs a command of the module in this process while the Nth fallible host
// call fails, for N = 1, 2, 3 ... until a run passes without a fault, and
// checks after every run that the drawing and the host are as sound as
// before: nothing left open, locked or switched on, and a drawing that saves
// and reloads and still holds what a user relies on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scripted_user.h"
#include "temp_dir.h"
#include "zk/zkfoundation.h"
#include "zkhost/db/db.h"
#include "zkhost/core/documents.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/faults.h"
#include "zkhost/db/selection.h"
#include "zkhost/script/selection_prompt.h"
#include "zkhost/ui/ui.h"

namespace fault_test {

using Json = nlohmann::json;

// The user: plays steps of zkhost scripts through the library's step
// handlers (tests/support/scripted_user.h). A row may be named instead of numbered ("row:1:100" in "select" or as the
// first element of "edit"), so that a list cut short by a fault is never
// acted on at the wrong row. A step that does not apply ends the input, and
// the toolkit then cancels every modal window, as at the end of a script.
class User : public zkhost::Driver {
 public:
  explicit User(std::vector<Json> steps) : mSteps(std::move(steps)), mScope(this) {}

  bool step() override {
    if (mStopped || mNext >= mSteps.size()) return false;
    Json s = mSteps[mNext++];
    try {
      if (s.contains("select")) {
        for (auto& row : s["select"]) row = rowIndex(row);
      }
      if (s.contains("edit")) s["edit"][0] = rowIndex(s["edit"][0]);
      playStep(s);
    } catch (const std::exception& e) {
      mStopped = true;
      mStop = "step " + std::to_string(mNext) + " " + mSteps[mNext - 1].dump() + ": " + e.what();
      return false;
    }
    return true;
  }
  void modalStackCancelled(const std::string&) override {}

  // Whether every step was applied.
  bool finished() const { return !mStopped && mNext == mSteps.size(); }
  const std::string& stop() const { return mStop; }

 private:
  static Json rowIndex(const Json& row) {
    if (!row.is_string() || row.get<std::string>().rfind("row:", 0) != 0) return row;
    const std::string name = row.get<std::string>().substr(4);
    zkhost::ui::Modal* top = zkhost::ui::top();
    if (!top) throw zkhost::ui::UiError("no window is open");
    const Json window = top->snapshot();
    const Json views = window.value("views", Json::object());
    for (const auto& [id, view] : views.items()) {
      if (!view.contains("rows")) continue;
      const Json& rows = view["rows"];
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].at(0) == name) return i;
    }
    throw zkhost::ui::UiError("no row shows \"" + name + "\"");
  }

  std::vector<Json> mSteps;
  std::size_t mNext = 0;
  bool mStopped = false;
  std::string mStop;
  zkhost::DriverScope mScope;
};

// Answers the selection prompt and the command line's questions through the
// modal stack, as zkhost run does: the "pick" step names objects by handle,
// attributes as {"block": H, "attribute": N}; the "input" step answers a question.
class PromptThroughModalStack {
 private:
  zkhost::SelectionPromptScope mScope{zkhost::promptThroughModalStack()};
  zkhost::InputPromptScope mQuestions{zkhost::ui::inputThroughModalStack()};
};

// What one fault run reports.
struct Outcome {
  int n = 0;
  bool persistent = false;
  bool fired = false;
  std::string call;              // the (first) failed call, with its number among calls of that name
  std::set<std::string> failed;  // the names of every failed call
  bool finished = false;         // every step of the user was applied
  std::string stop;              // why the user stopped, when not finished

  bool failedA(const std::string& name) const { return failed.count(name) != 0; }
  std::string describe() const {
    return "N=" + std::to_string(n) +
           (fired ? ", failed call " + call + (persistent ? " and every call after it" : "") : ", no call failed") +
           (finished ? "" : ", the user stopped at " + stop);
  }
};

// Runs the command once with the Nth call failing (persistent: and every one after it).
inline Outcome runWithFault(int n, bool persistent, const std::function<void()>& command,
                            const std::vector<Json>& steps) {
  Outcome out;
  out.n = n;
  out.persistent = persistent;
  User user(steps);
  PromptThroughModalStack prompt;
  {
    using zkhost::faults::FailNth;
    FailNth fault(n, persistent ? FailNth::Mode::kPersistent : FailNth::Mode::kOnce);
    command();
    out.fired = fault.fired();
    if (out.fired) out.call = fault.failedOperation() + " #" + std::to_string(fault.failedNumber());
    for (const auto& [name, count] : fault.failedOperations()) out.failed.insert(name);
  }
  out.finished = user.finished();
  out.stop = user.stop().empty() ? "the end of the command" : user.stop();
  return out;
}

// --- The drawing before and after ---------------------------------------------------------

// Scales by handle; objects by handle with the handles of the scales they carry.
struct DrawingState {
  std::vector<std::uint64_t> list;             // the scale list, in order
  std::map<std::uint64_t, std::string> names;  // scale handle -> name, erased scales too
  std::uint64_t unit = 0;
  std::set<std::uint64_t> xrefs;
  std::map<std::uint64_t, std::set<std::uint64_t>> objects;  // live annotative objects -> scales
  std::int16_t annoAllVisible = 0;
  std::size_t selectionSets = 0;  // of the host, alive now

  static DrawingState of(const zkhost::db::Database& db) {
    DrawingState s;
    s.selectionSets = zkhost::liveSelectionSetCount();
    for (std::uint32_t i : db.scaleList()) {
      const auto& r = db.record(i);
      s.list.push_back(r.handle);
      if (r.has(zkhost::db::kXref)) s.xrefs.insert(r.handle);
    }
    if (db.unitScale() != zkhost::db::kNoIndex) s.unit = db.record(db.unitScale()).handle;
    for (std::uint32_t i = 0; i < db.recordCount(); ++i) {
      const auto& r = db.record(i);
      if (r.kind == zkhost::db::Kind::Scale) s.names[r.handle] = r.text;
      if (!zkhost::db::isEntity(r.kind) || r.erased() || !r.has(zkhost::db::kAnnotative)) continue;
      auto& carried = s.objects[r.handle];
      for (std::uint32_t scale : r.scales) carried.insert(db.record(scale).handle);
    }
    zkhost::VarValue v;
    if (db.variables().get("ANNOALLVISIBLE", v) == Zenk::eOk) s.annoAllVisible = std::get<std::int16_t>(v);
    return s;
  }
  std::uint64_t handleOf(const std::string& name) const {
    for (const auto& [h, n] : names)
      if (n == name) return h;
    return 0;
  }
};

inline std::string join(const std::set<std::uint64_t>& handles, const DrawingState& names) {
  std::string out;
  for (std::uint64_t h : handles) out += (out.empty() ? "" : ", ") + names.names.at(h);
  return "{" + out + "}";
}

// What the user asked of the objects: scales added to and deleted from them (by scale handle).
struct ObjectChanges {
  std::set<std::uint64_t> added, deleted;
};

// What the user asked of the drawing's scale list: the scales deleted, and
// how many were added.
struct ListChanges {
  std::set<std::uint64_t> deleted;
  std::size_t added = 0;
};

// The checks that hold after every run, fault or none. Every scale of the
// list before that the user did not delete is there after (under its old or
// a new name), and no more scales are new than the user added.
inline void expectIntact(zkhost::db::Database& db, const DrawingState& before, const ObjectChanges& changes,
                         const ListChanges& list, const Outcome& outcome) {
  SCOPED_TRACE(outcome.describe());
  const DrawingState after = DrawingState::of(db);
  const bool failedSetVar = outcome.failedA("zkedSetVar");
  const bool failedFree = outcome.failedA("zkedSSFree");

  // Nothing left behind in the host.
  EXPECT_EQ(zkhost::ui::depth(), 0u) << "a modal window is still open";
  EXPECT_EQ(db.openObjectCount(), 0u) << "an object was left open";
  ASSERT_NE(zkhost::documentManager().currentDocument(), nullptr);
  EXPECT_EQ(zkhost::documentManager().currentDocument()->lockCount(), 0) << "the document is still locked";
  EXPECT_EQ(zkhost::liveSelectionSetCount(), before.selectionSets + (failedFree ? 1 : 0)) << "a selection set was left";
  // The write that puts ANNOALLVISIBLE back can be refused by the host; nothing else may leave it changed.
  if (!failedSetVar) {
    EXPECT_EQ(after.annoAllVisible, before.annoAllVisible) << "ANNOALLVISIBLE was left changed";
  }

  // The drawing saves and reloads as it is.
  {
    TempDir dir;
    const std::string path = dir.file("after.zkd");
    const std::string text = zkhost::files::drawingText(db);
    ASSERT_NO_THROW(zkhost::files::saveDrawing(db, path));
    auto reloaded = zkhost::files::loadDrawing(path);
    EXPECT_EQ(zkhost::files::drawingText(*reloaded), text) << "the drawing does not reload as it was";
  }

  // The scale list: unique names; the unit, used and external-reference
  // scales stay, and so does every scale the user did not delete.
  std::set<std::string> folded;
  for (std::uint64_t h : after.list)
    EXPECT_TRUE(folded.insert(zkFoldCase(after.names.at(h))).second) << "two scales are named " << after.names.at(h);
  auto listed = [&](std::uint64_t h) { return std::find(after.list.begin(), after.list.end(), h) != after.list.end(); };
  EXPECT_TRUE(listed(before.unit)) << "the unit scale is gone";
  EXPECT_EQ(after.unit, before.unit) << "the unit scale changed";
  for (std::uint64_t h : before.xrefs)
    EXPECT_TRUE(listed(h)) << "the external-reference scale " << before.names.at(h) << " is gone";
  for (const auto& [object, scales] : after.objects)
    for (std::uint64_t h : scales) EXPECT_TRUE(listed(h)) << "a scale that an object carries left the list";
  std::size_t added = after.list.size();
  for (std::uint64_t h : before.list) {
    if (listed(h)) --added;
    if (!list.deleted.count(h)) {
      EXPECT_TRUE(listed(h)) << "the scale " << before.names.at(h) << " was lost";
    }
  }
  EXPECT_LE(added, list.added) << "scales nobody added came into the list";

  // Objects: still scaled, and changed only as the user asked.
  for (const auto& [object, old] : before.objects) {
    auto it = after.objects.find(object);
    ASSERT_NE(it, after.objects.end()) << "object " << std::hex << object << " is no longer annotative";
    const std::set<std::uint64_t>& now = it->second;
    if (!old.empty()) {
      EXPECT_FALSE(now.empty()) << "object " << std::hex << object << " lost its last scale";
    }
    for (std::uint64_t h : now)
      EXPECT_TRUE(old.count(h) || changes.added.count(h))
          << "object " << std::hex << object << " got a scale nobody added: " << join(now, after);
    for (std::uint64_t h : old)
      EXPECT_TRUE(now.count(h) || changes.deleted.count(h))
          << "object " << std::hex << object << " lost a scale nobody deleted: " << join(now, after);
  }
}

}  // namespace fault_test
