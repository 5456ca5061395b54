// The modal stack and its event loop. Every modal (dialog, alert, task
// dialog, pop-up menu, selection prompt) runs here; the loop asks the
// current driver for the user's next act until its modal is done.
#include <algorithm>
#include <exception>
#include <map>

#include "ui_internal.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/core/driver.h"

namespace zkhost::ui {

namespace {

// heard is a bit mask of the event kinds the listener wants; detail::notify tests it against the
// kind being sent.
struct Listening {
  int id;
  unsigned heard;
  Listener listener;
};

// The one state behind all functions here. The stack holds plain pointers with the top at the
// back: modals given to runModal belong to its caller, the others to detached. Listeners and
// change observers draw their ids from the same nextId, so an id is in one list at most.
struct State {
  std::vector<Modal*> stack;
  // Modals pushed without a loop of their own, owned here until they finish.
  std::vector<std::unique_ptr<Modal>> detached;
  bool cancelling = false;  // the whole stack is being cancelled
  std::uint64_t revision = 1;
  std::uint64_t cancels = 0;
  std::vector<Listening> listeners;
  std::vector<std::pair<int, ChangeObserver>> changeObservers;
  int nextId = 1;
  std::string lastInterfaceError;
};

State& state() {
  static State s;
  return s;
}

// Lists the names top first: with A opened before B the text is "B, A".
std::string stackNames() {
  std::string names;
  auto& st = state().stack;
  for (auto it = st.rbegin(); it != st.rend(); ++it) {
    if (!names.empty()) names += ", ";
    names += (*it)->name();
  }
  return names;
}

// Takes finished detached modals off the top of the stack.
void dropFinishedDetached() {
  auto& s = state();
  // Stops at the first modal that is unfinished or not detached, so a finished one below it waits
  // until it reaches the top. The modal is destroyed only after the notification, which still
  // needs its name and result.
  while (!s.stack.empty() && s.stack.back()->isDetached() && s.stack.back()->isDone()) {
    Modal* m = s.stack.back();
    s.stack.pop_back();
    detail::notify(kHearClosed, {{"closed", m->name()}, {"result", m->result()}});
    s.detached.erase(std::remove_if(s.detached.begin(), s.detached.end(),
                                    [m](const std::unique_ptr<Modal>& p) { return p.get() == m; }),
                     s.detached.end());
  }
}

// Cancels every modal of the stack, top first; why is the key of the reason's text.
void cancelStack(Driver* driver, const char* why) {
  auto& s = state();
  // Cancelling can lead back here, so a second call does nothing. The flag stays set after this
  // function returns, until the last modal has been popped; that makes the nested loops of
  // runModal end one after the other.
  if (s.cancelling) return;
  s.cancelling = true;
  ++s.cancels;
  std::vector<std::string> names;
  // Names are gathered before anything is cancelled, while the stack is still whole.
  for (auto it = s.stack.rbegin(); it != s.stack.rend(); ++it) names.push_back((*it)->name());
  std::string message = withArguments(hostCountString("IDS_ZKHOST_CANCELLED_MODALS", names.size()),
                                      {hostLocalizedString(why), stackNames()});
  detail::notify(kHearCancelled,
                 {{"cancelledStack", names}, {"reason", hostLocalizedString(why, TextLanguage::English)}});
  // Copy: cancelling may finish detached modals that then leave the stack.
  auto open = s.stack;
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (!(*it)->isDone()) (*it)->cancelForAbort();
  dropFinishedDetached();
  if (driver)
    driver->modalStackCancelled(message);
  else
    console().print(message);
}

// The snapshot of a long table is not cheap: build it only for listeners
// that want it.
void notifyOpened(Modal& m) {
  const auto& l = state().listeners;
  if (std::any_of(l.begin(), l.end(), [](const Listening& e) { return e.heard & kHearOpened; }))
    detail::notify(kHearOpened, {{"opened", m.snapshot()}});
}

}  // namespace

void Modal::finish(std::int64_t result) {
  // The first result stands; later calls change nothing. Finishing only marks the modal, which
  // leaves the stack once its loop or dropFinishedDetached sees the mark.
  if (mDone) return;
  mDone = true;
  mResult = result;
  touch();
}

// Blocks until m is done. Calls nest: a driver step may open another modal, whose own runModal
// must return before this loop goes on. The caller owns m and must keep it alive throughout.
std::int64_t runModal(Modal& m) {
  auto& s = state();
  s.stack.push_back(&m);
  touch();
  notifyOpened(m);
  // Pops m (and anything left above it) however the loop ends.
  struct Pop {
    Modal& m;
    ~Pop() {
      auto& st = state();
      auto it = std::find(st.stack.begin(), st.stack.end(), &m);
      if (it != st.stack.end()) {
        // Works on a copy and searches for m again afterwards, because cancelling may change the
        // stack and so invalidate the iterator.
        std::vector<Modal*> above(it + 1, st.stack.end());
        for (auto a = above.rbegin(); a != above.rend(); ++a)
          if (!(*a)->isDone()) (*a)->cancelForAbort();
        it = std::find(st.stack.begin(), st.stack.end(), &m);
        st.stack.erase(it, st.stack.end());
      }
      // Runs after the stack was cut, so it frees exactly those detached modals that are no longer
      // on it.
      st.detached.erase(std::remove_if(st.detached.begin(), st.detached.end(),
                                       [&st](const std::unique_ptr<Modal>& p) {
                                         return std::find(st.stack.begin(), st.stack.end(), p.get()) ==
                                                st.stack.end();
                                       }),
                        st.detached.end());
      // Cleared only with the stack empty: earlier, the outer loops would miss the cancellation
      // and ask the driver again.
      if (st.stack.empty()) st.cancelling = false;
      touch();
      detail::notify(kHearClosed, {{"closed", m.name()}, {"result", m.result()}});
    }
  } pop{m};

  while (!m.isDone()) {
    if (s.cancelling) {
      // A modal opened while the stack is being cancelled closes at once.
      m.cancelForAbort();
      break;
    }
    // Asked for anew on each turn, so a change of driver takes effect with the next step.
    Driver* driver = currentDriver();
    if (!driver) {
      cancelStack(nullptr, "IDS_ZKHOST_NO_DRIVER");
      // Back to the loop's condition: m is now either done or caught by the cancelling check
      // above.
      continue;
    }
    bool more = false;
    try {
      // An exception from a step is printed and then treated like the end of input, so it cancels
      // the stack instead of leaving through runModal.
      more = driver->step();
    } catch (const std::exception& e) {
      console().print("zkhost: " + hostFormattedString("IDS_ZKHOST_STEP_ERROR", {e.what()}));
      more = false;
    } catch (...) {
      console().print("zkhost: " + hostLocalizedString("IDS_ZKHOST_STEP_UNKNOWN_ERROR"));
      more = false;
    }
    dropFinishedDetached();
    // A last step that both finished m and ended the input is a normal close. Only an m still open
    // makes it a cancellation.
    if (!more && !m.isDone()) cancelStack(driver, "IDS_ZKHOST_INPUT_ENDED");
  }
  return m.result();
}

// Returns at once, without a loop; the modal is served by the loop of a modal that is already
// running. Ownership moves to detached, so the plain pointer is taken before the move.
void pushDetached(std::unique_ptr<Modal> modal) {
  auto& s = state();
  modal->setDetached();
  Modal* m = modal.get();
  s.detached.push_back(std::move(modal));
  s.stack.push_back(m);
  touch();
  notifyOpened(*m);
  // Done after the push, so a modal that arrives during a cancellation is still announced as
  // opened and then closes.
  if (s.cancelling) m->cancelForAbort();
}

std::size_t depth() { return state().stack.size(); }

const std::vector<Modal*>& stack() { return state().stack; }

Modal* top() {
  auto& st = state().stack;
  return st.empty() ? nullptr : st.back();
}

nlohmann::json snapshot() {
  nlohmann::json stack = nlohmann::json::array();
  // Listed from the bottom up, so the last entry is the modal that takes the next act.
  for (Modal* m : state().stack) stack.push_back(m->snapshot());
  return {{"depth", state().stack.size()}, {"stack", std::move(stack)}};
}

nlohmann::json snapshot(std::vector<RowsPart>& parts) {
  nlohmann::json stack = nlohmann::json::array();
  const auto& modals = state().stack;
  // Each modal is given its index in the stack along with the shared parts list.
  for (std::size_t i = 0; i < modals.size(); ++i) stack.push_back(modals[i]->snapshotApart(i, parts));
  return {{"depth", modals.size()}, {"stack", std::move(stack)}};
}

const std::vector<std::string>& actKeys() {
  static const std::vector<std::string> keys = {"select", "click", "radio", "menu",   "edit",
                                                "begin",  "type",  "end",   "abort",  "drag",
                                                "button", "ok",    "cancel", "pick",  "input"};
  return keys;
}

// Carries out one act on the top modal; the ones below get none. The event must hold exactly one
// key of actKeys(): {"ok": true, "cancel": true} is refused, naming both. Other fields are left
// for the modal to read.
nlohmann::json apply(const nlohmann::json& event) {
  if (!event.is_object()) throw UiError("an act is a JSON object");
  std::string act;
  for (const auto& key : actKeys()) {
    if (!event.contains(key)) continue;
    if (!act.empty()) throw UiError("an act names one of its kinds only, not both \"" + act + "\" and \"" + key + "\"");
    act = key;
  }
  if (act.empty()) throw UiError("not an act of the dialogs: " + event.dump());
  // Confirming and cancelling are given as true: {"ok": false} is no way to say either.
  if ((act == "ok" || act == "cancel") && event.at(act) != true)
    throw UiError("\"" + act + "\" takes true, not " + event.at(act).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  Modal* m = top();
  if (!m) throw UiError("no modal window is open for \"" + act + "\"");
  // A refused act throws from here, so the clean-up and the touch() below run only for an act that
  // was accepted.
  nlohmann::json result = m->apply(act, event);
  dropFinishedDetached();
  touch();
  return result;
}

std::uint64_t revision() { return state().revision; }
// Callers can compare revision() values to see whether something was touched in between.
void touch() { ++state().revision; }

int addListener(Listener listener, unsigned heard) {
  auto& s = state();
  s.listeners.push_back({s.nextId, heard, std::move(listener)});
  // Returns the id just stored and moves the counter on. removeListener needs that id; one that is
  // not in the list removes nothing.
  return s.nextId++;
}

void removeListener(int id) {
  auto& l = state().listeners;
  l.erase(std::remove_if(l.begin(), l.end(), [id](const Listening& e) { return e.id == id; }), l.end());
}

// Counts cancellations of the whole stack, not the modals closed by them.
std::uint64_t stackCancelCount() { return state().cancels; }

int addChangeObserver(ChangeObserver observer) {
  auto& s = state();
  s.changeObservers.emplace_back(s.nextId, std::move(observer));
  return s.nextId++;
}

void removeChangeObserver(int id) {
  auto& l = state().changeObservers;
  l.erase(std::remove_if(l.begin(), l.end(), [id](const auto& p) { return p.first == id; }), l.end());
}

const std::string& lastInterfaceError() { return state().lastInterfaceError; }

namespace detail {

const std::vector<Modal*>& stackList() { return state().stack; }

void notify(unsigned kind, const nlohmann::json& event) {
  // Because of the copy, a listener removed during this round may still be called once more in it.
  auto listeners = state().listeners;  // a listener may remove itself
  for (auto& e : listeners)
    if (e.heard & kind) e.listener(event);
}

bool hasChangeObservers() { return !state().changeObservers.empty(); }

void notifyChange(const ChangeEvent& event) {
  // Copied for the same reason as in notify: an observer may add or remove observers while it
  // runs.
  auto observers = state().changeObservers;
  for (auto& [id, o] : observers) o(event);
}

void setLastInterfaceError(std::string error) { state().lastInterfaceError = std::move(error); }

nlohmann::json frameJson(const ZkRect& r) {
  return nlohmann::json::array({r.origin.x, r.origin.y, r.size.width, r.size.height});
}

nlohmann::json textJson(const std::optional<std::string>& text) {
  // A missing text becomes null and an empty one stays "", so readers can tell them apart.
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

std::int64_t intArg(const nlohmann::json& v, const std::string& what) {
  if (!v.is_number_integer()) throw UiError(what + " must be an integer, not " + v.dump());
  return v.get<std::int64_t>();
}

// Returns a reference into v, valid only as long as v lives and is not changed.
const std::string& stringArg(const nlohmann::json& v, const std::string& what) {
  if (!v.is_string()) throw UiError(what + " must be a text, not " + v.dump());
  return v.get_ref<const std::string&>();
}

}  // namespace detail
}  // namespace zkhost::ui
