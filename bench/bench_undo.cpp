// The cost of keeping a step for undo on a large drawing. A drawing of n
// annotative texts, ten of them selected; the command is the object scale
// dialog adding one scale to those ten and OK. Each iteration runs it once
// as it is and once recorded by the journal (undone again untimed), so the
// counter "recordingShare" is the journal's cost as a share of the
// command's own time, from the same run. BM_RecordTenChanges is the journal
// alone on ten records, beside its floor: copying those ten records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_scales.h"
#include "dialogs/ObjectScaleWindowController.h"
#include "scripted_user.h"
#include "zk/zkedss.h"
#include "zkhost/db/db.h"
#include "zkhost/db/journal.h"
#include "zkhost/core/driver.h"
#include "zkhost/ui/ui.h"

namespace {

using zkhost::db::Database;
using Clock = std::chrono::steady_clock;

using bench::kScaleCount;
using bench::scaleName;
constexpr int kSelected = 10;

// n annotative texts carrying S01; the first ten are selected.
struct BenchDrawing : bench::ScaledDrawing {
  std::uint32_t added = zkhost::db::kNoIndex;  // the scale the command adds
  std::vector<ZkDbObjectId> selected;

  explicit BenchDrawing(std::int64_t n) : ScaledDrawing(static_cast<std::size_t>(n + 4)) {
    added = scales[10].index();
    zkhost::db::EntityFields fields;
    fields.annotative = true;
    fields.scales = {scales[1]};
    for (std::int64_t i = 0; i < n; ++i) {
      ZkDbObjectId id = db->addEntity(fields);
      if (i < kSelected) selected.push_back(id);
    }
    open();
  }
};

// The dialog adds S10 to the ten objects and closes with OK; the time it took.
double addScaleThroughTheDialog(BenchDrawing& drawing) {
  drawing.db->setImpliedSelection(drawing.selected);
  const bench::ImpliedSet set;
  const auto start = Clock::now();
  {
    auto controller = std::make_shared<ObjectScaleWindowController>(set.ss);
    ScriptedUser driver;
    zkhost::DriverScope scope(&driver);
    driver.then({{"click", "segControl"}, {"segment", 0}});
    driver.then([] { playStep({{"select", bench::rowsNamed(bench::topTable(), 10, 10)}}); });
    driver.then({{"ok", true}});
    driver.then({{"ok", true}});
    if (controller->showModalWindow() != 1 || !driver.cancelled.empty())
      throw std::runtime_error("the dialog did not run as scripted");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StepOnLargeDrawing(benchmark::State& state) {
  BenchDrawing drawing(state.range(0));
  Database& db = *drawing.db;
  double plain = 0, recorded = 0;
  std::size_t kept = 0;
  try {
    for (auto _ : state) {
      plain += addScaleThroughTheDialog(drawing);
      for (const ZkDbObjectId& id : drawing.selected) db.mutableRecord(id.index()).scales.remove(drawing.added);

      const auto start = Clock::now();
      zkhost::db::StepRecorder recorder(db);
      addScaleThroughTheDialog(drawing);
      zkhost::db::Change change = recorder.finish();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      recorded += seconds;
      state.SetIterationTime(seconds);
      kept = change.touchedRecords().size();
      change.undo(db);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  if (kept != kSelected)
    state.SkipWithError(("the step kept " + std::to_string(kept) + " records, not the ten it changed").c_str());
  const auto n = static_cast<double>(state.iterations());
  state.counters["commandMs"] = plain / n * 1e3;
  state.counters["recordedMs"] = recorded / n * 1e3;
  state.counters["recordingShare"] = (recorded - plain) / plain;
}

void BM_RecordTenChanges(benchmark::State& state) {
  BenchDrawing drawing(state.range(0));
  Database& db = *drawing.db;
  for (auto _ : state) {
    zkhost::db::StepRecorder recorder(db);
    for (std::uint32_t i = 0; i < kSelected; ++i) db.willChange(i + kScaleCount + 2);
    zkhost::db::Change change = recorder.finish();
    benchmark::DoNotOptimize(change.bytes());
  }
}

// Floor: the ten records copied, which any journal of them has to do.
void BM_CopyTenRecordsFloor(benchmark::State& state) {
  BenchDrawing drawing(state.range(0));
  Database& db = *drawing.db;
  std::vector<zkhost::db::Record> copies;
  for (auto _ : state) {
    copies.clear();
    for (std::uint32_t i = 0; i < kSelected; ++i) copies.push_back(db.record(i + kScaleCount + 2));
    benchmark::DoNotOptimize(copies.data());
  }
}

}  // namespace

BENCHMARK(BM_StepOnLargeDrawing)->Arg(1'000'000)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordTenChanges)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyTenRecordsFloor)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
