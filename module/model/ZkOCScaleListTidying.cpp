// The model's rules for working on scales by name, as the command line does:
// finding a scale by name or pattern, the reference suffix that external
// references add to names, and which scales a purge removes, a merge joins
// and a sort puts first.
#include "model/ZkOCScaleListModel.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of a valid UTF-8 text (what zkFoldCase gives), one each.
std::u32string characters(std::string_view text) {
  // A lead byte below 0x80 is a character by itself. Otherwise its value gives the length, and
  // each following byte adds six bits. C3 A9 has n = 2, so the mask is 0xFF >> 3 = 0x1F, the lead
  // gives 3, and (3 << 6) | 0x29 is 0xE9, one character from two bytes.
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? lead : lead & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

}  // namespace

// Returns the first row whose folded name equals the folded argument, or -1 when there is none;
// rows without a name are passed over. The hashes are compared first, so the strings are compared
// only when the hashes agree.
std::int64_t ZkOCScaleListModel::rowOfName(std::string_view name) const {
  const std::string folded = zkFoldCase(name);
  const std::size_t hash = ZkOCFoldedNameCounts::hashOf(folded);
  for (std::size_t i = 0; i < mRows->size(); ++i) {
    const ZkOCScaleEntry& e = *(*mRows)[i];
    if (e.foldedName() && e.foldedHash() == hash && *e.foldedName() == folded) return static_cast<std::int64_t>(i);
  }
  return -1;
}

