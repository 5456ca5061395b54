/*
 * Walks the drawing database and builds one JSON value from it. Records refer to one another by
 * index, so layers, scales and blocks are looked up through the database and written as names,
 * while entities are identified by their handle text. Objects come first, with block references
 * also visiting their attributes and block definition, then layers, scales and the implied
 * selection. The database is only read, and the result holds its own copies.
 */
#include "drawing_view.h"


namespace zkhost::app {

namespace {

std::string handleOf(const db::Record& r) { return ZkDbHandle(r.handle).text(); }

// Names keep the order of the record's own scale indices. A record without scales gives an empty
// array, not null.
nlohmann::json scaleNames(const db::Database& d, const db::Record& r) {
  nlohmann::json names = nlohmann::json::array();
  for (std::uint32_t s : r.scales) names.push_back(d.record(s).text);
  return names;
}

// kNoIndex marks a record without a layer and must be tested before the lookup, as it is no valid
// index. Such a record gets an empty name.
std::string layerName(const db::Database& d, const db::Record& r) {
  return r.layer == db::kNoIndex ? std::string() : d.record(r.layer).text;
}

}  // namespace

nlohmann::json describeDrawing(const db::Database& d) {
  nlohmann::json objects = nlohmann::json::array();
  for (std::uint32_t i : d.modelSpace()) {
    const db::Record& r = d.record(i);
    if (r.erased()) continue;
    nlohmann::json o = {{"handle", handleOf(r)}, {"kind", db::kindName(r.kind)}, {"x", r.x},   {"y", r.y},
                        {"text", r.text},       {"layer", layerName(d, r)},     {"annotative", r.has(db::kAnnotative)},
                        {"scales", scaleNames(d, r)}};
    if (r.kind == db::Kind::BlockReference) {
      nlohmann::json attributes = nlohmann::json::array();
      std::int64_t number = 0;  // as a sub-entity pick counts them: from 1, erased ones left out
      for (std::uint32_t a : d.attributes(i)) {
        const db::Record& ar = d.record(a);
        if (ar.erased()) continue;
        // The number rises only past the erased test: of three attributes with the second erased,
        // the first gets 1 and the third gets 2.
        attributes.push_back({{"handle", handleOf(ar)}, {"tag", d.tag(a)},       {"number", ++number},
                              {"x", ar.x},              {"y", ar.y},             {"text", ar.text},
                              {"layer", layerName(d, ar)}, {"annotative", ar.has(db::kAnnotative)},
                              {"scales", scaleNames(d, ar)}});
      }
      o["attributes"] = attributes;
      std::uint32_t block = d.referencedBlock(i);
      nlohmann::json constants = nlohmann::json::array();
      // Without a block the "block" key is absent, but "constants" is still written as an empty
      // array.
      if (block != db::kNoIndex) {
        o["block"] = d.record(block).text;
        for (std::uint32_t e : d.blockEntities(block)) {
          const db::Record& er = d.record(e);
          // Only constant definitions pass. For example, one at x 5 in a block referenced at x 100
          // is reported at x 105.
          if (er.erased() || er.kind != db::Kind::AttributeDefinition || !er.has(db::kConstant)) continue;
          // Constant definitions show at the reference, offset as in the block.
          constants.push_back({{"handle", handleOf(er)}, {"tag", d.tag(e)},
                               {"x", r.x + er.x},        {"y", r.y + er.y},
                               {"text", er.text},        {"annotative", er.has(db::kAnnotative)},
                               {"scales", scaleNames(d, er)}});
        }
      }
      o["constants"] = constants;
    }
    objects.push_back(std::move(o));
  }
  nlohmann::json layers = nlohmann::json::array();
  for (std::uint32_t i : d.layers()) {
    const db::Record& r = d.record(i);
    if (r.erased()) continue;
    layers.push_back({{"name", r.text}, {"locked", r.has(db::kLocked)}, {"frozen", r.has(db::kFrozen)},
                      {"current", i == d.currentLayer()}});
  }
  nlohmann::json scales = nlohmann::json::array();
  // The counts are looked up by record index, and the list may be shorter than the highest index;
  // a scale beyond its end is reported as used 0 times.
  auto uses = d.scaleUseCounts();
  for (std::uint32_t i : d.scaleList()) {
    const db::Record& r = d.record(i);
    scales.push_back({{"name", r.text}, {"paperUnits", r.x}, {"drawingUnits", r.y}, {"unit", i == d.unitScale()},
                      {"xref", r.has(db::kXref)}, {"used", i < uses.size() ? uses[i] : 0}});
  }
  nlohmann::json implied = nlohmann::json::array();
  // Written as handles, the same text as each object's "handle", so the two can be matched.
  for (std::uint32_t i : d.impliedSelection()) implied.push_back(handleOf(d.record(i)));
  return {{"objects", objects}, {"layers", layers}, {"scales", scales}, {"implied", implied},
          {"modified", d.modified()}};
}

}  // namespace zkhost::app
