// A user for tests and benchmarks that drive a dialog in this process: one
// act (a function) per step of a modal loop. When the acts run out, the
// toolkit cancels every open modal, as when input ends. Steps given as JSON
// go through the library's step handlers, as a line of a zkhost script does.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/core/driver.h"
#include "zkhost/script/script.h"
#include "zkhost/script/script_driver.h"

// Applies one step (a JSON object, as one line of a zkhost script) through
// its handler and returns the record it wrote (null when it wrote none).
// Throws StepError when the step does not apply.
inline nlohmann::json playStep(const nlohmann::json& step) {
  nlohmann::json record;
  zkhost::Transcript transcript([&record](const nlohmann::json& r) { record = r; });
  static const std::string kPath = "test";
  zkhost::StepContext context{transcript, 0, kPath};
  zkhost::applyStep(step, context);
  return record;
}

class ScriptedUser : public zkhost::Driver {
 public:
  using Act = std::function<void()>;
  ScriptedUser() = default;
  explicit ScriptedUser(std::vector<Act> acts) : mActs(acts.begin(), acts.end()) {}
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;

  // Appends an act; a step given as JSON is played through its handler.
  ScriptedUser& then(Act act) {
    mActs.push_back(std::move(act));
    return *this;
  }
  ScriptedUser& then(nlohmann::json step) {
    mActs.push_back([step = std::move(step)] { playStep(step); });
    return *this;
  }

  bool step() override {
    if (mActs.empty()) return false;
    Act act = std::move(mActs.front());
    mActs.pop_front();
    act();
    return true;
  }
  void modalStackCancelled(const std::string& message) override { cancelled = message; }
  std::size_t remaining() const { return mActs.size(); }
  // What the toolkit cancelled because the acts ran out (empty when nothing).
  std::string cancelled;

 private:
  std::deque<Act> mActs;
};
