#include "connection_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace zkhost::web {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequests = 1000;  // on one connection

// Waits until the socket is ready for the events or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// How much of a request has arrived.
enum class Arrival { kPartial, kComplete, kHeadTooLarge, kBodyTooLarge, kBadLength };

bool startsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i)
    if (at + i >= text.size() || std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  return true;
}

// Looks at the bytes of a request read so far: its head ends at an empty
// line, and a Content-Length says how much body follows. A chunked body is
// left to the worker, which reads it within the same deadline. `length` is
// the whole request's, or 0 when it is not known (chunked).
Arrival arrival(const std::string& b, const ConnectionLimits& limits, std::size_t& length) {
  std::size_t contentLength = 0;
  length = 0;
  std::size_t end = b.find("\r\n\r\n");
  std::size_t endLength = 4;
  if (std::size_t bare = b.find("\n\n"); bare != std::string::npos && (end == std::string::npos || bare < end)) {
    end = bare;
    endLength = 2;
  }
  if (end == std::string::npos) return b.size() > limits.maxHeadBytes ? Arrival::kHeadTooLarge : Arrival::kPartial;
  if (end > limits.maxHeadBytes) return Arrival::kHeadTooLarge;
  bool chunked = false, haveLength = false;
  for (std::size_t line = b.find('\n'); line != std::string::npos && line < end; line = b.find('\n', line + 1)) {
    std::size_t at = line + 1;
    if (startsWithNoCase(b, at, "content-length:")) {
      std::size_t p = at + 15;
      while (p < end && (b[p] == ' ' || b[p] == '\t')) ++p;
      std::size_t value = 0;
      bool digits = false;
      for (; p < end && b[p] >= '0' && b[p] <= '9'; ++p) {
        digits = true;
        if (value <= limits.maxBodyBytes) value = value * 10 + static_cast<std::size_t>(b[p] - '0');
      }
      while (p < end && (b[p] == ' ' || b[p] == '\t' || b[p] == '\r')) ++p;
      // Anything but digits (a sign, a list), or two lengths that differ,
      // leaves the body's end unknown: the request is refused at once.
      if (!digits || (p < end && b[p] != '\n') || (haveLength && value != contentLength)) return Arrival::kBadLength;
      contentLength = value;
      haveLength = true;
    } else if (startsWithNoCase(b, at, "transfer-encoding:")) {
      chunked = true;
    }
  }
  if (contentLength > limits.maxBodyBytes) return Arrival::kBodyTooLarge;
  if (chunked) return Arrival::kComplete;
  length = end + endLength + contentLength;
  return b.size() >= length ? Arrival::kComplete : Arrival::kPartial;
}

