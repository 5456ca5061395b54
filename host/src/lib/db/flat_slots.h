// Open addressing with linear probing, shared by the database's flat tables:
// one vector of slots, no node per entry, at most three quarters full. A Slot says whether it is free
// (free()) and where its entry would sit first (home()); removing moves the
// later entries of a run up, so lookups never need markers of removed slots.
#pragma once

#include <cstddef>
#include <vector>

namespace zkhost::db {

template <class Slot>
class FlatSlots {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void reserve(std::size_t n) {
    std::size_t want = 64;
    while (want * 3 < n * 4) want *= 2;
    if (want > mSlots.size()) grow(want);
  }
  std::size_t size() const { return mCount; }
  void clear() {
    mSlots.clear();
    mCount = 0;
  }

 protected:
  // The first slot of home's run for which match holds, or kNone.
  template <class Match>
  std::size_t locate(std::size_t home, Match&& match) const {
    if (mSlots.empty()) return kNone;
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t i = home & mask;; i = (i + 1) & mask) {
      if (mSlots[i].free()) return kNone;
      if (match(mSlots[i])) return i;
    }
  }
  // Puts an entry into the first free slot of its run, unless a slot of
  // the run matches first: one pass either way. False when one matched.
  template <class Match>
  bool place(const Slot& slot, Match&& match) {
    if ((mCount + 1) * 4 > mSlots.size() * 3) grow(mSlots.empty() ? 64 : mSlots.size() * 2);
    const std::size_t mask = mSlots.size() - 1;
    std::size_t i = slot.home() & mask;
    for (; !mSlots[i].free(); i = (i + 1) & mask)
      if (match(mSlots[i])) return false;
    mSlots[i] = slot;
    ++mCount;
    return true;
  }
  // The same for an entry known to be absent.
  void place(const Slot& slot) {
    place(slot, [](const Slot&) { return false; });
  }
  void removeAt(std::size_t i) {
    const std::size_t mask = mSlots.size() - 1;
    for (std::size_t j = (i + 1) & mask; !mSlots[j].free(); j = (j + 1) & mask) {
      const std::size_t home = mSlots[j].home() & mask;
      // The entry at j stays when its home lies cyclically in (i, j].
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      mSlots[i] = mSlots[j];
      i = j;
    }
    mSlots[i] = Slot{};
    --mCount;
  }
  const Slot& slot(std::size_t i) const { return mSlots[i]; }

 private:
  void grow(std::size_t slots) {
    std::vector<Slot> old;
    old.swap(mSlots);
    mSlots.assign(slots, Slot{});
    mCount = 0;
    for (const Slot& s : old)
      if (!s.free()) place(s);
  }
  std::vector<Slot> mSlots;
  std::size_t mCount = 0;
};

}  // namespace zkhost::db
