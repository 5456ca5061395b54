// Scale records by case-folded name: the database keeps a FlatIndex of scale
// record indexes under a hash of their folded names (8 bytes a slot and no
// node or string per entry), so that building, searching and thinning it stay
// quick at 100,000 scales. The index holds no names: a lookup confirms a hit
// through the caller's comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "flat_slots.h"
#include "zk/zkfoundation.h"

namespace zkhost::db {

// The hash a folded name is kept under.
inline std::uint32_t nameHash(std::string_view folded) {
  const std::uint64_t h = std::hash<std::string_view>{}(folded);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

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
    const auto next = static_cast<std::uint32_t>(mFolded.size());
    if (mIndex.insert(nameHash(folded), next, [&](std::uint32_t i) { return mFolded[i] == folded; }) !=
        FlatIndex::kAbsent)
      return false;
    mFolded.push_back(std::move(folded));
    return true;
  }

 private:
  FlatIndex mIndex;
  std::vector<std::string> mFolded;
};

}  // namespace zkhost::db
