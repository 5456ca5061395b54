// A driver for the toolkit's own tests: whenever a modal loop waits for the
// user it runs the next act in C++ (a user act applied to the top of the
// stack, or checks on the stack as it stands), and it is the current driver
// while it lives. An act that throws ends the input, so the loop cancels the
// whole stack, as at the end of any input.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/core/driver.h"
#include "zkhost/ui/ui.h"

class UiActDriver : public zkhost::Driver {
 public:
  // Runs when the loop waits; what it returns is the act's record.
  using Act = std::function<nlohmann::json()>;

  // A user act (one JSON object, as zkhost::ui::apply takes it); its record
  // is what happened, with the names of the stack after it under "stack".
  static Act act(const std::string& event) {
    return [e = nlohmann::json::parse(event)] {
      nlohmann::json record = zkhost::ui::apply(e);
      nlohmann::json names = nlohmann::json::array();
      for (const auto* m : zkhost::ui::stack()) names.push_back(m->name());
      record["stack"] = names;
      return record;
    };
  }
  // Checks on the toolkit while the loop waits.
  static Act look(std::function<void()> check) {
    return [check = std::move(check)] {
      check();
      return nlohmann::json();
    };
  }
  // Keeps the whole stack's snapshot as the record, under "snapshot".
  static Act snapshot() {
    return [] { return nlohmann::json{{"snapshot", zkhost::ui::snapshot()}}; };
  }

  explicit UiActDriver(std::vector<Act> acts) : mActs(std::move(acts)), mScope(this) {}

  bool step() override {
    if (mStopped || mNext >= mActs.size()) return false;
    const std::size_t n = mNext++;
    try {
      // An act may run a modal loop of its own whose acts come first:
      // records stay in the order of the acts.
      nlohmann::json record = mActs[n]();
      if (mRecords.size() <= n) mRecords.resize(n + 1);
      mRecords[n] = std::move(record);
    } catch (const std::exception& e) {
      mStopped = true;
      mError = "act " + std::to_string(n + 1) + ": " + e.what();
      return false;
    }
    return true;
  }
  void modalStackCancelled(const std::string& message) override { mCancelled.push_back(message); }

  // The record of act n, counted from 1 (null when it has not run or failed).
  nlohmann::json record(std::size_t n) const { return n >= 1 && n <= mRecords.size() ? mRecords[n - 1] : nullptr; }
  nlohmann::json result(std::size_t n) const { return record(n).value("result", nlohmann::json()); }
  // Whether every act ran.
  bool done() const { return !mStopped && mNext == mActs.size(); }
  // "act N: why" of the act that failed; empty when none did.
  const std::string& error() const { return mError; }
  // What each cancelling of the whole stack said.
  const std::vector<std::string>& cancelled() const { return mCancelled; }

 private:
  std::vector<Act> mActs;
  std::size_t mNext = 0;
  bool mStopped = false;
  std::string mError;
  std::vector<nlohmann::json> mRecords;
  std::vector<std::string> mCancelled;
  zkhost::DriverScope mScope;
};
