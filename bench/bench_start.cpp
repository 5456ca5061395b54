// How fast zkhost starts: `zkhost --version` and `zkhost show` of the
// example drawing, each started as a user starts it (its output to
// /dev/null), beside /bin/true started the same way (the floor: what any
// program costs to start here) and the same command's work done inside this
// process. The goal for each: within 2 times /bin/true plus the work
// (`goal_ms`, `of_goal`: the median over the goal, 1 or less meets it).
//
// Every run is timed alone; `median_ms` and `min_ms` are over
// ZK_START_RUNS runs (default 300).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "zkhost/core/bundle.h"
#include "zkhost/db/db.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/files/drawing_file.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kProgram = bench::zkhostProgram();
const std::string kExample = std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd";
const std::string kHostStrings =
    (std::filesystem::path(ZK_BUNDLE_DIR).parent_path() / "zkhost-resources" / "en.lproj" / "Localizable.strings")
        .string();

std::map<std::string, double>& medians() {
  static std::map<std::string, double> m;
  return m;
}

// Times work once per iteration; the median and the fastest in ms.
template <typename Work>
void timeRuns(benchmark::State& state, const std::string& key, Work work) {
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = Clock::now();
    work();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    ms.push_back(s * 1000);
  }
  std::sort(ms.begin(), ms.end());
  medians()[key] = ms[ms.size() / 2];
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["min_ms"] = ms.front();
}

// The goal's counters of a started command, once the floor and the work were measured.
void goal(benchmark::State& state, const std::string& key, const std::string& work) {
  auto& m = medians();
  if (!m.count("true") || !m.count(work)) return;
  const double limit = 2 * m["true"] + m[work];
  state.counters["true_ms"] = m["true"];
  state.counters["work_ms"] = m[work];
  state.counters["goal_ms"] = limit;
  state.counters["of_goal"] = m[key] / limit;
}

void BM_True(benchmark::State& state) {
  timeRuns(state, "true", [] { bench::spawnAndWait({"/bin/true"}); });
}

// The work of --version: the program's and the bundle's version.
void BM_VersionWork(benchmark::State& state) {
  timeRuns(state, "version work", [] {
    std::string text = "zkhost\n" + zkhost::bundleVersion(ZK_BUNDLE_DIR);
    benchmark::DoNotOptimize(text);
  });
}

void BM_Version(benchmark::State& state) {
  timeRuns(state, "version", [] { bench::spawnAndWait({kProgram, "--version"}); });
  goal(state, "version", "version work");
}

// The work of show: the drawing read, its scales' uses counted, the host's
// texts read (a started program reads its string table once), the lines written.
void BM_ShowWork(benchmark::State& state) {
  timeRuns(state, "show work", [] {
    auto drawing = zkhost::files::loadDrawing(kExample);
    std::vector<zkhost::StringsTableError> errors;
    auto texts = zkhost::parseStringsTable(zkhost::files::readWholeFile(kHostStrings), errors);
    std::ostringstream out;
    const std::vector<std::uint32_t> uses = drawing->scaleUseCounts();
    for (std::uint32_t s : drawing->scaleList())
      out << drawing->record(s).text << " " << uses[s] << " " << texts.size() << "\n";
    benchmark::DoNotOptimize(out.str());
  });
}

void BM_Show(benchmark::State& state) {
  timeRuns(state, "show", [] { bench::spawnAndWait({kProgram, "show", kExample}); });
  goal(state, "show", "show work");
}

const auto kRuns = static_cast<benchmark::IterationCount>(bench::fromEnv("ZK_START_RUNS", 300));

BENCHMARK(BM_True)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VersionWork)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Version)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowWork)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Show)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
