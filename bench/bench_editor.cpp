// The scale list editor on a drawing list of 10,000 scales, 1,000 of them
// used by objects and 1,000 from external references (shown): opening the
// dialog, a selection change with every row selected, an add, a delete of
// 5,000 rows, a drop and OK. Each should take less than a frame (16 ms).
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

#include "dialogs/ScaleListWindowController.h"
#include "zkhost/db/db.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/driver.h"
#include "zkhost/ui/ui.h"

namespace {

constexpr int kScales = 10000;

bool isUsed(int i) { return i % 10 == 3; }
bool isXref(int i) { return i % 10 == 7; }

// The drawing, open as the current document while the object lives.
struct BigDrawing {
  zkhost::db::Database* db = nullptr;
  std::unique_ptr<zkhost::DocumentScope> scope;
};

BigDrawing openBigDrawing() {
  auto db = std::make_unique<zkhost::db::Database>();
  db->reserve(kScales + kScales / 10 + 8);
  db->setCurrentLayer(db->addLayer("0"));
  for (int i = 0; i < kScales; ++i) {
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
ZkIndexSet normalRows(std::size_t count) {
  ZkIndexSet rows;
  for (int i = 0; i < kScales && rows.count() < count; ++i)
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

void BM_Open(benchmark::State& state) {
  BigDrawing drawing = openBigDrawing();
  for (auto _ : state) {
    auto controller = std::make_shared<ScaleListWindowController>(false);
    Steps user;
    std::chrono::steady_clock::time_point opened;
    user.steps = {[&] { opened = std::chrono::steady_clock::now(); }, [] { apply({{"cancel", true}}); }};
    zkhost::DriverScope scope(&user);
    auto t0 = std::chrono::steady_clock::now();
    controller->showModalWindow();
    state.SetIterationTime(std::chrono::duration<double>(opened - t0).count());
  }
}

void BM_SelectAll(benchmark::State& state) {
  BigDrawing drawing = openBigDrawing();
  inEditor([&](ScaleListWindowController& c) {
    ZkTableView& t = table(c);
    const ZkIndexSet all = allRows(t);
    for (auto _ : state) {
      t.deselectAll();
      state.SetIterationTime(seconds([&] { t.selectRowIndexesByExtendingSelection(all, false); }));
    }
    if (c.selectionIsScaleType(kScaleTypeNormal | kScaleTypeReferenced | kScaleTypeXref) == false)
      state.SkipWithError("the selection state is not 7");
  });
}

void BM_Add(benchmark::State& state) {
  BigDrawing drawing = openBigDrawing();
  inEditor([&](ScaleListWindowController& c) {
    ZkTableView& t = table(c);
    for (auto _ : state) {
      t.abortEditing();
      t.selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(5000), false);
      state.SetIterationTime(seconds([&] { apply({{"click", "segments"}, {"segment", 0}}); }));
    }
    state.counters["rows"] = static_cast<double>(t.numberOfRows());
  });
}

void BM_Delete5000(benchmark::State& state) {
  BigDrawing drawing = openBigDrawing();
  for (auto _ : state) {
    state.PauseTiming();
    inEditor([&](ScaleListWindowController& c) {
      ZkTableView& t = table(c);
      t.selectRowIndexesByExtendingSelection(normalRows(5000), false);
      const std::int64_t before = t.numberOfRows();
      state.SetIterationTime(seconds([&] { apply({{"click", "segments"}, {"segment", 1}}); }));
      if (before - t.numberOfRows() != 5000) state.SkipWithError("not 5,000 rows deleted");
    });
    state.ResumeTiming();
  }
}

void BM_Drop(benchmark::State& state) {
  BigDrawing drawing = openBigDrawing();
  inEditor([&](ScaleListWindowController& c) {
    for (auto _ : state)
      state.SetIterationTime(seconds([&] {
        if (apply({{"drag", {9000}}, {"to", 10}}).value("result", "") != "accepted")
          throw std::runtime_error("the drop was not accepted");
      }));
    (void)c;
  });
}

// The whole session before OK (a rename, every row selected, a delete of
// 5,000 rows, an add, a drop); only OK is timed. Afterwards the drawing
// must hold exactly the rows the user confirmed, in their order.
void BM_Ok(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    BigDrawing drawing = openBigDrawing();
    auto controller = std::make_shared<ScaleListWindowController>(false);
    Steps user;
    double okTime = 0;
    std::vector<std::string> confirmed;
    user.steps = {[] { apply({{"edit", {5, 0}}, {"text", "Renamed"}}); },
                  [&] {
                    ZkTableView& t = table(*controller);
                    t.selectRowIndexesByExtendingSelection(allRows(t), false);
                    t.selectRowIndexesByExtendingSelection(normalRows(5000), false);
                    apply({{"click", "segments"}, {"segment", 1}});
                    t.selectRowIndexesByExtendingSelection(ZkIndexSet::indexSetWithIndex(20), false);
                    apply({{"click", "segments"}, {"segment", 0}});
                    apply({{"end", true}});
                    apply({{"drag", {3000}}, {"to", 10}});
                    for (const auto& entry : *controller->currentScaleList()) confirmed.push_back(*entry->scaleName());
                  },
                  [&] { okTime = seconds([] { apply({{"ok", true}}); }); }};
    {
      zkhost::DriverScope scope(&user);
      controller->showModalWindow();
    }
    state.SetIterationTime(okTime);
    std::vector<std::string> stored;
    for (std::uint32_t s : drawing.db->scaleList()) stored.push_back(drawing.db->record(s).text);
    if (confirmed.size() != static_cast<std::size_t>(kScales - 5000 + 1) || stored != confirmed) {
      state.SkipWithError("the drawing does not hold the confirmed list");
      break;
    }
    controller.reset();
    drawing = BigDrawing();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_Open)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete5000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Drop)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ok)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
