// Scale record by case-folded name, as an open-addressing table of the
// names' hashes: 16 bytes a slot and no node or string per entry, so that
// building, searching and thinning it stay quick at 100,000 scales. The table
// holds no names: a lookup confirms a hit through the caller's comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/zkfoundation.h"

namespace zkhost::db {

class FlatNameIndex {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  // The hash a folded name is kept under (never 0, which marks a free slot).
  static std::uint64_t hashOf(std::string_view folded) {
    std::uint64_t h = std::hash<std::string_view>{}(folded);
    return h ? h : 1;
  }

  // The value stored under hash h for which same(value) holds, or kAbsent.
  template <class Same>
  std::uint32_t find(std::uint64_t h, Same&& same) const {
    if (mSlots.empty()) return kAbsent;
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = mSlots[i];
      if (s.hash == 0) return kAbsent;
      if (s.hash == h && same(s.value)) return s.value;
    }
  }
  // Adds an entry; the caller has made sure that its name is not there.
  void insert(std::uint64_t h, std::uint32_t value) {
    if ((mCount + 1) * 2 > mSlots.size()) grow(mSlots.empty() ? 64 : mSlots.size() * 2);
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = h & mask;
    while (mSlots[i].hash != 0) i = (i + 1) & mask;
    mSlots[i] = Slot{h, value};
    ++mCount;
  }
  // Removes the entry (h, value); false when there is none. Later entries of
  // its run move up, so lookups never need markers of removed slots.
  bool erase(std::uint64_t h, std::uint32_t value) {
    if (mSlots.empty()) return false;
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = h & mask;
    while (!(mSlots[i].hash == h && mSlots[i].value == value)) {
      if (mSlots[i].hash == 0) return false;
      i = (i + 1) & mask;
    }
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
  void clear() {
    mSlots.clear();
    mCount = 0;
  }
  void reserve(std::size_t n) {
    std::size_t want = 64;
    while (want < n * 2) want *= 2;
    if (want > mSlots.size()) grow(want);
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t value = 0;
  };
  void grow(std::size_t slots) {
    std::vector<Slot> old;
    old.swap(mSlots);
    mSlots.assign(slots, Slot{});
    mCount = 0;
    for (const Slot& s : old)
      if (s.hash) insert(s.hash, s.value);
  }
  std::vector<Slot> mSlots;
  std::size_t mCount = 0;
};

// Names as a set without regard to case, for checks of uniqueness.
class FoldedNameSet {
 public:
  explicit FoldedNameSet(std::size_t expected = 0) {
    mIndex.reserve(expected);
    mFolded.reserve(expected);
  }
  // False (and nothing changes) when a name that folds alike is there already.
  bool insert(std::string_view name) {
    std::string folded = zkFoldCase(name);
    const std::uint64_t h = FlatNameIndex::hashOf(folded);
    if (mIndex.find(h, [&](std::uint32_t i) { return mFolded[i] == folded; }) != FlatNameIndex::kAbsent) return false;
    mIndex.insert(h, static_cast<std::uint32_t>(mFolded.size()));
    mFolded.push_back(std::move(folded));
    return true;
  }

 private:
  FlatNameIndex mIndex;
  std::vector<std::string> mFolded;
};

}  // namespace zkhost::db
