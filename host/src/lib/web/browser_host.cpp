// The host in the browser: the main thread runs the host and the module; it
// takes the page's events from a BrowserSession, which the server's threads fill.
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>

#include "zkhost/web/browser_host.h"

#include "zkhost/script/selection_prompt.h"
#include "zkhost/web/web_server.h"
#include "zkhost/web/browser.h"
#include "zkhost/core/commands.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/core/documents.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/modules.h"
#include "zkhost/script/script.h"
#include "zkhost/script/script_driver.h"
#include "zkhost/script/history.h"
#include "zkhost/db/selection.h"
#include "zkhost/files/settings.h"
#include "zkhost/files/writer_lock.h"
#include "zkhost/core/strings.h"
#include "zkhost/ui/ui.h"
#include "zkhost/core/variables.h"
#include "zkhost/web/web.h"
#include "zkhost/web/drawing_view.h"

namespace zkhost::web {

namespace {

// Ctrl+C and termination requests, turned into a call on a thread of their
// own: the signals are blocked in every thread, and this one waits for them.
class SignalWatcher {
 public:
  // onSignal(signal) answers whether the session stops; a Ctrl+C that only
  // asked (unsaved changes) does not count as a request to stop.
  template <class F>
  explicit SignalWatcher(F onSignal) {
    sigemptyset(&mSignals);
    sigaddset(&mSignals, SIGINT);
    sigaddset(&mSignals, SIGTERM);
    sigaddset(&mSignals, SIGHUP);
    sigaddset(&mSignals, SIGUSR1);  // ends the watcher
    pthread_sigmask(SIG_BLOCK, &mSignals, &mPrevious);
    mThread = std::thread([this, onSignal] {
      int stops = 0;
      for (;;) {
        int signal = 0;
        if (sigwait(&mSignals, &signal) != 0 || signal == SIGUSR1) return;
        if (stops == 0) {
          if (onSignal(signal)) ++stops;
        } else {
          // A second request while the first is still being handled: the
          // drawing file is only ever replaced whole, so leaving is safe.
          static const char kMessage[] = "\nzkhost: stopped at once\n";
          (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
          _exit(130);
        }
      }
    });
  }
  ~SignalWatcher() {
    pthread_kill(mThread.native_handle(), SIGUSR1);
    mThread.join();
    pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  sigset_t mSignals{};
  sigset_t mPrevious{};
  std::thread mThread;
};

// Ctrl+C with unsaved changes asks first: the first one says so on the
// terminal and in the page, and only a second one within a few seconds
// stops. The main thread tells it whether the drawing is unsaved; the signal
// thread asks.
class InterruptGuard {
 public:
  static constexpr int kConfirmSeconds = 5;
  InterruptGuard()
      : mMessage("zkhost: " + withSeconds(hostLocalizedString("IDS_ZKHOST_UNSAVED_INTERRUPT")) + "\n") {}
  void setUnsaved(bool unsaved) { mUnsaved = unsaved; }
  // On the signal thread, for a Ctrl+C: whether to stop now.
  bool mayStop() {
    if (!mUnsaved) return true;
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::int64_t last = mWarnedAt;
    if (mWarnings > 0 && now - last <= std::chrono::steady_clock::duration(std::chrono::seconds(kConfirmSeconds)).count())
      return true;
    mWarnedAt = now;
    ++mWarnings;
    (void)!write(STDOUT_FILENO, mMessage.data(), mMessage.size());
    return false;
  }
  // For the page: how many times it asked (the page shows each new one for the seconds given).
  nlohmann::json describe() const { return {{"count", mWarnings.load()}, {"seconds", kConfirmSeconds}}; }
  // Whether a Ctrl+C asked lately (a minute): only then may the page or the
  // terminal's "s" stop zkhost, saving or not.
  bool asking() const {
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return mWarnings > 0 &&
           now - mWarnedAt <= std::chrono::steady_clock::duration(std::chrono::seconds(kAnswerSeconds)).count();
  }
  static constexpr int kAnswerSeconds = 60;

 private:
  static std::string withSeconds(std::string text) {
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, std::to_string(kConfirmSeconds));
    return text;
  }
  const std::string mMessage;
  std::atomic<bool> mUnsaved{false};
  std::atomic<std::int64_t> mWarnedAt{0};
  std::atomic<int> mWarnings{0};
};

// When zkhost runs under another program that talks to it through a pipe
// (a test harness), the end of that pipe ends the session as Ctrl+C would,
// so a server never outlives what started it. A terminal's input is left alone.
class InputWatcher {
 public:
  // onLine gets each line typed (the answer to a Ctrl+C's question); a
  // terminal is read only while zkhost is its foreground job.
  template <class F, class L>
  InputWatcher(F onClosed, L onLine) {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) return;
    const bool piped = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    const bool terminal = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
    if ((!piped && !terminal) || pipe(mWake) != 0) return;
    mThread = std::thread([this, onClosed, onLine, piped] {
      char buf[256];
      std::string line;
      for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
          if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            if (piped) onClosed();
            return;
          }
          for (ssize_t k = 0; k < n; ++k) {
            if (buf[k] != '\n') {
              if (line.size() < 64) line += buf[k];
              continue;
            }
            onLine(line);
            line.clear();
          }
        }
      }
    });
  }
  ~InputWatcher() {
    if (mThread.joinable()) {
      (void)!write(mWake[1], "x", 1);
      mThread.join();
    }
    if (mWake[0] >= 0) close(mWake[0]);
    if (mWake[1] >= 0) close(mWake[1]);
  }
  InputWatcher(const InputWatcher&) = delete;
  InputWatcher& operator=(const InputWatcher&) = delete;

 private:
  int mWake[2] = {-1, -1};
  std::thread mThread;
};

