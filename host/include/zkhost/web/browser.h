// The browser front end's side of the modal loop. The module and everything
// it calls run on the main thread, which drives this session: each step()
// publishes the state, waits for one event that the page sent, applies it
// and publishes again. The server's threads only hand events in (submit) and
// read published states (waitForState); they never touch the host.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/core/driver.h"

namespace zkhost::web {

// How the main thread answered one event.
struct EventResult {
  bool accepted = false;
  std::string message;        // why it was refused; empty when accepted
  std::uint64_t version = 0;  // the state published right after it was taken
  nlohmann::json result;      // what the applier reported; null when the event
                              // opened a nested loop before it finished
  std::string answer;         // a question's answer (JSON text)
};

class BrowserSession : public Driver {
 public:
  // Applies one event on the main thread and reports what happened. Throws
  // (any std::exception) to refuse it; a refusal must leave everything as it was.
  using Applier = std::function<nlohmann::json(const nlohmann::json& event)>;
  // A member given as JSON text already (a long table's rows, written
  // without building a tree of them). When it is an array and ends gives
  // where each element ends, a follower that has its last version gets only
  // the elements that changed: {"splice": [start, deleteCount, [elements]]}.
  struct Text {
    std::string name;
    std::string json;
    std::vector<std::size_t> ends;  // offset just past each element
  };
  // What the page shows: a JSON object whose top-level members are
  // published (and sent to long polls) each on its own, only when it
  // changed, and further members as text.
  struct State {
    State(nlohmann::json m = nlohmann::json::object()) : members(std::move(m)) {}  // NOLINT: a plain object converts
    nlohmann::json members;
    std::vector<Text> texts;
  };
  // Describes what the page shows, on the main thread.
  using StateBuilder = std::function<State()>;
  // Answers a question about what is shown (a part of the drawing), on the
  // main thread, as JSON text; throws to refuse it. It must change nothing.
  using Answerer = std::function<std::string(const nlohmann::json& question)>;

  struct Limits {
    std::size_t maxQueued = 64;      // events waiting for the main thread
    std::size_t maxWaiters = 4;      // long polls held at once
    // A long poll beyond them waits this long at most (or for a new state),
    // so that a poller asking again at once does not spin.
    std::chrono::milliseconds extraWait{1000};
  };

  BrowserSession(Applier apply, StateBuilder state);
  BrowserSession(Applier apply, StateBuilder state, Limits limits);
  ~BrowserSession() override;

  // Questions are answered only once this is set (before serving).
  void setAnswerer(Answerer answer) { mAnswer = std::move(answer); }
  // A number that moves whenever something the state shows may have changed
  // outside an event (a window opened or closed, a line printed). When it
  // has not moved since the last publish, step() does not build the state
  // again before it waits: for a long table that build is the costly part.
  void setChangeMark(std::function<std::uint64_t()> mark) { mMark = std::move(mark); }

  // --- main thread ---
  // Waits for the next event and applies it; answers questions asked
  // meanwhile without publishing. False once the session is shut
  // down (a modal loop then cancels its whole stack).
  bool step() override;
  // Builds the state and publishes it when it differs from the last one.
  void publish();

  // --- any thread ---
  // Queues an event and waits until the main thread has taken or refused it.
  EventResult submit(nlohmann::json event);
  // Asks the main thread a question and waits for its answer (as the
  // Answerer gives it). Refused, with a message, at shutdown, when too much
  // waits or when no Answerer is set.
  EventResult ask(nlohmann::json question);
  // The published state as JSON text with its version, as soon as its
  // version is greater than `since`, else after `timeout` (or at shutdown):
  // an object of the members that changed after version `since` (all of
  // them for 0).
  std::pair<std::uint64_t, std::string> waitForState(std::uint64_t since, std::chrono::milliseconds timeout);
  // Ends the session: every waiting call returns, queued events are refused
  // and step() answers false from now on.
  void shutdown();
  bool isShutDown() const;
  // Has the main thread build and publish the state again soon, without an
  // event (what it shows changed from outside: a Ctrl+C in the terminal).
  void wake();

 private:
  struct Pending;
  void resolve(const std::shared_ptr<Pending>& pending, bool accepted, std::string message,
               nlohmann::json result = nullptr);

  std::string stateSince(std::uint64_t since) const;  // with mMutex held
  EventResult enqueue(nlohmann::json item, bool question);

  Applier mApply;
  StateBuilder mBuildState;
  Answerer mAnswer;
  std::function<std::uint64_t()> mMark;
  std::optional<std::uint64_t> mMarkPublished;  // main thread only
  Limits mLimits;

  mutable std::mutex mMutex;
  std::condition_variable mEventArrived;   // main thread waits for events
  std::condition_variable mChanged;        // submitters and long polls wait for states and answers
  std::deque<std::shared_ptr<Pending>> mQueue;
  bool mShutDown = false;
  bool mWoken = false;
  std::uint64_t mVersion = 0;
  struct Member {
    std::string text;           // its JSON
    std::uint64_t changed = 0;  // the version that last changed it
    std::vector<std::size_t> ends;  // of an array's elements, when known
    std::string splice;             // from the member's previous version, when smaller
    std::uint64_t spliceBase = 0;   // that version (0: no splice)
  };
  std::map<std::string, Member> mState;
  std::size_t mWaiters = 0;

  // Main thread only: the event being applied and not yet answered.
  std::shared_ptr<Pending> mUnanswered;
};

}  // namespace zkhost::web
