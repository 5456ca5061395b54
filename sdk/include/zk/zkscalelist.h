// The host's scale-list services: the application's two default scale lists
// and the current drawing's scale list, exchanged as arrays of ZkScaleEntry.
//
// Arrays the host hands out are one malloc'ed block of records whose names
// the host allocated; give them back with zkedFreeScaleList and never free a
// name of theirs yourself. Arrays the module builds for the host are one
// malloc'ed block of records, each name a separate new[]'ed buffer, and are
// also freed with zkedFreeScaleList. A null database means the current drawing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "zk/zkarray.h"
#include "zk/zkdb.h"
#include "zk/zkstring.h"

struct ZkScaleEntry {
  wchar_t* name;  // NUL-terminated
  double paperUnits;
  double drawingUnits;
};

// The allocation rule of host arrays, for both sides: count records in one
// malloc'ed block (null for none), every name null until set; throws
// std::bad_alloc.
inline ZkScaleEntry* zkAllocScaleList(std::size_t count) {
  if (count == 0) return nullptr;
  auto* block = static_cast<ZkScaleEntry*>(std::malloc(count * sizeof(ZkScaleEntry)));
  if (!block) throw std::bad_alloc();
  for (std::size_t i = 0; i < count; ++i) block[i] = ZkScaleEntry{nullptr, 0, 0};
  return block;
}
// A record's name: a NUL-terminated copy in a buffer of its own (array new).
inline wchar_t* zkNewScaleName(std::wstring_view name) {
  auto* buffer = new wchar_t[name.size() + 1];
  std::wmemcpy(buffer, name.data(), name.size());
  buffer[name.size()] = L'\0';
  return buffer;
}
// The same for a UTF-8 name, converted as stdWString converts it, in one step
// (no wide string in between).
wchar_t* zkNewScaleNameFromText(std::string_view name);

// An array of count records for the host built in one step, its names kept
// together as in the arrays the host hands out (two allocations however many
// records): record i takes names[i] (UTF-8, converted as stdWString converts
// it) and paperUnits[i], drawingUnits[i] (0 where the arrays are null).
// Free it with zkedFreeScaleList; null for none. Throws std::bad_alloc.
ZkScaleEntry* zkNewScaleList(const std::string_view* names, const double* paperUnits, const double* drawingUnits,
                             std::size_t count);

// The default list of a measurement index (0 imperial, 1 metric): the current
// one, or the factory list when reset is set. unitIndex receives the index of
// the unit scale in the array (-1 when none). eInvalidInput for another index.
Zenk::ErrorStatus zkdbGetDefaultScaleList(ZkScaleEntry*& scales, std::int32_t& count, std::int32_t& unitIndex,
                                          std::int32_t measurement, bool reset, ZkDbDatabase* db);

// The two services that take a list from the module, the default lists and
// the drawing's list, take it whole or not at all. When they do not take it
// (any status but ZKRTNORM) the host says why on its command line and, when
// reason is given, hands the module the same reason in plain words, to show
// the user ("two scales would be named "1:50"."); reason is left empty when
// the host gives none.

// Replaces both default lists. flags[k] belongs to scales[k]: 2 list 0,
// 3 list 0 unit scale, 4 list 1, 5 list 1 unit scale. Flags it cannot read
// (fewer flags than scales, another value, an empty name or a ratio that is
// not a finite number > 0) refuse the whole call (ZKRTREJ) and change nothing.
int zkedSetDefaultScaleList(const ZkScaleEntry* scales, std::int32_t count, const ZkArray<std::int32_t>& flags,
                            ZkString* reason = nullptr);

// All scales of the drawing in list order.
int zkedLoadScaleList(ZkScaleEntry*& scales, std::int32_t& count, ZkDbDatabase* db);

// The drawing's scales; without external-reference scales when hideXref is
// set, except (keepReferenced) those whose ids are in referencedIds.
int zkedLoadAndFilterRefScaleList(ZkScaleEntry*& scales, std::int32_t& count, bool hideXref,
                                  bool keepReferenced, const ZkArray<ZkDbObjectId>& referencedIds,
                                  ZkDbDatabase* db);

// The drawing's whole list for a caller that keeps names as UTF-8 text: every
// scale in list order, its name converted as the arrays above convert it
// (text up to a NUL; text that is not UTF-8 as stdWString reads it), all
// names in one buffer of the list's own. Freed with the list.
struct ZkScaleTextList {
  enum Marks : std::uint8_t {
    kShown = 1,     // the filtered read below keeps it
    kFromXref = 2,  // it comes from an external reference
    kUsed = 4,      // objects carry it (as zkdbGetReferencedScales says)
  };
  struct Scale {
    std::size_t nameOffset;
    std::size_t nameLength;
    double paperUnits;
    double drawingUnits;
    std::uint8_t marks;
  };
  std::string names;
  std::vector<Scale> scales;

  std::string_view nameOf(const Scale& scale) const { return {names.data() + scale.nameOffset, scale.nameLength}; }
};

// The same read as text, in one call: every scale of the drawing, those the
// read above keeps marked kShown, where the referenced scales are the ones
// objects carry. The list is emptied first; it stays empty on failure.
int zkedLoadAndFilterRefScaleList(ZkScaleTextList& list, bool hideXref, bool keepReferenced, ZkDbDatabase* db);

// Brings the drawing's list in line with newScales: scale i of the drawing is
// the one whose name equals oldScales[i].name without regard to case; it takes
// newScales[i]'s name, units and position i (an unknown old name adds a new
// scale). Renames apply as one step. Scales no old name mentions are erased
// unless objects use them, they are the unit scale, or they come from an
// external reference; those stay after the listed ones in their old order.
// Two scales of one name, an empty name or a ratio that is not a finite
// number > 0: nothing changes, ZKRTREJ, and the host says why (above).
int zkedUpdateScaleList(const ZkScaleEntry* oldScales, const ZkScaleEntry* newScales, std::int32_t count,
                        ZkDbDatabase* db, ZkString* reason = nullptr);

// The same update with the rows' names as UTF-8 text (converted as
// zkNewScaleList converts them): row i had oldNames[i] (empty: a new scale)
// and now has newNames[i], paperUnits[i] and drawingUnits[i]. No arrays to build or free.
int zkedUpdateScaleList(const std::string_view* oldNames, const std::string_view* newNames, const double* paperUnits,
                        const double* drawingUnits, std::int32_t count, ZkDbDatabase* db, ZkString* reason = nullptr);

// Erases every scale that no object uses, that is not the unit scale and not
// from an external reference, then appends the default list of kind (0
// imperial, 1 metric, -1 both, 2 the list of the drawing's MEASUREMENT),
// skipping names that remain. ids receives the scales kept because objects use them.
int zkedResetAndEraseScaleList(bool eraseUnused, bool reserved, bool appendDefaults, std::int32_t kind,
                               ZkArray<ZkDbObjectId>& ids, ZkDbDatabase* db);

// Frees an array: each name with delete[], then the block with free.
void zkedFreeScaleList(ZkScaleEntry* scales, std::int32_t count);