// Console lines kept for the page: the most recent ones, numbered from the
// start of the session so the page can tell which it has shown.
class ConsoleLog {
 public:
  ConsoleLog() {
    mListener = console().addListener([this](const std::string& line) {
      mLines.push_back(line);
      ++mTotal;
      if (mLines.size() > kKeep) mLines.erase(mLines.begin());
      mFirst = mTotal - mLines.size();
    });
  }
  ~ConsoleLog() { console().removeListener(mListener); }
  nlohmann::json describe() const { return {{"first", mFirst}, {"lines", mLines}}; }
  std::size_t total() const { return mTotal; }

 private:
  static constexpr std::size_t kKeep = 500;
  int mListener = 0;
  std::vector<std::string> mLines;
  std::size_t mFirst = 0;
  std::size_t mTotal = 0;
};

// What the page may send: the acts a user performs on the modal stack (as
// script steps name them, never checks or snapshots), and at the command
// line running a command, selecting objects, setting a variable and saving.
const std::vector<std::string>& hostEvents() {
  static const std::vector<std::string> kinds{"command", "pickfirst", "setvar", "save", "reload", "stop"};
  return kinds;
}
const std::vector<std::string>& dialogEvents() { return ui::actKeys(); }

const char* kindName(ui::Modal::Kind kind) {
  switch (kind) {
    case ui::Modal::Kind::Window: return "window";
    case ui::Modal::Kind::Alert: return "alert";
    case ui::Modal::Kind::TaskDialog: return "task";
    case ui::Modal::Kind::Menu: return "menu";
    case ui::Modal::Kind::Prompt: return "prompt";
    case ui::Modal::Kind::Input: return "input";
  }
  return "modal";
}

// An act is meant for the modal the page showed on top: {"depth": n,
// "kind": k}. One sent for something that has closed or been covered since
// is out of turn and refused.
void checkTarget(const nlohmann::json& target) {
  ui::Modal* top = ui::top();
  if (!top) throw StepError("out of turn: no dialog is open");
  if (target.is_null()) return;
  if (!target.is_object() || !target.contains("depth") || !target["depth"].is_number_integer())
    throw StepError("an act's \"target\" is {\"depth\": N, \"kind\": K}");
  const auto depth = target["depth"].get<std::int64_t>();
  const std::string kind = target.value("kind", "");
  if (depth != static_cast<std::int64_t>(ui::depth()) || (!kind.empty() && kind != kindName(top->kind())))
    throw StepError("out of turn: that " + (kind.empty() ? std::string("window") : kind) +
                    " is no longer the one waiting for you (" + top->name() + " is)");
}

bool listed(const std::vector<std::string>& list, const std::string& key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// The one key of an event that names what to do.
std::string eventKind(const nlohmann::json& event) {
  std::string kind;
  for (const auto& [key, value] : event.items()) {
    if (!listed(hostEvents(), key) && !listed(dialogEvents(), key)) continue;
    if (!kind.empty()) throw StepError("an event names one thing to do, not both \"" + kind + "\" and \"" + key + "\"");
    kind = key;
  }
  if (kind.empty()) throw StepError("not an event the page can send: " + event.dump());
  return kind;
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The language of the host's texts, as the environment names it ("de" of
// "de_DE.UTF-8"); "en" when none is given.
std::string hostLanguage() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string lang(value);
    lang = lang.substr(0, lang.find_first_of("_.@"));
    if (lang == "C" || lang == "POSIX" || lang.empty()) return "en";
    return lang;
  }
  return "en";
}

// The host as the page sees it: what it shows (describe) and what the user
// does (apply), both on the main thread.
// The drawing's file as the session holds it: its path, its writer lock (or
// why there is none: the session is read-only), the identity it was read
// with, and how to open another database in its place.
struct OpenDrawing {
  std::string path;
  std::unique_ptr<files::WriterLock> lock;
  std::string readOnly;  // why it cannot be saved; empty when it can
  files::FileIdentity identity;
  std::function<void(std::unique_ptr<db::Database>, const std::string&)> reopen;
};

