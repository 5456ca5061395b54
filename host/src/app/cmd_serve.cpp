// zkhost serve DRAWING [--port N] [--settings FILE]: the host in the browser.
// The main thread runs the host and the module; it takes the page's events
// from a BrowserSession, which the server's threads fill.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "subcommand.h"
#include "web_server.h"
#include "zkhost/browser.h"
#include "zkhost/console.h"
#include "zkhost/driver.h"
#include "zkhost/script.h"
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

// What the page may send: the script steps a user performs (never checks or
// snapshots), plus saving the drawing.
const std::vector<std::string>& pageEvents() {
  static const std::vector<std::string> kinds{"command", "pickfirst", "setvar", "save",  "select", "click",
                                              "radio",   "menu",      "edit",   "begin", "type",   "end",
                                              "abort",   "drag",      "button", "ok",    "cancel", "pick"};
  return kinds;
}

std::string eventKind(const nlohmann::json& event) {
  std::string kind;
  for (const auto& [key, value] : event.items()) {
    if (key == "window") continue;
    if (std::find(pageEvents().begin(), pageEvents().end(), key) == pageEvents().end()) continue;
    if (!kind.empty()) throw StepError("an event names one thing to do, not both '" + kind + "' and '" + key + "'");
    kind = key;
  }
  if (kind.empty()) throw StepError("not an event the page can send: " + event.dump());
  return kind;
}

std::filesystem::path webRoot() {
  // The page's files are copied beside the program (build and install alike).
  return std::filesystem::path(programDirectory()) / "web";
}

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

  ConsoleLog log;
  std::ostringstream transcriptText;
  Transcript transcript(transcriptText);

  auto apply = [&](const nlohmann::json& event) {
    const std::string kind = eventKind(event);
    nlohmann::json step = event;
    step.erase("window");
    const StepHandler* handler = findStepHandler(kind);
    if (!handler) throw StepError("'" + kind + "' is not available in this host");
    StepContext context{transcript, 0, options->drawing};
    (*handler)(step, context);
  };
  auto describe = [&]() {
    nlohmann::json state;
    state["drawing"] = {{"path", options->drawing},
                        {"name", std::filesystem::path(options->drawing).filename().string()}};
    state["console"] = log.describe();
    return state;
  };

  web::BrowserSession session(apply, describe);
  SignalWatcher signals([&session] { session.shutdown(); });

  WebServer server(session, WebServer::Config{webRoot(), {}, web::makeToken()});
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

Subcommand serveCommand("serve", "DRAWING [--port N] [--settings FILE]", runServe);

}  // namespace

}  // namespace zkhost::app
