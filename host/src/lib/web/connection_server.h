// The connections of the local HTTP server, kept apart from its worker
// threads. One thread watches every open connection and hands a request to a
// worker only once all of it has arrived, so slow and idle clients hold no
// worker; a request must arrive whole within a total deadline (not a time
// per read), an idle connection is closed after a while, and shutDown()
// closes every connection at once. The HTTP parsing and the handlers stay
// the library's: a worker runs its request processing on a stream that serves
// the bytes already read and bounds the rest by the deadlines.
#pragma once

#include <httplib.h>

#include "zkhost/web/web_server.h"

#include <memory>

namespace zkhost::web {

class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);
  ~ConnectionServer() override;
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Closes every connection, ends the listening loop (listen_after_bind
  // returns) and waits for the workers, whose reads and writes fail at once.
  void shutDown();

 private:
  // Called by the listening loop for each accepted connection: hands it to
  // the watching thread and returns at once.
  bool process_and_close_socket(socket_t sock) override;

  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace zkhost::web
