// A script driver for tests: feeds JSON steps (one object a line, as in a
// zkhost script) to the registered step handlers whenever a modal loop asks
// for the user's next act, and keeps the transcript.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/core/driver.h"
#include "zkhost/script/script.h"

class UiScriptDriver : public zkhost::Driver {
 public:
  // Steps, one JSON object a line; blank lines are skipped but counted.
  explicit UiScriptDriver(const std::string& script) : mTranscript(mOut), mScope(this) {
    std::istringstream in(script);
    std::string line;
    while (std::getline(in, line)) mLines.push_back(line);
  }

  bool step() override {
    while (mNext < mLines.size() && mLines[mNext].find_first_not_of(" \t\r") == std::string::npos) ++mNext;
    if (mFailed || mNext >= mLines.size()) return false;
    int lineNo = static_cast<int>(++mNext);
    try {
      nlohmann::json s = nlohmann::json::parse(mLines[lineNo - 1]);
      // The step's name: its one key that has a handler.
      const zkhost::StepHandler* handler = nullptr;
      for (const auto& [key, value] : s.items()) {
        if (const auto* h = zkhost::findStepHandler(key)) {
          if (handler) throw zkhost::StepError("two step names in one step");
          handler = h;
        }
      }
      if (!handler) throw zkhost::StepError("no handler for " + s.dump());
      const std::string path = "test-script";
      zkhost::StepContext ctx{mTranscript, lineNo, path};
      (*handler)(s, ctx);
    } catch (const std::exception& e) {
      mFailed = true;
      mError = "line " + std::to_string(lineNo) + ": " + e.what();
      return false;
    }
    return true;
  }

  void modalStackCancelled(const std::string& message) override { mCancelled.push_back(message); }

  // The transcript's records.
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(mOut.str());
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  // The record of a script line (null when it wrote none).
  nlohmann::json record(int line) const {
    for (const auto& r : records())
      if (r.value("line", 0) == line) return r;
    return nullptr;
  }
  // Runs every remaining step outside any modal loop (for prompts pushed later).
  void runRest() {
    while (step()) {
    }
  }
  bool done() const { return mNext >= mLines.size(); }
  const std::string& error() const { return mError; }
  const std::vector<std::string>& cancelled() const { return mCancelled; }

 private:
  std::vector<std::string> mLines;
  std::size_t mNext = 0;
  std::ostringstream mOut;
  zkhost::Transcript mTranscript;
  bool mFailed = false;
  std::string mError;
  std::vector<std::string> mCancelled;
  zkhost::DriverScope mScope;
};
