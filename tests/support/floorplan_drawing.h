// The example floor plan (examples/floorplan.zkd) built with the database's
// own calls, record for record as the file reader builds it, for tests of
// the database that must not read files. tests/host/files checks that it
// is the example drawing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "zkhost/db/db.h"

// Builds one fixed drawing in memory and hands its ownership to the caller. Every object gets an
// explicit handle, and later calls find layers and scales again by looking that handle up, so
// those have to be added before anything that uses them. Blocks come next, then their contents,
// then the entities and the block references with their attributes. The order of the calls matters
// as much as the values, because the result is meant to match a drawing read from file record for
// record.
inline std::unique_ptr<zkhost::db::Database> floorplanDrawing() {
  using namespace zkhost::db;
  auto db = std::make_unique<Database>();
  Database& d = *db;
  auto id = [&](std::uint64_t handle) { return d.idOf(d.indexOfHandle(handle)); };
  for (const char* name : {"MEASUREMENT", "HIDEXREFSCALES"}) d.variables().setUnchecked(name, std::int16_t{1});
  d.variables().setUnchecked("ANNOALLVISIBLE", std::int16_t{0});

  d.addLayer("0", false, false, 0x10);
  d.addLayer("Walls", false, false, 0x11);
  d.addLayer("Annotation", false, false, 0x12);
  d.addLayer("Furniture", true, false, 0x13);
  d.addLayer("Construction", false, true, 0x14);
  d.setCurrentLayer(id(0x12));

  d.setUnitScale(d.addScale("1:1", 1, 1, false, 0x20));
  std::uint64_t handle = 0x21;
  // The counter hands out 0x21 to 0x25, so 0x23 is "1:50" and 0x24 is "1:100", the two scales most
  // objects below carry. Without the int cast, to_string would name the scale "1:50.000000".
  for (double units : {10, 20, 50, 100, 200}) d.addScale("1:" + std::to_string(int(units)), 1, units, false, handle++);
  d.addScale("Site|1:500", 1, 500, true, 0x26);
  d.addScale("Site|1:1000", 1, 1000, true, 0x27);
  d.setCurrentScale(id(0x23));

  // An annotative object's fields; scales by handle.
  auto fields = [&](Kind kind, std::uint64_t layer, double x, double y, std::string text,
                    std::initializer_list<std::uint64_t> scales, bool annotative = true) {
    // Starts from fresh fields on each call, so tag, block, constant and erased keep their
    // defaults unless the wrapping lambda sets them.
    EntityFields f;
    f.kind = kind;
    f.layer = id(layer);
    f.x = x;
    f.y = y;
    f.text = std::move(text);
    f.annotative = annotative;
    for (std::uint64_t s : scales) f.scales.push_back(id(s));
    return f;
  };
  auto definition = [&](double x, double y, const char* tag, const char* text,
                        std::initializer_list<std::uint64_t> scales, bool constant = false) {
    EntityFields f = fields(Kind::AttributeDefinition, 0x12, x, y, text, scales);
    f.tag = tag;
    f.constant = constant;
    return f;
  };
  // Both blocks exist before either is filled, and ROOMTAG is added first although DOOR is filled
  // first.
  ZkDbObjectId roomTag = d.addBlock("ROOMTAG", 0x30), door = d.addBlock("DOOR", 0x38);
  // The reader fills the blocks in the order of its walk over what they show.
  d.addEntity(fields(Kind::Hatch, 0x11, 0, 0, "", {}, false), door, 0x39);
  d.addEntity(definition(450, 100, "NUMBER", "D1", {0x23}), door, 0x3A);
  d.addEntity(definition(0, 250, "NAME", "Room", {0x23}), roomTag, 0x31);
  d.addEntity(definition(0, 0, "AREA", "0 m²", {0x23}), roomTag, 0x32);
  // The only constant definition; the ROOMTAG references below carry NAME and AREA attributes but
  // none for FLOOR.
  d.addEntity(definition(0, -250, "FLOOR", "Ground floor", {0x23, 0x24}, true), roomTag, 0x33);

  // Passes an empty id where the block contents above pass their block.
  d.addEntity(fields(Kind::Hatch, 0x11, 0, 0, "outer walls", {}, false), {}, 0x100);
  d.addEntity(fields(Kind::Text, 0x12, 1500, 6500, "Kitchen", {0x23, 0x24}), {}, 0x101);
  d.addEntity(fields(Kind::Text, 0x12, 6000, 6500, "Living room", {0x23}), {}, 0x102);
  d.addEntity(fields(Kind::Text, 0x12, 9500, 2000, "Bedroom", {0x24, 0x25}), {}, 0x103);
  d.addEntity(fields(Kind::MText, 0x12, 500, -1200, "All dimensions in millimetres.\nCheck on site.", {0x24}), {}, 0x104);
  d.addEntity(fields(Kind::Dimension, 0x12, 2100, 9300, "4200", {0x23}), {}, 0x105);
  d.addEntity(fields(Kind::Dimension, 0x12, 7200, 9300, "6000", {0x23, 0x24}), {}, 0x106);
  d.addEntity(fields(Kind::Dimension, 0x12, 12300, 4500, "9000", {0x24}), {}, 0x107);
  d.addEntity(fields(Kind::Leader, 0x12, 4200, 3000, "Window 1200 × 1400", {0x23}), {}, 0x108);
  d.addEntity(fields(Kind::Text, 0x10, 0, -2000, "Ground floor plan", {}, false), {}, 0x109);
  d.addEntity(fields(Kind::Text, 0x13, 6500, 5000, "Sofa", {0x23}), {}, 0x10A);
  d.addEntity(fields(Kind::Text, 0x12, 11000, -2000, "North", {0x26}), {}, 0x10B);
  // Leaves out the last argument, so this object is annotative yet has no scales, unlike the
  // hatches, which are not annotative.
  d.addEntity(fields(Kind::Proxy, 0x12, 11000, 8500, "Survey mark", {}), {}, 0x10C);
  d.addEntity(fields(Kind::Text, 0x14, 3000, 3000, "Old wall", {0x22}), {}, 0x10D);

  auto reference = [&](std::uint64_t layer, double x, double y, ZkDbObjectId block, std::uint64_t h) {
    EntityFields f = fields(Kind::BlockReference, layer, x, y, "", {}, false);
    f.block = block;
    return d.addEntity(f, {}, h);
  };
  // Positions are given in the drawing, not relative to the block: the door at (4200, 0) plus its
  // definition's (450, 100) gives (4650, 100).
  auto attribute = [&](ZkDbObjectId owner, double x, double y, const char* tag, const char* text,
                       std::initializer_list<std::uint64_t> scales, std::uint64_t h, bool erased = false) {
    EntityFields f = fields(Kind::Attribute, 0x12, x, y, text, scales);
    f.tag = tag;
    f.erased = erased;
    d.addAttribute(owner, f, h);
  };
  ZkDbObjectId kitchen = reference(0x12, 1500, 5800, roomTag, 0x110);
  attribute(kitchen, 1500, 6050, "NAME", "Kitchen", {0x23}, 0x111);
  attribute(kitchen, 1500, 5800, "AREA", "12.6 m²", {0x23, 0x24}, 0x112);
  ZkDbObjectId living = reference(0x12, 6000, 5800, roomTag, 0x113);
  // Erased, with the same tag and place as the live attribute after it, so a lookup by tag has a
  // stale record to pass over.
  attribute(living, 6000, 6050, "NAME", "Lounge", {0x23}, 0x114, true);
  attribute(living, 6000, 6050, "NAME", "Living room", {0x23}, 0x115);
  attribute(living, 6000, 5800, "AREA", "24.0 m²", {0x24}, 0x116);
  ZkDbObjectId entrance = reference(0x11, 4200, 0, door, 0x117);
  attribute(entrance, 4650, 100, "NUMBER", "D1", {0x23, 0x24}, 0x118);
  // Stays last, so the flag ends up false whatever the calls above did to it.
  d.setModified(false);
  return db;
}
