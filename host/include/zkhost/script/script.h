// zkhost scripts: JSON Lines, one step an object. Each step is named by its
// first key ("command", "setvar", "select", "ok", ...). Handlers of the host
// steps and of the dialog steps register here; the runner reads a file,
// applies each step through its handler and writes the transcript: one JSON
// object a line on the output stream.
#pragma once

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace zkhost {

// A step that cannot be applied; the runner reports it with the step's line.
class StepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the records of steps go: one JSON object a line on a stream, or to
// a function (the browser session takes them as an event's result).
class Transcript {
 public:
  using Sink = std::function<void(const nlohmann::json& record)>;
  explicit Transcript(std::ostream& out);
  explicit Transcript(Sink sink) : mSink(std::move(sink)) {}
  void write(const nlohmann::json& record) { mSink(record); }

 private:
  Sink mSink;
};

struct StepContext {
  Transcript& transcript;
  int line;                       // 1-based line of the step in the script
  const std::string& scriptPath;
};

using StepHandler = std::function<void(const nlohmann::json& step, StepContext& context)>;

// Registers the handler of steps whose first key is `key`. A later
// registration of the same key replaces the earlier one.
void registerStepHandler(const std::string& key, StepHandler handler);
// The handler for a key, or null.
const StepHandler* findStepHandler(const std::string& key);

// The host's command line: runs the command a name means (its global or
// local name, as the command stack looks it up), echoing it on the console
// first. Returns {"command": GLOBAL NAME, "result": "ran" | "failed"} once
// the command has finished. Throws StepError for an empty or unknown name.
nlohmann::json runCommandLine(const std::string& text);

}  // namespace zkhost
