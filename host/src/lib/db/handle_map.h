// Records by handle: the database keeps a FlatIndex of record indexes under a
// hash of their handles (8 bytes a slot, no node per entry, at most three
// quarters full), which keeps a drawing of a million objects small and quick
// to load. A hit is confirmed against the record's own handle.
#pragma once

#include <cstdint>

#include "flat_slots.h"

namespace zkhost::db {

// The hash a handle is kept under. Handles are often consecutive, and a
// drawing's records mostly come in the order of their handles: sixteen
// consecutive handles keep to neighbouring slots, so that loading touches the
// table in order, and a mix of the rest spreads such runs over the table.
inline std::uint32_t handleHash(std::uint64_t handle) {
  std::uint64_t run = handle >> 4;
  run ^= run >> 33;
  run *= 0xff51afd7ed558ccdULL;
  run ^= run >> 33;
  return static_cast<std::uint32_t>(run << 4 | (handle & 15));
}

}  // namespace zkhost::db
