// The bridge between the module's scale records and the host's scale-list
// services, the module's bundle and its localised texts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ZkOCScaleEntry.h"
#include "zk/zkarray.h"
#include "zk/zkdb.h"
#include "zk/zkfoundation.h"

// --- Localised texts ---------------------------------------------------------

class ZkOCScaleListBundle {
 public:
  // The bundle that contains this class: the module's, not the host's.
  static std::shared_ptr<ZkBundle> thisBundle();
};

// The localised text of key from the module's string table; the key itself
// when the table lacks it.
std::string scaleListLocalizedStringForKey(const std::string& key);

// --- Host lookups ------------------------------------------------------------

// The current document's drawing, or null when none is open.
ZkDbDatabase* currentDatabase();
// The host's product name (the title of the module's alerts).
std::string hostProductName();

// --- Scale list bridge -------------------------------------------------------
// Every function that takes a list appends to it and never empties it.

// Appends the default list of a measurement index; returns its unit scale's
// name. delivered, when given, becomes false when the host did not deliver it.
std::optional<std::string> getDefaultScaleList(ZkOCScaleEntryArray& list, std::int32_t measurement, bool reset,
                                               bool* delivered = nullptr);
// What the host answered to a list sent to it: whether it took the list and,
// when it did not, why in its own words (empty when it gave no reason).
struct ZkOCHostAnswer {
  bool taken = true;
  std::string reason;
};

// Stores scales as the host's default lists, flags[k] belonging to scales[k].
ZkOCHostAnswer setDefaultScaleList(const ZkOCScaleEntryArray& scales, const ZkArray<std::int32_t>& flags);
// The count of the list readers below when the host did not deliver the
// list: nothing was appended, and an empty list is not what the drawing holds.
constexpr std::int32_t kScaleListNotDelivered = -1;

// Appends the drawing's scales as the host filters them; returns how many.
std::int32_t loadScaleList(ZkOCScaleEntryArray& list, const ZkArray<ZkDbObjectId>& referencedIds);
// The same read with the scales objects use as the referenced ones, in one
// host call (HIDEXREFSCALES as above). Also appends the names of the rows
// appended to names, row by row, and leaves the host's list in scales: every
// scale of the drawing with its marks, the hidden ones too.
std::int32_t loadScaleList(ZkOCScaleEntryArray& list, std::vector<std::optional<std::string>>& names,
                           ZkScaleTextList& scales);
// Passes the rows and their old names pairwise to the host's update.
ZkOCHostAnswer updateScaleList(const std::vector<std::optional<std::string>>& oldNames, const ZkOCScaleEntryArray& scales);
// Resets the drawing's list at once and appends it as it now is; returns how many
// (kScaleListNotDelivered when the list could not be read after the reset).
std::int32_t resetScaleList(std::int32_t kind, ZkOCScaleEntryArray& list);
// Appends every scale of the drawing in list order, external-reference
// scales too; returns how many (kScaleListNotDelivered when not read).
std::int32_t loadAllScales(ZkOCScaleEntryArray& list);
// A scale of the drawing as its annotation scale collection holds it.
struct ZkOCScaleOfDrawing {
  std::string name;
  ZkDbObjectId id;
  bool fromXref = false;
};
// The drawing's annotation scales in list order; empty when they cannot be read.
std::vector<ZkOCScaleOfDrawing> getScalesOfDrawing(const ZkDbDatabase* db);
// Fills ids with the scales objects use and appends their names; returns how many names.
std::int32_t getReferencedScaleNames(const ZkDbDatabase* db, ZkArray<ZkDbObjectId>& ids,
                                     std::vector<std::optional<std::string>>& names);
// The drawing's unit scale name, or none.
std::optional<std::string> getUnitScaleName(const ZkDbDatabase* db);
// Writes ANNOALLVISIBLE; returns the host's status.
int setAnnoAllVisibleSysvar(std::int32_t value);
// The host's CURRENTSCALE (the current annotation scale's name), or nothing
// when the host has none to give.
std::optional<std::string> getCurrentScaleName();
