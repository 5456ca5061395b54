// zkhost serve: the host in the browser. The main thread runs the host and
// the module and takes the page's events from a BrowserSession, which the
// HTTP server's threads fill; host events (commands, pick-first, variables)
// go through the same step handlers as scripts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zkhost::web {

struct ServeOptions {
  std::string drawing;
  std::string settings;  // empty: the default settings file
  std::string bundle;    // the module bundle to load
  std::filesystem::path webRoot;  // the page's files
  std::uint16_t port = 0;         // 0: any free port
  double wait = 0;                // seconds to wait for the drawing's writer lock
};

// Holds the drawing's writer lock for the session (a drawing whose folder
// takes no lock is opened read-only). Serves the drawing until Ctrl+C, a termination request or the end of a
// piped standard input; returns the program's exit status. Problems go to
// standard error, the address and the end to standard output.
int serve(const ServeOptions& options);

// The web layer is a library of its own (lib/libzkhost-web.so), which only
// zkhost serve loads: the program finds serve through this C entry.
inline constexpr const char* kWebLibrary = "libzkhost-web.so";
inline constexpr const char* kServeEntry = "zkhostWebServe";
using ServeEntry = int (*)(const ServeOptions* options);

}  // namespace zkhost::web

extern "C" int zkhostWebServe(const zkhost::web::ServeOptions* options);
