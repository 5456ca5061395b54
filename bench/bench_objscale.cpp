// The object scale dialog on large selections: gathering the scales of n
// selected annotative objects (four scales each, a fifth of them attributes
// of block references selected whole), and OK after 5 scales were deleted
// and 5 added through the dialog. Reports the time per object as well, which
// should stay flat across the sizes.
//
// The floors, measured in the same run: for gathering, one loop over the
// selected records as the drawing keeps them that collects the ids of the
// annotative objects (walking each block reference to its attributes) and
// counts their scales per scale; for OK, the same 5 adds and 5 removes, object
// by object, on the same scale sets laid out flat in one array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_scales.h"
#include "dialogs/ObjectScaleWindowController.h"
#include "scripted_user.h"
#include "zk/zkedss.h"
#include "zk/zkstatus.h"
#include "zkhost/db/db.h"
#include "zkhost/core/driver.h"
#include "zkhost/ui/ui.h"

namespace {

using zkhost::db::EntityFields;
using zkhost::db::Kind;

using bench::ImpliedSet;
using bench::kScaleCount;
using bench::rowsNamed;
using bench::scaleName;
using bench::topTable;

// Object i carries S01, S02, one of S03..S05 and one of S06..S08; every fifth
// object is the one annotative attribute of a block reference that is not
// annotative itself. Every entity of model space is selected beforehand.
struct BenchDrawing : bench::ScaledDrawing {
  explicit BenchDrawing(std::int64_t n) : ScaledDrawing(static_cast<std::size_t>(n + n / 5 + 8)) {
    ZkDbObjectId block = db->addBlock("Tag");
    selected.reserve(static_cast<std::size_t>(n));
    EntityFields fields;
    fields.annotative = true;
    fields.tag = "T";  // read by attributes only
    EntityFields reference;
    reference.kind = Kind::BlockReference;
    reference.block = block;
    for (std::int64_t i = 0; i < n; ++i) {
      fields.scales = {scales[1], scales[2], scales[3 + i % 3], scales[6 + i % 3]};
      if (i % 5 == 4) {
        ZkDbObjectId ref = db->addEntity(reference);
        db->addAttribute(ref, fields);
        selected.push_back(ref);
      } else {
        fields.kind = (i % 2) ? Kind::MText : Kind::Text;
        selected.push_back(db->addEntity(fields));
      }
    }
    db->setImpliedSelection(selected);
    open();
  }
  std::vector<ZkDbObjectId> selected;
};

// Scale ids of object i as the drawing lays them out (see BenchDrawing).
std::array<std::uint32_t, 4> flatScales(std::int64_t i) {
  return {1, 2, static_cast<std::uint32_t>(3 + i % 3), static_cast<std::uint32_t>(6 + i % 3)};
}

template <class F>
double seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void reportAgainstFloor(benchmark::State& state, double act, double floor) {
  const double n = static_cast<double>(state.iterations());
  state.counters["ms"] = act / n * 1e3;
  state.counters["floor ms"] = floor / n * 1e3;
  state.counters["ratio"] = act / floor;
}

// The gathering's floor: the selected records walked as the drawing keeps
// them, a block reference to its attributes, the annotative objects' ids
// collected and their scales counted per scale.
double gatherFloor(const zkhost::db::Database& db, const std::vector<ZkDbObjectId>& selected,
                   std::uint32_t scaleRecords) {
  std::vector<std::uint32_t> counts(scaleRecords, 0);
  std::vector<ZkDbObjectId> ids;
  const double s = seconds([&] {
    auto take = [&](std::uint32_t index) {
      const auto& rec = db.record(index);
      if (rec.erased() || !rec.has(zkhost::db::kAnnotative)) return;
      ids.push_back(db.idOf(index));
      for (std::uint32_t scale : rec.scales) ++counts[scale];
    };
    for (const ZkDbObjectId& id : selected) {
      if (db.record(id).kind == Kind::BlockReference)
        for (std::uint32_t attribute : db.attributes(id.index())) take(attribute);
      else
        take(id.index());
    }
    benchmark::DoNotOptimize(counts.data());
    benchmark::DoNotOptimize(ids.data());
  });
  return s;
}

// An object's scale set laid out inline: room for the four it carries and
// the five OK adds.
struct FlatSet {
  std::uint32_t count = 0;
  std::uint32_t ids[9] = {};
};

// OK's floor: S10..S14 added to each object's set and S03..S07 removed,
// never the last one, object by object in one flat array.
double applyFloor(std::int64_t n) {
  std::vector<FlatSet> sets(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const auto ids = flatScales(i);
    FlatSet& set = sets[static_cast<std::size_t>(i)];
    set.count = 4;
    std::copy(ids.begin(), ids.end(), set.ids);
  }
  return seconds([&] {
    for (FlatSet& set : sets) {
      std::uint32_t* const first = set.ids;
      for (std::uint32_t add = 10; add <= 14; ++add)
        if (std::find(first, first + set.count, add) == first + set.count) first[set.count++] = add;
      for (std::uint32_t del = 3; del <= 7; ++del) {
        std::uint32_t* it = std::find(first, first + set.count, del);
        if (it != first + set.count && set.count >= 2) {
          std::copy(it + 1, first + set.count, it);
          --set.count;
        }
      }
    }
    benchmark::DoNotOptimize(sets.data());
  });
}

void BM_Gather(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  BenchDrawing drawing(n);
  ImpliedSet set;
  const std::uint32_t scaleRecords = drawing.scales.back().index() + 1;
  std::size_t recorded = 0;
  double act = 0, floor = 0;
  for (auto _ : state) {
    std::shared_ptr<ObjectScaleWindowController> controller;
    const double s = seconds([&] { controller = std::make_shared<ObjectScaleWindowController>(set.ss); });
    state.SetIterationTime(s);
    act += s;
    floor += gatherFloor(*drawing.db, drawing.selected, scaleRecords);
    recorded = static_cast<std::size_t>(controller->selectedObjectIds().length());
    benchmark::DoNotOptimize(controller->allScales().size());
  }
  if (recorded != static_cast<std::size_t>(n)) state.SkipWithError("not every object was gathered");
  reportAgainstFloor(state, act, floor);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ApplyFiveAddedFiveDeleted(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  double act = 0, floor = 0;
  for (auto _ : state) {
    double okSeconds = 0;
    {
      BenchDrawing drawing(n);
      ImpliedSet set;
      auto controller = std::make_shared<ObjectScaleWindowController>(set.ss);
      ScriptedUser driver;
      zkhost::DriverScope scope(&driver);
      // Delete S03..S07, then add S10..S14 through the add dialog, then OK (timed).
      driver.then([] { zkhost::ui::apply({{"select", rowsNamed(topTable(), 3, 7)}}); });
      driver.then([] { zkhost::ui::apply({{"click", "segControl"}, {"segment", 1}}); });
      driver.then([] { zkhost::ui::apply({{"click", "segControl"}, {"segment", 0}}); });
      driver.then([] { zkhost::ui::apply({{"select", rowsNamed(topTable(), 10, 14)}}); });
      driver.then([] { zkhost::ui::apply({{"ok", true}}); });
      driver.then([&] {
        auto start = std::chrono::steady_clock::now();
        zkhost::ui::apply({{"ok", true}});
        okSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      });
      const int result = controller->showModalWindow();
      if (result != 1 || !driver.cancelled.empty() || controller->addedScales().size() != 5 ||
          controller->deletedScales().size() != 5) {
        state.SkipWithError("the dialog did not run as scripted");
        break;
      }
      // The first object ends with S01, S02 and S10..S14.
      const auto& rec = drawing.db->record(drawing.db->modelSpace()[0]);
      if (rec.scales.size() != 7) {
        state.SkipWithError("the first object does not carry the expected scales");
        break;
      }
      state.SetIterationTime(okSeconds);
      act += okSeconds;
      floor += applyFloor(n);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  reportAgainstFloor(state, act, floor);
}

}  // namespace

BENCHMARK(BM_Gather)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyFiveAddedFiveDeleted)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
