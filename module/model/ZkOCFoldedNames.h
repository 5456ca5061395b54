// Case-folded scale names, counted, for the editor's protection checks: an
// open-addressing table, so that looking up every row of a long list costs
// one probe each and no node per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ZkOCFoldedNameCounts {
 public:
  // The hash a folded name is kept under.
  static std::size_t hashOf(std::string_view folded) { return std::hash<std::string_view>{}(folded); }

  void reserve(std::size_t names);
  void clear();
  // How often the folded name was added and not removed since (0: never).
  int count(std::string_view folded, std::size_t hash) const;
  int count(std::string_view folded) const { return count(folded, hashOf(folded)); }
  void add(std::string folded, std::size_t hash);
  void add(std::string folded) {
    const std::size_t hash = hashOf(folded);
    add(std::move(folded), hash);
  }
  // Takes one occurrence away; false when there is none.
  bool remove(std::string_view folded, std::size_t hash);

 private:
  static constexpr std::uint32_t kFree = UINT32_MAX;
  // The slot holding the name, or the free slot where it would go.
  std::size_t probe(std::string_view folded, std::size_t hash) const;
  void rehash(std::size_t slots);

  // The names, their hashes and counts, densely in the order first added; a
  // name removed to 0 keeps its place until clear. The slots (a power of two
  // in number, at most half used) hold only the place of a name, so growing
  // the table moves no name.
  std::vector<std::string> mNames;
  std::vector<std::size_t> mHashes;
  std::vector<int> mCounts;
  std::vector<std::uint32_t> mSlots;
};
