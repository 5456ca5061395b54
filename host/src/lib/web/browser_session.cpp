#include "zkhost/web/browser.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/ui/ui.h"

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

namespace {

// How many bytes a and b (of n each) share at their beginning; compared in
// blocks first, so that a long text changed in one place costs about a memcmp.
std::size_t sharedPrefix(const char* a, const char* b, std::size_t n) {
  constexpr std::size_t kBlock = 256;
  std::size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a + i, b + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The same at their end (a and b point past their last bytes).
std::size_t sharedSuffix(const char* a, const char* b, std::size_t n) {
  constexpr std::size_t kBlock = 256;
  std::size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a - i - kBlock, b - i - kBlock, kBlock) == 0) i += kBlock;
  while (i < n && a[-1 - static_cast<std::ptrdiff_t>(i)] == b[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
  return i;
}

// The splice that turns the array before into after: the elements between
// their common beginning and end. Empty when it would be no shorter. An
// element is common when its bytes and those before it (after it, for the
// end) are, and it begins at the same place counted from that side.
std::string spliceText(const std::string& before, const std::vector<std::size_t>& beforeEnds, const std::string& after,
                       const std::vector<std::size_t>& afterEnds) {
  const std::size_t n = beforeEnds.size(), m = afterEnds.size();
  const std::size_t shortest = std::min(before.size(), after.size());
  const std::size_t prefix = sharedPrefix(before.data(), after.data(), shortest);
  std::size_t head = 0, tail = 0;
  while (head < n && head < m && beforeEnds[head] == afterEnds[head] && afterEnds[head] <= prefix) ++head;
  const std::size_t suffix = sharedSuffix(before.data() + before.size(), after.data() + after.size(), shortest);
  auto fromEnd = [](const std::string& text, const std::vector<std::size_t>& ends, std::size_t i) {
    return text.size() - (i == 0 ? 1 : ends[i - 1] + 1);  // from the element's first byte
  };
  while (tail < n - head && tail < m - head && fromEnd(before, beforeEnds, n - 1 - tail) <= suffix &&
         fromEnd(before, beforeEnds, n - 1 - tail) == fromEnd(after, afterEnds, m - 1 - tail))
    ++tail;
  std::string text = "{\"splice\":[" + std::to_string(head) + "," + std::to_string(n - head - tail) + ",[";
  if (head < m - tail) {
    const std::size_t from = head == 0 ? 1 : afterEnds[head - 1] + 1;
    text.append(after, from, afterEnds[m - tail - 1] - from);
  }
  text += "]]}";
  if (text.size() >= after.size()) return {};
  return text;
}

}  // namespace

void BrowserSession::publish() {
  std::vector<Text> members;
  mMarkPublished.reset();
  const std::optional<std::uint64_t> mark = mMark ? std::optional(mMark()) : std::nullopt;
  try {
    State state = mBuildState();
    if (!state.members.is_object()) throw std::runtime_error("the state is not a JSON object");
    for (auto& [key, value] : state.members.items())
      members.push_back({key, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}});
    for (auto& text : state.texts) members.push_back(std::move(text));
  } catch (const std::exception& e) {
    // A state that cannot be described is a host fault; keep the last one.
    std::cerr << "zkhost: cannot describe the state for the browser: " << e.what() << "\n";
    return;
  }
  mMarkPublished = mark;
  std::lock_guard lock(mMutex);
  const std::uint64_t next = mVersion + 1;
  bool changed = false;
  auto store = [&](Member& member, std::string text, std::vector<std::size_t> ends) {
    if (member.text == text) return;
    member.splice.clear();
    member.spliceBase = 0;
    if (!member.ends.empty() && !ends.empty()) {
      member.splice = spliceText(member.text, member.ends, text, ends);
      if (!member.splice.empty()) member.spliceBase = member.changed;
    }
    member.text = std::move(text);
    member.ends = std::move(ends);
    member.changed = next;
    changed = true;
  };
  // A member that is gone is published as null, so that followers drop it.
  for (auto& entry : mState) {
    const auto& key = entry.first;
    bool kept = std::any_of(members.begin(), members.end(), [&](const Text& m) { return m.name == key; });
    if (!kept) store(entry.second, "null", {});
  }
  for (auto& m : members) store(mState[m.name], std::move(m.json), std::move(m.ends));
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
    // A follower that has the member's previous version gets the splice.
    const bool splice = member.spliceBase != 0 && since >= member.spliceBase;
    text += splice ? member.splice : member.text;
  }
  return text + "}";
}

bool BrowserSession::step() {
  // Being asked for input again means the event in flight was taken: it
  // opened a nested modal window or a prompt, which waits for the next one,
  // or it ended a modal's run and what followed it is done.
  if (auto inFlight = std::exchange(mUnanswered, nullptr)) {
    publish();
    resolve(inFlight, true, {}, std::move(inFlight->result.result));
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
    console().print(hostFormattedString("IDS_ZKHOST_ERROR", {e.what()}));
  }
  if (mUnanswered == next) {
    // An act that ended the top modal's run (OK, Cancel) is answered at the
    // next step, once the modal has left the stack and what follows it has
    // run: the state the page gets then no longer shows the closed modal.
    if (ui::Modal* top = ui::top(); top && top->isDone()) {
      next->result.result = std::move(result);
      return !isShutDown();
    }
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
