// The HTTP server's connections: a stop right after the start (Ctrl+C the
// moment the address is printed) ends the server; slow, idle and polling
// clients neither keep the page from being answered nor delay the stop; a
// request must arrive within its deadline; malformed requests get 400 or 413
// saying what was wrong.
#include "zkhost/web/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A raw client connection, so that requests go out exactly as written and as slowly as a test wants.
class Client {
 public:
  explicit Client(std::uint16_t port) : mFd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    mConnected = ::connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { ::close(mFd); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return mConnected; }
  bool send(const std::string& text) { return ::send(mFd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()); }
  // Everything until the server closes the connection or the time is up.
  std::string readUntilClosed(std::chrono::milliseconds limit) {
    std::string out;
    auto end = Clock::now() + limit;
    char buf[4096];
    while (Clock::now() < end) {
      pollfd p{mFd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(mFd, buf, sizeof buf, 0);
      if (n <= 0) {
        mClosed = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // One answer (head and a body of Content-Length bytes).
  std::string readAnswer(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    char buf[4096];
    while (Clock::now() < end) {
      auto head = mPending.find("\r\n\r\n");
      if (head != std::string::npos) {
        auto at = mPending.find("Content-Length: ");
        std::size_t length = at == std::string::npos ? 0 : std::stoul(mPending.substr(at + 16));
        if (mPending.size() >= head + 4 + length) {
          std::string answer = mPending.substr(0, head + 4 + length);
          mPending.erase(0, answer.size());
          return answer;
        }
      }
      pollfd p{mFd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(mFd, buf, sizeof buf, 0);
      if (n <= 0) break;
      mPending.append(buf, static_cast<std::size_t>(n));
    }
    return {};
  }
  bool closed() const { return mClosed; }

 private:
  int mFd;
  bool mConnected = false;
  bool mClosed = false;
  std::string mPending;
};

int statusOf(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }
std::string bodyOf(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

struct Served {
  zkhost::web::BrowserSession session{[](const nlohmann::json&) { return nlohmann::json(); },
                                      [] { return nlohmann::json{{"value", 1}}; }};
  std::unique_ptr<zkhost::web::WebServer> server;
  std::uint16_t port = 0;

  explicit Served(zkhost::web::ConnectionLimits limits = {}) {
    session.publish();
    server = std::make_unique<zkhost::web::WebServer>(session, zkhost::web::WebServer::Config{{}, {}, {}, "token", limits});
    port = server->bind(0);
    server->start();
  }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
  std::string stateRequest(const std::string& query = "") const {
    return "GET /api/state?token=token" + query + " HTTP/1.1\r\n" + host() + "\r\n";
  }
};

TEST(WebServer, AStopRightAfterTheStartEndsIt) {
  zkhost::web::BrowserSession session([](const nlohmann::json&) { return nlohmann::json(); }, [] { return nlohmann::json::object(); });
  session.shutdown();
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    zkhost::web::WebServer server(session, {{}, {}, {}, "token"});
    ASSERT_NE(0, server.bind(0));
    server.start();
    server.stop();  // returns only when the serving thread has ended
  }
}

// Twenty clients sending a header line now and then, fifty idle kept-alive
// connections and eight long pollers: the page is still answered at once,
// and the stop does not wait for any of them.
TEST(WebServer, SlowIdleAndPollingClientsNeitherHoldThePageNorTheStop) {
  Served s;
  std::atomic<bool> done{false};
  std::vector<std::thread> slow;
  for (int i = 0; i < 20; ++i)
    slow.emplace_back([&] {
      Client c(s.port);
      c.send("GET /api/state?token=token HTTP/1.1\r\n" + s.host());
      while (!done && c.send("X-Slow: 1\r\n")) std::this_thread::sleep_for(200ms);
    });
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 50; ++i) {
    idle.push_back(std::make_unique<Client>(s.port));
    idle.back()->send(s.stateRequest());
    ASSERT_EQ(200, statusOf(idle.back()->readAnswer(10s))) << i;
  }
  std::atomic<int> answers{0};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 8; ++i)
    pollers.emplace_back([&] {
      Client c(s.port);
      while (!done && c.send(s.stateRequest("&since=1&wait=20000")) && statusOf(c.readAnswer(30s)) == 200) ++answers;
    });
  std::this_thread::sleep_for(1s);

  Client page(s.port);
  auto start = Clock::now();
  page.send(s.stateRequest());
  EXPECT_EQ(200, statusOf(page.readAnswer(10s)));
  EXPECT_LT(Clock::now() - start, 3s) << "the page waited for other clients";

  // Four wait the whole time; the four beyond the limit about once a second.
  EXPECT_LT(answers.load(), 4 * 5) << "pollers beyond the limit spun";
  start = Clock::now();
  s.session.shutdown();
  s.server->stop();
  EXPECT_LT(Clock::now() - start, 3s) << "the stop waited for clients";
  done = true;
  for (auto& t : slow) t.join();
  for (auto& t : pollers) t.join();
}

// A request must arrive whole within its deadline, however steadily it
// trickles in; an idle connection is closed after its time.
TEST(WebServer, ARequestMustArriveWithinItsDeadline) {
  zkhost::web::ConnectionLimits limits;
  limits.requestDeadline = 500ms;
  limits.idleTimeout = 500ms;
  Served s(limits);
  Client slow(s.port), idle(s.port);
  auto start = Clock::now();
  slow.send("GET /api/state?token=token HTTP/1.1\r\n");
  std::string answer;
  while (Clock::now() - start < 10s && slow.send("X-Slow: 1\r\n")) {
    answer += slow.readUntilClosed(100ms);
    if (slow.closed()) break;
  }
  EXPECT_TRUE(slow.closed());
  EXPECT_EQ(408, statusOf(answer)) << answer;
  EXPECT_NE(std::string::npos, answer.find("did not arrive whole within 500 ms")) << answer;
  EXPECT_TRUE(idle.readUntilClosed(10s).empty());
  EXPECT_TRUE(idle.closed());
  s.session.shutdown();
}

// Requests the server cannot take are answered 400, 413 or 414 with what was wrong.
TEST(WebServer, MalformedRequestsAreToldWhatWasWrong) {
  Served s;
  const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(s.port) + "\r\n";
  auto post = [&](const std::string& body) {
    return "POST /api/event HTTP/1.1\r\n" + s.host() + origin +
           "X-Zk-Token: token\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"an event with invalid UTF-8", post("{\"command\": \"\xff\xfe\"}"), 400, "malformed event"},
      {"two Host headers", "GET /api/state?token=token HTTP/1.1\r\n" + s.host() + s.host() + "\r\n", 400, "one Host header"},
      {"a request line that is none", "NONSENSE\r\n" + s.host() + "\r\n", 400, "malformed request"},
      {"a body larger than allowed",
       "POST /api/event HTTP/1.1\r\n" + s.host() + "Content-Length: 100000\r\n\r\n", 413, "larger than the 65536 bytes"},
      {"two different lengths",
       "POST /api/event HTTP/1.1\r\n" + s.host() + "Content-Length: 2\r\nContent-Length: 5\r\n\r\n{}", 400,
       "Content-Length is not one whole number"},
      {"a negative length", "POST /api/event HTTP/1.1\r\n" + s.host() + "Content-Length: -1\r\n\r\n", 400,
       "Content-Length is not one whole number"},
      {"a list of lengths", "POST /api/event HTTP/1.1\r\n" + s.host() + "Content-Length: 2, 5\r\n\r\n{}", 400,
       "Content-Length is not one whole number"},
      {"an address too long", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + s.host() + "\r\n", 414, "too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(s.port);
    client.send(c.request);
    std::string answer = client.readAnswer(10s);
    EXPECT_EQ(c.status, statusOf(answer)) << answer;
    EXPECT_NE(std::string::npos, bodyOf(answer).find(c.said)) << answer;
  }
  s.session.shutdown();
}

}  // namespace
