// What the fault entries cost a host call: an object opened and closed with
// nothing armed, with a hook that never fails (every call consults it), and
// the entry alone.
#include <benchmark/benchmark.h>

#include "drawing_fixture.h"
#include "zkhost/core/faults.h"

namespace {

void openAndClose(benchmark::State& state) {
  auto drawing = OpenDrawing::example();
  const ZkDbObjectId id = drawing->id(0x101);
  for (auto _ : state) {
    ReadableZkDbObject<ZkDbObject> obj(id);
    benchmark::DoNotOptimize(obj.object());
  }
}

void BM_OpenDisarmed(benchmark::State& state) { openAndClose(state); }
BENCHMARK(BM_OpenDisarmed);

void BM_OpenWithHook(benchmark::State& state) {
  zkhost::faults::HookScope hook([](const std::string&, int) { return 0; });
  openAndClose(state);
}
BENCHMARK(BM_OpenWithHook);

void BM_EntryDisarmed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zkhost::faults::injectedFault("zkdbOpenObject"));
}
BENCHMARK(BM_EntryDisarmed);

}  // namespace

BENCHMARK_MAIN();
