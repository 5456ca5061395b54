// ScaleListLine's answers on a drawing of 100,000 scales and 1,000,000
// annotative objects: list, where, purge, merge auto, sort and delete *_XREF,
// each answer alone (the command started, the answer given, done), undone
// again untimed. Its floor, from the same run: a flat pass over the same
// records (every object's scales counted per scale, every scale's name and
// units read once). The drawing's load from its file is timed once in the
// same run too: no answer should take longer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scripted_user.h"
#include "shell/ScaleListApp.h"
#include "zkhost/core/console.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/input.h"
#include "zkhost/db/db.h"
#include "zkhost/db/journal.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/ui/ui.h"

namespace {

using zkhost::db::Database;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kScales = 100000;
constexpr std::uint32_t kObjects = 1000000;
constexpr std::uint32_t kDuplicates = 5000;  // "1:k_1" and "1:k_XREF" beside "1:k", for merge and delete

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The drawing: 1:1 (unit), 1:2 ... and the duplicates, objects carrying two
// scales each from a spread over the list; a tenth of the scales unused.
struct LineDrawing {
  std::unique_ptr<zkhost::DocumentScope> scope;
  Database* db = nullptr;
  double loadSeconds = 0;

  LineDrawing() {
    auto owned = Database::newDrawing();
    owned->reserve(kScales + kObjects);
    std::vector<ZkDbObjectId> scales{owned->idOf(owned->unitScale())};
    for (std::uint32_t k = 2; scales.size() < kScales - 2 * kDuplicates; ++k)
      scales.push_back(owned->addScale("1:" + std::to_string(k), 1, k));
    for (std::uint32_t k = 2; k < kDuplicates + 2; ++k) {
      scales.push_back(owned->addScale("1:" + std::to_string(k) + "_1", 1, k));
      scales.push_back(owned->addScale("1:" + std::to_string(k) + "_XREF", 1, k));
    }
    zkhost::db::EntityFields fields;
    fields.annotative = true;
    const std::uint32_t used = kScales - kScales / 10;
    for (std::uint32_t i = 0; i < kObjects; ++i) {
      fields.scales = {scales[(i * 7919u) % used], scales[(i * 104729u + 1) % used]};
      if (fields.scales[0] == fields.scales[1]) fields.scales.pop_back();
      owned->addEntity(fields);
    }
    // The load the answers are measured against: the same drawing from its file.
    const std::string path = (std::filesystem::temp_directory_path() / "bench_scale_list_line.zkd").string();
    zkhost::files::saveDrawing(*owned, path);
    const auto start = Clock::now();
    auto loaded = zkhost::files::loadDrawing(path);
    loadSeconds = seconds(start);
    std::filesystem::remove(path);
    db = loaded.get();
    scope = std::make_unique<zkhost::DocumentScope>(std::move(loaded));
  }
};

LineDrawing& drawing() {
  static LineDrawing d;
  return d;
}

// The flat pass: each object's scales counted per scale, each scale's name and units read.
double flatPass(const Database& db) {
  const auto start = Clock::now();
  std::vector<std::uint32_t> counts(db.recordCount(), 0);
  for (std::uint32_t i = 0; i < db.recordCount(); ++i)
    for (std::uint32_t s : db.record(i).scales) ++counts[s];
  std::size_t bytes = 0;
  double ratio = 0;
  for (std::uint32_t s : db.scaleList()) {
    bytes += db.record(s).text.size() + counts[s];
    ratio += db.record(s).paperUnits() / db.record(s).drawingUnits();
  }
  benchmark::DoNotOptimize(bytes);
  benchmark::DoNotOptimize(ratio);
  return seconds(start);
}

// One answer: the command runs with these answers and "done"; the time it took.
double answer(const std::vector<std::string>& answers) {
  ScriptedUser user;
  for (const auto& a : answers) user.then(nlohmann::json{{"input", a}});
  user.then(nlohmann::json{{"input", "done"}});
  zkhost::DriverScope driver(&user);
  zkhost::InputPromptScope questions(zkhost::ui::inputThroughModalStack());
  const auto start = Clock::now();
  scaleListLineCmd();
  const double s = seconds(start);
  if (user.remaining() || !user.cancelled.empty()) throw std::runtime_error("the command did not take its answers");
  return s;
}

void BM_Answer(benchmark::State& state, std::vector<std::string> answers) {
  LineDrawing& d = drawing();
  double answerSeconds = 0, floorSeconds = 0;
  for (auto _ : state) {
    auto recorder = std::make_unique<zkhost::db::StepRecorder>(*d.db);
    answerSeconds += answer(answers);
    state.PauseTiming();
    zkhost::db::Change change = recorder->finish();
    recorder.reset();
    if (change.applied()) change.undo(*d.db);
    zkhost::console().clear();
    floorSeconds += flatPass(*d.db);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms"] = 1000 * answerSeconds / n;
  state.counters["floor_ms"] = 1000 * floorSeconds / n;
  state.counters["ratio"] = answerSeconds / floorSeconds;
  state.counters["load_ms"] = 1000 * d.loadSeconds;
  state.counters["of_load"] = answerSeconds / n / d.loadSeconds;
}

BENCHMARK_CAPTURE(BM_Answer, list, std::vector<std::string>{"list"})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Answer, where, std::vector<std::string>{"where", "1:2"})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Answer, purge, std::vector<std::string>{"purge"})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Answer, merge_auto, std::vector<std::string>{"merge", "auto"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Answer, sort, std::vector<std::string>{"sort"})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Answer, delete_xref, std::vector<std::string>{"delete", "*_XREF"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
