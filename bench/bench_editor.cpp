// The scale list editor on a drawing list of n scales (1,000, 10,000 and
// 100,000), a tenth of them used by objects and a tenth from external
// references (shown): opening the dialog, a selection change with every row
// selected, an add, a delete of half the rows, a drop and OK. Each should
// take less than a frame (16 ms), also at 100,000 scales.
//
// The dialog runs modally as it does for the user; each benchmark times only
// its act, inside the dialog, with manual timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs/ScaleListWindowController.h"
#include "zkhost/db/db.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/driver.h"
#include "zkhost/ui/ui.h"

namespace {

bool isUsed(int i) { return i % 10 == 3; }
bool isXref(int i) { return i % 10 == 7; }

// The drawing, open as the current document while the object lives.
struct BigDrawing {
  zkhost::db::Database* db = nullptr;
  std::unique_ptr<zkhost::DocumentScope> scope;
};

BigDrawing openBigDrawing(int scales) {
  auto db = std::make_unique<zkhost::db::Database>();
  db->reserve(static_cast<std::size_t>(scales + scales / 10 + 8));
  db->setCurrentLayer(db->addLayer("0"));
  for (int i = 0; i < scales; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, isXref(i) ? "Site|1:%d" : "1:%d", i + 1);
    ZkDbObjectId id = db->addScale(name, 1, i + 1, isXref(i));
    if (i == 0) db->setUnitScale(id);
    if (isUsed(i)) {
      zkhost::db::EntityFields text;
      text.kind = zkhost::db::Kind::Text;
      text.annotative = true;
      text.scales = {id};
      db->addEntity(text);
    }
  }
  db->variables().setUnchecked("HIDEXREFSCALES", static_cast<std::int16_t>(0));
  BigDrawing drawing;
  drawing.db = db.get();
  drawing.scope = std::make_unique<zkhost::DocumentScope>(std::move(db), "bench.zkd");
  return drawing;
}

// The first count rows that are neither used, nor from an external reference, nor the unit scale.
ZkIndexSet normalRows(int scales, std::size_t count) {
  ZkIndexSet rows;
  for (int i = 0; i < scales && rows.count() < count; ++i)
    if (!isUsed(i) && !isXref(i) && i != 0) rows.addIndex(static_cast<std::size_t>(i));
  return rows;
}

ZkIndexSet allRows(const ZkTableView& t) {
  ZkIndexSet all;
  for (std::int64_t i = 0; i < t.numberOfRows(); ++i) all.addIndex(static_cast<std::size_t>(i));
  return all;
}

class Steps : public zkhost::Driver {
 public:
  std::deque<std::function<void()>> steps;
  bool step() override {
    if (steps.empty()) return false;
    auto s = std::move(steps.front());
    steps.pop_front();
    s();
    return true;
  }
};

nlohmann::json apply(const nlohmann::json& act) {
  nlohmann::json r = zkhost::ui::apply(act);
  return r;
}

template <class F>
double seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

ZkTableView& table(ScaleListWindowController& c) {
  return *dynamic_cast<ZkTableView*>(c.window()->viewWithIdentifier("table"));
}

// Runs the editor in drawing mode with body as the user's first act, then cancels.
void inEditor(const std::function<void(ScaleListWindowController&)>& body) {
  auto controller = std::make_shared<ScaleListWindowController>(false);
  Steps user;
  user.steps = {[&] { body(*controller); }, [] { apply({{"cancel", true}}); }};
  zkhost::DriverScope scope(&user);
  controller->showModalWindow();
}

// The floor: one flat pass that copies every scale's name and units out of
// the drawing, the least an act that touches every row can do.
double floorSeconds(const zkhost::db::Database& db) {
  struct Row {
    std::string name;
    double paper, drawing;
  };
  return seconds([&] {
    std::vector<Row> rows;
    rows.reserve(db.scaleList().size());
    for (std::uint32_t s : db.scaleList()) rows.push_back({db.record(s).text, db.record(s).paperUnits(), db.record(s).drawingUnits()});
    benchmark::DoNotOptimize(rows.data());
  });
}

// Reports the act's time beside the floor's (both per iteration) and their ratio.
void report(benchmark::State& state, double actTotal, double floorTotal) {
  const double n = static_cast<double>(state.iterations());
  state.counters["ms"] = actTotal / n * 1e3;
  state.counters["floor ms"] = floorTotal / n * 1e3;
  state.counters["ratio"] = actTotal / floorTotal;
}

// Times each act and its floor in turn.
struct Timing {
  benchmark::State& state;
  const zkhost::db::Database& db;
  double act = 0, floor = 0;
  void add(double s) {
    state.SetIterationTime(s);
    act += s;
    floor += floorSeconds(db);
  }
  ~Timing() { report(state, act, floor); }
};

