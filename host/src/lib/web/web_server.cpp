#include "zkhost/web/web_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <thread>
#include <fstream>
#include <sstream>

#include "connection_server.h"
#include "zkhost/ui/json_input.h"
#include "zkhost/web/web.h"

namespace zkhost::web {

namespace {

constexpr std::size_t kMaxEventBytes = 64 * 1024;
// Upper bound for the wait parameter of /api/state, since a waiting request occupies the thread
// that serves it.
constexpr long kMaxWaitMs = 25000;

// The library compresses JSON and text answers whenever the browser accepts
// it, with its slowest setting: hundreds of milliseconds for a large state
// or view, tens for each script. Answers go out as they are: a JSON type
// with its charset is not compressed, nor is a body of known size that a
// provider writes.
constexpr const char* kJson = "application/json; charset=utf-8";

// The library calls the provider after the handler has returned, so the body lives in a shared_ptr
// that the lambda holds; a reference to the parameter would dangle by then.
void setPlainBody(httplib::Response& res, std::string body, const std::string& type) {
  auto data = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(data->size(), type, [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    return sink.write(data->data() + offset, length);
  });
}

void sendError(httplib::Response& res, int status, const std::string& message, bool json) {
  res.status = status;
  // Messages can repeat parts of the request, such as its path. The replace handler puts a
  // substitute character for invalid UTF-8, where the default would throw in the middle of
  // reporting an error.
  if (json)
    res.set_content(nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    kJson);
  else
    res.set_content(message + "\n", "text/plain; charset=utf-8");
}

// True for "/api/state", false for "/api". Decides both the format of errors and whether guard
// accepts the cookie.
bool isApi(const httplib::Request& req) { return req.path.rfind("/api/", 0) == 0; }

// Splits the header at semicolons and returns the first match, or an empty string if there is
// none. From "a=1; zk_token_8080=abc" the name zk_token_8080 gives "abc"; the "=" in the
// comparison keeps zk_token_80 from matching it.
std::string cookieValue(const httplib::Request& req, const std::string& name) {
  const std::string header = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    // For a part of nothing but spaces the search gives npos, and erase then empties the part.
    part.erase(0, part.find_first_not_of(' '));
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

bool readFile(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  // An empty file still counts as read: inserting no characters sets the fail bit on buf, not on
  // in, and the result is tested on in.
  buf << in.rdbuf();
  out = buf.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

// Holds the session by reference, so the session has to outlive the server. The route handlers
// capture this object's address, which stays fixed behind the unique_ptr.
struct WebServer::Impl {
  web::BrowserSession& session;
  Config config;
  ConnectionServer server;
  std::thread thread;
  // Zero until bind succeeds. Request handlers read it without a lock, so it must be set before
  // the thread starts.
  std::uint16_t port = 0;

  // Members initialize in declaration order: config must stay declared before server, which reads
  // config.limits after the move.
  Impl(web::BrowserSession& s, Config c) : session(s), config(std::move(c)), server(config.limits) {}

  std::string cookieName() const { return "zk_token_" + std::to_string(port); }

  // Every request: the Host header, then the token. The API takes the token
  // from its header or the query only, so that a cookie alone never acts.
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    bool json = isApi(req);
    // Reading a header by name yields one value, so with several Host headers the check below
    // would judge just one of them.
    if (req.get_header_value_count("Host") > 1) {
      sendError(res, 400, "a request has one Host header, not " + std::to_string(req.get_header_value_count("Host")), json);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!web::hostAllowed(req.get_header_value("Host"), port)) {
      sendError(res, 421, "this server answers only to 127.0.0.1:" + std::to_string(port), json);
      return httplib::Server::HandlerResponse::Handled;
    }
    // First non-empty source wins: header, then query, then, outside the API, the cookie. A wrong
    // header token is therefore refused even if the cookie is right.
    std::string presented = req.get_header_value("X-Zk-Token");
    if (presented.empty()) presented = req.get_param_value("token");
    if (presented.empty() && !json) presented = cookieValue(req, cookieName());
    if (!web::tokenMatches(presented, config.token)) {
      sendError(res, 403, "missing or wrong access token: open the address that zkhost printed", json);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      if (!web::originAllowed(req.get_header_value("Origin"), port)) {
        sendError(res, 403, "changes are accepted only from the page itself", json);
        return httplib::Server::HandlerResponse::Handled;
      }
      // Clients that do not send this header pass. Where it is present, "same-site" is refused
      // too, which is what a page on another port of the same host would send.
      std::string site = req.get_header_value("Sec-Fetch-Site");
      if (!site.empty() && site != "same-origin") {
        sendError(res, 403, "changes are accepted only from the page itself", json);
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // Unhandled lets the library go on to the routes; Handled ends the request with the answer
    // already written.
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // The page runs only its own scripts; help pages run none.
  static constexpr const char* kPagePolicy =
      "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'none'";
  // With no script-src, scripts fall back to default-src 'none'. A help page that needs a script
  // would need a directive here.
  static constexpr const char* kHelpPolicy =
      "default-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self'; frame-ancestors 'none'; form-action 'none'";

  void serveFile(const std::filesystem::path& root, const std::string& path, const char* policy,
                 const httplib::Request& req, httplib::Response& res) {
    // An empty root means there is nothing to serve and ends in the same 404 as an unresolved
    // path.
    auto file = root.empty() ? std::nullopt : web::resolveStaticPath(root, path);
    std::string body;
    if (!file || !readFile(*file, body)) {
      sendError(res, 404, "not found: " + path, false);
      return;
    }
    // A valid token in the address becomes a cookie, so the page's own files
    // and the help pages it opens load without repeating it.
    if (!req.get_param_value("token").empty())
      res.set_header("Set-Cookie", cookieName() + "=" + config.token + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Content-Security-Policy", policy);
    setPlainBody(res, std::move(body), web::contentTypeFor(*file));
  }

  void getState(const httplib::Request& req, httplib::Response& res) {
    std::uint64_t since = 0;
    long waitMs = 0;
    try {
      if (req.has_param("since")) since = std::stoull(req.get_param_value("since"));
      // wait=60000 becomes 25000 and wait=-5 becomes 0. Text without a number, or a number out of
      // range, throws and is answered with 400.
      if (req.has_param("wait")) waitMs = std::clamp(std::stol(req.get_param_value("wait")), 0L, kMaxWaitMs);
    } catch (const std::exception&) {
      sendError(res, 400, "since and wait must be numbers", true);
      return;
    }
    // Without parameters this asks for version 0 with no waiting time.
    auto [version, state] = session.waitForState(since, std::chrono::milliseconds(waitMs));
    // The state is pasted in as it stands, so it has to be valid JSON text already; this avoids
    // parsing and writing a large state again.
    res.set_content("{\"version\":" + std::to_string(version) + ",\"shutDown\":" +
                        (session.isShutDown() ? "true" : "false") + ",\"state\":" + state + "}",
                    kJson);
  }

  // A question about the drawing from the query's numbers, answered on the
  // main thread: /api/view?x0&y0&x1&y1&px[&since], /api/hit?x&y&r,
  // /api/box?x0&y0&x1&y1&crossing.
  void ask(const char* kind, std::initializer_list<const char*> required, std::initializer_list<const char*> optional,
           const httplib::Request& req, httplib::Response& res) {
    // Collects the numbers under their parameter names: /api/hit?x=1&y=2.5&r=3 asks the session
    // {"hit":{"x":1.0,"y":2.5,"r":3.0}}.
    nlohmann::json q = nlohmann::json::object();
    auto take = [&](const char* key) {
      const std::string text = req.get_param_value(key);
      std::size_t used = 0;
      double value = 0;
      try {
        value = std::stod(text, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // The whole text must be one finite number. "3px" stops after one of three characters, a
      // missing parameter is empty text and throws, and "nan" parses but has no JSON form.
      if (used == 0 || used != text.size() || !std::isfinite(value)) return false;
      q[key] = value;
      return true;
    };
    for (const char* key : required)
      if (!take(key)) {
        sendError(res, 400, std::string(kind) + " needs the number " + key, true);
        return;
      }
    for (const char* key : optional)
      if (req.has_param(key) && !take(key)) {
        sendError(res, 400, std::string(kind) + ": " + key + " must be a number", true);
        return;
      }
    web::EventResult result = session.ask({{kind, std::move(q)}});
    if (!result.accepted) {
      // 503 tells the page that the session has ended, 409 that this one question was refused.
      // postEvent makes the same distinction.
      sendError(res, session.isShutDown() ? 503 : 409, result.message, true);
      return;
    }
    res.set_content(std::move(result.answer), kJson);
  }

  void postEvent(const httplib::Request& req, httplib::Response& res) {
    // Comparing the beginning lets "application/json; charset=utf-8" through. An HTML form cannot
    // send this type, and a script from another origin must ask by preflight first.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
      sendError(res, 415, "events are JSON (Content-Type: application/json)", true);
      return;
    }
    nlohmann::json event;
    try {
      event = ui::parseJsonInput(req.body);
    } catch (const std::exception& e) {
      sendError(res, 400, std::string("malformed event: ") + e.what(), true);
      return;
    }
    if (!event.is_object() || event.empty()) {
      sendError(res, 400, "malformed event: expected a JSON object naming what to do", true);
      return;
    }
    web::EventResult result = session.submit(std::move(event));
    // The version goes back with refusals as well; error and result appear when there is something
    // to put in them.
    nlohmann::json answer{{"accepted", result.accepted}, {"version", result.version}};
    if (!result.accepted) answer["error"] = result.message;
    if (!result.result.is_null()) answer["result"] = result.result;
    res.status = result.accepted ? 200 : (session.isShutDown() ? 503 : 409);
    res.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
  }

  void setUp() {
    // Small answers go out at once: without this the client's delayed
    // acknowledgement holds the body that follows the headers.
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(kMaxEventBytes);
    server.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    });
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
    // The library tries routes in the order they are registered, so the specific ones must stay
    // ahead of the two catch-all patterns below.
    server.Get("/api/state", [this](const httplib::Request& req, httplib::Response& res) { getState(req, res); });
    server.Get("/api/view", [this](const httplib::Request& req, httplib::Response& res) {
      ask("view", {"x0", "y0", "x1", "y1", "px"}, {"since"}, req, res);
    });
    server.Get("/api/hit", [this](const httplib::Request& req, httplib::Response& res) {
      ask("hit", {"x", "y", "r"}, {}, req, res);
    });
    server.Get("/api/box", [this](const httplib::Request& req, httplib::Response& res) {
      ask("box", {"x0", "y0", "x1", "y1", "crossing"}, {}, req, res);
    });
    server.Get("/api/carrying", [this](const httplib::Request& req, httplib::Response& res) {
      ask("carrying", {"scale"}, {}, req, res);
    });
    server.Post("/api/event", [this](const httplib::Request& req, httplib::Response& res) { postEvent(req, res); });
    server.Get(R"(/help/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string name = req.matches[1];
      // "/help/move" reads move.html, while "/help/style.css" keeps its name. The test is for a
      // dot anywhere in the name.
      if (name.find('.') == std::string::npos) name += ".html";
      std::filesystem::path root = config.helpRoot ? config.helpRoot(req.get_param_value("lang")) : std::filesystem::path();
      serveFile(root, "/" + name, kHelpPolicy, req, res);
    });
    // The interface files of the module's dialogs: the page lays the windows
    // out from them.
    server.Get(R"(/api/interface/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
      // The route's pattern admits letters, digits and underscores, so the name can hold no dot or
      // slash and stays a single file name under resources.
      auto file = config.resources.empty() ? std::nullopt
                                            : web::resolveStaticPath(config.resources, "/" + std::string(req.matches[1]) + ".json");
      std::string body;
      if (!file || !readFile(*file, body)) {
        sendError(res, 404, "no interface file " + std::string(req.matches[1]), true);
        return;
      }
      res.set_content(std::move(body), kJson);
    });
    // Without this route an unknown API path would fall through to the page's files and be
    // answered as plain text instead of JSON.
    server.Get(R"(/api/.*)", [](const httplib::Request& req, httplib::Response& res) {
      sendError(res, 404, "no such request: " + req.path, true);
    });
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      serveFile(config.webRoot, req.path, kPagePolicy, req, res);
    });
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
      // The library also calls this for errors the handlers wrote themselves; their message stays.
      if (!res.body.empty()) return;
      // The last route matches GET for any path, so an unanswered 404 for another method means
      // that no route takes that method: PUT /api/event becomes 405. An empty method means the
      // request line could not be read.
      if (res.status == 404 && !req.method.empty() && req.method != "GET") res.status = 405;
      std::string message;
      switch (res.status) {
        case 400: message = "malformed request: its request line or a header cannot be read"; break;
        case 404: message = "not found: " + req.path; break;
        case 405: message = "method not allowed: " + req.method; break;
        case 413: message = "the request's body is larger than the " + std::to_string(kMaxEventBytes) + " bytes a request may carry"; break;
        case 414: message = "the request's address is too long"; break;
        default: message = "the request was refused (status " + std::to_string(res.status) + ")"; break;
      }
      sendError(res, res.status, message, isApi(req));
    });
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
      // Stays the message when the thrown object is not a std::exception.
      std::string what = "internal error";
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      sendError(res, 500, what, isApi(req));
    });
  }
};

