// The selection prompt as a modal of the stack: the user picks objects (and
// attributes of block references) or cancels.
#include "ui_internal.h"

namespace zkhost::ui {
namespace {

// Asks for a selection by running one modal and turning its result into picks or nothing.
// runSelectionPrompt waits in runModal while acts reach apply(), which checks the whole list
// before it stores the picks and finishes with 1. Both ways of cancelling finish with 0, which the
// caller sees as nullopt. A refused act throws UiError and leaves the prompt open.
class PromptModal : public Modal {
 public:
  explicit PromptModal(const SelectionPrompt& prompt) : mPrompt(prompt) {}
  Kind kind() const override { return Kind::Prompt; }
  std::string name() const override { return "selection prompt"; }
  nlohmann::json snapshot() const override { return {{"kind", "prompt"}, {"text", mPrompt.text}}; }

  nlohmann::json apply(const std::string& act, const nlohmann::json& event) override {
    if (act == "cancel") {
      finish(0);
      return {{"result", "cancelled"}};
    }
    if (act != "pick")
      throw UiError("the selection prompt is asked: answer it with {\"pick\": [...]} or {\"cancel\": true}");
    const auto& list = event.at("pick");
    if (!list.is_array()) throw UiError("\"pick\" must be an array of handles or {\"block\": H, \"attribute\": N}");
    std::vector<SelectionPick> picks;
    for (const auto& p : list) {
      if (p.is_string()) {
        picks.push_back({p.get<std::string>(), std::nullopt});
      } else if (p.is_object() && p.size() == 2 && p.contains("block") && p.contains("attribute") &&
                 p.at("block").is_string() && p.at("attribute").is_number_integer()) {
        picks.push_back({p.at("block").get<std::string>(), p.at("attribute").get<std::int64_t>()});
      } else {
        throw UiError("a pick is a handle or {\"block\": H, \"attribute\": N}, not " + p.dump());
      }
    }
    // The asker's own check is optional; a text that is not empty refuses the whole list.
    if (mPrompt.check) {
      std::string error = mPrompt.check(picks);
      if (!error.empty()) throw UiError(error);
    }
    mPicks = std::move(picks);
    finish(1);
    return {{"result", "picked"}, {"count", mPicks.size()}};
  }

  void cancelForAbort() override { finish(0); }
  // Moves the picks out, so it gives them once.
  std::vector<SelectionPick> takePicks() { return std::move(mPicks); }

 private:
  // A reference: the prompt must outlive the modal, which holds as runSelectionPrompt blocks until
  // it is done.
  const SelectionPrompt& mPrompt;
  std::vector<SelectionPick> mPicks;
};

}  // namespace

std::optional<std::vector<SelectionPick>> runSelectionPrompt(const SelectionPrompt& prompt) {
  PromptModal modal(prompt);
  if (runModal(modal) != 1) return std::nullopt;
  return modal.takePicks();
}

}  // namespace zkhost::ui
