// Small containers of the object scale dialog, keyed by scale name (names are
// compared exactly, letter case included):
// - ZkOCOrderedDictionary enumerates in the order in which keys were first
//   stored, so that a dialog shows the same rows every time it is opened on
//   the same selection; lookups are hashed.
// - ZkOCNameList is an array of names with a set beside it, so that
//   membership stays cheap however long the list grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Transparent hashing: lookups by std::string_view without building a string.
struct ZkOCNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
class ZkOCOrderedDictionary {
 public:
  struct Slot {
    std::string key;
    V value;
    std::uint64_t mark = 0;  // for retainOnly
  };
  using const_iterator = typename std::list<Slot>::const_iterator;

  ZkOCOrderedDictionary() = default;
  // The index holds views of the keys stored in the list's nodes, which a
  // copy would not own: moving keeps the nodes, copying is not offered.
  ZkOCOrderedDictionary(const ZkOCOrderedDictionary&) = delete;
  ZkOCOrderedDictionary& operator=(const ZkOCOrderedDictionary&) = delete;
  ZkOCOrderedDictionary(ZkOCOrderedDictionary&&) noexcept = default;
  ZkOCOrderedDictionary& operator=(ZkOCOrderedDictionary&&) noexcept = default;

  std::size_t size() const { return mSlots.size(); }
  bool empty() const { return mSlots.empty(); }
  bool contains(std::string_view key) const { return mIndex.find(key) != mIndex.end(); }

  // The value stored under key, or null.
  const V* find(std::string_view key) const {
    auto it = mIndex.find(key);
    return it == mIndex.end() ? nullptr : &it->second->value;
  }

  // Stores value under key. A key stored already keeps its place and takes
  // the new value; a new key goes last.
  void set(std::string key, V value) {
    auto it = mIndex.find(std::string_view(key));
    if (it != mIndex.end()) {
      it->second->value = std::move(value);
      return;
    }
    mSlots.push_back(Slot{std::move(key), std::move(value)});
    auto last = std::prev(mSlots.end());
    mIndex.emplace(std::string_view(last->key), last);
  }

  // Removes key; false when it was not stored.
  bool remove(std::string_view key) {
    auto it = mIndex.find(key);
    if (it == mIndex.end()) return false;
    auto slot = it->second;
    mIndex.erase(it);
    mSlots.erase(slot);
    return true;
  }

  void clear() {
    mIndex.clear();
    mSlots.clear();
  }

  // Removes every key that names does not hold (names may repeat and may
  // hold keys that are not stored). Linear in names and in the dictionary.
  template <class Names>
  void retainOnly(const Names& names) {
    const std::uint64_t mark = ++mMark;
    for (const auto& name : names) {
      auto it = mIndex.find(std::string_view(name));
      if (it != mIndex.end()) it->second->mark = mark;
    }
    for (auto slot = mSlots.begin(); slot != mSlots.end();) {
      if (slot->mark == mark) {
        ++slot;
        continue;
      }
      mIndex.erase(std::string_view(slot->key));
      slot = mSlots.erase(slot);
    }
  }

  // The keys in enumeration order: a snapshot that stays valid while the
  // dictionary changes.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(mSlots.size());
    for (const Slot& s : mSlots) out.push_back(s.key);
    return out;
  }

  const_iterator begin() const { return mSlots.begin(); }
  const_iterator end() const { return mSlots.end(); }

 private:
  std::list<Slot> mSlots;
  std::unordered_map<std::string_view, typename std::list<Slot>::iterator> mIndex;
  std::uint64_t mMark = 0;
};

class ZkOCNameList {
 public:
  std::size_t size() const { return mNames.size(); }
  bool empty() const { return mNames.empty(); }
  bool contains(std::string_view name) const { return mSet.find(name) != mSet.end(); }

  // Appends name, also when the list holds it already.
  void append(std::string name) {
    mSet.insert(name);
    mNames.push_back(std::move(name));
  }
  // Appends name unless the list holds it; true when appended.
  bool appendIfAbsent(std::string name) {
    if (!mSet.insert(name).second) return false;
    mNames.push_back(std::move(name));
    return true;
  }
  void clear() {
    mNames.clear();
    mSet.clear();
  }

  const std::vector<std::string>& names() const { return mNames; }
  std::vector<std::string>::const_iterator begin() const { return mNames.begin(); }
  std::vector<std::string>::const_iterator end() const { return mNames.end(); }

 private:
  std::vector<std::string> mNames;
  std::unordered_set<std::string, ZkOCNameHash, std::equal_to<>> mSet;
};
