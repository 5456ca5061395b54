// Large synthetic drawings for benchmarks and tests of scale: many
// annotative objects carrying scales, block references with annotative
// attributes, and a scale list of a chosen length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zkhost/db/db.h"

namespace zkhost::db {

struct SyntheticDrawingOptions {
  // Annotative objects in all: texts, dimensions, leaders and multiline
  // texts of model space, and attributes of block references.
  std::size_t annotativeObjects = 1000;
  // Scales each annotative object carries (at most the list's length).
  std::uint32_t scalesPerObject = 2;
  // Length of the drawing's scale list, "1:1" (the unit scale) included.
  std::uint32_t scaleListLength = 20;
  // Share of the annotative objects that are attributes of block references.
  double attributeShare = 0.2;
  // Attributes of each block reference.
  std::uint32_t attributesPerReference = 2;
  // Seed of the pseudo-random positions, texts and choices of scales.
  std::uint32_t seed = 1;
};

std::unique_ptr<Database> makeSyntheticDrawing(const SyntheticDrawingOptions& options);

}  // namespace zkhost::db