class BrowserHost {
 public:
  BrowserHost(OpenDrawing& file, std::string language, std::string settingsPath, InterruptGuard& interrupt)
      : mFile(file), mLanguage(std::move(language)), mSettingsPath(std::move(settingsPath)), mInterrupt(interrupt) {}

  nlohmann::json apply(const nlohmann::json& event) {
    const std::string kind = eventKind(event);
    nlohmann::json step = event;
    step.erase("target");
    nlohmann::json result;
    if (listed(dialogEvents(), kind)) {
      checkTarget(event.contains("target") ? event["target"] : nlohmann::json());
      result = applyAsStep(step);
      // An answer stands on the command line after its question, as typed.
      if (kind == "input" && result.contains("input") && result.contains("prompt"))
        console().print(result["prompt"].get<std::string>() + " " + result["input"].get<std::string>());
    } else {
      if (ui::Modal* top = ui::top())
        throw StepError(hostFormattedString("IDS_ZKHOST_OUT_OF_TURN_OPEN", {top->name()}));
      if (auto running = commandStack().runningCommand())
        throw StepError(hostFormattedString("IDS_ZKHOST_OUT_OF_TURN_RUNNING", {wideToUtf8(running->globalName)}));
      if (kind == "command") result = commandLine(step.at("command"));
      else if (kind == "save") result = step["save"].is_object() ? saveAs(step["save"].value("as", "")) : save();
      else if (kind == "reload") result = reload();
      else if (kind == "stop") result = stop(step["stop"]);
      else result = applyAsStep(step);
    }
    keepSettings();
    return result;
  }

  BrowserSession::State describe() {
    BrowserSession::State published;
    nlohmann::json& state = published.members;
    state["language"] = mLanguage;
    db::Database* d = db::Database::current();
    state["drawing"] = d ? mView.refresh(*d) : nlohmann::json::object();
    if (d) {
      // A long scale list goes out as a part of its own, only when it changed.
      state["drawing"]["scalesPart"] = "drawing scales";
      published.texts.push_back({"drawing scales", mView.scaleListNames(), mView.scaleListNameEnds()});
    }
    mInterrupt.setUnsaved(d && d->modified());
    state["interrupt"] = mInterrupt.describe();
    state["drawing"]["path"] = mFile.path;
    state["drawing"]["name"] = std::filesystem::path(mFile.path).filename().string();
    if (!mFile.readOnly.empty()) state["drawing"]["readOnly"] = mFile.readOnly;
    if (!mChangedOnDisk.empty()) state["drawing"]["changedOnDisk"] = mChangedOnDisk;
    state["console"] = mLog.describe();
    nlohmann::json commands = nlohmann::json::array();
    for (const auto& c : commandStack().commands())
      commands.push_back({{"global", wideToUtf8(c.globalName)},
                          {"local", wideToUtf8(c.localName)},
                          {"group", wideToUtf8(c.group)}});
    state["commands"] = commands;
    state["busy"] = commandStack().runningCommand().has_value();
    nlohmann::json variables = nlohmann::json::object();
    for (const char* name : {"MEASUREMENT", "ANNOALLVISIBLE"}) {
      VarValue value;
      if (getVariable(name, value) == Zenk::eOk && std::holds_alternative<std::int16_t>(value))
        variables[name] = std::get<std::int16_t>(value);
    }
    state["variables"] = variables;
    // A table's rows go out as parts of their own: an act that only moves
    // the selection sends the snapshot without them.
    std::vector<ui::RowsPart> rows;
    state["ui"] = ui::snapshot(rows);
    const bool editorOpen = markProtectedScales(state["ui"], d, rows);
    for (auto& part : rows) published.texts.push_back({std::move(part.name), std::move(part.json), std::move(part.ends)});
    if (editorOpen) published.texts.push_back({"protection", *mProtection, {}});
    offerScaleNames(state["ui"], d);
    return published;
  }

  // A question that takes a text offers the drawing's scale names, so that
  // the page completes them.
  static void offerScaleNames(nlohmann::json& ui, const db::Database* d) {
    if (!d || !ui.contains("stack") || ui["stack"].empty()) return;
    nlohmann::json& top = ui["stack"].back();
    if (top.value("kind", "") != "input" || top.value("asks", "") != "text") return;
    nlohmann::json names = nlohmann::json::array();
    for (std::uint32_t i : d->scaleList())
      if (!d->record(i).erased()) names.push_back(d->record(i).text);
    top["names"] = std::move(names);
  }

