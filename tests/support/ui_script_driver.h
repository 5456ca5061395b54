// The library's script driver for tests: feeds JSON steps (one object a
// line, as in a zkhost script) whenever the host waits for the user, keeps
// the transcript in memory and is the current driver while it lives.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/core/driver.h"
#include "zkhost/script/script_driver.h"

class UiScriptDriver {
 public:
  // Steps, one JSON object a line; blank lines are skipped but counted.
  explicit UiScriptDriver(const std::string& script)
      : mTranscript(mOut), mDriver(zkhost::scriptLines(script), "test-script", mTranscript), mScope(&mDriver) {}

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
  void runRest() { mDriver.runToEnd(); }
  bool done() const { return mDriver.done(); }
  // "line N: why" of the step that failed; empty when none did.
  std::string error() const {
    return mDriver.errorLine() ? "line " + std::to_string(mDriver.errorLine()) + ": " + mDriver.error() : std::string();
  }
  const std::vector<std::string>& cancelled() const { return mDriver.cancelled(); }

 private:
  std::ostringstream mOut;
  zkhost::Transcript mTranscript;
  zkhost::ScriptDriver mDriver;
  zkhost::DriverScope mScope;
};
