// Scale records of the module's dialogs: one scale (a name and the ratio of
// paper units to drawing units) and a scale list with its unit scale name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zk/zkobject.h"
#include "zk/zkscalelist.h"

class ZkDbAnnotationScale;
class ZkOCScaleEntry;

using ZkOCScaleEntryRef = std::shared_ptr<ZkOCScaleEntry>;
using ZkOCScaleEntryArray = std::vector<ZkOCScaleEntryRef>;
using ZkOCScaleEntryArrayRef = std::shared_ptr<ZkOCScaleEntryArray>;

// One scale. Shared by reference; two entries are equal only if they are the
// same object. The record enforces no rule on its values.
class ZkOCScaleEntry : public ZkObject {
 public:
  // "Scale 1", 1.0, 1.0.
  ZkOCScaleEntry();
  ZkOCScaleEntry(std::optional<std::string> scaleName, double paperUnits, double drawingUnits);
  // The name made in place from text.
  ZkOCScaleEntry(std::in_place_t, std::string_view scaleName, double paperUnits, double drawingUnits)
      : mScaleName(std::in_place, scaleName), mPaperUnits(paperUnits), mDrawingUnits(drawingUnits) {}
  // From a host record; the record still belongs to the caller.
  explicit ZkOCScaleEntry(const ZkScaleEntry& record);
  // From an annotation scale; reads it only. Unit reads that fail leave 0.
  explicit ZkOCScaleEntry(const ZkDbAnnotationScale* scale);

  // A new, independent entry with the same name and units.
  ZkOCScaleEntryRef copy() const;

  const std::optional<std::string>& scaleName() const { return mScaleName; }
  void setScaleName(std::optional<std::string> name) {
    mScaleName = std::move(name);
    mFoldedOther.reset();
    mFoldedKnown = false;
    mKindStamp = 0;
  }
  double paperUnits() const { return mPaperUnits; }
  void setPaperUnits(double v) { mPaperUnits = v; }
  double drawingUnits() const { return mDrawingUnits; }
  void setDrawingUnits(double v) { mDrawingUnits = v; }
  // The mark shown between the units: the same for every entry.
  const std::string& equalMark() const;
  // The name folded for comparisons without regard to case, and its hash
  // (ZkOCFoldedNameCounts::hashOf); null for an absent name. Folded once and
  // kept until the name changes, so that long lists are not folded again
  // at every selection change.
  const std::string* foldedName() const;
  std::size_t foldedHash() const;
  // The kind of row a list gave this entry's name, kept under the stamp of
  // the names that gave it, so that a selection change over many rows asks
  // each name once; none for another stamp or once the name has changed.
  std::optional<std::int32_t> keptKind(std::uint64_t stamp) const {
    return stamp != 0 && stamp == mKindStamp ? std::optional<std::int32_t>(mKind) : std::nullopt;
  }
  void keepKind(std::uint64_t stamp, std::int32_t kind) const {
    mKindStamp = stamp;
    mKind = kind;
  }

  // Keys: "scaleName", "paperUnits", "drawingUnits" (read and write), "equalMark" (read).
  ZkValue valueForKey(std::string_view key) const override;
  bool setValueForKey(std::string_view key, const ZkValue& value) override;

 private:
  std::optional<std::string> mScaleName;
  double mPaperUnits = 0;
  double mDrawingUnits = 0;
  // The folded name is kept apart only when it differs from the name (most
  // scale names have no letters), so that an entry stays small: a long
  // list's entries are made, and walked, all at once.
  mutable std::unique_ptr<std::string> mFoldedOther;
  mutable std::size_t mFoldedHash = 0;
  mutable std::uint64_t mKindStamp = 0;
  mutable std::int32_t mKind = 0;
  mutable bool mFoldedKnown = false;
  // Folds the name once; false for an absent name.
  bool fold() const;
};

// Appends an entry for each of count host records, in record order. The
// entries share one block of memory (a long list costs one allocation, not
// one per entry), which goes when the last of them does.
void appendScaleEntries(ZkOCScaleEntryArray& list, const ZkScaleEntry* records, std::int32_t count);
// The same for the scales of a text list whose marks hold all of marks, in
// list order; returns how many were appended.
std::size_t appendScaleEntries(ZkOCScaleEntryArray& list, const ZkScaleTextList& scales, std::uint8_t marks);

// A list of scales with the name of its unit scale.
class ZkOCScaleList : public ZkObject {
 public:
  // No scales and an empty (not absent) unit scale name.
  ZkOCScaleList();
  const ZkOCScaleEntryArrayRef& scales() const { return mScales; }
  void setScales(ZkOCScaleEntryArrayRef scales) { mScales = std::move(scales); }
  const std::optional<std::string>& unitScaleName() const { return mUnitScaleName; }
  void setUnitScaleName(std::optional<std::string> name) { mUnitScaleName = std::move(name); }

 private:
  ZkOCScaleEntryArrayRef mScales;
  std::optional<std::string> mUnitScaleName;
};

using ZkOCScaleListRef = std::shared_ptr<ZkOCScaleList>;
