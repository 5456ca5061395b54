// What the object scale and undo benchmarks' drawings share: the scales
// S01 .. S16 and a drawing that holds them, made the current document once
// the benchmark has added its objects.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zkhost/core/documents.h"
#include "zkhost/db/db.h"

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

}  // namespace bench
