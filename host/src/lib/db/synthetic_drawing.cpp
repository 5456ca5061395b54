/*
 * Builds a drawing filled with made-up annotative objects, with size, scale list and share of
 * attributes set by the options. Layers, scales and one block of attribute definitions come first,
 * since the entities refer to them by id. One loop then adds plain entities and, between or after
 * them, block references with attributes. Each random value comes from one generator, so adding,
 * dropping or moving a call to it changes what follows for the same seed.
 */
#include "zkhost/db/synthetic_drawing.h"

#include <algorithm>
#include <string>

namespace zkhost::db {

namespace {
// A small, fast generator: the same seed gives the same drawing everywhere.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : mState(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (mState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // n must not be 0. The one caller passes the number of scales, which is at least 1.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  double coordinate() { return static_cast<double>(next() % 10000000) / 100.0; }  // 0 .. 100 km in mm, to 0.01

 private:
  std::uint64_t mState;
};
}  // namespace

std::unique_ptr<Database> makeSyntheticDrawing(const SyntheticDrawingOptions& options) {
  auto db = Database::newDrawing();
  SplitMix rng(options.seed);
  // Guards the division when references carry no attributes.
  db->reserve(options.annotativeObjects + options.annotativeObjects / std::max<std::uint32_t>(1, options.attributesPerReference) +
              options.scaleListLength + 16);
  ZkDbObjectId text = db->addLayer("Text");
  ZkDbObjectId dims = db->addLayer("Dimensions");
  db->addLayer("Locked", true, false);
  db->setCurrentLayer(text);

  std::vector<ZkDbObjectId> scales = {db->idOf(db->unitScale())};
  // The unit scale already in the list counts as one, so a length of 5 adds 1:2 to 1:5. The first
  // scale marked as xref is i = 16, "1:17".
  for (std::uint32_t i = 1; i < std::max<std::uint32_t>(1, options.scaleListLength); ++i)
    scales.push_back(db->addScale("1:" + std::to_string(i + 1), 1, i + 1, i % 17 == 16));
  std::uint32_t perObject = std::min<std::uint32_t>(options.scalesPerObject, static_cast<std::uint32_t>(scales.size()));

  // A block with annotative attribute definitions, one of them constant.
  ZkDbObjectId block = db->addBlock("TAG");
  EntityFields def;
  def.kind = Kind::AttributeDefinition;
  def.annotative = true;
  def.scales = {scales[0]};
  for (std::uint32_t a = 0; a < options.attributesPerReference; ++a) {
    def.tag = "T" + std::to_string(a);
    def.constant = a == 0;
    db->addEntity(def, block);
  }

  EntityFields e;
  e.annotative = true;
  auto pickScales = [&](EntityFields& s) {
    s.scales.clear();
    std::uint32_t first = rng.below(static_cast<std::uint32_t>(scales.size()));
    // Takes neighbours in the list and wraps at its end: with 5 scales, first = 3 and perObject =
    // 3 this gives places 3, 4 and 0. As perObject is at most the list's length, no scale repeats.
    for (std::uint32_t k = 0; k < perObject; ++k) s.scales.push_back(scales[(first + k) % scales.size()]);
  };
  const Kind kinds[] = {Kind::Text, Kind::Dimension, Kind::Leader, Kind::MText};
  auto attributes = static_cast<std::size_t>(static_cast<double>(options.annotativeObjects) * options.attributeShare);
  if (options.attributesPerReference == 0) attributes = 0;
  std::size_t entities = options.annotativeObjects - attributes;
  std::size_t attributesLeft = attributes;
  // Runs on after the last plain entity until the attributes are used up too. References come on
  // top of the requested number of objects.
  for (std::size_t i = 0; i < entities || attributesLeft > 0; ++i) {
    if (i < entities) {
      e.kind = kinds[i % 4];
      e.layer = e.kind == Kind::Dimension ? dims : text;
      e.x = rng.coordinate();
      e.y = rng.coordinate();
      e.text = "Room " + std::to_string(i);
      pickScales(e);
      db->addEntity(e);
    }
    if (attributesLeft > 0 && (i >= entities || i % 4 == 3)) {
      EntityFields ref;
      ref.kind = Kind::BlockReference;
      ref.block = block;
      ref.x = rng.coordinate();
      ref.y = rng.coordinate();
      ZkDbObjectId r = db->addEntity(ref);
      // The last reference may get fewer: 7 attributes at 3 each make references of 3, 3 and 1.
      for (std::uint32_t a = 0; a < options.attributesPerReference && attributesLeft > 0; ++a, --attributesLeft) {
        EntityFields at;
        at.annotative = true;
        at.tag = "T" + std::to_string(a);
        at.text = std::to_string(i) + "." + std::to_string(a);
        at.x = ref.x;
        at.y = ref.y - 250.0 * a;
        pickScales(at);
        db->addAttribute(r, at);
      }
    }
  }
  db->setModified(false);
  return db;
}

}  // namespace zkhost::db
