// zkhost run over many drawings: the reset script (examples/batch/scripts/
// reset-keep-used.jsonl) with --save on 1,000 generated drawings of 10,000
// annotative objects each, with 1, 2, 4 and 8 jobs and one per processor.
// Counters: drawings per second, the speed-up over one job and the
// efficiency (speed-up over jobs; the goal is 0.9 or more up to the number
// of processors).
//
// Floors, in the same run: the same drawings played in this process one
// after the other as the batch's members play them (writer lock, load and
// hash, script, change summary, save: the work without a process each), and
// one `zkhost run` process per drawing started by a bare loop (each started
// anew, without the batch's pool, pipes and report). The batch with one job
// plays one drawing at a time (the member for the next one is made, and
// waits, while it plays; the end of one member's process may overlap the
// next one's start) and reports `ratio` and `overhead` against the first
// (forking the members, the transcripts, the report: the goal is a ratio of
// 1.1 at most) and `pool_overhead` against the second.
//
// The drawings live in $ZK_BATCH_DIR (default /dev/shm, else the temporary
// folder) and are copied back from a pristine set before each measurement.
// ZK_BATCH_DRAWINGS and ZK_BATCH_OBJECTS make the set smaller for a try.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "zkhost/jobs/run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::fromEnv;

const std::string kScript = std::string(ZK_SOURCE_DIR) + "/examples/batch/scripts/reset-keep-used.jsonl";
const std::string kProgram = bench::zkhostProgram();

// The generated drawings: made once, copied into the working folder before
// each measurement so that every one starts from the same files.
class Drawings {
 public:
  static Drawings& get() {
    static Drawings d;
    return d;
  }
  std::size_t count() const { return mCount; }
  const fs::path& work() const { return mWork; }
  std::string file(std::size_t i) const { return (mWork / bench::drawingName(i)).string(); }
  fs::path settings() const { return mRoot / "settings.json"; }
  fs::path report() const { return mRoot / "report.jsonl"; }
  void refresh() const {
    fs::remove_all(mWork);
    fs::copy(mPristine, mWork, fs::copy_options::recursive);
  }
  ~Drawings() {
    std::error_code ec;
    fs::remove_all(mRoot, ec);
  }

 private:
  Drawings() : mCount(fromEnv("ZK_BATCH_DRAWINGS", 1000)) {
    mRoot = bench::scratchFolder("ZK_BATCH_DIR", "zkbatch");
    mPristine = mRoot / "pristine";
    mWork = mRoot / "work";
    fs::create_directories(mPristine);
    bench::writeSyntheticDrawings(mPristine, mCount, fromEnv("ZK_BATCH_OBJECTS", 10000));
  }

  std::size_t mCount;
  fs::path mRoot, mPristine, mWork;
};

using bench::seconds;
using bench::spawnAndWait;

template <typename Work>
void measure(benchmark::State& state, const std::string& key, Work work) {
  const Drawings& d = Drawings::get();
  for (auto _ : state) {
    state.PauseTiming();
    d.refresh();
    state.ResumeTiming();
    auto start = Clock::now();
    work(d);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    seconds()[key] = s;
  }
  state.counters["drawings_per_second"] = static_cast<double>(d.count()) / seconds()[key];
}

// Floor: every drawing played here, one after the other, as a member plays
// it (the writer lock, the load with its hash, the script with the module
// loaded once, the change summary, the save), without a process for each.
void BM_FloorInProcess(benchmark::State& state) {
  zkhost::jobs::BatchOptions options;
  options.script = kScript;
  options.bundle = ZK_BUNDLE_DIR;
  options.save = true;
  options.settings = Drawings::get().settings().string();
  zkhost::jobs::MemberStart start(options);
  if (!start.error().empty()) throw std::runtime_error(start.error());
  measure(state, "floor", [&](const Drawings& d) {
    for (std::size_t i = 0; i < d.count(); ++i) {
      std::ostringstream transcript;
      if (start.play(d.file(i), transcript) != 0) throw std::runtime_error("the reset failed on " + d.file(i));
    }
  });
}

// Floor: one `zkhost run` of one drawing after the other.
void BM_FloorSingleRuns(benchmark::State& state) {
  measure(state, "single runs", [](const Drawings& d) {
    for (std::size_t i = 0; i < d.count(); ++i)
      spawnAndWait({kProgram, "run", d.file(i), "--script", kScript, "--save", "--bundle", ZK_BUNDLE_DIR,
                    "--settings", d.settings().string()});
  });
}

void BM_Batch(benchmark::State& state) {
  const auto jobs = static_cast<std::size_t>(state.range(0));
  const std::string key = "batch " + std::to_string(jobs);
  measure(state, key, [jobs](const Drawings& d) {
    spawnAndWait({kProgram, "run", d.work().string(), "--script", kScript, "--save", "--jobs", std::to_string(jobs),
                  "--bundle", ZK_BUNDLE_DIR, "--settings", d.settings().string(), "--report", d.report().string()});
  });
  auto& s = seconds();
  if (s.count("batch 1")) {
    double speedup = s["batch 1"] / s[key];
    state.counters["speedup"] = speedup;
    state.counters["efficiency"] = speedup / static_cast<double>(jobs);
  }
  if (jobs == 1 && s.count("floor")) {
    state.counters["ratio"] = s[key] / s["floor"];
    state.counters["overhead"] = s[key] / s["floor"] - 1;
  }
  if (jobs == 1 && s.count("single runs")) state.counters["pool_overhead"] = s[key] / s["single runs"] - 1;
}

BENCHMARK(BM_FloorInProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FloorSingleRuns)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Batch)->Apply(bench::jobCounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
