// zkhost audit over 1,000 generated drawings of 10,000 annotative objects
// each, with 1, 2, 4 and 8 jobs and one per processor (the program started as a user starts it,
// its records to /dev/null). Floor, in the same run: the same files parsed
// one after the other in this process by simdjson, the plainest reading of
// them. Counters: drawings per second, `floor_ratio` (the audit's time over
// the floor's; the goal is 2 or less with one job), the speed-up over one
// job and the efficiency (speed-up over jobs; the goal is 0.8 or more up to
// the number of processors).
//
// The drawings live in $ZK_AUDIT_DIR (default /dev/shm, else the temporary
// folder); ZK_AUDIT_DRAWINGS and ZK_AUDIT_OBJECTS make the set smaller for a try.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <simdjson.h>

#include "bench_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::fromEnv;

const std::string kProgram = bench::zkhostProgram();

// The generated drawings, made once for the run.
class Drawings {
 public:
  static Drawings& get() {
    static Drawings d;
    return d;
  }
  const std::vector<std::string>& files() const { return mFiles; }
  const fs::path& folder() const { return mFolder; }
  ~Drawings() {
    std::error_code ec;
    fs::remove_all(mRoot, ec);
  }

 private:
  Drawings() {
    mRoot = bench::scratchFolder("ZK_AUDIT_DIR", "zkaudit");
    mFolder = mRoot / "project";
    fs::create_directories(mFolder);
    mFiles = bench::writeSyntheticDrawings(mFolder, fromEnv("ZK_AUDIT_DRAWINGS", 1000), fromEnv("ZK_AUDIT_OBJECTS", 10000));
  }

  fs::path mRoot, mFolder;
  std::vector<std::string> mFiles;
};

using bench::seconds;
using bench::spawnAndWait;

template <typename Work>
void measure(benchmark::State& state, const std::string& key, Work work) {
  const Drawings& d = Drawings::get();
  for (auto _ : state) {
    auto start = Clock::now();
    work(d);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    seconds()[key] = s;
  }
  state.counters["drawings_per_second"] = static_cast<double>(d.files().size()) / seconds()[key];
}

// The floor: every file parsed by simdjson, one after the other.
void BM_SimdjsonFloor(benchmark::State& state) {
  simdjson::dom::parser parser;
  measure(state, "floor", [&](const Drawings& d) {
    for (const std::string& f : d.files()) {
      simdjson::dom::element e;
      if (parser.load(f).get(e) != simdjson::SUCCESS) state.SkipWithError("simdjson cannot parse a drawing");
      benchmark::DoNotOptimize(e);
    }
  });
}

void BM_Audit(benchmark::State& state) {
  const std::string jobs = std::to_string(state.range(0));
  const std::string key = "audit" + jobs;
  measure(state, key, [&](const Drawings& d) {
    int status = spawnAndWait({kProgram, "audit", d.folder().string(), "--json", "--jobs", jobs});
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) state.SkipWithError("zkhost audit failed");
  });
  if (seconds().count("floor")) state.counters["floor_ratio"] = seconds()[key] / seconds()["floor"];
  if (seconds().count("audit1")) {
    double speedUp = seconds()["audit1"] / seconds()[key];
    state.counters["speed_up"] = speedUp;
    state.counters["efficiency"] = speedUp / static_cast<double>(state.range(0));
  }
}

BENCHMARK(BM_SimdjsonFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Audit)->Apply(bench::jobCounts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
