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
#include <memory>
#include <mutex>
#include <string>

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
};

class BrowserSession : public Driver {
 public:
  // Applies one event on the main thread and reports what happened. Throws
  // (any std::exception) to refuse it; a refusal must leave everything as it was.
  using Applier = std::function<nlohmann::json(const nlohmann::json& event)>;
  // Describes what the page shows, on the main thread.
  using StateBuilder = std::function<nlohmann::json()>;

  struct Limits {
    std::size_t maxQueued = 64;      // events waiting for the main thread
    std::size_t maxWaiters = 4;      // long polls held at once; more are answered at once
  };

  BrowserSession(Applier apply, StateBuilder state);
  BrowserSession(Applier apply, StateBuilder state, Limits limits);
  ~BrowserSession() override;

  // --- main thread ---
  // Waits for the next event and applies it. False once the session is shut
  // down (a modal loop then cancels its whole stack).
  bool step() override;
  // Builds the state and publishes it when it differs from the last one.
  void publish();

  // --- any thread ---
  // Queues an event and waits until the main thread has taken or refused it.
  EventResult submit(nlohmann::json event);
  // The published state as JSON text with its version, as soon as its
  // version is greater than `since`, else after `timeout` (or at shutdown).
  std::pair<std::uint64_t, std::string> waitForState(std::uint64_t since, std::chrono::milliseconds timeout);
  // Ends the session: every waiting call returns, queued events are refused
  // and step() answers false from now on.
  void shutdown();
  bool isShutDown() const;

 private:
  struct Pending;
  void resolve(const std::shared_ptr<Pending>& pending, bool accepted, std::string message,
               nlohmann::json result = nullptr);

  Applier mApply;
  StateBuilder mBuildState;
  Limits mLimits;

  mutable std::mutex mMutex;
  std::condition_variable mEventArrived;   // main thread waits for events
  std::condition_variable mChanged;        // submitters and long polls wait for states and answers
  std::deque<std::shared_ptr<Pending>> mQueue;
  bool mShutDown = false;
  std::uint64_t mVersion = 0;
  std::string mState = "{}";
  std::size_t mWaiters = 0;

  // Main thread only: the event being applied and not yet answered.
  std::shared_ptr<Pending> mUnanswered;
};

}  // namespace zkhost::web
