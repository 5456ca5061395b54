// The local HTTP server of `zkhost serve`: the page's static files, the help
// pages, the published state (long polls) and the events the page sends.
// Its threads only talk to the BrowserSession; the host stays on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "zkhost/web/browser.h"

namespace zkhost::web {

class WebServer {
 public:
  struct Config {
    std::filesystem::path webRoot;    // the page's folder
    std::filesystem::path resources;  // the module bundle's Resources (interface files)
    // The help pages' folder for a language ("" for the host's own); empty
    // when there is none.
    std::function<std::filesystem::path(const std::string& language)> helpRoot;
    std::string token;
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
  // Stops serving and waits for the server's threads. Wake long polls first
  // (BrowserSession::shutdown), or this waits for them to time out.
  void stop();

  std::string address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace zkhost::web
