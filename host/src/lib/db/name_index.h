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

#include "flat_slots.h"
#include "zk/zkfoundation.h"

namespace zkhost::db {

namespace detail {
struct NameSlot {
  std::uint64_t hash = 0;  // 0: free
  std::uint32_t value = 0;
  bool free() const { return hash == 0; }
  std::size_t home() const { return static_cast<std::size_t>(hash); }
};
}  // namespace detail

class FlatNameIndex : public FlatSlots<detail::NameSlot> {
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
    const std::size_t i =
        locate(static_cast<std::size_t>(h), [&](const detail::NameSlot& s) { return s.hash == h && same(s.value); });
    return i == kNone ? kAbsent : slot(i).value;
  }
  // Adds an entry; the caller has made sure that its name is not there.
  void insert(std::uint64_t h, std::uint32_t value) { place({h, value}); }
  // Removes the entry (h, value); false when there is none.
  bool erase(std::uint64_t h, std::uint32_t value) {
    const std::size_t i = locate(static_cast<std::size_t>(h), [&](const detail::NameSlot& s) {
      return s.hash == h && s.value == value;
    });
    if (i == kNone) return false;
    removeAt(i);
    return true;
  }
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