// An answer written by the watching thread itself, without waiting: the
// connection is closed right after it.
void answerAndClose(int fd, int status, const char* reason, const std::string& message) {
  const std::string body = nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                           "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)!::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

struct Connection {
  int fd = -1;
  std::string buffer;            // bytes read and not yet handled
  bool busy = false;             // a worker has it
  bool inRequest = false;        // part of a request has arrived
  Clock::time_point deadline;    // for the request, or for being idle
  std::size_t served = 0;
  std::size_t requestLength = 0;  // of the request a worker has; 0 when chunked
};
using ConnectionPtr = std::shared_ptr<Connection>;

// The stream a worker hands to the library: first the bytes read already,
// then the socket, each wait bounded by the request's deadline; writing an
// answer is bounded by a deadline of its own.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(Connection& c, Clock::time_point readDeadline, std::chrono::milliseconds writeLimit)
      : mC(c), mReadDeadline(readDeadline), mWriteLimit(writeLimit) {}

  bool is_readable() const override { return mOffset < mC.buffer.size() || waitFor(mC.fd, POLLIN, Clock::now()); }
  bool is_writable() const override { return true; }

  ssize_t read(char* ptr, size_t size) override {
    if (mOffset < mC.buffer.size()) {
      std::size_t n = std::min(size, mC.buffer.size() - mOffset);
      std::memcpy(ptr, mC.buffer.data() + mOffset, n);
      mOffset += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      if (!waitFor(mC.fd, POLLIN, mReadDeadline)) return -1;
      ssize_t n = ::recv(mC.fd, ptr, size, MSG_DONTWAIT);
      if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!mWriteDeadline) mWriteDeadline = Clock::now() + mWriteLimit;
    std::size_t done = 0;
    while (done < size) {
      if (!waitFor(mC.fd, POLLOUT, *mWriteDeadline)) return -1;
      ssize_t n = ::send(mC.fd, ptr + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return -1;
      }
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(&::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(&::getsockname, ip, port); }
  socket_t socket() const override { return mC.fd; }

  // Drops the request just handled, also what of it the library left unread
  // (the body of a request it refused early); the rest belongs to the next.
  void dropRequest(std::size_t length) { mC.buffer.erase(0, std::min(mC.buffer.size(), std::max(mOffset, length))); }

 private:
  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = 0;
    if (get(mC.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(a.sin_port);
  }

  Connection& mC;
  std::size_t mOffset = 0;
  Clock::time_point mReadDeadline;
  std::chrono::milliseconds mWriteLimit;
  std::optional<Clock::time_point> mWriteDeadline;
};

// The listening loop's queue: each accepted connection is handed over at once.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct ConnectionServer::Impl {
  ConnectionServer& server;
  ConnectionLimits limits;
  std::mutex mutex;
  std::condition_variable workAvailable;
  std::map<int, ConnectionPtr> connections;
  std::deque<ConnectionPtr> ready;  // whole requests waiting for a worker
  bool stopping = false;
  int wake[2] = {-1, -1};
  std::thread watcher;
  std::vector<std::thread> workers;

  Impl(ConnectionServer& s, ConnectionLimits l) : server(s), limits(l) {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make the server's wake-up pipe");
    watcher = std::thread([this] { watch(); });
    for (std::size_t i = 0; i < limits.workers; ++i) workers.emplace_back([this] { work(); });
  }

  ~Impl() {
    stop();
    ::close(wake[0]);
    ::close(wake[1]);
  }

  void poke() { (void)!::write(wake[1], "x", 1); }

  // Under the lock: closes a connection no worker has.
  void closeLocked(const ConnectionPtr& c) {
    connections.erase(c->fd);
    ::close(c->fd);
    c->fd = -1;
  }

  void add(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(mutex);
    if (stopping) {
      ::close(fd);
      return;
    }
    if (connections.size() >= limits.maxConnections) {
      // The connection that has waited longest without a worker makes room.
      ConnectionPtr oldest;
      for (const auto& [_, c] : connections)
        if (!c->busy && (!oldest || c->deadline < oldest->deadline)) oldest = c;
      if (!oldest) {
        ::close(fd);
        return;
      }
      closeLocked(oldest);
    }
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->deadline = Clock::now() + limits.idleTimeout;
    connections.emplace(fd, c);
    poke();
  }

  // Under the lock: what to do with a connection whose bytes changed.
  void judgeLocked(const ConnectionPtr& c) {
    if (c->buffer.empty()) return;
    if (!c->inRequest) {
      c->inRequest = true;
      c->deadline = Clock::now() + limits.requestDeadline;
    }
    std::size_t length = 0;
    switch (arrival(c->buffer, limits, length)) {
      case Arrival::kPartial: return;
      case Arrival::kComplete:
        c->requestLength = length;
        c->busy = true;
        ready.push_back(c);
        workAvailable.notify_one();
        return;
      case Arrival::kHeadTooLarge:
        answerAndClose(c->fd, 431, "Request Header Fields Too Large",
                       "the request's head is longer than " + std::to_string(limits.maxHeadBytes) + " bytes");
        break;
      case Arrival::kBadLength:
        answerAndClose(c->fd, 400, "Bad Request",
                       "the request's Content-Length is not one whole number of bytes");
        break;
      case Arrival::kBodyTooLarge:
        answerAndClose(c->fd, 413, "Payload Too Large",
                       "the request's body is larger than the " + std::to_string(limits.maxBodyBytes) +
                           " bytes a request may carry");
        break;
    }
    closeLocked(c);
  }

  void watch() {
    std::vector<pollfd> fds;
    std::vector<ConnectionPtr> polled;
    char chunk[16384];
    for (;;) {
      int timeout = 1000;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        fds.assign(1, pollfd{wake[0], POLLIN, 0});
        polled.clear();
        const auto now = Clock::now();
        for (const auto& [fd, c] : connections) {
          if (c->busy) continue;
          fds.push_back(pollfd{fd, POLLIN, 0});
          polled.push_back(c);
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c->deadline - now).count();
          timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, timeout));
        }
      }
      int n = ::poll(fds.data(), fds.size(), timeout);
      if (n < 0 && errno != EINTR) break;
      if (fds[0].revents) {
        while (::read(wake[0], chunk, sizeof chunk) > 0) {
        }
      }
      std::lock_guard lock(mutex);
      if (stopping) break;
      const auto now = Clock::now();
      for (std::size_t i = 0; i < polled.size(); ++i) {
        const ConnectionPtr& c = polled[i];
        if (c->fd < 0 || c->busy) continue;
        if (fds[i + 1].revents) {
          ssize_t got = ::recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT);
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            closeLocked(c);
            continue;
          }
          if (got > 0) {
            c->buffer.append(chunk, static_cast<std::size_t>(got));
            judgeLocked(c);
            continue;
          }
        }
        if (c->deadline <= now) {
          if (c->inRequest)
            answerAndClose(c->fd, 408, "Request Timeout",
                           "the request did not arrive whole within " + std::to_string(limits.requestDeadline.count()) +
                               " ms");
          closeLocked(c);
        }
      }
    }
  }

  void work() {
    for (;;) {
      ConnectionPtr c;
      {
        std::unique_lock lock(mutex);
        workAvailable.wait(lock, [this] { return stopping || !ready.empty(); });
        if (stopping) return;
        c = ready.front();
        ready.pop_front();
      }
      serve(c);
    }
  }

  void serve(const ConnectionPtr& c) {
    bool keep = false;
    {
      DeadlineStream stream(*c, c->deadline, limits.writeDeadline);
      bool closed = false;
      // After a chunked body the next request's start is not known for sure.
      const bool lastOne = ++c->served >= kMaxRequests || c->requestLength == 0;
      keep = server.process_request(stream, lastOne, closed, nullptr) && !closed && !lastOne;
      stream.dropRequest(c->requestLength);
    }
    std::lock_guard lock(mutex);
    if (!keep || stopping) {
      closeLocked(c);
      return;
    }
    c->busy = false;
    c->inRequest = false;
    c->deadline = Clock::now() + limits.idleTimeout;
    judgeLocked(c);  // a request sent right behind the last one
    poke();
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      stopping = true;
      // Wakes every read and write of the workers; they close their own.
      for (const auto& [fd, c] : connections) ::shutdown(fd, SHUT_RDWR);
      for (auto it = connections.begin(); it != connections.end();) {
        ConnectionPtr c = it->second;
        ++it;
        if (!c->busy || std::find(ready.begin(), ready.end(), c) != ready.end()) closeLocked(c);
      }
      ready.clear();
    }
    workAvailable.notify_all();
    poke();
    if (watcher.joinable()) watcher.join();
    for (auto& w : workers)
      if (w.joinable()) w.join();
  }
};

ConnectionServer::ConnectionServer(ConnectionLimits limits) : mImpl(std::make_unique<Impl>(*this, limits)) {
  new_task_queue = [] { return new HandOver; };
  // What the answers' Keep-Alive header tells the client.
  set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(limits.idleTimeout.count() / 1000)));
  set_keep_alive_max_count(kMaxRequests);
}

ConnectionServer::~ConnectionServer() { shutDown(); }

void ConnectionServer::shutDown() {
  stop();
  mImpl->stop();
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  mImpl->add(sock);
  return true;
}

}  // namespace zkhost::web
