// What the object scale and undo benchmarks share: the scales S01 .. S16, a
// drawing that holds them, made the current document once the benchmark has
// added its objects, the implied selection as a selection set, and the rows
// of the object scale dialog's table that show given scales.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zk/zkedss.h"
#include "zk/zkstatus.h"
#include "zkhost/core/documents.h"
#include "zkhost/db/db.h"
#include "zkhost/ui/ui.h"

namespace bench {

constexpr int kScaleCount = 16;

// "S01", "S02", ...
inline std::string scaleName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "S%02d", i);
  return buf;
}

// A new drawing holding S01 .. S16 (S<s> is 1 : 10 s), with room reserved
// for `records` more records.
class ScaledDrawing {
 public:
  explicit ScaledDrawing(std::size_t records)
      : mOwned(zkhost::db::Database::newDrawing()), db(mOwned.get()), scales(kScaleCount + 1) {
    db->reserve(records + kScaleCount);
    for (int s = 1; s <= kScaleCount; ++s) scales[s] = db->addScale(scaleName(s), 1, 10.0 * s);
  }

  // Makes the drawing the current document, once its objects are added.
  void open() { mScope = std::make_unique<zkhost::DocumentScope>(std::move(mOwned)); }

 private:
  std::unique_ptr<zkhost::db::Database> mOwned;
  std::unique_ptr<zkhost::DocumentScope> mScope;

 public:
  zkhost::db::Database* db;
  std::vector<ZkDbObjectId> scales;  // scales[s] is S<s>; scales[0] is unused
};

// The implied selection as a selection set, freed when it goes.
struct ImpliedSet {
  zkds_name ss = {0, 0};
  ImpliedSet() {
    if (zkedSSGet(L"_I", nullptr, nullptr, nullptr, ss) != ZKRTNORM) throw std::runtime_error("no implied selection");
  }
  ~ImpliedSet() { zkedSSFree(ss); }
  ImpliedSet(const ImpliedSet&) = delete;
  ImpliedSet& operator=(const ImpliedSet&) = delete;
};

// The table of the dialog on top.
inline nlohmann::json topTable() { return zkhost::ui::snapshot().at("stack").back().at("views").at("scaleTable"); }

// The rows of a table that show S<first> .. S<last>.
inline std::vector<std::int64_t> rowsNamed(const nlohmann::json& table, int first, int last) {
  std::vector<std::int64_t> rows;
  const auto& all = table.at("rows");
  for (std::size_t r = 0; r < all.size(); ++r) {
    const std::string name = all[r][0].get<std::string>();
    for (int s = first; s <= last; ++s)
      if (name == scaleName(s)) rows.push_back(static_cast<std::int64_t>(r));
  }
  return rows;
}

}  // namespace bench
