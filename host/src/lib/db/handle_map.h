// Handle -> record index, as an open-addressing table: 16 bytes a slot, no
// node per entry, at most three quarters full, which keeps a drawing of a
// million objects small and quick to load.
#pragma once

#include <cstdint>

#include "flat_slots.h"

namespace zkhost::db {

namespace detail {
struct HandleSlot {
  std::uint64_t key = 0;  // 0: free
  std::uint32_t value = 0;
  bool free() const { return key == 0; }
  std::size_t home() const {
    std::uint64_t k = key;
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }
};
}  // namespace detail

class FlatHandleMap : public FlatSlots<detail::HandleSlot> {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  std::uint32_t find(std::uint64_t key) const {
    const std::size_t i = at(key);
    return i == kNone ? kAbsent : slot(i).value;
  }
  // False when the key is there already (nothing changes). Key 0 is not allowed.
  bool insert(std::uint64_t key, std::uint32_t value) {
    if (key == 0) return false;
    return place({key, value}, [key](const detail::HandleSlot& s) { return s.key == key; });
  }
  // False when the key is not there.
  bool erase(std::uint64_t key) {
    const std::size_t i = at(key);
    if (i == kNone) return false;
    removeAt(i);
    return true;
  }

 private:
  std::size_t at(std::uint64_t key) const {
    if (key == 0) return kNone;
    return locate(detail::HandleSlot{key, 0}.home(), [key](const detail::HandleSlot& s) { return s.key == key; });
  }
};

}  // namespace zkhost::db