bool ZkOCScaleListModel::matchesNamePattern(std::string_view pattern, std::string_view name) {
  // Both folded, so that letters match without regard to case; ? stands for
  // one character (not one byte), * for any run of them.
  const std::u32string p = characters(zkFoldCase(pattern)), n = characters(zkFoldCase(name));
  // star is the place of the last * met, and resume is where in the name the text after it was
  // last tried. On a mismatch that * takes one more character and matching restarts behind it.
  // With 1:*0 against 1:100, the final 0 first matches at index 3, but a character is left over,
  // so resume moves to 4 and the match then ends with the name.
  std::size_t i = 0, j = 0, star = std::u32string::npos, resume = 0;
  while (j < n.size()) {
    if (i < p.size() && (p[i] == U'?' || p[i] == n[j])) {
      ++i;
      ++j;
    } else if (i < p.size() && p[i] == U'*') {
      star = i++;
      resume = j;
    } else if (star != std::u32string::npos) {
      i = star + 1;
      j = ++resume;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == U'*') ++i;
  // The name is used up here, so anything left in the pattern other than a trailing * needed a
  // character that the name lacks.
  return i == p.size();
}

// Counts the characters to cut from the end, 0 when there is no suffix. 1:50_XREF_2 loses _2, then
// _XREF, and stops at 1:50 because a colon and not an underscore precedes the digits, which gives
// 7. The match on _XREF is case-sensitive.
std::size_t ZkOCScaleListModel::referenceSuffixLength(std::string_view name) {
  // (_[0-9]+|_XREF)+ at the end, taken from the end backwards.
  std::size_t end = name.size();
  while (end > 0) {
    std::size_t at = end;
    while (at > 0 && isDigit(name[at - 1])) --at;
    if (at < end && at > 0 && name[at - 1] == '_') {
      end = at - 1;
      continue;
    }
    if (end >= 5 && name.substr(end - 5, 5) == "_XREF") {
      end -= 5;
      continue;
    }
    break;
  }
  return name.size() - end;
}

// The row must be within the list. False when the model has no unit scale name or the row has no
// name.
bool ZkOCScaleListModel::isUnitScaleRow(std::size_t row) const {
  const ZkOCScaleEntry& e = *(*mRows)[row];
  return mUnitScaleNameFolded && e.foldedName() && e.foldedHash() == mUnitScaleNameHash &&
         *e.foldedName() == *mUnitScaleNameFolded;
}

// Gives the rows in ascending order and removes nothing itself. The current scale's row is left
// out by name, whatever its type.
std::vector<std::size_t> ZkOCScaleListModel::unusedRows() const {
  std::vector<std::size_t> rows;
  const std::optional<std::string> current =
      mCurrentScaleName ? std::optional<std::string>(zkFoldCase(*mCurrentScaleName)) : std::nullopt;
  for (std::size_t i = 0; i < mRows->size(); ++i) {
    const ZkOCScaleEntry& e = *(*mRows)[i];
    if (current && e.foldedName() && *e.foldedName() == *current) continue;
    if (scaleTypeOf(e) == kScaleTypeNormal) rows.push_back(i);
  }
  return rows;
}

// The first reason that applies is the one returned, so the order of the tests decides what is
// reported. The unit scale is refused only as the row to be merged away; it may well be the row
// kept. An external-reference scale is refused on either side.
ZkOCMergeRefusal ZkOCScaleListModel::mergeRefusal(std::size_t row, std::size_t keep,
                                                  const ZkOCFoldedNameCounts& defaultNames) const {
  if (row == keep) return ZkOCMergeRefusal::Kept;
  if (scaleTypeOf(*(*mRows)[row]) == kScaleTypeXref || scaleTypeOf(*(*mRows)[keep]) == kScaleTypeXref)
    return ZkOCMergeRefusal::Xref;
  if (isUnitScaleRow(row)) return ZkOCMergeRefusal::UnitScale;
  const auto inDefaults = [&](std::size_t r) {
    const ZkOCScaleEntry& e = *(*mRows)[r];
    return e.foldedName() && defaultNames.count(*e.foldedName(), e.foldedHash()) != 0;
  };
  if (inDefaults(row) && inDefaults(keep)) return ZkOCMergeRefusal::BothDefaults;
  return ZkOCMergeRefusal::None;
}

std::vector<ZkOCMergeGroup> ZkOCScaleListModel::autoMergeGroups(const ZkOCFoldedNameCounts& defaultNames) const {
  // Rows by ratio, in list order within each ratio; external-reference rows
  // take no part (they belong to their reference). Each ratio's rows are
  // chained from its first row, whose place an open-addressing table of the
  // ratios keeps: a long list costs no node per ratio.
  constexpr std::uint32_t kNone = UINT32_MAX;
  const std::size_t n = mRows->size();
  std::vector<double> ratios(n, 0);
  std::vector<std::uint32_t> next(n, kNone), last(n, kNone), sizes(n, 0);
  // A power of two, so that the mask below can replace a remainder, and at least twice the row
  // count, so that probing always reaches a free slot. 20 rows give 64 slots.
  std::size_t slotCount = 16;
  while (slotCount < 2 * n) slotCount *= 2;
  std::vector<std::uint32_t> slots(slotCount, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    const ZkOCScaleEntry& e = *(*mRows)[i];
    // Written as a negation so that a NaN is skipped along with zero and negative units.
    if (!(e.drawingUnits() > 0)) continue;
    if (const std::string* folded = e.foldedName(); folded && xrefFolded().count(*folded, e.foldedHash())) continue;
    const double ratio = e.paperUnits() / e.drawingUnits() + 0.0;  // -0 is 0
    ratios[i] = ratio;
    std::size_t at = std::hash<double>{}(ratio) & (slotCount - 1);
    while (slots[at] != kNone && ratios[slots[at]] != ratio) at = (at + 1) & (slotCount - 1);
    const auto row = static_cast<std::uint32_t>(i);
    // The slot keeps the ratio's first row, and last and sizes are indexed by that row. If rows 0,
    // 3 and 5 share a ratio, then next[0] = 3, next[3] = 5, last[0] = 5 and sizes[0] = 3.
    if (slots[at] == kNone)
      slots[at] = row;
    else
      next[last[slots[at]]] = row;
    last[slots[at]] = row;
    ++sizes[slots[at]];
  }
  std::vector<ZkOCMergeGroup> groups;
  std::vector<std::size_t> rows;
  for (std::size_t first = 0; first < n; ++first) {
    // Only the first row of a ratio has a size, so this skips later rows of a chain as well as
    // ratios with a single row.
    if (sizes[first] < 2) continue;
    rows.clear();
    for (std::uint32_t r = static_cast<std::uint32_t>(first); r != kNone; r = next[r]) rows.push_back(r);
    // The row kept is the unit scale if the group has it, else the first named row without a
    // reference suffix, else the first row.
    auto keep = std::find_if(rows.begin(), rows.end(), [&](std::size_t r) { return isUnitScaleRow(r); });
    if (keep == rows.end())
      keep = std::find_if(rows.begin(), rows.end(), [&](std::size_t r) {
        const auto& name = (*mRows)[r]->scaleName();
        return name && referenceSuffixLength(*name) == 0;
      });
    if (keep == rows.end()) keep = rows.begin();
    ZkOCMergeGroup group{*keep, {}, {}};
    for (std::size_t r : rows) {
      const ZkOCMergeRefusal why = mergeRefusal(r, group.keep, defaultNames);
      if (why == ZkOCMergeRefusal::None)
        group.merged.push_back(r);
      else if (why != ZkOCMergeRefusal::Kept)
        group.refused.emplace_back(r, why);
    }
    if (!group.merged.empty() || !group.refused.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

// Returns the old row indices in their new order and leaves the list as it is; reorder applies
// them. Larger ratios come first, so 1:1 (1) precedes 1:50 (0.02). Among equal ratios the unit
// scale leads, then folded names decide, and remaining ties keep their list order.
std::vector<std::size_t> ZkOCScaleListModel::sortedOrder() const {
  std::vector<std::size_t> order(mRows->size());
  std::iota(order.begin(), order.end(), 0);
  const auto ratio = [&](std::size_t r) {
    const ZkOCScaleEntry& e = *(*mRows)[r];
    return e.paperUnits() / e.drawingUnits();
  };
  std::vector<double> ratios(order.size());
  for (std::size_t r : order) ratios[r] = ratio(r);
  const std::int64_t unit = mUnitScaleName ? rowOfName(*mUnitScaleName) : -1;
  static const std::string kNoName;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (ratios[a] != ratios[b]) return ratios[a] > ratios[b];
    if (static_cast<std::int64_t>(a) == unit || static_cast<std::int64_t>(b) == unit)
      return static_cast<std::int64_t>(a) == unit;
    const std::string* na = (*mRows)[a]->foldedName();
    const std::string* nb = (*mRows)[b]->foldedName();
    return (na ? *na : kNoName) < (nb ? *nb : kNoName);
  });
  return order;
}

// order[i] is the old index of the row that moves to place i, and each index must occur exactly
// once; only the length is checked here. Returns false, with the list untouched, when the length
// differs or no row would move.
bool ZkOCScaleListModel::reorder(const std::vector<std::size_t>& order) {
  if (order.size() != mRows->size()) return false;
  bool moved = false;
  for (std::size_t i = 0; i < order.size(); ++i) moved = moved || order[i] != i;
  if (!moved) return false;
  ZkOCScaleEntryArray rows;
  rows.reserve(order.size());
  for (std::size_t r : order) rows.push_back((*mRows)[r]);
  *mRows = std::move(rows);
  // The old names are matched to the rows by position, so they must move with them, or a row would
  // be paired with another scale's old name.
  if (!mEditDefaultScales && mOldNames && mOldNames->size() == order.size()) {
    ZkOCNameArray names;
    names.reserve(order.size());
    for (std::size_t r : order) names.push_back(std::move((*mOldNames)[r]));
    *mOldNames = std::move(names);
  }
  return true;
}