  // The drawing's scale-list editor gets, for each of its rows whose scale
  // cannot be deleted, why: the unit scale, its uses, an external reference.
  // A row is known by its object's number (the table's rowIds part): its marks are
  // looked up by name in the drawing when the row is first seen (as the
  // dialog opens, or after a reset, which changes the drawing at once) and
  // stay with it through every rename, refusal and move. They go out as the
  // part "protection", keyed by row number. True when the editor is open.
  bool markProtectedScales(nlohmann::json& ui, const db::Database* d, const std::vector<ui::RowsPart>& rows) {
    nlohmann::json* editor = nullptr;
    if (ui.contains("stack"))
      for (auto& m : ui["stack"])
        if (m.value("helpTag", "") == "ScaleListEditDialog") editor = &m;
    const nlohmann::json* table = editor && editor->contains("views") ? findTable((*editor)["views"]) : nullptr;
    if (!table || !d) {
      mRowMarks.clear();
      mMarkedRowIds.clear();
      mMarkedRows.clear();
      mProtection.reset();
      return false;
    }
    // The same rows as the last time: the same marks (a long table's
    // numbers are not read again for an act that moves the selection).
    const ui::RowsPart* idsPart = nullptr;
    for (const auto& r : rows)
      if (r.name == table->value("rowIdsPart", "")) idsPart = &r;
    if (mProtection && idsPart && idsPart->json == mMarkedRowIds) {
      (*editor)["protectionPart"] = "protection";
      return true;
    }
    const std::vector<std::optional<std::uint64_t>> ids = idsPart ? rowNumbers(*idsPart) : decltype(ids){};
    mMarkedRowIds = idsPart ? idsPart->json : std::string();
    const ui::RowsPart* cells = nullptr;
    for (const auto& r : rows)
      if (r.name == table->value("rowsPart", "")) cells = &r;
    std::size_t nameColumn = 0;
    const nlohmann::json& columns = (*table)["columns"];
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (columns[c].value("identifier", "") == "name") nameColumn = c;
    // Rows not seen before are looked up by name (a long table's other rows
    // stay unread): as the editor opens, in the drawing's scales that are
    // kept for a reason; a few rows later on, each on its own.
    std::vector<std::size_t> unseen;
    for (std::size_t r = 0; r < ids.size(); ++r)
      if (ids[r] && !markOf(*ids[r])) {
        markOf(*ids[r]).emplace();
        unseen.push_back(r);
      }
    if (!unseen.empty() && cells) {
      constexpr std::size_t kFewRows = 64;
      std::optional<std::vector<std::uint32_t>> uses;
      // Many rows (the editor opening) mostly stand in the order of the
      // drawing's list: a row named as the scale at its place is that scale.
      // The others are found among the scales kept for a reason, by name.
      const std::vector<std::uint32_t>& list = d->scaleList();
      std::optional<std::unordered_map<std::string_view, std::string>> kept;
      if (unseen.size() > kFewRows) uses = d->scaleUseCounts();
      for (std::size_t r : unseen) {
        if (r >= cells->ends.size()) continue;
        const std::size_t begin = r == 0 ? 1 : cells->ends[r - 1] + 1;
        const std::optional<std::string> name =
            cellOf(std::string_view(cells->json).substr(begin, cells->ends[r] - begin), nameColumn);
        if (!name) continue;
        std::string& why = *markOf(*ids[r]);
        if (unseen.size() > kFewRows) {
          if (r < list.size() && d->record(list[r]).text == *name) {
            why = web::scaleProtectionText(*d, list[r], *uses);
            continue;
          }
          if (!kept) {
            kept.emplace();
            for (std::uint32_t s : list)
              if (std::string reason = web::scaleProtectionText(*d, s, *uses); !reason.empty())
                kept->emplace(d->record(s).text, std::move(reason));
          }
          if (auto it = kept->find(*name); it != kept->end()) why = it->second;
        } else if (const std::uint32_t s = d->findScale(*name); s != db::kNoIndex && d->record(s).text == *name) {
          if (!uses) uses = d->scaleUseCounts();
          why = web::scaleProtectionText(*d, s, *uses);
        }
      }
    }
    std::vector<std::uint64_t> marked;
    for (const auto& id : ids)
      if (id && !mRowMarks[*id]->empty()) marked.push_back(*id);  // seen above
    // In the order of the numbers, so that a move of rows changes nothing
    // here. A row's marks never change, so the same rows give the same text.
    if (!std::is_sorted(marked.begin(), marked.end())) std::sort(marked.begin(), marked.end());
    if (!mProtection || marked != mMarkedRows) {
      std::string text = "{";
      for (std::uint64_t id : marked) {
        if (text.size() > 1) text += ',';
        text += '"';
        text += std::to_string(id);
        text += "\":";
        text += *mRowMarks[id];
      }
      mProtection = text + '}';
      mMarkedRows = std::move(marked);
    }
    (*editor)["protectionPart"] = "protection";
    return true;
  }

