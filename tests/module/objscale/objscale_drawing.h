// Drawings for the tests of the object scale dialogs, built in the test:
// the scales A, B, C and D besides the unit scale "1:1", and annotative
// entities, blocks, references and attributes carrying them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialogs/ObjectScaleWindowController.h"
#include "zkhost/db/db.h"
#include "zkhost/core/documents.h"

namespace objscale_test {

using zkhost::db::Database;
using zkhost::db::EntitySpec;
using zkhost::db::Kind;

// A drawing with the scales A, B, C and D besides the unit scale "1:1".
class GatherDrawing {
 public:
  explicit GatherDrawing(std::unique_ptr<Database> drawing = Database::newDrawing())
      : mOwned(std::move(drawing)), db(*mOwned) {
    A = db.addScale("A", 1, 2);
    B = db.addScale("B", 1, 5);
    C = db.addScale("C", 1, 10);
    D = db.addScale("D", 1, 20);
  }

  ZkDbObjectId entity(std::vector<ZkDbObjectId> scales, bool annotative = true, Kind kind = Kind::Text,
                      ZkDbObjectId layer = {}) {
    EntitySpec spec;
    spec.kind = kind;
    spec.annotative = annotative;
    spec.scales = std::move(scales);
    spec.layer = layer;
    return db.addEntity(spec);
  }
  ZkDbObjectId block(const std::string& name) { return db.addBlock(name); }
  ZkDbObjectId definition(ZkDbObjectId block, bool constant, bool annotative, std::vector<ZkDbObjectId> scales) {
    EntitySpec spec;
    spec.kind = Kind::AttributeDefinition;
    spec.tag = "T";
    spec.constant = constant;
    spec.annotative = annotative;
    spec.scales = std::move(scales);
    return db.addEntity(spec, block);
  }
  ZkDbObjectId reference(ZkDbObjectId block, bool annotative = false, std::vector<ZkDbObjectId> scales = {}) {
    EntitySpec spec;
    spec.kind = Kind::BlockReference;
    spec.block = block;
    spec.annotative = annotative;
    spec.scales = std::move(scales);
    return db.addEntity(spec);
  }
  ZkDbObjectId attribute(ZkDbObjectId ref, std::vector<ZkDbObjectId> scales, bool annotative = true,
                         bool erased = false) {
    EntitySpec spec;
    spec.annotative = annotative;
    spec.scales = std::move(scales);
    spec.erased = erased;
    spec.tag = "T";
    return db.addAttribute(ref, spec);
  }

  // Names of the scales an object carries, in order.
  std::vector<std::string> scalesOf(ZkDbObjectId id) const {
    std::vector<std::string> out;
    for (std::uint32_t s : db.record(id).scales) out.push_back(db.record(s).text);
    return out;
  }

  // Opens the drawing as the current document (once, after building).
  void open() {
    if (!mScope) mScope = std::make_unique<zkhost::DocumentScope>(std::move(mOwned));
  }

 private:
  std::unique_ptr<Database> mOwned;

 public:
  Database& db;
  ZkDbObjectId A, B, C, D;

 private:
  std::unique_ptr<zkhost::DocumentScope> mScope;
};

inline std::vector<std::string> handles(const std::vector<ZkDbObjectId>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) out.push_back(id.handle().text());
  return out;
}

inline std::vector<std::string> keys(const ZkOCScaleDictionary& d) {
  std::vector<std::string> out;
  for (const auto& slot : d) out.push_back(slot.key);
  return out;
}

}  // namespace objscale_test
