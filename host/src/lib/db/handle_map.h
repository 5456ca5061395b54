// Handle -> record index, as an open-addressing table: 16 bytes a slot, no
// node per entry, at most three quarters full, which keeps a drawing of a
// million objects small and quick to load.
#pragma once

#include <cstdint>
#include <vector>

namespace zkhost::db {

class FlatHandleMap {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  std::uint32_t find(std::uint64_t key) const {
    if (mSlots.empty() || key == 0) return kAbsent;
    std::size_t mask = mSlots.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = mSlots[i];
      if (s.key == key) return s.value;
      if (s.key == 0) return kAbsent;
    }
  }
  // False when the key is there already (nothing changes). Key 0 is not allowed.
  bool insert(std::uint64_t key, std::uint32_t value) {
    if ((mCount + 1) * 4 > mSlots.size() * 3) grow(mSlots.empty() ? 64 : mSlots.size() * 2);
    std::size_t mask = mSlots.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& s = mSlots[i];
      if (s.key == key) return false;
      if (s.key == 0) {
        s.key = key;
        s.value = value;
        ++mCount;
        return true;
      }
    }
  }
  // False when the key is not there. Later keys of its run move up, so
  // lookups never need markers of erased slots.
  bool erase(std::uint64_t key) {
    if (mSlots.empty() || key == 0) return false;
    std::size_t mask = mSlots.size() - 1;
    std::size_t i = hash(key) & mask;
    while (mSlots[i].key != key) {
      if (mSlots[i].key == 0) return false;
      i = (i + 1) & mask;
    }
    for (std::size_t j = (i + 1) & mask; mSlots[j].key != 0; j = (j + 1) & mask) {
      std::size_t home = hash(mSlots[j].key) & mask;
      // The key at j stays when its home lies cyclically in (i, j].
      bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      mSlots[i] = mSlots[j];
      i = j;
    }
    mSlots[i] = Slot{};
    --mCount;
    return true;
  }
  void reserve(std::size_t n) {
    std::size_t want = 64;
    while (want * 3 < n * 4) want *= 2;
    if (want > mSlots.size()) grow(want);
  }
  std::size_t size() const { return mCount; }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t value = 0;
  };
  static std::size_t hash(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }
  void grow(std::size_t slots) {
    std::vector<Slot> old;
    old.swap(mSlots);
    mSlots.assign(slots, Slot{});
    mCount = 0;
    for (const Slot& s : old)
      if (s.key) insert(s.key, s.value);
  }
  std::vector<Slot> mSlots;
  std::size_t mCount = 0;
};

}  // namespace zkhost::db
