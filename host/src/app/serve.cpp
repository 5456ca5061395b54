// zkhost serve DRAWING [--port N] [--wait SECONDS] [--settings FILE] [--bundle DIR]: the
// host in the browser (web::serve, in the web layer's library of its own).
#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <optional>

#include "subcommand.h"
#include "zkhost/web/browser_host.h"

namespace zkhost::app {

namespace {

const SubcommandHelp kHelp{"serve",
                           {"DRAWING [--port N] [--wait SECONDS] [--settings FILE] [--bundle DIR]"},
                           "the host in the browser: serve a drawing's page on this machine",
                           {{"DRAWING", "the drawing (.zkd) to open; the page saves it"},
                            {"--port N", "the port to listen on, 0 to 65535 (0: any free one; the address is printed)"},
                            {"--wait SECONDS", "wait up to that long for another program's writer lock on the drawing"},
                            {"--settings FILE", "the application's settings (default $XDG_CONFIG_HOME/zkhost/settings.json)"},
                            {"--bundle DIR", "the module bundle to load (default ../lib/ScaleList.bundle beside the program)"}},
                           "Ctrl+C stops the host (docs/browser.md)."};

// Goes left to right, so a repeated --port, --settings or --bundle keeps the later value. Each
// failure sets error before returning nothing, and runServe prints it above the usage. An empty
// bundle path is left for runServe to fill in.
std::optional<web::ServeOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
  web::ServeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option and moves i onto it, so the loop's own step then passes
    // it. The next argument is taken whatever it looks like: "--port --wait" reads "--wait" as the
    // port and is refused there.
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
      // The order counts: an empty value makes stoul throw, which leaves used at 0, so front() is
      // not reached on an empty string. "80x" stops with used 2 of 3 characters and is refused.
      // The sign has a test of its own because stoul accepts a minus and wraps: with a 64-bit
      // long, "-18446744073709551615" would come out as port 1.
      if (used == 0 || used != v->size() || n > 65535 || v->front() == '-') {
        error = "--port takes a number from 0 to 65535, not '" + *v + "'";
        return std::nullopt;
      }
      options.port = static_cast<std::uint16_t>(n);
    } else if (a == "--settings") {
      auto v = value("a file");
      if (!v) return std::nullopt;
      options.settings = *v;
    } else if (a == "--wait") {
      auto v = value("a number of seconds");
      if (!v || !parseWaitSeconds(*v, options.wait, error)) return std::nullopt;
    } else if (a == "--bundle") {
      auto v = value("a folder");
      if (!v) return std::nullopt;
      options.bundle = *v;
    } else if (!takeDrawingArgument(a, options.drawing, error)) {
      return std::nullopt;
    }
  }
  if (options.drawing.empty()) {
    error = "no drawing given";
    return std::nullopt;
  }
  return options;
}

// Returns 2 for bad arguments and 1 when the web library or its entry cannot be found; otherwise
// the status is the one the web layer returns.
int runServe(const std::vector<std::string>& args) {
  std::string error;
  auto options = parseOptions(args, error);
  if (!options) {
    std::cerr << "zkhost serve: " << error << "\n" << kHelp.usage();
    return 2;
  }
  if (options->bundle.empty()) options->bundle = defaultBundlePath();
  // The page's files are copied beside the program (build and install alike).
  options->webRoot = std::filesystem::path(programDirectory()) / "web";
  // The web layer and its HTTP, TLS and compression libraries load here
  // only, so that no other command pays for them at its start.
  const std::string library =
      (std::filesystem::path(programDirectory()).parent_path() / "lib" / web::kWebLibrary).string();
  // RTLD_NOW resolves the library's functions at once, so a missing one fails here with a message
  // and not while pages are served. RTLD_LOCAL keeps its symbols from libraries loaded later. The
  // handle is not closed, so the code stays mapped until the process ends.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror forgets its message once read, so it is called once and kept. It may return null,
    // which must not reach std::string.
    const char* why = dlerror();
    std::cerr << "zkhost serve: cannot load " << library << (why ? std::string(": ") + why : "") << "\n";
    return 1;
  }
  // dlsym gives an untyped address and the compiler cannot check the cast: ServeEntry must match
  // the function the library exports under kServeEntry.
  auto serve = reinterpret_cast<web::ServeEntry>(dlsym(handle, web::kServeEntry));
  if (!serve) {
    std::cerr << "zkhost serve: " << library << " has no entry " << web::kServeEntry << "\n";
    return 1;
  }
  // The library gets a pointer to this frame's options, which stay valid until the call returns.
  return serve(&*options);
}

const Subcommand kServe(kHelp, runServe);

}  // namespace

}  // namespace zkhost::app
