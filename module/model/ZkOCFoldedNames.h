// Case-folded scale names, counted, for the editor's protection checks: an
// open-addressing table of the names and their hashes, so that looking up
// every row of a long list costs one probe each and no node per name.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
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
  void add(std::string_view folded, std::size_t hash);
  void add(std::string_view folded) { add(folded, hashOf(folded)); }
  // Takes one occurrence away; false when there is none.
  bool remove(std::string_view folded, std::size_t hash);

 private:
  // The slot holding the name, or the free slot where it would go.
  std::size_t probe(std::string_view folded, std::size_t hash) const;
  void rehash(std::size_t slots);
  // 0 marks a free slot, so a name's own hash 0 is kept as 1.
  static std::size_t stored(std::size_t hash) { return hash ? hash : 1; }

  // Slots as parallel arrays: a probe reads only the small array of hashes
  // and reaches the names on a hash match. A power of two in size, at most
  // half used; a name removed to 0 keeps its slot until clear.
  std::vector<std::size_t> mHashes;
  std::vector<std::string> mNames;
  std::vector<int> mCounts;
  std::size_t mUsed = 0;
};
