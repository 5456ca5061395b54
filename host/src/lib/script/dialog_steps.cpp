// The dialog steps of zkhost scripts (docs/script-steps.md): each applies
// one user act to the top of the modal stack and writes what happened to
// the transcript; "snapshot" writes the stack's state and "expect" checks
// parts of it.
#include "built_in_steps.h"

#include <map>
#include <string>
#include <vector>

#include "zkhost/script/script.h"
#include "zkhost/ui/ui.h"

namespace zkhost {
namespace {

// What is open after an act: a modal the act finished is still on the stack
// until its loop takes it off, but it is closed already.
nlohmann::json stackNames() {
  nlohmann::json names = nlohmann::json::array();
  for (const ui::Modal* m : ui::stack()) {
    // A window by its interface file, without the snapshot of its views
    // (a long table's is costly); the others as their small snapshots name them.
    if (m->kind() == ui::Modal::Kind::Window) {
      names.push_back(m->name());
      continue;
    }
    nlohmann::json s = m->snapshot();
    names.push_back(s.value("name", s.at("kind").get<std::string>()));
  }
  if (ui::top() && ui::top()->isDone() && !names.empty()) names.erase(names.size() - 1);
  return names;
}

// Every key of expected must be in actual with a matching value; arrays
// match element by element and must be of the same length.
void match(const nlohmann::json& expected, const nlohmann::json& actual, const std::string& path) {
  auto differ = [&](const std::string& what) {
    throw StepError("expect failed at " + (path.empty() ? std::string("the snapshot") : path) + ": " + what);
  };
  if (expected.is_object()) {
    if (!actual.is_object()) differ("expected an object " + expected.dump() + ", got " + actual.dump());
    for (const auto& [key, value] : expected.items()) {
      if (!actual.contains(key)) differ("no \"" + key + "\" in " + actual.dump());
      match(value, actual.at(key), path.empty() ? key : path + "." + key);
    }
  } else if (expected.is_array()) {
    if (!actual.is_array() || actual.size() != expected.size())
      differ("expected " + expected.dump() + ", got " + actual.dump());
    for (std::size_t i = 0; i < expected.size(); ++i) match(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
  } else if (expected != actual) {
    differ("expected " + expected.dump() + ", got " + actual.dump());
  }
}

// The fields each act takes besides its own key (docs/script-steps.md).
std::vector<std::string> actFields(const std::string& act) {
  static const std::map<std::string, std::vector<std::string>> fields = {
      {"select", {"view"}},
      {"click", {"segment"}},
      {"radio", {"tag"}},
      {"edit", {"text", "view"}},
      {"begin", {"view"}},
      {"type", {"view"}},
      {"end", {"view"}},
      {"abort", {"view"}},
      {"drag", {"to", "on", "from", "pasteboard", "view"}},
      {"input", {"ifPresent"}},
  };
  auto it = fields.find(act);
  return it == fields.end() ? std::vector<std::string>{} : it->second;
}

void applyAct(const std::string& key, const nlohmann::json& step, StepContext& ctx) {
  nlohmann::json result;
  try {
    result = ui::apply(step);
  } catch (const ui::UiError& e) {
    throw StepError(e.what());
  }
  nlohmann::json record = {{"line", ctx.line}, {"step", key}};
  record.update(result);
  record["stack"] = stackNames();
  ctx.transcript.write(record);
}

}  // namespace

void registerDialogSteps() {
  for (const auto& key : ui::actKeys())
    registerStepHandler(
        key, [key](const nlohmann::json& step, StepContext& ctx) { applyAct(key, step, ctx); }, actFields(key));
  registerStepHandler("snapshot", [](const nlohmann::json&, StepContext& ctx) {
    ctx.transcript.write({{"line", ctx.line}, {"step", "snapshot"}, {"snapshot", ui::snapshot()}});
  });
  registerStepHandler("expect", [](const nlohmann::json& step, StepContext& ctx) {
    nlohmann::json snap = ui::snapshot();
    const auto& stack = snap.at("stack");
    snap["top"] = stack.empty() ? nlohmann::json(nullptr) : stack.back();
    match(step.at("expect"), snap, "");
    ctx.transcript.write({{"line", ctx.line}, {"step", "expect"}, {"result", "matched"}});
  });
}

}  // namespace zkhost