WebServer::WebServer(web::BrowserSession& session, Config config)
    : mImpl(std::make_unique<Impl>(session, std::move(config))) {
  mImpl->setUp();
}

// Joins the thread before Impl goes away; destroying a joinable std::thread would terminate the
// program.
WebServer::~WebServer() { stop(); }

// Port 0 lets the system choose a free port. Returns the port in use, or 0 if binding failed, in
// which case start should not follow.
std::uint16_t WebServer::bind(std::uint16_t port) {
  int bound = 0;
  if (port == 0)
    bound = mImpl->server.bind_to_any_port("127.0.0.1");
  else if (mImpl->server.bind_to_port("127.0.0.1", port))
    bound = port;
  mImpl->port = bound > 0 ? static_cast<std::uint16_t>(bound) : 0;
  return mImpl->port;
}

void WebServer::start() {
  // Set when listening ends, so that the wait below also finishes if the loop fails at once and
  // is_running never turns true. It is shared because the thread can outlast this call.
  auto returned = std::make_shared<std::atomic<bool>>(false);
  mImpl->thread = std::thread([this, returned] {
    mImpl->server.listen_after_bind();
    *returned = true;
  });
  // The server's stop() does nothing until its loop runs; wait for it, so that
  // a stop right after the start (Ctrl+C at once) cannot be lost.
  while (!mImpl->server.is_running() && !*returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Can be called again, as the destructor does after an explicit stop: once joined, the thread is
// no longer joinable.
void WebServer::stop() {
  if (!mImpl) return;
  mImpl->server.shutDown();
  if (mImpl->thread.joinable()) mImpl->thread.join();
}

// Carries the token in the query, which guard accepts on the first load and serveFile then turns
// into the cookie. Meaningful after a successful bind.
std::string WebServer::address() const {
  return "http://127.0.0.1:" + std::to_string(mImpl->port) + "/?token=" + mImpl->config.token;
}

}  // namespace zkhost::web