void BM_Open(benchmark::State& state) {
  BigDrawing drawing = openBigDrawing(static_cast<int>(state.range(0)));
  Timing timing{state, *drawing.db};
  for (auto _ : state) {
    auto controller = std::make_shared<ScaleListWindowController>(false);
    Steps user;
    std::chrono::steady_clock::time_point opened;
    user.steps = {[&] { opened = std::chrono::steady_clock::now(); }, [] { apply({{"cancel", true}}); }};
    zkhost::DriverScope scope(&user);
    auto t0 = std::chrono::steady_clock::now();
    controller->showModalWindow();
    timing.add(std::chrono::duration<double>(opened - t0).count());
  }
}

void BM_SelectAll(benchmark::State& state) {
  BigDrawing drawing = openBigDrawing(static_cast<int>(state.range(0)));
  Timing timing{state, *drawing.db};
  inEditor([&](ScaleListWindowController& c) {
    ZkTableView& t = table(c);
    const ZkIndexSet all = allRows(t);
    for (auto _ : state) {
      t.deselectAll();
      timing.add(seconds([&] { t.selectRowIndexesByExtendingSelection(all, false); }));
    }
    if (c.selectionIsScaleType(kScaleTypeNormal | kScaleTypeReferenced | kScaleTypeXref) == false)
      state.SkipWithError("the selection state is not 7");
  });
}

void BM_Add(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BigDrawing drawing = openBigDrawing(n);
  Timing timing{state, *drawing.db};
  inEditor([&](ScaleListWindowController& c) {
    ZkTableView& t = table(c);
    for (auto _ : state) {
      t.abortEditing();
      t.selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(static_cast<std::size_t>(n / 2)), false);
      timing.add(seconds([&] { apply({{"click", "segments"}, {"segment", 0}}); }));
    }
    state.counters["rows"] = static_cast<double>(t.numberOfRows());
  });
}

void BM_DeleteHalf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BigDrawing drawing = openBigDrawing(n);
  Timing timing{state, *drawing.db};
  for (auto _ : state) {
    state.PauseTiming();
    inEditor([&](ScaleListWindowController& c) {
      ZkTableView& t = table(c);
      t.selectRowIndexesByExtendingSelection(normalRows(n, static_cast<std::size_t>(n / 2)), false);
      const std::int64_t before = t.numberOfRows();
      timing.add(seconds([&] { apply({{"click", "segments"}, {"segment", 1}}); }));
      if (before - t.numberOfRows() != n / 2) state.SkipWithError("not half the rows deleted");
    });
    state.ResumeTiming();
  }
}

void BM_Drop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BigDrawing drawing = openBigDrawing(n);
  Timing timing{state, *drawing.db};
  inEditor([&](ScaleListWindowController& c) {
    for (auto _ : state)
      timing.add(seconds([&] {
        if (apply({{"drag", {n * 9 / 10}}, {"to", 10}}).value("result", "") != "accepted")
          throw std::runtime_error("the drop was not accepted");
      }));
    (void)c;
  });
}

// The whole session before OK (a rename, every row selected, a delete of
// half the rows, an add, a drop); only OK is timed. Afterwards the drawing
// must hold exactly the rows the user confirmed, in their order.
void BM_Ok(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double act = 0, floor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BigDrawing drawing = openBigDrawing(n);
    floor += floorSeconds(*drawing.db);
    auto controller = std::make_shared<ScaleListWindowController>(false);
    Steps user;
    double okTime = 0;
    std::vector<std::string> confirmed;
    user.steps = {[] { apply({{"edit", {5, 0}}, {"text", "Renamed"}}); },
                  [&] {
                    ZkTableView& t = table(*controller);
                    t.selectRowIndexesByExtendingSelection(allRows(t), false);
                    t.selectRowIndexesByExtendingSelection(normalRows(n, static_cast<std::size_t>(n / 2)), false);
                    apply({{"click", "segments"}, {"segment", 1}});
                    t.selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(20), false);
                    apply({{"click", "segments"}, {"segment", 0}});
                    apply({{"end", true}});
                    apply({{"drag", {n * 3 / 10}}, {"to", 10}});
                    for (const auto& entry : *controller->currentScaleList()) confirmed.push_back(*entry->scaleName());
                  },
                  [&] { okTime = seconds([] { apply({{"ok", true}}); }); }};
    {
      zkhost::DriverScope scope(&user);
      controller->showModalWindow();
    }
    state.SetIterationTime(okTime);
    act += okTime;
    std::vector<std::string> stored;
    for (std::uint32_t s : drawing.db->scaleList()) stored.push_back(drawing.db->record(s).text);
    if (confirmed.size() != static_cast<std::size_t>(n - n / 2 + 1) || stored != confirmed) {
      state.SkipWithError("the drawing does not hold the confirmed list");
      break;
    }
    controller.reset();
    drawing = BigDrawing();
    state.ResumeTiming();
  }
  report(state, act, floor);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Open)->Apply(sizes);
BENCHMARK(BM_SelectAll)->Apply(sizes);
BENCHMARK(BM_Add)->Apply(sizes);
BENCHMARK(BM_DeleteHalf)->Apply(sizes);
BENCHMARK(BM_Drop)->Apply(sizes);
BENCHMARK(BM_Ok)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
