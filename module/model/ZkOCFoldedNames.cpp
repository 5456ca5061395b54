/*
 * Stores each distinct name once in parallel arrays and finds it through a table of places in
 * those arrays. Adding, counting and removing all go through probe, which walks from the slot the
 * hash points at to the name or to a free slot. The hash passed in must be hashOf of the same
 * folded text, or one name could be kept twice.
 */
#include "model/ZkOCFoldedNames.h"

namespace {
std::size_t slotsFor(std::size_t names) {
  // Keeps the table at most half full: 8 names fit 16 slots, 9 need 32.
  std::size_t slots = 16;
  while (slots < 2 * names) slots *= 2;
  return slots;
}
}  // namespace

void ZkOCFoldedNameCounts::reserve(std::size_t names) {
  mNames.reserve(names);
  mHashes.reserve(names);
  mCounts.reserve(names);
  if (slotsFor(names) > mSlots.size()) rehash(slotsFor(names));
}

void ZkOCFoldedNameCounts::clear() {
  mNames.clear();
  mHashes.clear();
  mCounts.clear();
  mSlots.clear();
}

// Needs a table that is not empty; the free slots are what ends the loop for an unknown name.
std::size_t ZkOCFoldedNameCounts::probe(std::string_view folded, std::size_t hash) const {
  const std::size_t mask = mSlots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t k = mSlots[i];
    if (k == kFree || (mHashes[k] == hash && mNames[k] == folded)) return i;
  }
}

int ZkOCFoldedNameCounts::count(std::string_view folded, std::size_t hash) const {
  if (mSlots.empty()) return 0;
  const std::uint32_t k = mSlots[probe(folded, hash)];
  return k == kFree ? 0 : mCounts[k];
}

void ZkOCFoldedNameCounts::add(std::string folded, std::size_t hash) {
  if (2 * (mNames.size() + 1) > mSlots.size()) rehash(slotsFor(mNames.size() + 1));
  // Looked up after the rehash, which rewrites the slots.
  std::uint32_t& slot = mSlots[probe(folded, hash)];
  if (slot == kFree) {
    slot = static_cast<std::uint32_t>(mNames.size());
    mNames.push_back(std::move(folded));
    mHashes.push_back(hash);
    mCounts.push_back(0);
  }
  ++mCounts[slot];
}

bool ZkOCFoldedNameCounts::remove(std::string_view folded, std::size_t hash) {
  if (mSlots.empty()) return false;
  const std::uint32_t k = mSlots[probe(folded, hash)];
  if (k == kFree || mCounts[k] == 0) return false;
  // The slot stays taken even at 0: freeing it would cut the probe path to names placed beyond it.
  --mCounts[k];
  return true;
}

void ZkOCFoldedNameCounts::rehash(std::size_t slots) {
  mSlots.assign(slots, kFree);
  const std::size_t mask = slots - 1;
  for (std::size_t k = 0; k < mNames.size(); ++k) {
    std::size_t i = mHashes[k] & mask;
    while (mSlots[i] != kFree) i = (i + 1) & mask;
    mSlots[i] = static_cast<std::uint32_t>(k);
  }
}
