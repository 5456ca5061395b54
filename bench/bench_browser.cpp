// The browser's round trip, as the page makes it: each act of a
// ScaleListEdit session (open, select all, add, OK) posted to `zkhost serve`
// and the state that follows it fetched, on the example drawing and on one
// of 10,000 scales (1,000 used by objects, 1,000 from external references,
// shown). Goals: medians under 2 ms and 16 ms.
//
// The floor, in the same run: the same requests to a bare HTTP server of
// the same library in this process, answering bodies of the same sizes.
// Counters: median_ms, floor_ms, ratio, and bytes (what the host sent for
// the act: the event's answer and the state's changed parts). The client
// takes the state in as the page does, with a parser about as quick as a
// browser's (simdjson; nlohmann's alone took longer than the host's work).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "zkhost/db/db.h"
#include "zkhost/files/drawing_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kScales = 10000;

// The drawing of bench_editor: 10,000 scales, every tenth used, every tenth from an external reference.
fs::path writeBigDrawing(const fs::path& dir) {
  auto db = std::make_unique<zkhost::db::Database>();
  db->reserve(kScales + kScales / 10 + 8);
  db->setCurrentLayer(db->addLayer("0"));
  for (int i = 0; i < kScales; ++i) {
    char name[32];
    const bool xref = i % 10 == 7;
    std::snprintf(name, sizeof name, xref ? "Site|1:%d" : "1:%d", i + 1);
    ZkDbObjectId id = db->addScale(name, 1, i + 1, xref);
    if (i == 0) db->setUnitScale(id);
    if (i % 10 == 3) {
      zkhost::db::EntityFields text;
      text.kind = zkhost::db::Kind::Text;
      text.annotative = true;
      text.text = "Room " + std::to_string(i);
      text.x = i % 100;
      text.y = i / 100;
      text.scales = {id};
      db->addEntity(text);
    }
  }
  db->variables().setUnchecked("HIDEXREFSCALES", static_cast<std::int16_t>(0));
  fs::path file = dir / "scales-10000.zkd";
  zkhost::files::saveDrawing(*db, file.string());
  return file;
}

