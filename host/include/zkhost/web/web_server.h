// The local HTTP server of `zkhost serve`: the page's static files, the help
// pages, the published state (long polls) and the events the page sends.
// Its threads only talk to the BrowserSession; the host stays on the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "zkhost/web/browser.h"

namespace zkhost::web {

// How long a connection may take and how much it may send. A request must
// arrive whole within its deadline; an idle kept-alive connection is closed
// after a while; neither holds one of the workers that answer requests.
struct ConnectionLimits {
  std::chrono::milliseconds requestDeadline{10000};  // from a request's first byte to its last
  std::chrono::milliseconds idleTimeout{10000};      // a kept-alive connection without a request
  std::chrono::milliseconds writeDeadline{10000};    // for writing one answer
  std::size_t workers = 12;
  std::size_t maxConnections = 512;  // beyond it the longest-waiting connection is closed
  std::size_t maxHeadBytes = 16 * 1024;
  std::size_t maxBodyBytes = 64 * 1024;
};

class WebServer {
 public:
  struct Config {
    std::filesystem::path webRoot;    // the page's folder
    std::filesystem::path resources;  // the module bundle's Resources (interface files)
    // The help pages' folder for a language ("" for the host's own); empty
    // when there is none.
    std::function<std::filesystem::path(const std::string& language)> helpRoot;
    std::string token;
    // Deadlines and sizes of the connections (tests make them short).
    ConnectionLimits limits{};
  };

  WebServer(web::BrowserSession& session, Config config);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds 127.0.0.1 on the port (0: any free port). Returns the port, or 0
  // when it cannot be bound.
  std::uint16_t bind(std::uint16_t port);
  // Serves on a thread of its own until stop().
  void start();
  // Stops serving: closes every connection at once (whatever the clients
  // are doing) and waits for the server's threads. Wake long polls first
  // (BrowserSession::shutdown), or this waits for them to time out.
  void stop();

  std::string address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace zkhost::web
