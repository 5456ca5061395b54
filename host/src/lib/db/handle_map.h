// Records by handle: the database keeps a FlatIndex of record indexes under a
// hash of their handles (8 bytes a slot, no node per entry, at most three
// quarters full), which keeps a drawing of a million objects small and quick
// to load. A hit is confirmed against the record's own handle.
#pragma once

#include <cstdint>

#include "flat_slots.h"

namespace zkhost::db {

// The hash a handle is kept under. Handles are often consecutive; mixing
// spreads them over the table.
inline std::uint32_t handleHash(std::uint64_t handle) {
  handle ^= handle >> 33;
  handle *= 0xff51afd7ed558ccdULL;
  handle ^= handle >> 33;
  return static_cast<std::uint32_t>(handle);
}

}  // namespace zkhost::db
