// Drawing files at scale: loading and saving a synthetic drawing of n
// annotative objects (four scales each, a fifth of them attributes of block
// references) beside their floors in the same run, the heap a loaded drawing
// takes, and drawings of extreme shapes against the time per byte of the
// 1,000,000-object drawing.
//
// Floors: loading against reading the file and parsing it with simdjson's
// DOM parser (goal: ratio at most 1.5; cpu_ratio compares processor time,
// which a machine busy with other work disturbs less); saving against writing and syncing
// the same bytes (goal: at most 2). Memory: the heap's growth per annotative
// object after loading (goal: at most 150 bytes) and the peak while loading
// against that growth plus the file's size (goal: ratio at most 1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <simdjson.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>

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

// The process's processor time: on a machine shared with other work it leaves
// out the time spent waiting for the processor, which wall time counts.
double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

void BM_Load(benchmark::State& state) {
  const std::string& path = drawingFile(state.range(0));
  double floorSeconds = 0, loadSeconds = 0, floorProcessor = 0, loadProcessor = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    double processor = processorSeconds();
    {
      simdjson::padded_string text;
      simdjson::dom::parser parser;
      simdjson::dom::element root;
      if (simdjson::padded_string::load(path).get(text) || parser.parse(text).get(root)) {
        state.SkipWithError("simdjson refused the file");
        break;
      }
      benchmark::DoNotOptimize(root);
    }
    floorSeconds += seconds(start);
    floorProcessor += processorSeconds() - processor;
    start = Clock::now();
    processor = processorSeconds();
    // As zkhost run and serve load it: with the file's identity and the hash of its bytes.
    zkhost::files::FileIdentity identity;
    benchmark::DoNotOptimize(zkhost::files::loadDrawing(path, &identity));
    benchmark::DoNotOptimize(identity.hash);
    loadSeconds += seconds(start);
    loadProcessor += processorSeconds() - processor;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_s"] = floorSeconds / n;
  state.counters["load_s"] = loadSeconds / n;
  state.counters["ratio"] = loadSeconds / floorSeconds;
  state.counters["floor_cpu_s"] = floorProcessor / n;
  state.counters["load_cpu_s"] = loadProcessor / n;
  state.counters["cpu_ratio"] = loadProcessor / floorProcessor;
  state.counters["MB"] = static_cast<double>(fileSize(path)) / 1e6;
}
BENCHMARK(BM_Load)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State& state) {
  const std::string& path = drawingFile(state.range(0));
  auto db = zkhost::files::loadDrawing(path);
  const std::string text = zkhost::files::drawingText(*db);
  const std::string floorPath = folder() + "/floor.zkd", savePath = folder() + "/saved.zkd";
  double floorSeconds = 0, saveSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    int fd = ::open(floorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    floorSeconds += seconds(start);
    if (!ok) {
      state.SkipWithError("cannot write the floor's file");
      break;
    }
    start = Clock::now();
    zkhost::files::saveDrawing(*db, savePath);
    saveSeconds += seconds(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_s"] = floorSeconds / n;
  state.counters["save_s"] = saveSeconds / n;
  state.counters["ratio"] = saveSeconds / floorSeconds;
}
BENCHMARK(BM_Save)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
