#include "model/ZkOCFoldedNames.h"

#include <utility>

namespace {
std::size_t slotsFor(std::size_t names) {
  std::size_t slots = 16;
  while (slots < 2 * names) slots *= 2;
  return slots;
}
}  // namespace

void ZkOCFoldedNameCounts::reserve(std::size_t names) {
  if (slotsFor(names) > mHashes.size()) rehash(slotsFor(names));
}

void ZkOCFoldedNameCounts::clear() {
  mHashes.clear();
  mNames.clear();
  mCounts.clear();
  mUsed = 0;
}

std::size_t ZkOCFoldedNameCounts::probe(std::string_view folded, std::size_t hash) const {
  const std::size_t mask = mHashes.size() - 1;
  const std::size_t h = stored(hash);
  for (std::size_t i = h & mask;; i = (i + 1) & mask)
    if (mHashes[i] == 0 || (mHashes[i] == h && mNames[i] == folded)) return i;
}

int ZkOCFoldedNameCounts::count(std::string_view folded, std::size_t hash) const {
  if (mHashes.empty()) return 0;
  return mCounts[probe(folded, hash)];
}

void ZkOCFoldedNameCounts::add(std::string_view folded, std::size_t hash) {
  if (2 * (mUsed + 1) > mHashes.size()) rehash(slotsFor(mUsed + 1));
  const std::size_t i = probe(folded, hash);
  if (mHashes[i] == 0) {
    mHashes[i] = stored(hash);
    mNames[i] = std::string(folded);
    ++mUsed;
  }
  ++mCounts[i];
}

bool ZkOCFoldedNameCounts::remove(std::string_view folded, std::size_t hash) {
  if (mHashes.empty()) return false;
  const std::size_t i = probe(folded, hash);
  if (mCounts[i] == 0) return false;
  --mCounts[i];
  return true;
}

void ZkOCFoldedNameCounts::rehash(std::size_t slots) {
  std::vector<std::size_t> hashes = std::move(mHashes);
  std::vector<std::string> names = std::move(mNames);
  std::vector<int> counts = std::move(mCounts);
  mHashes.assign(slots, 0);
  mNames.assign(slots, std::string());
  mCounts.assign(slots, 0);
  for (std::size_t k = 0; k < hashes.size(); ++k) {
    if (hashes[k] == 0) continue;
    const std::size_t i = probe(names[k], hashes[k]);
    mHashes[i] = hashes[k];
    mNames[i] = std::move(names[k]);
    mCounts[i] = counts[k];
  }
}