  // A row number's place among the marks, made when it has none yet.
  std::optional<std::string>& markOf(std::uint64_t id) {
    if (id >= mRowMarks.size()) mRowMarks.resize(std::max<std::uint64_t>(id + 1, 2 * mRowMarks.size()));
    return mRowMarks[id];
  }

  // A cell of a row's text (["text", ...], every cell a JSON string), or none.
  static std::optional<std::string> cellOf(std::string_view row, std::size_t column) {
    std::size_t i = 1;  // past '['
    for (std::size_t c = 0;; ++c) {
      if (i >= row.size() || row[i] != '"') return std::nullopt;
      std::size_t j = i + 1;
      while (j < row.size() && row[j] != '"') j += row[j] == '\\' ? 2 : 1;
      if (j >= row.size()) return std::nullopt;
      if (c == column) {
        const std::string_view token = row.substr(i, j + 1 - i);
        if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
        const nlohmann::json text = nlohmann::json::parse(token, nullptr, false);
        return text.is_string() ? std::optional(text.get<std::string>()) : std::nullopt;
      }
      i = j + 1;
      if (i >= row.size() || row[i] != ',') return std::nullopt;
      ++i;
    }
  }

  // The numbers of a rowIds part ([1, 2, null, ...]), read straight from its text.
  static std::vector<std::optional<std::uint64_t>> rowNumbers(const ui::RowsPart& part) {
    std::vector<std::optional<std::uint64_t>> ids;
    ids.reserve(part.ends.size());
    const char* text = part.json.data();
    for (std::size_t r = 0; r < part.ends.size(); ++r) {
      const std::size_t begin = r == 0 ? 1 : part.ends[r - 1] + 1;
      std::uint64_t id = 0;
      const auto [end, error] = std::from_chars(text + begin, text + part.ends[r], id);
      ids.push_back(error == std::errc() && end == text + part.ends[r] ? std::optional(id) : std::nullopt);
    }
    return ids;
  }

  // The first table view among a window's views (the editor has one).
  static const nlohmann::json* findTable(const nlohmann::json& views) {
    for (const auto& [id, v] : views.items())
      if (v.value("class", "") == "ZkTableView") return &v;
    return nullptr;
  }

  // Moves when a window opens, closes or changes, or a line is printed: what
  // can change between the page's events (the rest changes only in them).
  std::uint64_t changeMark() const { return ui::revision() + mLog.total(); }

