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
#include "zkhost/core/strings.h"

namespace zkhost::db {

// The hash a folded name is kept under.
inline std::uint32_t nameHash(std::string_view folded) {
  const std::uint64_t h = std::hash<std::string_view>{}(folded);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Folds name into out, reusing out's storage: an ASCII name (most are) is
// lowered byte by byte with no allocation; any other goes through zkFoldCase.
inline void foldInto(std::string& out, std::string_view name) {
  out.assign(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = zkFoldCase(name);
      return;
    }
    c = asciiLower(c);
  }
}

// Whether name folds to folded; an ASCII name is compared without building
// its fold (ASCII folds byte for byte, to the same length).
inline bool foldsTo(std::string_view name, std::string_view folded) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return zkFoldCase(name) == folded;
  if (name.size() != folded.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (asciiLower(name[i]) != folded[i]) return false;
  }
  return true;
}

// Names as a set without regard to case, for checks of uniqueness. The folds
// are kept end to end in one buffer, so a name costs no allocation of its own.
class FoldedNameSet {
 public:
  explicit FoldedNameSet(std::size_t expected = 0) {
    mIndex.reserve(expected);
    mEnds.reserve(expected);
    mHashes.reserve(expected);
    mChars.reserve(expected * 8);
  }
  // False (and nothing changes) when a name that folds alike is there already.
  bool insert(std::string_view name) {
    foldInto(mScratch, name);
    const std::string_view folded = mScratch;
    const auto next = static_cast<std::uint32_t>(mEnds.size());
    const std::uint32_t hash = nameHash(folded);
    if (mIndex.insert(hash, next, [&](std::uint32_t i) { return stored(i) == folded; }) !=
        FlatIndex::kAbsent)
      return false;
    mChars += folded;
    mEnds.push_back(mChars.size());
    mHashes.push_back(hash);
    return true;
  }
  // The hash of the i-th name inserted.
  std::uint32_t hash(std::size_t i) const { return mHashes[i]; }

 private:
  std::string_view stored(std::uint32_t i) const {
    const std::size_t begin = i ? mEnds[i - 1] : 0;
    return std::string_view(mChars).substr(begin, mEnds[i] - begin);
  }
  FlatIndex mIndex;
  std::string mChars;               // every fold, end to end
  std::vector<std::size_t> mEnds;   // where each fold ends in mChars
  std::vector<std::uint32_t> mHashes;  // each fold's nameHash
  std::string mScratch;             // the fold being looked up
};

}  // namespace zkhost::db
