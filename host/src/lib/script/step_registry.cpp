/*
 * Keeps the table that leads from a step's key to its handler and to the further fields it
 * accepts. Registration, lookup and field checks go through handlers(), which adds the built-in
 * steps on first use. The transcript's stream output and the hints for misspelled names are here
 * too.
 */
#include "zkhost/script/script.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "built_in_steps.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/strings.h"

namespace zkhost {

namespace {
struct Registered {
  StepHandler handler;
  std::vector<std::string> fields;
};

// Built at the first call, so a registration made during static initialization finds the map
// ready.
std::map<std::string, Registered>& table() {
  static std::map<std::string, Registered> all;
  return all;
}

// The table, with the built-in steps put in when it is first used rather
// than when the library loads, which every start of the program would pay
// for. Registering one of them comes back here and finds the flag set.
std::map<std::string, Registered>& handlers() {
  static bool builtIn = false;
  if (!builtIn) {
    builtIn = true;
    registerDialogSteps();
    registerHostSteps();
  }
  return table();
}

// Three names give "a", "b" and "c", each in quotes; two are joined by "and" alone.
std::string quotedList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ("\"" + names[i] + "\"");
  return out;
}
}  // namespace

// The stream is held by reference and must outlive the transcript. Each record is flushed at once,
// so those written remain if the program stops abruptly.
Transcript::Transcript(std::ostream& out)
    : mSink([&out](const nlohmann::json& record) {
        out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        out.flush();
      }) {}

// Registering a key again replaces its handler and fields.
void registerStepHandler(const std::string& key, StepHandler handler, std::vector<std::string> fields) {
  handlers()[key] = {std::move(handler), std::move(fields)};
}

// The pointer stays valid as more steps are registered, since a std::map does not move its
// entries.
const StepHandler* findStepHandler(const std::string& key) {
  auto it = handlers().find(key);
  return it == handlers().end() ? nullptr : &it->second.handler;
}

std::vector<std::string> stepKinds() {
  std::vector<std::string> kinds;
  for (const auto& [key, registered] : handlers()) kinds.push_back(key);
  return kinds;
}

void checkStepFields(const std::string& name, const nlohmann::json& step) {
  // The name must be registered, as at() throws otherwise; applyStep() gets it from stepName(),
  // which ensures that.
  const std::vector<std::string>& fields = handlers().at(name).fields;
  for (const auto& [key, value] : step.items()) {
    if (key == name || std::find(fields.begin(), fields.end(), key) != fields.end()) continue;
    std::string message = "unknown field \"" + key + "\"";
    if (std::string hint = didYouMean(key, fields); !hint.empty()) throw StepError(message + hint);
    throw StepError(message + (fields.empty() ? "; \"" + name + "\" takes no other field"
                                              : "; \"" + name + "\" takes " + quotedList(fields)));
  }
}

// The hint starts with a space and is empty when no name is near, so callers can append it as it
// is.
std::string didYouMean(std::string_view word, std::span<const std::string> names) {
  std::string nearest = closestName(word, names);
  return nearest.empty() ? std::string() : " (did you mean \"" + nearest + "\"?)";
}

std::string localizedDidYouMean(std::string_view word, std::span<const std::string> names) {
  std::string nearest = closestName(word, names);
  return nearest.empty() ? std::string() : hostFormattedString("IDS_ZKHOST_DID_YOU_MEAN", {nearest});
}

}  // namespace zkhost
