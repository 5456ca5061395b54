// A drawing as the database holds it, written out record by record for
// tests to compare states without the file layer: every record (erased
// ones too) with its fields by meaning, the lists that order them, the
// current layer, the unit scale, the variables and the implied selection.
// Two dumps are equal when the drawings hold the same objects in the same
// order, whatever the database's internal indexes of tags and tables.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "zkhost/db/db.h"

inline std::string drawingDump(const zkhost::db::Database& d) {
  using namespace zkhost::db;
  std::ostringstream o;
  o << std::hex << std::uppercase;
  auto handle = [&](std::uint32_t i) -> std::ostream& {
    if (i == kNoIndex) return o << '-';
    return o << d.record(i).handle;
  };
  auto list = [&](const char* what, const std::vector<std::uint32_t>& items) {
    o << what << ':';
    for (std::uint32_t i : items) handle(i) << ' ';
    o << '\n';
  };
  for (std::uint32_t i = 0; i < d.recordCount(); ++i) {
    const Record& r = d.record(i);
    o << r.handle << ' ' << kindName(r.kind) << " flags " << int(r.flags) << " \"" << r.text << "\" owner ";
    handle(r.owner) << " layer ";
    handle(r.layer);
    if (r.kind == Kind::BlockReference) {
      o << " shows ";
      handle(d.referencedBlock(i));
    }
    if (r.kind == Kind::Attribute || r.kind == Kind::AttributeDefinition) o << " tag " << d.tag(i);
    o << " scales ";
    for (std::uint32_t s : r.scales) handle(s) << ' ';
    if (r.kind == Kind::Scale) o << " units " << r.paperUnits() << ':' << r.drawingUnits();
    if (isEntity(r.kind)) o << " at " << r.position().x << ',' << r.position().y;
    o << '\n';
    if (r.kind == Kind::Block) list("  entities", d.blockEntities(i));
    if (r.kind == Kind::BlockReference) list("  attributes", d.attributes(i));
  }
  list("layers", d.layers());
  list("scale list", d.scaleList());
  list("blocks", d.blocks());
  list("model space", d.modelSpace());
  list("implied selection", d.impliedSelection());
  o << "current layer ";
  handle(d.currentLayer()) << "\nunit scale ";
  handle(d.unitScale()) << '\n' << std::dec;
  for (const auto& [name, value] : d.variables().values()) {
    o << name << '=';
    std::visit([&](const auto& v) { o << v; }, value);
    o << '\n';
  }
  return o.str();
}
