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
using zkhost::db::EntityFields;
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
    EntityFields fields;
    fields.kind = kind;
    fields.annotative = annotative;
    fields.scales = std::move(scales);
    fields.layer = layer;
    return db.addEntity(fields);
  }
  ZkDbObjectId block(const std::string& name) { return db.addBlock(name); }
  ZkDbObjectId definition(ZkDbObjectId block, bool constant, bool annotative, std::vector<ZkDbObjectId> scales) {
    EntityFields fields;
    fields.kind = Kind::AttributeDefinition;
    fields.tag = "T";
    fields.constant = constant;
    fields.annotative = annotative;
    fields.scales = std::move(scales);
    return db.addEntity(fields, block);
  }
  ZkDbObjectId reference(ZkDbObjectId block, bool annotative = false, std::vector<ZkDbObjectId> scales = {}) {
    EntityFields fields;
    fields.kind = Kind::BlockReference;
    fields.block = block;
    fields.annotative = annotative;
    fields.scales = std::move(scales);
    return db.addEntity(fields);
  }
  ZkDbObjectId attribute(ZkDbObjectId ref, std::vector<ZkDbObjectId> scales, bool annotative = true,
                         bool erased = false) {
    EntityFields fields;
    fields.annotative = annotative;
    fields.scales = std::move(scales);
    fields.erased = erased;
    fields.tag = "T";
    return db.addAttribute(ref, fields);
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