  // What the page asks about the drawing: {"view": {"x0", "y0", "x1", "y1",
  // "px": units per pixel, "since": revision}}, {"hit": {"x", "y", "r"}} or
  // {"box": {"x0", "y0", "x1", "y1", "crossing": 0 or 1}}: the handles of the
  // objects inside the box (window) or meeting it (crossing).
  // {"carrying": {"scale": K}}: the handles of the objects that carry the
  // K-th scale of the list, themselves or by an attribute.
  std::string answer(const nlohmann::json& question) {
    const db::Database& d = drawing();
    auto number = [](const nlohmann::json& q, const char* key) {
      if (!q.contains(key) || !q[key].is_number()) throw StepError(std::string("a question about the drawing needs ") + key);
      return q[key].get<double>();
    };
    if (question.contains("view")) {
      const nlohmann::json& q = question["view"];
      web::Box box{number(q, "x0"), number(q, "y0"), number(q, "x1"), number(q, "y1")};
      std::optional<std::uint64_t> since;
      if (q.contains("since")) since = static_cast<std::uint64_t>(number(q, "since"));
      return mView.view(d, box, number(q, "px"), since).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (question.contains("hit")) {
      const nlohmann::json& q = question["hit"];
      return nlohmann::json{{"revision", mView.revision()}, {"object", mView.hit(d, number(q, "x"), number(q, "y"), number(q, "r"))}}
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (question.contains("box")) {
      const nlohmann::json& q = question["box"];
      web::Box box{number(q, "x0"), number(q, "y0"), number(q, "x1"), number(q, "y1")};
      nlohmann::json handles = nlohmann::json::array();
      for (std::uint32_t i : mView.objectsIn(box, number(q, "crossing") != 0))
        handles.push_back(ZkDbHandle(d.record(i).handle).text());
      return nlohmann::json{{"revision", mView.revision()}, {"handles", std::move(handles)}}.dump();
    }
    if (question.contains("carrying")) {
      // By its place in the scale list, as the summary lists them.
      const double k = number(question["carrying"], "scale");
      if (!(k >= 0) || k >= static_cast<double>(d.scaleList().size()) || k != std::floor(k))
        throw StepError("the drawing's scale list has no scale at place " + question["carrying"]["scale"].dump());
      nlohmann::json handles = nlohmann::json::array();
      for (std::uint32_t i : mView.carrying(d, d.scaleList()[static_cast<std::size_t>(k)]))
        handles.push_back(ZkDbHandle(d.record(i).handle).text());
      return nlohmann::json{{"revision", mView.revision()}, {"handles", std::move(handles)}}.dump();
    }
    throw StepError("not a question about the drawing: " + question.dump());
  }

  // The application's settings are the user's: what a dialog stored there
  // is written at once, atomically (the drawing waits for Save).
  void keepSettings() {
    if (mSettingsPath.empty() || !appSettings().modified()) return;
    try {
      saveSettings(appSettings(), mSettingsPath);
    } catch (const std::exception& e) {
      console().print(
          hostFormattedString("IDS_ZKHOST_ERROR", {hostFormattedString("IDS_ZKHOST_SETTINGS_NOT_SAVED", {e.what()})}));
    }
  }

 private:
  static db::Database& drawing() {
    db::Database* d = db::Database::current();
    if (!d) throw StepError("no drawing is open");
    return *d;
  }

  // A command by global or local name; a system variable's name shows its
  // value, followed by a value sets it (as on a CAD command line).
  nlohmann::json commandLine(const nlohmann::json& text) {
    if (!text.is_string()) throw StepError("a command is given by its name");
    std::string line = trimmed(text.get<std::string>());
    if (line.empty()) throw StepError("no command given");
    std::string name = line.substr(0, line.find_first_of(" \t"));
    std::string rest = trimmed(line.substr(name.size()));
    if (const VariableDefinition* def = findVariable(name)) {
      if (rest.empty()) {
        VarValue value;
        if (getVariable(def->name, value) != Zenk::eOk) throw StepError(def->name + " cannot be read now");
        console().print(def->name + " = " +
                        (std::holds_alternative<std::int16_t>(value) ? std::to_string(std::get<std::int16_t>(value))
                                                                     : std::get<std::string>(value)));
        return {{"result", "shown"}};
      }
      // Echoed once it is set: the page echoes a refused value with its reason.
      return applyAsStep({{"setvar", def->name},
                          {"value", def->type == VarType::kShort ? parseShort(def->name, rest) : nlohmann::json(rest)}},
                         hostFormattedString("IDS_ZKHOST_COMMAND_ECHO", {line}));
    }
    // UNDO 3, REDO 3: so many steps.
    if (const auto command = commandStack().lookup(name);
        !rest.empty() && command && HistoryCommands::isHistoryCommand(*command) &&
        rest.find_first_not_of("0123456789") == std::string::npos && rest.size() <= 6)
      return applyAsStep({{"command", name}, {"count", std::stoll(rest)}});
    if (!rest.empty()) throw StepError(hostFormattedString("IDS_ZKHOST_UNKNOWN_COMMAND", {withControlsEscaped(line)}));
    return applyAsStep({{"command", name}});
  }

  // An event as the script step of the same name, so that the page and
  // scripts share one set of checks and messages. What the step changed goes
  // on the command line; its record is the event's result.
  // An echo given is printed once the step has applied, before what it changed.
  static nlohmann::json applyAsStep(const nlohmann::json& step, std::string echo = {}) {
    nlohmann::json result = nlohmann::json::object();
    auto sayEcho = [&echo] {
      if (!echo.empty()) console().print(std::exchange(echo, {}));
    };
    Transcript transcript([&result, &sayEcho](const nlohmann::json& record) {
      if (record.contains("changes")) {
        sayEcho();
        console().print(record["changes"].get<std::string>());
      } else {
        result = record;
      }
    });
    const std::string where = "the page";
    StepContext context{transcript, 0, where};
    applyStep(step, context);
    sayEcho();
    result.erase("line");
    return result;
  }

  static nlohmann::json parseShort(const std::string& name, const std::string& text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
      throw StepError(hostFormattedString("IDS_ZKHOST_NOT_A_WHOLE_NUMBER", {name, text}));
    return value;
  }

  static StepError notSaved(const std::string& why) {
    return StepError(hostFormattedString("IDS_ZKHOST_DRAWING_NOT_SAVED", {why}));
  }

  // A file another program changed since it was read is not saved over:
  // the page then asks to save under another name or to reload.
  nlohmann::json save() {
    db::Database& d = drawing();
    if (!mFile.readOnly.empty()) throw notSaved(hostFormattedString("IDS_ZKHOST_READ_ONLY", {mFile.path, mFile.readOnly}));
    try {
      files::saveDrawing(d, mFile.path, &mFile.identity);
    } catch (const files::ChangedOnDiskError& e) {
      // Not a refusal of the event: its answer is the page's question.
      mChangedOnDisk = e.what();
      const std::string line = hostFormattedString("IDS_ZKHOST_DRAWING_NOT_SAVED", {e.what()});
      console().print(hostFormattedString("IDS_ZKHOST_ERROR", {line}));
      return {{"result", "changed on disk"}, {"message", line}};
    } catch (const std::exception& e) {
      throw notSaved(e.what());
    }
    mChangedOnDisk.clear();
    return saved();
  }

  // After a Ctrl+C with unsaved changes: {"stop": "save"} saves and stops
  // (a save that fails or meets a file changed on disk does not stop),
  // {"stop": "discard"} stops without saving.
  nlohmann::json stop(const nlohmann::json& how) {
    if (!how.is_string() || (how != "save" && how != "discard"))
      throw StepError("\"stop\" takes \"save\" or \"discard\", not " + how.dump());
    if (!mInterrupt.asking()) throw StepError(hostLocalizedString("IDS_ZKHOST_STOP_NOT_ASKED"));
    nlohmann::json result = {{"result", "stopping"}};
    if (how == "save") {
      result = save();
      if (result.value("result", "") != "saved") return result;
    }
    if (mStop) mStop();
    return result;
  }

 public:
  void setStop(std::function<void()> stop) { mStop = std::move(stop); }

 private:
  nlohmann::json saved() {
    const std::string file = std::filesystem::path(mFile.path).filename().string();
    console().print(hostFormattedString("IDS_ZKHOST_SAVED", {file}));
    return {{"result", "saved"}, {"path", mFile.path}};
  }

  // Saves under a new name in the drawing's folder, which is locked as any
  // drawing opened to be changed; the session goes on with that file.
  nlohmann::json saveAs(std::string name) {
    db::Database& d = drawing();
    if (name.empty() || name == "." || name == ".." || name.front() == '.' || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
      throw notSaved(hostFormattedString("IDS_ZKHOST_SAVE_AS_NAME", {name}));
    if (std::filesystem::path(name).extension() != ".zkd") name += ".zkd";
    const std::string path = (std::filesystem::path(mFile.path).parent_path() / name).string();
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
      throw notSaved(hostFormattedString("IDS_ZKHOST_SAVE_AS_EXISTS", {name}));
    std::unique_ptr<files::WriterLock> lock;
    files::FileIdentity identity;
    try {
      lock = std::make_unique<files::WriterLock>(path, "zkhost serve");
      files::saveDrawing(d, path, &identity);
    } catch (const std::exception& e) {
      throw notSaved(e.what());
    }
    mFile.lock = std::move(lock);
    mFile.identity = identity;
    mFile.path = path;
    mFile.readOnly.clear();
    if (Document* doc = documentManager().currentDocument()) doc->setPath(path);
    mChangedOnDisk.clear();
    return saved();
  }

  // Drops the page's changes and reads the drawing again from disk.
  nlohmann::json reload() {
    std::unique_ptr<db::Database> database;
    files::FileIdentity identity;
    try {
      database = files::loadDrawing(mFile.path, &identity);
    } catch (const std::exception& e) {
      throw StepError(e.what());
    }
    mFile.reopen(std::move(database), mFile.path);
    mFile.identity = identity;
    mChangedOnDisk.clear();
    mView = web::DrawingView();
    mProtection.reset();
    mRowMarks.clear();
    mMarkedRowIds.clear();
    mMarkedRows.clear();
    console().print(hostFormattedString("IDS_ZKHOST_RELOADED", {std::filesystem::path(mFile.path).filename().string()}));
    return {{"result", "reloaded"}};
  }

  OpenDrawing& mFile;
  std::string mChangedOnDisk;  // why the last Save was refused, while the file on disk is another
  std::string mLanguage;
  std::string mSettingsPath;
  InterruptGuard& mInterrupt;
  std::function<void()> mStop;
  ConsoleLog mLog;
  web::DrawingView mView;
  std::optional<std::string> mProtection;  // why the open scale-list editor's rows are kept (JSON)
  // By row number (a table numbers its rows from 1 up): none while not seen,
  // else why (JSON), empty when nothing keeps it.
  std::vector<std::optional<std::string>> mRowMarks;
  std::string mMarkedRowIds;                          // the row numbers mProtection was made for
  std::vector<std::uint64_t> mMarkedRows;             // the marked ones among them, in mProtection
};

}  // namespace

int serve(const ServeOptions& options) {
  if (!std::filesystem::is_directory(options.webRoot)) {
    std::cerr << "zkhost serve: the page's files are missing: " << options.webRoot.string() << "\n";
    return 1;
  }
  ModuleScope module(options.bundle);
  if (!module.ok()) {
    std::cerr << "zkhost serve: " << module.loadResult().error << "\n";
    return 1;
  }
  const std::filesystem::path resources =
      std::filesystem::path(dynamicLinker().loadedModules().back().bundlePath) / "Resources";
  const std::string language = hostLanguage();

  // The writer lock first, then the drawing; a folder that takes no lock
  // gives a session that cannot save, and says so.
  OpenDrawing file;
  file.path = options.drawing;
  try {
    file.lock = std::make_unique<files::WriterLock>(options.drawing, "zkhost serve", options.wait);
  } catch (const files::LockUnavailableError& e) {
    file.readOnly = e.reason();
    std::cout << "zkhost: " << hostFormattedString("IDS_ZKHOST_READ_ONLY", {options.drawing, e.reason()}) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "zkhost serve: " << e.what() << "\n";
    return 1;
  }
  if (file.lock && file.lock->tookOver()) std::cout << "zkhost: " << file.lock->tookOverMessage() << "\n";
  std::unique_ptr<db::Database> database;
  try {
    database = files::loadDrawing(options.drawing, &file.identity);
  } catch (const std::exception& e) {
    std::cerr << "zkhost serve: " << e.what() << "\n";
    return 1;
  }
  std::optional<DocumentScope> document;
  document.emplace(std::move(database), options.drawing);
  file.reopen = [&document](std::unique_ptr<db::Database> d, const std::string& path) {
    document.reset();
    document.emplace(std::move(d), path);
  };
  const std::string settingsPath = options.settings.empty() ? defaultSettingsPath() : options.settings;
  if (!settingsPath.empty()) {
    if (auto problem = loadSettings(appSettings(), settingsPath)) std::cerr << "zkhost serve: " << *problem << "\n";
  }
  SelectionPromptScope prompt(promptThroughModalStack());
  InputPromptScope question(ui::inputThroughModalStack());
  HistoryCommands historyCommands;

  InterruptGuard interrupt;
  BrowserHost host(file, language, settingsPath, interrupt);
  // The terminal shows the command line's lines as the page does.
  const int terminalEcho = console().addListener([](const std::string& line) { std::cout << line << "\n" << std::flush; });
  struct EchoEnd {
    int listener;
    ~EchoEnd() { console().removeListener(listener); }
  } echoEnd{terminalEcho};
  web::BrowserSession session([&host](const nlohmann::json& e) { return host.apply(e); },
                              [&host] { return host.describe(); });
  session.setAnswerer([&host](const nlohmann::json& q) { return host.answer(q); });
  session.setChangeMark([&host] { return host.changeMark(); });
  SignalWatcher signals([&session, &interrupt](int signal) {
    if (signal == SIGINT && !interrupt.mayStop()) {
      session.wake();  // the page shows the question too
      return false;
    }
    session.shutdown();
    return true;
  });
  host.setStop([&session] { session.shutdown(); });
  // "s" and Enter after a Ctrl+C saves and stops, as the page's notice offers.
  InputWatcher input([&session] { session.shutdown(); },
                     [&session, &interrupt](std::string line) {
                       line = trimmed(line);
                       if ((line == "s" || line == "S") && interrupt.asking()) session.submit({{"stop", "save"}});
                     });

  auto helpRoot = [resources, language](const std::string& asked) {
    for (const std::string& lang : {asked, language, std::string("en")}) {
      if (lang.empty() || lang.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) continue;
      auto dir = resources / (lang + ".lproj") / "help";
      if (std::filesystem::is_directory(dir)) return dir;
    }
    return std::filesystem::path();
  };
  web::WebServer server(session, web::WebServer::Config{options.webRoot, resources, helpRoot, web::makeToken()});
  if (server.bind(options.port) == 0) {
    std::cerr << "zkhost serve: cannot listen on 127.0.0.1:" << options.port
              << (options.port ? " (in use?)" : "") << "\n";
    return 1;
  }
  server.start();
  std::cout << "zkhost: " << hostFormattedString("IDS_ZKHOST_SERVE_OPEN", {options.drawing, server.address()}) << "\n"
            << "zkhost: " << hostLocalizedString("IDS_ZKHOST_SERVE_HOW_TO_STOP") << "\n"
            << std::flush;

  // Stopping while dialogs are open cancels them (the modal loop does so
  // when the session ends); the terminal is told which.
  const int cancelled = ui::addListener([](const nlohmann::json& event) {
    if (!event.contains("cancelledStack")) return;
    std::string names;
    for (const auto& name : event["cancelledStack"]) names += (names.empty() ? "" : ", ") + name.get<std::string>();
    std::cout << "zkhost: " << hostFormattedString("IDS_ZKHOST_SERVE_CANCELLED", {names}) << "\n" << std::flush;
  }, ui::kHearCancelled);
  {
    DriverScope scope(&session);
    while (session.step()) {
    }
  }
  ui::removeListener(cancelled);
  server.stop();
  host.keepSettings();
  std::cout << "zkhost: " << hostFormattedString("IDS_ZKHOST_SERVE_STOPPED", {file.path}) << "\n" << std::flush;
  return 0;
}

}  // namespace zkhost::web

extern "C" __attribute__((visibility("default"))) int zkhostWebServe(const zkhost::web::ServeOptions* options) {
  return zkhost::web::serve(*options);
}
