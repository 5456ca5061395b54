// The database's flat indexes (records by handle, scales by folded name): open
// addressing with linear probing over one vector of 8-byte slots, a 32-bit
// hash and a 32-bit value each, no node per entry, at most three quarters
// full. The table keeps no keys: the caller confirms a hit, since it knows
// what a value stands for (a record and its handle, a scale and its name).
// Removing moves the later entries of a run up, so lookups never need markers
// of removed slots.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zkhost::db {

class FlatIndex {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  // Room for n entries, at most three fifths full: runs of neighbouring
  // hashes then rarely meet, which keeps probes short while the table fills.
  void reserve(std::size_t n) {
    std::size_t want = 64;
    while (want * 3 < n * 5) want *= 2;
    if (want > mSlots.size()) grow(want);
  }
  std::size_t size() const { return mCount; }
  void clear() {
    mSlots.clear();
    mCount = 0;
  }

  // The value kept under hash h for which same(value) holds, or kAbsent.
  template <class Same>
  std::uint32_t find(std::uint32_t h, Same&& same) const {
    if (mSlots.empty()) return kAbsent;
    h = stored(h);
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = mSlots[i];
      if (s.hash == 0) return kAbsent;
      if (s.hash == h && same(s.value)) return s.value;
    }
  }
  // Keeps value under h, unless a value for which same holds is kept under h
  // already: one pass either way. Returns that value, or kAbsent when value
  // went in.
  template <class Same>
  std::uint32_t insert(std::uint32_t h, std::uint32_t value, Same&& same) {
    if ((mCount + 1) * 4 > mSlots.size() * 3) grow(mSlots.empty() ? 64 : mSlots.size() * 2);
    h = stored(h);
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = h & mask;
    for (; mSlots[i].hash != 0; i = (i + 1) & mask)
      if (mSlots[i].hash == h && same(mSlots[i].value)) return mSlots[i].value;
    mSlots[i] = {h, value};
    ++mCount;
    return kAbsent;
  }
  // The same for an entry known to be absent.
  void insert(std::uint32_t h, std::uint32_t value) {
    insert(h, value, [](std::uint32_t) { return false; });
  }
  // Keeps only the entries whose value keep(value) accepts: one pass over
  // the slots, cheaper than erasing many entries one by one.
  template <class Keep>
  void keepOnly(Keep&& keep) {
    std::vector<Slot> kept;
    kept.reserve(mCount);
    for (const Slot& s : mSlots)
      if (s.hash != 0 && keep(s.value)) kept.push_back(s);
    if (kept.size() == mCount) return;
    std::fill(mSlots.begin(), mSlots.end(), Slot{});
    const std::size_t mask = mSlots.size() - 1;
    for (const Slot& s : kept) {
      std::size_t i = s.hash & mask;
      while (mSlots[i].hash != 0) i = (i + 1) & mask;
      mSlots[i] = s;
    }
    mCount = kept.size();
  }
  // Removes the entry (h, value); false when there is none.
  bool erase(std::uint32_t h, std::uint32_t value) {
    if (mSlots.empty()) return false;
    h = stored(h);
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = h & mask;
    for (; !(mSlots[i].hash == h && mSlots[i].value == value); i = (i + 1) & mask)
      if (mSlots[i].hash == 0) return false;
    for (std::size_t j = (i + 1) & mask; mSlots[j].hash != 0; j = (j + 1) & mask) {
      const std::size_t home = mSlots[j].hash & mask;
      // The entry at j stays when its home lies cyclically in (i, j].
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      mSlots[i] = mSlots[j];
      i = j;
    }
    mSlots[i] = Slot{};
    --mCount;
    return true;
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;  // 0: free
    std::uint32_t value = 0;
  };
  // Hash 0 marks a free slot, so a hash of 0 is kept as 1.
  static std::uint32_t stored(std::uint32_t h) { return h ? h : 1; }
  void grow(std::size_t slots) {
    std::vector<Slot> old;
    old.swap(mSlots);
    mSlots.assign(slots, Slot{});
    const std::size_t mask = slots - 1;
    for (const Slot& s : old) {
      if (s.hash == 0) continue;
      std::size_t i = s.hash & mask;
      while (mSlots[i].hash != 0) i = (i + 1) & mask;
      mSlots[i] = s;
    }
  }
  std::vector<Slot> mSlots;
  std::size_t mCount = 0;
};

}  // namespace zkhost::db
