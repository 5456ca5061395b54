// The HTTP server's start and stop: a stop right after the start (Ctrl+C the
// moment the address is printed) must end the server, not be lost.
#include "zkhost/web/web_server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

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

}  // namespace
