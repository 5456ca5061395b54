// A question of the host's command line as a modal of the stack: the user
// types an answer ({"input": TEXT}) or cancels. An answer the question's
// check refuses fails the act and the question stays, as at the page.
#include "ui_internal.h"
#include "zkhost/core/input.h"

namespace zkhost::ui {
namespace {

class InputModal : public Modal {
 public:
  explicit InputModal(const InputRequest& request) : mRequest(request) {}
  Kind kind() const override { return Kind::Input; }
  std::string name() const override { return "question \"" + mRequest.prompt + "\""; }
  nlohmann::json snapshot() const override { return {{"kind", "input"}, {"text", mRequest.prompt}}; }

  nlohmann::json apply(const std::string& act, const nlohmann::json& event) override {
    if (act == "cancel") {
      finish(0);
      return {{"prompt", mRequest.prompt}, {"result", "cancelled"}};
    }
    if (act != "input") throw UiError("a question is asked: answer it with {\"input\": TEXT} or {\"cancel\": true}");
    const auto& text = event.at("input");
    if (!text.is_string()) throw UiError("\"input\" takes a text, not " + text.dump());
    std::string answer = text.get<std::string>();
    if (mRequest.check) {
      std::string error = mRequest.check(answer);
      if (!error.empty()) throw UiError(error);
    }
    mAnswer = std::move(answer);
    finish(1);
    return {{"prompt", mRequest.prompt}, {"input", mAnswer}};
  }

  void cancelForAbort() override { finish(0); }
  std::string takeAnswer() { return std::move(mAnswer); }

 private:
  const InputRequest& mRequest;
  std::string mAnswer;
};

}  // namespace

InputPrompt inputThroughModalStack() {
  return [](const InputRequest& request) -> std::optional<std::string> {
    InputModal modal(request);
    if (runModal(modal) != 1) return std::nullopt;
    return modal.takeAnswer();
  };
}

}  // namespace zkhost::ui
