// Drawing files at scale: loading and saving a synthetic drawing of n
// annotative objects (four scales each, a fifth of them attributes of block
// references) beside their floors in the same run, the heap a loaded drawing
// takes, and drawings of extreme shapes against the time per byte of the
// 1,000,000-object drawing.
//
// Floors: loading (with the hash of its bytes that the writer lock keeps)
// against reading the file and parsing it with simdjson's DOM parser (goal:
// ratio at most 1.2); saving (the text made, written, synced and hashed)
// against writing and syncing the same bytes (goal: at most 1.5). Each is
// warmed up once, then run until three runs lie within 10 % of each other,
// at most ten times; the time column is the job's alone, with load_s or
// save_s, floor_s, ratio and the spreads of the three as counters. Memory: the heap's growth per annotative
// object after loading (goal: at most 150 bytes) and the peak while loading
// against that growth plus the file's size (goal: ratio at most 1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "drawing_shapes.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/db/synthetic_drawing.h"

// --- Heap accounting: every operator new of the process, by usable size ---

namespace {
std::atomic<std::int64_t> gLive{0}, gPeak{0};

void* counted(void* p) {
  if (!p) return p;
  std::int64_t now = gLive += static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) {
  if (p) gLive -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
void* allocate(std::size_t n) {
  void* p = counted(std::malloc(n ? n : 1));
  if (!p) throw std::bad_alloc();
  return p;
}
void* allocateAligned(std::size_t n, std::align_val_t a) {
  std::size_t align = static_cast<std::size_t>(a);
  void* p = counted(std::aligned_alloc(align, (n + align - 1) / align * align));
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The run's temporary folder, removed with what it holds when the run ends.
std::string folder() {
  static struct Folder {
    std::string path = [] {
      std::string d = (std::filesystem::temp_directory_path() / "zk-bench-drawing-XXXXXX").string();
      if (!mkdtemp(d.data())) throw std::runtime_error("no temporary folder");
      return d;
    }();
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } dir;
  return dir.path;
}

// The synthetic drawing of n annotative objects, written once per run.
const std::string& drawingFile(std::int64_t n) {
  static std::map<std::int64_t, std::string> files;
  auto it = files.find(n);
  if (it != files.end()) return it->second;
  zkhost::db::SyntheticDrawingOptions options;
  options.annotativeObjects = static_cast<std::size_t>(n);
  options.scalesPerObject = 4;
  options.attributeShare = 0.2;
  std::string path = folder() + "/drawing-" + std::to_string(n) + ".zkd";
  zkhost::files::saveDrawing(*zkhost::db::makeSyntheticDrawing(options), path);
  return files[n] = path;
}

std::size_t fileSize(const std::string& path) { return std::filesystem::file_size(path); }

// One run of a job beside its floor, in seconds.
struct Run {
  double floor = 0, job = 0;
};

// The three runs whose job times lie closest together, with their spread
// (the largest over the smallest, less one).
struct Settled {
  double floor = 0, job = 0, spread = 0, floorSpread = 0;
  bool within = false;
};

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

Settled settle(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.job < b.job; });
  Settled best;
  best.spread = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 2 < runs.size(); ++i) {
    const Run *a = &runs[i], *b = &runs[i + 1], *c = &runs[i + 2];
    const double spread = c->job / a->job - 1;
    if (spread >= best.spread) continue;
    const double floorMin = std::min({a->floor, b->floor, c->floor});
    const double floorMax = std::max({a->floor, b->floor, c->floor});
    best = {median3(a->floor, b->floor, c->floor), b->job, spread, floorMax / floorMin - 1, false};
    best.within = best.spread <= 0.1 && best.floorSpread <= 0.1;
  }
  return best;
}

// Runs the job beside its floor after one run to warm up the file and the
// disk, until three runs lie within 10 % of each other (jobs and floors
// alike), at most ten times. Reports the job's time of the middle of the
// three as the iteration's time, the floor's beside it, and their spreads.
template <class OneRun>
void runSettled(benchmark::State& state, const char* jobCounter, OneRun&& oneRun) {
  for (auto _ : state) {
    if (!oneRun()) return;  // the warm-up
    std::vector<Run> runs;
    Settled settled;
    while (runs.size() < 10) {
      auto run = oneRun();
      if (!run) return;
      runs.push_back(*run);
      if (runs.size() >= 3 && (settled = settle(runs)).within) break;
    }
    state.SetIterationTime(settled.job);
    state.counters["floor_s"] = settled.floor;
    state.counters[jobCounter] = settled.job;
    state.counters["ratio"] = settled.job / settled.floor;
    state.counters["spread"] = settled.spread;
    state.counters["floor_spread"] = settled.floorSpread;
    state.counters["runs"] = static_cast<double>(runs.size());
  }
}

