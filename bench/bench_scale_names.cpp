// Scale names looked up without regard to case while loading: a drawing file
// and a settings file of n scales whose names are not ASCII ("Maßstab 1:n
// Grundriß"), at 1,000, 10,000 and 100,000 scales. The cost per scale should
// stay flat; a drawing of 100,000 such scales should load in under 0.5 s.
//
// The floor, measured in the same run, is the least any loader does for the
// names: fold each one once and put it in a hash map. "ns/scale" is the load
// per scale, "ratio" the load against the floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "temp_dir.h"
#include "zk/zkfoundation.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/files/settings.h"

namespace {

std::vector<std::string> names(std::int64_t n) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "Maßstab 1:%lld Grundriß", static_cast<long long>(i + 1));
    out.emplace_back(buf);
  }
  return out;
}

// Seconds that f takes; what it returns is destroyed after the clock stops.
template <class F>
double timed(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  auto result = f();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(result);
  return s;
}

double floorSeconds(const std::vector<std::string>& all) {
  return timed([&] {
    auto index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    for (const std::string& name : all) index->emplace(zkFoldCase(name), index->size());
    return index;
  });
}

template <class Load>
void run(benchmark::State& state, const std::vector<std::string>& all, Load&& load) {
  double loadTotal = 0, floorTotal = 0;
  for (auto _ : state) {
    const double s = timed(load);
    state.SetIterationTime(s);
    loadTotal += s;
    floorTotal += floorSeconds(all);
  }
  const double n = static_cast<double>(all.size()) * static_cast<double>(state.iterations());
  state.counters["ns/scale"] = loadTotal / n * 1e9;
  state.counters["floor ns/scale"] = floorTotal / n * 1e9;
  state.counters["ratio"] = loadTotal / floorTotal;
}

void BM_LoadDrawing(benchmark::State& state) {
  const std::vector<std::string> all = names(state.range(0));
  TempDir dir;
  std::string path;
  {
    auto db = zkhost::db::Database::newDrawing();
    for (const std::string& name : all) db->addScale(name, 1, 10);
    path = dir.write("names.zkd", zkhost::files::drawingText(*db));
  }
  run(state, all, [&] {
    auto db = zkhost::files::loadDrawing(path);
    if (db->scaleList().size() != all.size() + 1) state.SkipWithError("not every scale was read");
    return db;
  });
}

void BM_LoadSettings(benchmark::State& state) {
  const std::vector<std::string> all = names(state.range(0));
  TempDir dir;
  std::string path;
  {
    zkhost::DefaultScaleList list;
    for (const std::string& name : all) list.scales.push_back({name, 1, 10});
    zkhost::Settings settings;
    settings.setDefaultScaleLists(list, zkhost::factoryScaleList(1));
    path = dir.write("settings.json", zkhost::settingsText(settings));
  }
  run(state, all, [&] {
    auto settings = std::make_unique<zkhost::Settings>();
    if (zkhost::loadSettings(*settings, path) || settings->defaultScaleList(0).scales.size() != all.size())
      state.SkipWithError("the settings were not read");
    return settings;
  });
}

}  // namespace

BENCHMARK(BM_LoadDrawing)->Arg(1'000)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSettings)->Arg(1'000)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
