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
  if (slotsFor(names) > mSlots.size()) rehash(slotsFor(names));
}

void ZkOCFoldedNameCounts::clear() {
  mSlots.clear();
  mUsed = 0;
}

std::size_t ZkOCFoldedNameCounts::probe(std::string_view folded, std::size_t hash) const {
  const std::size_t mask = mSlots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = mSlots[i];
    if (!s.used || (s.hash == hash && s.name == folded)) return i;
  }
}

int ZkOCFoldedNameCounts::count(std::string_view folded, std::size_t hash) const {
  if (mSlots.empty()) return 0;
  return mSlots[probe(folded, hash)].count;
}

void ZkOCFoldedNameCounts::add(std::string_view folded, std::size_t hash) {
  if (2 * (mUsed + 1) > mSlots.size()) rehash(slotsFor(mUsed + 1));
  Slot& s = mSlots[probe(folded, hash)];
  if (!s.used) {
    s.used = true;
    s.hash = hash;
    s.name = std::string(folded);
    ++mUsed;
  }
  ++s.count;
}

bool ZkOCFoldedNameCounts::remove(std::string_view folded, std::size_t hash) {
  if (mSlots.empty()) return false;
  Slot& s = mSlots[probe(folded, hash)];
  if (s.count == 0) return false;
  --s.count;
  return true;
}

void ZkOCFoldedNameCounts::rehash(std::size_t slots) {
  std::vector<Slot> old = std::move(mSlots);
  mSlots.assign(slots, Slot{});
  for (Slot& s : old)
    if (s.used) mSlots[probe(s.name, s.hash)] = std::move(s);
}