void BM_Load(benchmark::State& state) {
  const std::string& path = drawingFile(state.range(0));
  runSettled(state, "load_s", [&]() -> std::optional<Run> {
    Run run;
    auto start = Clock::now();
    {
      simdjson::padded_string text;
      simdjson::dom::parser parser;
      simdjson::dom::element root;
      if (simdjson::padded_string::load(path).get(text) || parser.parse(text).get(root)) {
        state.SkipWithError("simdjson refused the file");
        return std::nullopt;
      }
      benchmark::DoNotOptimize(root);
    }
    run.floor = seconds(start);
    start = Clock::now();
    {
      // As zkhost run and serve load it: with the file's identity and the hash of its bytes.
      zkhost::files::FileIdentity identity;
      auto db = zkhost::files::loadDrawing(path, &identity);
      benchmark::DoNotOptimize(identity.hash);
      run.job = seconds(start);
      benchmark::DoNotOptimize(db);
    }
    return run;
  });
  state.counters["MB"] = static_cast<double>(fileSize(path)) / 1e6;
}
BENCHMARK(BM_Load)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_Save(benchmark::State& state) {
  const std::string& path = drawingFile(state.range(0));
  auto db = zkhost::files::loadDrawing(path);
  const std::string text = zkhost::files::drawingText(*db);
  const std::string floorPath = folder() + "/floor.zkd", savePath = folder() + "/saved.zkd";
  runSettled(state, "save_s", [&]() -> std::optional<Run> {
    Run run;
    auto start = Clock::now();
    int fd = ::open(floorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    run.floor = seconds(start);
    if (!ok) {
      state.SkipWithError("cannot write the floor's file");
      return std::nullopt;
    }
    // As zkhost saves it: the text made, written, synced and hashed for the writer lock.
    start = Clock::now();
    zkhost::files::saveDrawing(*db, savePath);
    run.job = seconds(start);
    return run;
  });
}
BENCHMARK(BM_Save)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_Memory(benchmark::State& state) {
  const std::int64_t objects = state.range(0);
  const std::string& path = drawingFile(objects);
  double growth = 0, peak = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const std::int64_t before = gLive.load();
    gPeak = before;
    auto db = zkhost::files::loadDrawing(path);
    growth = static_cast<double>(gLive.load() - before);
    peak = static_cast<double>(gPeak.load() - before);
    benchmark::DoNotOptimize(db);
  }
  const double size = static_cast<double>(fileSize(path));
  state.counters["bytes_per_object"] = growth / static_cast<double>(objects);
  state.counters["peak_per_object"] = peak / static_cast<double>(objects);
  state.counters["file_per_object"] = size / static_cast<double>(objects);
  // At most 1: the peak within what the drawing keeps plus the file's size.
  state.counters["peak_ratio"] = peak / (growth + size);
}
BENCHMARK(BM_Memory)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Seconds per byte of loading the 1,000,000-object drawing, measured once per run.
double referenceSecondsPerByte() {
  static double perByte = [] {
    const std::string& path = drawingFile(1000000);
    auto start = Clock::now();
    benchmark::DoNotOptimize(zkhost::files::loadDrawing(path));
    return seconds(start) / static_cast<double>(fileSize(path));
  }();
  return perByte;
}

void BM_ExtremeShape(benchmark::State& state) {
  static const char* const names[] = {"nested 28,000 deep", "nested 16,000 deep, innermost first", "40,000 layers",
                                      "40,000 blocks", "100,000 attributes"};
  std::string text;
  switch (state.range(0)) {
    case 0: text = drawing_shapes::nestedBlocks(28000, false); break;
    case 1: text = drawing_shapes::nestedBlocks(16000, true); break;
    case 2: text = drawing_shapes::manyLayers(40000); break;
    case 3: text = drawing_shapes::manyBlocks(40000); break;
    default: text = drawing_shapes::manyAttributes(100000); break;
  }
  const double reference = referenceSecondsPerByte();
  state.SetLabel(names[state.range(0)]);
  double total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(zkhost::files::parseDrawing(text, "shape.zkd"));
    total += seconds(start);
  }
  const double perByte = total / static_cast<double>(state.iterations()) / static_cast<double>(text.size());
  state.counters["ns_per_byte"] = perByte * 1e9;
  state.counters["reference_ns_per_byte"] = reference * 1e9;
  state.counters["ratio"] = perByte / reference;
}
BENCHMARK(BM_ExtremeShape)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
