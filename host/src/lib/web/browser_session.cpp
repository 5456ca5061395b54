#include "zkhost/web/browser.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "zkhost/core/console.h"

namespace zkhost::web {

struct BrowserSession::Pending {
  nlohmann::json event;
  bool question = false;
  bool answered = false;
  EventResult result;
};

BrowserSession::BrowserSession(Applier apply, StateBuilder state) : BrowserSession(std::move(apply), std::move(state), Limits{}) {}

BrowserSession::BrowserSession(Applier apply, StateBuilder state, Limits limits)
    : mApply(std::move(apply)), mBuildState(std::move(state)), mLimits(limits) {}

BrowserSession::~BrowserSession() { shutdown(); }

void BrowserSession::resolve(const std::shared_ptr<Pending>& pending, bool accepted, std::string message,
                             nlohmann::json result) {
  std::lock_guard lock(mMutex);
  pending->answered = true;
  pending->result = EventResult{accepted, std::move(message), mVersion, std::move(result), {}};
  mChanged.notify_all();
}

void BrowserSession::publish() {
  std::vector<std::pair<std::string, std::string>> members;
  mMarkPublished.reset();
  const std::optional<std::uint64_t> mark = mMark ? std::optional(mMark()) : std::nullopt;
  try {
    nlohmann::json state = mBuildState();
    if (!state.is_object()) throw std::runtime_error("the state is not a JSON object");
    for (auto& [key, value] : state.items())
      members.emplace_back(key, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (const std::exception& e) {
    // A state that cannot be described is a host fault; keep the last one.
    std::cerr << "zkhost: cannot describe the state for the browser: " << e.what() << "\n";
    return;
  }
  mMarkPublished = mark;
  std::lock_guard lock(mMutex);
  const std::uint64_t next = mVersion + 1;
  bool changed = false;
  auto store = [&](Member& member, std::string text) {
    if (member.text == text) return;
    member.text = std::move(text);
    member.changed = next;
    changed = true;
  };
  // A member that is gone is published as null, so that followers drop it.
  for (auto& entry : mState) {
    const auto& key = entry.first;
    bool kept = std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    if (!kept) store(entry.second, "null");
  }
  for (auto& [key, text] : members) store(mState[key], std::move(text));
  if (!changed) return;
  mVersion = next;
  mChanged.notify_all();
}

std::string BrowserSession::stateSince(std::uint64_t since) const {
  std::string text = "{";
  for (const auto& [key, member] : mState) {
    if (member.changed <= since || (since == 0 && member.text == "null")) continue;
    if (text.size() > 1) text += ',';
    text += nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += ':';
    text += member.text;
  }
  return text + "}";
}

bool BrowserSession::step() {
  // Being asked for input again means the event in flight was taken: it
  // opened a nested modal window or a prompt, which waits for the next one.
  if (auto inFlight = std::exchange(mUnanswered, nullptr)) {
    publish();
    resolve(inFlight, true, {});
  } else if (!mMark || mMark() != mMarkPublished) {
    publish();
  }

  std::shared_ptr<Pending> next;
  for (;;) {
    {
      std::unique_lock lock(mMutex);
      mEventArrived.wait(lock, [&] { return mShutDown || !mQueue.empty() || mWoken; });
      if (mShutDown) return false;
      if (mQueue.empty()) {
        mWoken = false;
        lock.unlock();
        publish();
        continue;
      }
      next = mQueue.front();
      mQueue.pop_front();
    }
    if (!next->question) break;
    // A question changes nothing: answer it and wait on.
    EventResult answer;
    try {
      if (!mAnswer) throw std::runtime_error("questions are not answered here");
      answer.answer = mAnswer(next->event);
      answer.accepted = true;
    } catch (const std::exception& e) {
      answer.message = e.what();
    }
    std::lock_guard lock(mMutex);
    answer.version = mVersion;
    next->result = std::move(answer);
    next->answered = true;
    mChanged.notify_all();
  }

  mUnanswered = next;
  nlohmann::json result;
  try {
    result = mApply(next->event);
  } catch (const std::exception& e) {
    if (mUnanswered == next) {
      mUnanswered = nullptr;
      publish();
      resolve(next, false, e.what());
      return true;
    }
    // The event was taken already (a nested loop asked for more input), so
    // the failure came after it had done its part: report it on the console.
    console().print(std::string("error: ") + e.what());
  }
  if (mUnanswered == next) {
    mUnanswered = nullptr;
    publish();
    resolve(next, true, {}, std::move(result));
  }
  return !isShutDown();
}

void BrowserSession::wake() {
  std::lock_guard lock(mMutex);
  mWoken = true;
  mEventArrived.notify_all();
}

EventResult BrowserSession::submit(nlohmann::json event) { return enqueue(std::move(event), false); }

EventResult BrowserSession::ask(nlohmann::json question) { return enqueue(std::move(question), true); }

EventResult BrowserSession::enqueue(nlohmann::json item, bool question) {
  auto pending = std::make_shared<Pending>();
  pending->event = std::move(item);
  pending->question = question;
  std::unique_lock lock(mMutex);
  if (mShutDown) return {false, "the host is shutting down", mVersion, nullptr, {}};
  if (mQueue.size() >= mLimits.maxQueued) return {false, "too many events are waiting; try again", mVersion, nullptr, {}};
  mQueue.push_back(pending);
  mEventArrived.notify_one();
  mChanged.wait(lock, [&] { return pending->answered || mShutDown; });
  if (!pending->answered) return {false, "the host is shutting down", mVersion, nullptr, {}};
  return pending->result;
}

std::pair<std::uint64_t, std::string> BrowserSession::waitForState(std::uint64_t since,
                                                                     std::chrono::milliseconds timeout) {
  std::unique_lock lock(mMutex);
  auto ready = [&] { return mVersion > since || mShutDown; };
  if (!ready() && mWaiters < mLimits.maxWaiters) {
    ++mWaiters;
    mChanged.wait_for(lock, timeout, ready);
    --mWaiters;
  } else if (!ready()) {
    mChanged.wait_for(lock, std::min(timeout, mLimits.extraWait), ready);
  }
  return {mVersion, stateSince(since)};
}

void BrowserSession::shutdown() {
  std::lock_guard lock(mMutex);
  if (mShutDown) return;
  mShutDown = true;
  for (auto& pending : mQueue) {
    pending->answered = true;
    pending->result = EventResult{false, "the host is shutting down", mVersion, nullptr, {}};
  }
  mQueue.clear();
  mEventArrived.notify_all();
  mChanged.notify_all();
}

bool BrowserSession::isShutDown() const {
  std::lock_guard lock(mMutex);
  return mShutDown;
}

}  // namespace zkhost::web
