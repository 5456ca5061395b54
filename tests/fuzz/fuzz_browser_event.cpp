// The browser front end's requests: any bytes sent to the local server are
// answered (or the connection closed) without a server fault, and the server
// goes on serving. Events go through the real request path up to the
// session, whose main thread here answers each with what it received.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "zkhost/web/browser.h"
#include "zkhost/web/web_server.h"

using namespace std::chrono_literals;

namespace {

struct Host {
  zkhost::web::BrowserSession session{[](const nlohmann::json& event) { return nlohmann::json{{"took", event}}; },
                                      [] { return nlohmann::json{{"value", 1}}; }};
  std::thread main{[this] {
    while (session.step()) {
    }
  }};
  std::unique_ptr<zkhost::web::WebServer> server;
  std::uint16_t port = 0;

  Host() {
    zkhost::web::ConnectionLimits limits;
    limits.requestDeadline = 200ms;
    limits.idleTimeout = 200ms;
    // The token is the one the seeds carry.
    server = std::make_unique<zkhost::web::WebServer>(session, zkhost::web::WebServer::Config{{}, {}, {}, "fuzz", limits});
    port = server->bind(0);
    if (port == 0) std::abort();
    server->start();
  }
  ~Host() {
    session.shutdown();
    server->stop();
    main.join();
  }
};

// Sends the bytes as one connection's input and reads what comes back until
// the server closes it.
std::string talk(std::uint16_t port, const std::string& input) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Thousands of connections a second can run the loopback out of local
  // ports for a moment, so a refused connect is tried again; a server that
  // stays unreachable for seconds has died.
  int fd = -1;
  for (auto give_up = std::chrono::steady_clock::now() + 3s;;) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "fuzz_browser_event: the server cannot be reached: %s\n", std::strerror(error));
      std::abort();
    }
    std::this_thread::sleep_for(10ms);
  }
  (void)!::send(fd, input.data(), input.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  // "{PORT}" in the input stands for the server's port, so that the seeds'
  // Host and Origin headers pass the checks.
  std::string input(reinterpret_cast<const char*>(data), size);
  const std::string port = std::to_string(host.port);
  for (auto at = input.find("{PORT}"); at != std::string::npos; at = input.find("{PORT}", at + port.size()))
    input.replace(at, 6, port);
  const std::string answer = talk(host.port, input);
  // A server fault (an exception escaping a handler) is the one answer never allowed.
  if (answer.find("HTTP/1.1 500") != std::string::npos) std::abort();
  return 0;
}
