// zkhost serve DRAWING [--port N] [--settings FILE]: the host in the browser.
// The main thread runs the host and the module; it takes the page's events
// from a BrowserSession, which the server's threads fill.
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "subcommand.h"
#include "web_server.h"
#include "zkhost/browser.h"
#include "zkhost/commands.h"
#include "zkhost/console.h"
#include "zkhost/driver.h"
#include "zkhost/modules.h"
#include "zkhost/script.h"
#include "zkhost/strings.h"
#include "zkhost/variables.h"
#include "zkhost/web.h"

namespace zkhost::app {

namespace {

struct ServeOptions {
  std::string drawing;
  std::string settings;
  std::string bundle;
  std::uint16_t port = 0;
};

std::optional<ServeOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
  ServeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = a + " needs " + what;
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--port") {
      auto v = value("a port number");
      if (!v) return std::nullopt;
      std::size_t used = 0;
      unsigned long n = 0;
      try {
        n = std::stoul(*v, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != v->size() || n > 65535 || v->front() == '-') {
        error = "--port takes a number from 0 to 65535, not '" + *v + "'";
        return std::nullopt;
      }
      options.port = static_cast<std::uint16_t>(n);
    } else if (a == "--settings") {
      auto v = value("a file");
      if (!v) return std::nullopt;
      options.settings = *v;
    } else if (a == "--bundle") {
      auto v = value("a folder");
      if (!v) return std::nullopt;
      options.bundle = *v;
    } else if (!a.empty() && a.front() == '-') {
      error = "unknown option '" + a + "'";
      return std::nullopt;
    } else if (options.drawing.empty()) {
      options.drawing = a;
    } else {
      error = "one drawing only ('" + options.drawing + "' and '" + a + "')";
      return std::nullopt;
    }
  }
  if (options.drawing.empty()) {
    error = "no drawing given";
    return std::nullopt;
  }
  return options;
}

// Ctrl+C and termination requests, turned into a call on a thread of their
// own: the signals are blocked in every thread, and this one waits for them.
class SignalWatcher {
 public:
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
        if (++stops == 1) {
          onSignal();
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

// When zkhost runs under another program that talks to it through a pipe
// (a test harness), the end of that pipe ends the session as Ctrl+C would,
// so a server never outlives what started it. A terminal's input is left alone.
class InputWatcher {
 public:
  template <class F>
  explicit InputWatcher(F onClosed) {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) || pipe(mWake) != 0) return;
    mThread = std::thread([this, onClosed] {
      char buf[256];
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
            onClosed();
            return;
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
  static const std::vector<std::string> kinds{"command", "pickfirst", "setvar", "save"};
  return kinds;
}
const std::vector<std::string>& dialogEvents() {
  static const std::vector<std::string> kinds{"select", "click", "radio", "menu",   "edit", "begin", "type",
                                              "end",    "abort", "drag",  "button", "ok",   "cancel", "pick"};
  return kinds;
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

std::filesystem::path webRoot() {
  // The page's files are copied beside the program (build and install alike).
  return std::filesystem::path(programDirectory()) / "web";
}

// The host as the page sees it: what it shows (describe) and what the user
// does (apply), both on the main thread.
class BrowserHost {
 public:
  BrowserHost(const ServeOptions& options, std::string language)
      : mOptions(options), mLanguage(std::move(language)) {}

  nlohmann::json apply(const nlohmann::json& event) {
    const std::string kind = eventKind(event);
    nlohmann::json step = event;
    step.erase("target");
    if (listed(hostEvents(), kind)) {
      if (auto running = commandStack().runningCommand())
        throw StepError("out of turn: " + wideToUtf8(running->globalName) + " is running");
      if (kind == "command") return runCommand(step.at("command"));
    }
    const StepHandler* handler = findStepHandler(kind);
    if (!handler) throw StepError("\"" + kind + "\" is not available in this host");
    std::ostringstream out;
    Transcript transcript(out);
    StepContext context{transcript, 0, mOptions.drawing};
    (*handler)(step, context);
    return nullptr;
  }

  nlohmann::json describe() const {
    nlohmann::json state;
    state["language"] = mLanguage;
    state["drawing"] = {{"path", mOptions.drawing},
                        {"name", std::filesystem::path(mOptions.drawing).filename().string()}};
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
    return state;
  }

 private:
  nlohmann::json runCommand(const nlohmann::json& text) {
    if (!text.is_string()) throw StepError("a command is given by its name");
    std::string name = trimmed(text.get<std::string>());
    if (name.empty()) throw StepError("no command given");
    auto command = commandStack().lookup(name);
    if (!command) throw StepError("Unknown command \"" + name + "\"");
    console().print("Command: " + name);
    Zenk::ErrorStatus status = commandStack().run(name);
    return {{"result", status == Zenk::eOk ? "ran" : "failed"}, {"command", wideToUtf8(command->globalName)}};
  }

  const ServeOptions& mOptions;
  std::string mLanguage;
  ConsoleLog mLog;
};

int runServe(const std::vector<std::string>& args) {
  std::string error;
  auto options = parseOptions(args, error);
  if (!options) {
    std::cerr << "zkhost serve: " << error << "\nusage: zkhost serve DRAWING [--port N] [--settings FILE]\n";
    return 2;
  }
  if (!std::filesystem::is_directory(webRoot())) {
    std::cerr << "zkhost serve: the page's files are missing: " << webRoot().string() << "\n";
    return 1;
  }
  if (options->bundle.empty()) options->bundle = defaultBundlePath();
  ModuleScope module(options->bundle);
  if (!module.ok()) {
    std::cerr << "zkhost serve: " << module.loadResult().error << "\n";
    return 1;
  }
  const std::filesystem::path resources =
      std::filesystem::path(dynamicLinker().loadedModules().back().bundlePath) / "Resources";
  const std::string language = hostLanguage();

  BrowserHost host(*options, language);
  web::BrowserSession session([&host](const nlohmann::json& e) { return host.apply(e); },
                              [&host] { return host.describe(); });
  SignalWatcher signals([&session] { session.shutdown(); });
  InputWatcher input([&session] { session.shutdown(); });

  auto helpRoot = [resources, language](const std::string& asked) {
    for (const std::string& lang : {asked, language, std::string("en")}) {
      if (lang.empty() || lang.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) continue;
      auto dir = resources / (lang + ".lproj") / "help";
      if (std::filesystem::is_directory(dir)) return dir;
    }
    return std::filesystem::path();
  };
  WebServer server(session, WebServer::Config{webRoot(), resources, helpRoot, web::makeToken()});
  if (server.bind(options->port) == 0) {
    std::cerr << "zkhost serve: cannot listen on 127.0.0.1:" << options->port
              << (options->port ? " (in use?)" : "") << "\n";
    return 1;
  }
  server.start();
  std::cout << "zkhost: " << options->drawing << " is open at " << server.address() << "\n"
            << "zkhost: press Ctrl+C to stop\n"
            << std::flush;

  {
    DriverScope scope(&session);
    while (session.step()) {
    }
  }
  server.stop();
  std::cout << "zkhost: stopped; " << options->drawing << " is as last saved\n" << std::flush;
  return 0;
}

const Subcommand kServe("serve", "DRAWING [--port N] [--settings FILE] [--bundle DIR]   the host in the browser",
                        runServe);

}  // namespace

}  // namespace zkhost::app
