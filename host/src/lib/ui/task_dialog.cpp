// Task dialogs from the host's task-dialog resources (docs/interface-files.md).
// A resource named "/Assembly;component/Path.xaml" is the JSON file
// Assembly/Path.json under the host's resources folder.
#include <filesystem>

#include "ui_internal.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/core/strings.h"
#include "zkhost/ui/json_input.h"
#include "zkhost/ui/json_resources.h"

namespace fs = std::filesystem;

namespace {

// Null becomes an empty string, so a null file name reaches taskDialogFile as "" and is refused
// there.
std::string narrow(const wchar_t* text) { return text ? zkhost::wideToUtf8(text) : std::string(); }

// The host's resources folder.
fs::path hostResources() {
  auto bundle = zkhost::hostBundle();
  return bundle ? fs::path(bundle->resourcePath()) : fs::path("zkhost-resources");
}

// The resource's file, or none when the name is not of the form
// "/Assembly;component/path" or leaves the resources folder.
std::optional<fs::path> taskDialogFile(const std::string& uri, std::string& error) {
  const std::string marker = ";component/";
  auto at = uri.find(marker);
  // at < 2 refuses an empty assembly: in "/;component/X" the marker stands at 1, right behind the
  // slash.
  if (uri.empty() || uri[0] != '/' || at == std::string::npos || at < 2) {
    error = "not a resource name of the form \"/Assembly;component/Path\"";
    return std::nullopt;
  }
  // For "/A;component/B/C.xaml" at is 2: "A" is joined with the text from 13 on, "B/C.xaml", and
  // the file becomes A/B/C.json. A second half that begins with a slash replaces the first in the
  // join; the loop below then meets the root and refuses it.
  fs::path rel = fs::path(uri.substr(1, at - 1)) / uri.substr(at + marker.size());
  // An empty part comes from a trailing slash or from nothing after the marker, so a name without
  // a file is refused too.
  for (const auto& part : rel)
    if (part == ".." || part == "." || part.empty() || part.is_absolute() || part == "/") {
      error = "the resource name leaves the resources folder";
      return std::nullopt;
    }
  rel.replace_extension(".json");
  return hostResources() / rel;
}

// The language the host shows; English where a text lacks it.
std::string hostLanguage() {
  auto bundle = zkhost::hostBundle();
  return bundle ? bundle->language() : "en";
}

}  // namespace

// Filled by loadFromFile and read by TaskModal while the dialog is shown; a null mImpl means that
// nothing is loaded.
struct MvHostTaskDialog::Impl {
  struct Button {
    std::int64_t number;
    std::string text;
    std::string note;
    bool cancel;
  };
  std::string file;
  std::string name;
  std::string title;
  std::string instruction;
  std::string content;
  std::vector<Button> buttons;
  std::optional<std::int64_t> defaultNumber;
};

namespace zkhost::ui::detail {
namespace {

// Holds the dialog by reference: the Impl must stay in place until runModal returns, so the same
// dialog must not be loaded again meanwhile.
class TaskModal : public Modal {
 public:
  TaskModal(const MvHostTaskDialog::Impl& d, std::int64_t owner) : mD(d), mOwner(owner) {}
  Kind kind() const override { return Kind::TaskDialog; }
  std::string name() const override { return "task dialog " + mD.name; }

  nlohmann::json snapshot() const override {
    nlohmann::json buttons = nlohmann::json::array();
    for (const auto& b : mD.buttons) {
      nlohmann::json j = {{"value", b.number}, {"title", b.text}, {"role", b.cancel ? "cancel" : "choice"}};
      if (!b.note.empty()) j["note"] = b.note;
      buttons.push_back(j);
    }
    return {{"kind", "task"},
            {"file", mD.file},
            {"name", mD.name},
            {"title", mD.title},
            {"instruction", mD.instruction},
            {"content", mD.content},
            {"buttons", buttons},
            {"default", mD.defaultNumber ? nlohmann::json(*mD.defaultNumber) : nlohmann::json(nullptr)},
            {"owner", mOwner >= 0 ? nlohmann::json(mOwner) : nlohmann::json(nullptr)}};
  }

  nlohmann::json apply(const std::string& act, const nlohmann::json& event) override {
    if (act == "cancel") {
      // Finishes first, since the answer's value is read back from result().
      cancelForAbort();
      return {{"result", "cancel"}, {"value", result()}};
    }
    if (act != "button")
      throw UiError("a task dialog is open: answer it with {\"button\": NUMBER} before \"" + act + "\"");
    const nlohmann::json& which = event.at("button");
    // Stays empty for anything but an integer or "default", such as 1.5 or "3"; no button then
    // matches, and the error below lists the numbers there are.
    std::optional<std::int64_t> number;
    if (which.is_number_integer()) number = which.get<std::int64_t>();
    if (which == "default") number = mD.defaultNumber;
    // When two buttons share a number the first one wins, and the choices stand before the cancel
    // button.
    for (const auto& b : mD.buttons) {
      if (number && *number == b.number) {
        finish(b.number);
        return {{"result", b.cancel ? "cancel" : "choice"}, {"value", b.number}};
      }
    }
    std::string have;
    for (const auto& b : mD.buttons) have += (have.empty() ? "" : ", ") + std::to_string(b.number);
    throw UiError("the task dialog has no button " + which.dump() + "; it has " + have);
  }

