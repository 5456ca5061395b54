// Alert panels and messages, run modally on the stack.
#include "ui_internal.h"

namespace zkhost::ui::detail {
namespace {

// An alert panel (title, text, up to three buttons: 1, 0, -1) or an alert
// message (message text, informative text, one OK button: 1000).
class AlertModal : public Modal {
 public:
  // An answer may name role or value; value is also what finish() receives as the result of the
  // run.
  struct Button {
    std::string role;
    std::string title;
    std::int64_t value;
  };

  // The default button is always added, and a missing or empty title becomes "OK", so mButtons is
  // never empty. The other two appear only when given; an empty string still makes a button, with
  // an empty title.
  static std::unique_ptr<AlertModal> panel(const std::optional<std::string>& title,
                                           const std::optional<std::string>& text,
                                           const std::optional<std::string>& defaultButton,
                                           const std::optional<std::string>& alternateButton,
                                           const std::optional<std::string>& otherButton) {
    auto a = std::make_unique<AlertModal>();
    a->mStyle = "panel";
    a->mTitle = title;
    a->mText = text;
    a->mButtons.push_back({"default", defaultButton && !defaultButton->empty() ? *defaultButton : "OK", 1});
    if (alternateButton) a->mButtons.push_back({"alternate", *alternateButton, 0});
    if (otherButton) a->mButtons.push_back({"other", *otherButton, -1});
    return a;
  }

  // Shares mTitle and mText with the panel style; mStyle decides under which keys snapshot()
  // writes them.
  static std::unique_ptr<AlertModal> message(const std::string& messageText, const std::string& informativeText) {
    auto a = std::make_unique<AlertModal>();
    a->mStyle = "message";
    a->mTitle = messageText;
    a->mText = informativeText;
    a->mButtons.push_back({"default", "OK", 1000});
    return a;
  }

  Kind kind() const override { return Kind::Alert; }
  std::string name() const override { return "alert"; }

  nlohmann::json snapshot() const override {
    nlohmann::json buttons = nlohmann::json::array();
    for (const auto& b : mButtons) buttons.push_back({{"role", b.role}, {"title", b.title}, {"value", b.value}});
    nlohmann::json s = {{"kind", "alert"}, {"style", mStyle}, {"buttons", buttons}};
    if (mStyle == "panel") {
      s["title"] = textJson(mTitle);
      s["text"] = textJson(mText);
    } else {
      s["messageText"] = textJson(mTitle);
      s["informativeText"] = textJson(mText);
    }
    return s;
  }

  nlohmann::json apply(const std::string& act, const nlohmann::json& event) override {
    if (act == "cancel") {
      // b refers into mButtons and is read again after finish(), so the modal has to outlive that
      // call.
      const Button& b = cancelButton();
      finish(b.value);
      return {{"result", b.role}, {"value", b.value}};
    }
    if (act != "button")
      throw UiError("an alert is open: answer it with {\"button\": ...} before \"" + act + "\"");
    const nlohmann::json& which = event.at("button");
    // {"button": "alternate"} and {"button": 0} choose the same button of a panel. Titles are not
    // matched, so "OK" is refused even where the button shows it.
    for (const auto& b : mButtons) {
      if ((which.is_string() && which.get<std::string>() == b.role) ||
          (which.is_number_integer() && which.get<std::int64_t>() == b.value)) {
        finish(b.value);
        return {{"result", b.role}, {"value", b.value}};
      }
    }
    // The error lists the possible answers, for example "default (1), alternate (0)".
    std::string have;
    for (const auto& b : mButtons) have += (have.empty() ? "" : ", ") + b.role + " (" + std::to_string(b.value) + ")";
    throw UiError("the alert has no button " + which.dump() + "; it has " + have);
  }

  // Esc: the alternate button where there is one, else the other, else the
  // only way out.
  void cancelForAbort() override { finish(cancelButton().value); }

 private:
  // The roles are the outer loop, so "alternate" wins wherever it stands in mButtons. A panel with
  // only default and other buttons cancels with -1, and one with a single button cancels with that
  // button's value, as if it had been pressed.
  const Button& cancelButton() const {
    for (const char* role : {"alternate", "other"})
      for (const auto& b : mButtons)
        if (b.role == role) return b;
    return mButtons.front();
  }

  std::string mStyle;
  std::optional<std::string> mTitle;
  std::optional<std::string> mText;
  std::vector<Button> mButtons;
};

}  // namespace

// Ownership goes to pushDetached(), and no button value comes back to the caller.
void showDetachedAlert(const std::string& title, const std::string& text) {
  pushDetached(AlertModal::panel(title, text, std::nullopt, std::nullopt, std::nullopt));
}

}  // namespace zkhost::ui::detail

// The alert is owned here for the whole run. The result is the value of the chosen button, 1, 0 or
// -1, so the cast to int loses nothing.
int ZkRunAlertPanel(const std::optional<std::string>& title, const std::optional<std::string>& message,
                    const std::optional<std::string>& defaultButton,
                    const std::optional<std::string>& alternateButton,
                    const std::optional<std::string>& otherButton) {
  auto alert = zkhost::ui::detail::AlertModal::panel(title, message, defaultButton, alternateButton, otherButton);
  return static_cast<int>(zkhost::ui::runModal(*alert));
}

// OK is the only button, so cancelling finishes with 1000 just as pressing it does.
std::int64_t ZkAlert::runModal() {
  auto alert = zkhost::ui::detail::AlertModal::message(mMessage, mInformative);
  return zkhost::ui::runModal(*alert);
}
