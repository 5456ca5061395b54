// The UI toolkit's model as the host's drivers see it: the modal stack, its
// snapshot, and user acts applied to its top. The script runner and the
// browser front end both go through here, so both drive the same model.
//
// Everything runs on the main thread. A driver that serves another thread
// (the browser) queues acts and hands them over from its step().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/core/input.h"

class ZkOCModalWindowController;

namespace zkhost::ui {

// A table's rows kept apart from a snapshot, as JSON text ([["cell", ...],
// ...]), under the name that the table's "rowsPart" gives.
struct RowsPart {
  std::string name;
  std::string json;
  std::vector<std::size_t> ends;  // where each row ends in json
};

// An act that cannot be applied (no modal open, unknown control, disabled
// segment, row out of range ...). Nothing changed.
class UiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry of the modal stack: a dialog window, an alert, a task dialog, a
// pop-up menu, the selection prompt or a question of the command line.
class Modal {
 public:
  enum class Kind { Window, Alert, TaskDialog, Menu, Prompt, Input };
  virtual ~Modal() = default;
  virtual Kind kind() const = 0;
  // Short name for messages: the interface file, "alert", the task dialog's name ...
  virtual std::string name() const = 0;
  virtual nlohmann::json snapshot() const = 0;
  // The snapshot with each table's rows appended to parts instead (index:
  // the modal's place in the stack, which the parts' names hold).
  virtual nlohmann::json snapshotApart(std::size_t index, std::vector<RowsPart>& parts) const {
    (void)index;
    (void)parts;
    return snapshot();
  }
  // Applies one user act (act is the step's key, event the whole step).
  // Returns what happened, for the transcript. Throws UiError when the act
  // does not apply to this kind of modal or is malformed.
  virtual nlohmann::json apply(const std::string& act, const nlohmann::json& event) = 0;
  // Closes as the user's way out would (Esc): used when the whole stack is
  // cancelled because input ended.
  virtual void cancelForAbort() = 0;

  bool isDone() const { return mDone; }
  std::int64_t result() const { return mResult; }
  // Ends the modal run with a result; the loop that runs it returns it.
  void finish(std::int64_t result);
  // A modal whose result nobody waits for (the toolkit's own refusal
  // alert): it is pushed without a loop of its own and leaves the stack as
  // soon as it finishes.
  bool isDetached() const { return mDetached; }
  void setDetached() { mDetached = true; }

 private:
  bool mDetached = false;
  bool mDone = false;
  std::int64_t mResult = 0;
};

// Runs m modally: pushes it, pulls acts from the current driver until it is
// done, pops it and returns its result. When the driver has no more input
// (or there is none), every modal of the stack is cancelled.
std::int64_t runModal(Modal& m);
// Pushes a modal that closes itself; the enclosing loop serves it.
void pushDetached(std::unique_ptr<Modal> modal);

// Number of modals open, the top one (null when none), and all, bottom first.
std::size_t depth();
Modal* top();
const std::vector<Modal*>& stack();

// The whole stack, bottom first: {"depth": n, "stack": [ ... ]}
// (docs/ui-snapshot.md describes every field).
nlohmann::json snapshot();
// The same for a front end that keeps each table's rows apart, since a long
// table's rows are most of a snapshot and seldom change: each table has
// "rowsPart" (a name) in place of "rows", and its rows go to parts.
nlohmann::json snapshot(std::vector<RowsPart>& parts);
// Applies a user act to the top of the stack. The act is the one key of
// event that names an act (docs/script-steps.md); returns what happened.
nlohmann::json apply(const nlohmann::json& event);
// The keys that name acts applied through apply().
const std::vector<std::string>& actKeys();

// Bumped after every change of the stack or of a window's state the
// toolkit knows of, so a front end can tell when to fetch a new snapshot.
std::uint64_t revision();
void touch();

// Listeners hear of modals opening and closing and of the whole stack being
// cancelled: {"opened": {...snapshot of it}}, {"closed": name, "result": n},
// {"cancelledStack": [names], "reason": text}. Each hears the kinds it asks
// for: an opened modal's snapshot is built only when a listener wants it.
using Listener = std::function<void(const nlohmann::json& event)>;
enum Heard : unsigned { kHearOpened = 1, kHearClosed = 2, kHearCancelled = 4, kHearAll = 7 };
int addListener(Listener listener, unsigned heard = kHearAll);
void removeListener(int id);

// How many times the whole stack was cancelled because input ended.
std::uint64_t stackCancelCount();

// --- The selection prompt ---------------------------------------------------

// One pick of the selection prompt: an object by handle (hex text), or, with
// attribute set, the attribute of that block reference counted from 1 (the
// number is passed on unchecked).
struct SelectionPick {
  std::string handle;
  std::optional<std::int64_t> attribute;
};

struct SelectionPrompt {
  std::string text;
  // Checks the picks before they are taken: an error text (the pick act
  // then fails and the prompt stays), or empty when they are fine.
  std::function<std::string(const std::vector<SelectionPick>&)> check;
};

// Asks the prompt modally: the picks when the user completed the
// selection (possibly none), none when cancelled.
std::optional<std::vector<SelectionPick>> runSelectionPrompt(const SelectionPrompt& prompt);

// --- Questions of the command line ------------------------------------------

// An input hook (InputPromptScope) that asks each question as a modal of
// the stack, answered by the act {"input": TEXT} or cancelled.
InputPrompt inputThroughModalStack();

// --- Change notifications of bound keys (for test checkers) ----------------

struct ChangeEvent {
  const ZkOCModalWindowController* controller;
  std::string key;
  bool did;                 // false: will-change, true: did-change
  std::int64_t rowCount;    // rows of the key's array at that moment (-1: none)
};
using ChangeObserver = std::function<void(const ChangeEvent&)>;
int addChangeObserver(ChangeObserver observer);
void removeChangeObserver(int id);

// --- Interface file errors -------------------------------------------------

// The last error of loading an interface file (empty when the last load
// went well). The error is also printed on the host's console.
const std::string& lastInterfaceError();

}  // namespace zkhost::ui