// `zkhost serve` on a copy of a drawing, stopped (by closing its input) at the end.
class Host {
 public:
  explicit Host(const fs::path& drawing) {
    mDir = fs::temp_directory_path() / ("zk-bench-browser-" + std::to_string(getpid()) + "-" + std::to_string(++sCount));
    fs::create_directories(mDir);
    fs::copy_file(drawing, mDir / drawing.filename());
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("no pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string file = (mDir / drawing.filename()).string(), settings = (mDir / "settings.json").string();
    std::vector<std::string> args{ZK_ZKHOST, "serve", file, "--settings", settings};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&mPid, ZK_ZKHOST, &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start " ZK_ZKHOST);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    mInput = in[1];
    std::string output;
    std::smatch m;
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    char buf[512];
    while (!std::regex_search(output, m, address)) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("zkhost serve printed no address: " + output);
      output.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    port = std::stoi(m[1]);
    token = m[2];
  }
  ~Host() {
    close(mInput);
    int status = 0;
    waitpid(mPid, &status, 0);
    fs::remove_all(mDir);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  int port = 0;
  std::string token;

 private:
  static inline int sCount = 0;
  fs::path mDir;
  pid_t mPid = 0;
  int mInput = -1;
};

// The page's side: one connection kept open, events one after another, and
// after each the state parts that changed.
class Page {
 public:
  explicit Page(const Host& host) : mClient("127.0.0.1", host.port) {
    mClient.set_keep_alive(true);
    mClient.set_tcp_nodelay(true);
    mHeaders = {{"X-Zk-Token", host.token}, {"Origin", "http://127.0.0.1:" + std::to_string(host.port)}};
    follow();  // the whole state, once
  }

  // Sends an act and fetches the state after it; returns the bytes received.
  std::size_t act(const nlohmann::json& event) {
    auto r = mClient.Post("/api/event", mHeaders, event.dump(), "application/json");
    if (!r || r->status != 200) throw std::runtime_error("refused: " + event.dump().substr(0, 80) + " " + (r ? r->body : ""));
    return r->body.size() + follow();
  }

  // The rows of the top window's table (sent as a part of their own, which the table names).
  std::size_t rows() const {
    const nlohmann::json ui = nlohmann::json::parse(mParts.at("ui"));
    for (const auto& [name, view] : ui["stack"].back()["views"].items())
      if (view.contains("rowsPart")) return mArrays.at(view["rowsPart"].get<std::string>()).size();
    throw std::runtime_error("no table in the top window");
  }

  nlohmann::json target() const {
    return {{"depth", nlohmann::json::parse(mParts.at("ui"))["stack"].size()}, {"kind", "window"}};
  }

 private:
  // Takes in the parts that changed, as the page does: parsed whole (with a
  // parser as quick as a browser's), arrays kept by element so that a splice
  // of the last one can be applied.
  std::size_t follow() {
    auto r = mClient.Get(("/api/state?since=" + std::to_string(mVersion) + "&wait=5000").c_str(), mHeaders);
    if (!r || r->status != 200) throw std::runtime_error("no state");
    simdjson::dom::element answer = mParser.parse(r->body);
    mVersion = std::uint64_t(answer["version"]);
    for (auto [key, value] : simdjson::dom::object(answer["state"])) {
      const std::string name(key);
      mParts.erase(name);
      if (value.is_array()) {
        auto& elements = mArrays[name];
        elements.clear();
        for (auto e : simdjson::dom::array(value)) elements.push_back(simdjson::minify(e));
      } else if (value.is_object() && value["splice"].error() == simdjson::SUCCESS && mArrays.count(name)) {
        simdjson::dom::array splice = value["splice"];
        auto& elements = mArrays[name];
        const auto at = static_cast<std::ptrdiff_t>(std::int64_t(splice.at(0)));
        elements.erase(elements.begin() + at, elements.begin() + at + std::int64_t(splice.at(1)));
        std::vector<std::string> added;
        for (auto e : simdjson::dom::array(splice.at(2))) added.push_back(simdjson::minify(e));
        elements.insert(elements.begin() + at, added.begin(), added.end());
      } else {
        mArrays.erase(name);
        if (!value.is_null()) mParts[name] = simdjson::minify(value);
      }
    }
    return r->body.size();
  }

  httplib::Client mClient;
  httplib::Headers mHeaders;
  simdjson::dom::parser mParser;
  std::map<std::string, std::string> mParts;                     // as JSON text
  std::map<std::string, std::vector<std::string>> mArrays;       // each element as JSON text
  std::uint64_t mVersion = 0;
};

// The floor: a bare server of the same library answering a POST and a GET
// with bodies of the sizes asked for.
class BareServer {
 public:
  BareServer() {
    mServer.set_tcp_nodelay(true);
    auto body = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "application/json; charset=utf-8");
    };
    mServer.Post("/event", body);
    mServer.Get("/state", body);
    port = mServer.bind_to_any_port("127.0.0.1");
    mThread = std::thread([this] { mServer.listen_after_bind(); });
    while (!mServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mClient = std::make_unique<httplib::Client>("127.0.0.1", port);
    mClient->set_keep_alive(true);
    mClient->set_tcp_nodelay(true);
  }
  ~BareServer() {
    mClient.reset();
    mServer.stop();
    mThread.join();
  }
  // The same round trip: a request of the event's size, then a GET, answered with these sizes.
  double roundTrip(std::size_t eventBytes, std::size_t answerBytes, std::size_t stateBytes) {
    const std::string event(eventBytes, 'x');
    auto t0 = Clock::now();
    auto a = mClient->Post(("/event?n=" + std::to_string(answerBytes)).c_str(), event, "application/json");
    auto b = mClient->Get(("/state?n=" + std::to_string(stateBytes)).c_str());
    auto t1 = Clock::now();
    if (!a || !b) throw std::runtime_error("the bare server did not answer");
    return std::chrono::duration<double>(t1 - t0).count();
  }
  int port = 0;

 private:
  httplib::Server mServer;
  std::thread mThread;
  std::unique_ptr<httplib::Client> mClient;
};

const fs::path& drawingFor(int which) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zk-bench-drawings-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  static const fs::path example = fs::path(ZK_SOURCE_DIR) / "examples" / "floorplan.zkd";
  static const fs::path big = writeBigDrawing(dir);
  return which == 0 ? example : big;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

enum Act { kOpen, kSelectAll, kAdd, kOk };

// One ScaleListEdit session per iteration; only the act asked for is timed.
void BM_RoundTrip(benchmark::State& state, Act timed) {
  Host host(drawingFor(static_cast<int>(state.range(0))));
  Page page(host);
  BareServer bare;
  std::vector<double> times, floors;
  double bytes = 0;
  for (auto _ : state) {
    std::vector<nlohmann::json> acts;
    for (int a = kOpen; a <= kOk; ++a) {
      nlohmann::json event;
      if (a == kOpen) event = {{"command", "ScaleListEdit"}};
      else if (a == kSelectAll) {
        std::vector<std::size_t> all(page.rows());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        event = {{"select", all}, {"target", page.target()}};
      } else if (a == kAdd) event = {{"click", "segments"}, {"segment", 0}, {"target", page.target()}};
      else event = {{"ok", true}, {"target", page.target()}};
      const std::string text = event.dump();
      auto t0 = Clock::now();
      std::size_t received = page.act(event);
      auto t1 = Clock::now();
      if (a != timed) continue;
      const double seconds = std::chrono::duration<double>(t1 - t0).count();
      times.push_back(seconds);
      state.SetIterationTime(seconds);
      bytes += static_cast<double>(received);
      // The floor with the same sizes: the event, a small answer, the rest as the state.
      floors.push_back(bare.roundTrip(text.size(), 64, received > 64 ? received - 64 : 0));
    }
  }
  const double m = median(times), f = median(floors);
  state.counters["median_ms"] = m * 1e3;
  state.counters["floor_ms"] = f * 1e3;
  state.counters["ratio"] = f > 0 ? m / f : 0;
  state.counters["bytes"] = bytes / static_cast<double>(std::max<std::size_t>(times.size(), 1));
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgName("scales10000")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
}

BENCHMARK_CAPTURE(BM_RoundTrip, Open, kOpen)->Apply(args);
BENCHMARK_CAPTURE(BM_RoundTrip, SelectAll, kSelectAll)->Apply(args);
BENCHMARK_CAPTURE(BM_RoundTrip, Add, kAdd)->Apply(args);
BENCHMARK_CAPTURE(BM_RoundTrip, Ok, kOk)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