  void cancelForAbort() override {
    for (const auto& b : mD.buttons)
      if (b.cancel) return finish(b.number);
    // Without a cancel button the result is 2, whether or not a choice has that number.
    finish(2);
  }

 private:
  const MvHostTaskDialog::Impl& mD;
  std::int64_t mOwner;
};

}  // namespace
}  // namespace zkhost::ui::detail

MvHostTaskDialog::MvHostTaskDialog() = default;
MvHostTaskDialog::~MvHostTaskDialog() = default;

// Drops the earlier dialog before reading anything, so after a failed load showDialog returns -1
// instead of showing the old one. Failures are printed to the console with their reason and
// returned as false.
bool MvHostTaskDialog::loadFromFile(const wchar_t* file, const wchar_t* name, const Substitution* substitutions,
                                    int count) {
  mImpl.reset();
  std::string uri = narrow(file);
  std::string dialogName = narrow(name);
  auto fail = [&](const std::string& why) {
    zkhost::console().print("zkhost: task dialog \"" + dialogName + "\" in \"" + uri + "\": " + why);
    return false;
  };
  std::string error;
  auto path = taskDialogFile(uri, error);
  if (!path) return fail(error);
  std::shared_ptr<const nlohmann::json> read;
  try {
    read = zkhost::ui::readJsonResource(path->string());
  } catch (const std::exception& e) {
    return fail(path->string() + ": " + e.what());
  }
  if (!read) return fail("no such resource (" + path->string() + ")");
  const nlohmann::json& doc = *read;
  const char* kFormat = "zk-task-dialogs/1";
  // The order matters: operator[] on a const JSON object needs the key to exist, so contains is
  // asked first.
  if (!doc.is_object() || !doc.contains("format") || doc["format"] != kFormat)
    return fail(path->string() + ": the file's \"format\" is not \"" + kFormat + "\"");

  std::vector<std::pair<std::string, std::string>> subs;
  // A null array counts as no substitutions, whatever count says. The key "name" is looked for as
  // "{name}".
  for (int i = 0; substitutions && i < count; ++i)
    subs.emplace_back("{" + narrow(substitutions[i].key) + "}", narrow(substitutions[i].value));
  try {
    const auto& dialogs = doc.at("dialogs");
    auto it = dialogs.find(dialogName);
    if (it == dialogs.end()) return fail("no such dialog in " + path->string());
    const nlohmann::json& d = *it;
    const std::string lang = hostLanguage();
    // A text of the dialog in the shown language (English when missing),
    // with the substitutions filled in once, never re-read.
    auto text = [&](const nlohmann::json& t) -> std::string {
      if (t.is_null()) return {};
      // A text with neither the shown language nor "en" throws, and the catch below fails the
      // whole load.
      std::string s = t.contains(lang) ? t.at(lang).get<std::string>() : t.at("en").get<std::string>();
      std::string out;
      // With {a} set to "{b}" and {b} to "x", the text "{a}{b}" gives "{b}x". The first matching
      // key in the caller's order wins. A key holds at least its two braces, so a match always
      // moves i on.
      for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        for (const auto& [k, v] : subs) {
          if (s.compare(i, k.size(), k) == 0) {
            out += v;
            i += k.size();
            replaced = true;
            break;
          }
        }
        if (!replaced) out += s[i++];
      }
      return out;
    };
    auto impl = std::make_unique<Impl>();
    impl->file = uri;
    impl->name = dialogName;
    // A missing title, instruction or content becomes an empty text, whereas a choice must have
    // its number and text: at() throws without them.
    impl->title = text(d.value("title", nlohmann::json()));
    impl->instruction = text(d.value("instruction", nlohmann::json()));
    impl->content = text(d.value("content", nlohmann::json()));
    for (const auto& c : d.at("choices"))
      impl->buttons.push_back({c.at("number").get<std::int64_t>(), text(c.at("text")),
                               text(c.value("note", nlohmann::json())), false});
    if (d.contains("cancel")) {
      const auto& c = d.at("cancel");
      impl->buttons.push_back({c.at("number").get<std::int64_t>(), text(c.at("text")), {}, true});
    }
    if (d.contains("default")) impl->defaultNumber = d.at("default").get<std::int64_t>();
    // Kept only once the whole dialog is read; a throw before this leaves mImpl null.
    mImpl = std::move(impl);
  } catch (const std::exception& e) {
    return fail(path->string() + ": " + e.what());
  }
  return true;
}

int MvHostTaskDialog::showDialog(const Morvane::Zenkor::PAL::WindowingSystem::WindowHandle& owner) {
  if (!mImpl) return -1;
  // An owner handle without a window gives -1, which the snapshot shows as a null owner.
  std::int64_t ownerIndex =
      owner.window() ? zkhost::ui::detail::stackIndexOfWindowNumber(owner.window()->windowNumber()) : -1;
  zkhost::ui::detail::TaskModal modal(*mImpl, ownerIndex);
  return static_cast<int>(zkhost::ui::runModal(modal));
}
