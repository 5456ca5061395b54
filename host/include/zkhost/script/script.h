// zkhost scripts: JSON Lines, one step an object. Each step is named by its
// first key ("command", "setvar", "select", "ok", ...). Handlers of the host
// steps and of the dialog steps register here; the runner reads a file,
// applies each step through its handler and writes the transcript: one JSON
// object a line on the output stream.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// Registers the handler of steps named by `key`, with the other fields the
// step takes (a field not among them is refused before the handler runs). A
// later registration of the same key replaces the earlier one.
void registerStepHandler(const std::string& key, StepHandler handler, std::vector<std::string> fields = {});
// The handler for a key, or null.
const StepHandler* findStepHandler(const std::string& key);
// The keys that name steps, in order.
std::vector<std::string> stepKinds();
// Throws StepError naming the first field of step that the step `name` does
// not take, with the nearest field it takes ("unknown field "veiw" (did you
// mean "view"?)") or else the fields it takes.
void checkStepFields(const std::string& name, const nlohmann::json& step);

// " (did you mean "NAME"?)" for the one of names nearest to word within two
// edits, empty when none is: after a misspelled name in a step's message.
std::string didYouMean(std::string_view word, std::span<const std::string> names);
// The same in the process's language, for the lines a user reads at the
// command line (an unknown command or variable).
std::string localizedDidYouMean(std::string_view word, std::span<const std::string> names);

// The host's command line: runs the command a name means (its global or
// local name, as the command stack looks it up), echoing it on the console
// first. Returns {"command": GLOBAL NAME, "result": "ran" | "failed"} once
// the command has finished. Throws StepError for an empty or unknown name.
nlohmann::json runCommandLine(const std::string& text);

}  // namespace zkhost
