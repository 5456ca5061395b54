// The scale list being edited and every rule about it, apart from any dialog:
// the rows and their kinds (normal, referenced, external reference; the unit
// scale counts as referenced), the old names kept parallel to the rows in
// drawing mode, the two default lists in default-lists mode, and what may be
// edited, deleted, added, renamed, re-proportioned, moved, reset and written
// back. The scale list editor shows it and asks the user; a command-line form
// of the editor can drive the same rules. It reaches neither the toolkit nor
// the host: the caller reads and writes the host's lists and sends the change
// notices of whatever shows the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ZkOCFoldedNames.h"
#include "model/ZkOCScaleEntry.h"
#include "zk/zkarray.h"
#include "zk/zkfoundation.h"

// Kinds of scale among rows; a selection's kind ORs them together.
enum : std::int32_t {
  kScaleTypeNormal = 1,
  kScaleTypeReferenced = 2,
  kScaleTypeXref = 4,
};

using ZkOCNameArray = std::vector<std::optional<std::string>>;
using ZkOCNameArrayRef = std::shared_ptr<ZkOCNameArray>;
using ZkOCScaleListArray = std::vector<ZkOCScaleListRef>;
using ZkOCScaleListArrayRef = std::shared_ptr<ZkOCScaleListArray>;

// What a delete of a selection of the given kind may do.
enum class ZkOCDeletion {
  Refused,  // an external-reference row, or no normal row: nothing goes
  Ask,      // normal and referenced rows: only after the user agrees
  Allowed,  // normal rows only
};

// A scale of another default list that holds an edited row's name.
struct ZkOCSameNamedScale {
  std::size_t list;
  ZkOCScaleEntryRef scale;
};

// Why a scale may not be merged into the one kept.
enum class ZkOCMergeRefusal {
  None,          // it may
  Kept,          // it is the one kept
  UnitScale,     // the unit scale is never merged away
  Xref,          // a scale from an external reference belongs to its reference
  BothDefaults,  // both names are in the default list of the drawing's measurement
};

// A group of scales of equal ratio that a merge joins: the row kept, the rows
// merged into it, and the rows of the group that may not be, with why.
struct ZkOCMergeGroup {
  std::size_t keep = 0;
  std::vector<std::size_t> merged;
  std::vector<std::pair<std::size_t, ZkOCMergeRefusal>> refused;
};

class ZkOCScaleListModel {
 public:
  // editDefaultScales set: default-lists mode; clear: drawing mode, with
  // old names kept parallel to the rows.
  explicit ZkOCScaleListModel(bool editDefaultScales);

  bool editsDefaultScales() const { return mEditDefaultScales; }

  // --- The lists ---------------------------------------------------------------
  const ZkOCScaleEntryArrayRef& rows() const { return mRows; }
  void setRows(ZkOCScaleEntryArrayRef rows) { mRows = std::move(rows); }
  // The entry at a row, or null when the row does not exist.
  ZkOCScaleEntry* entryAt(std::int64_t row) const;
  const ZkOCNameArrayRef& oldNames() const { return mOldNames; }
  void setOldNames(ZkOCNameArrayRef names) { mOldNames = std::move(names); }
  // Drawing mode: the old names become the rows' names, row by row.
  void takeOldNamesFromRows();
  const ZkOCScaleListArrayRef& scaleLists() const { return mScaleLists; }
  void setScaleLists(ZkOCScaleListArrayRef lists) { mScaleLists = std::move(lists); }
  // Default-lists mode: two new, empty default lists.
  void makeEmptyDefaultLists();
  // The measurement index: which default list the rows show.
  std::int32_t measurement() const { return mMeasurement; }
  void setMeasurement(std::int32_t measurement) { mMeasurement = measurement; }
  // The rows show the default list of the measurement index, with its unit scale name.
  void loadCurrentScales();
  // The rows go back into the default list of the measurement index.
  void saveCurrentScales();
  // Default-lists mode: the other list is shown (its rows stored first with
  // saveCurrentScales, or the edits since the last store are lost).
  void switchDefaultList();

  // --- Lists the host did not deliver ---------------------------------------------
  // Per list (the drawing's at 0; the default lists by measurement index): the
  // host did not deliver it at its last read or reset. Its rows are not what
  // the host holds, so an empty one is not reset, and nothing is written back
  // (it would erase what could not be read) until a read or reset succeeds.
  bool listNotDelivered(std::size_t list) const { return list < 2 && mListNotDelivered[list]; }
  void setListNotDelivered(std::size_t list, bool notDelivered) {
    if (list < 2) mListNotDelivered[list] = notDelivered;
  }
  // The index of the shown list among those above.
  std::size_t shownList() const { return mEditDefaultScales ? static_cast<std::size_t>(mMeasurement) : 0; }
  // An empty list that the host delivered is reset when the editor opens.
  bool needsResetWhenEmpty() const { return mRows->empty() && !listNotDelivered(shownList()); }
  // The first list that keeps the rows from being written back, if any.
  std::optional<std::size_t> undeliveredList() const;

  // --- Names that protect a scale -------------------------------------------------
  const std::optional<std::string>& unitScaleName() const { return mUnitScaleName; }
  void setUnitScaleName(std::optional<std::string> name);
  // Default-lists mode: the shown list's own unit scale name, stored back
  // with the list so that each list keeps its own unit scale whatever the
  // drawing's unit scale is called.
  const std::optional<std::string>& listUnitScaleName() const { return mListUnitScaleName; }
  void setListUnitScaleName(std::optional<std::string> name) { mListUnitScaleName = std::move(name); }
  // The drawing's current annotation scale: a purge and Remove Unused Scales
  // keep it, though nothing else protects it.
  const std::optional<std::string>& currentScaleName() const { return mCurrentScaleName; }
  void setCurrentScaleName(std::optional<std::string> name) { mCurrentScaleName = std::move(name); }
  const ZkOCNameArray& referencedNames() const { return mReferencedNames; }
  void clearReferencedNames();
  void reserveReferencedNames(std::size_t count);
  void appendReferencedName(const std::optional<std::string>& name);
  const std::vector<std::string>& xrefNames() const { return mXrefNames; }
  void reserveXrefNames(std::size_t count);
  void appendXrefName(std::string name);
  // The same for a row's entry, with the name it has folded already.
  void appendReferencedName(const ZkOCScaleEntry& entry);
  void appendXrefName(const ZkOCScaleEntry& entry);
  // No object carries these entries' scales any longer (a merge moved what did).
  void removeReferencedNames(const std::vector<const ZkOCScaleEntry*>& entries);

  // --- Kinds of rows ------------------------------------------------------------------
  bool isXrefScale(const std::optional<std::string>& name) const;
  bool isReferencedScale(const std::optional<std::string>& name) const;
  std::int32_t scaleTypeOf(const ZkOCScaleEntry& entry) const;
  // The kinds of the given rows ORed together (0 for none); lastType, when
  // given, receives the kind of the last of them.
  std::int32_t selectionType(const ZkIndexSet& rows, std::int32_t* lastType = nullptr) const;
  // Whether a cell may be edited: every cell of a normal row, only the name
  // of a referenced row, none of an external-reference row or a missing one.
  bool mayEdit(std::int64_t row, bool nameColumn) const;
  static ZkOCDeletion deletion(std::int32_t selectionType);

  // --- Add ---------------------------------------------------------------------------------
  // The next generated name from a format with one integer placeholder
  // ("Scale %d"); none when the format has no "%".
  std::optional<std::string> defaultScaleName(const std::string& format) const;
  // Raises number to the highest n of a name in scales that is exactly the
  // format filled with n (compared without regard to case) and begins with prefix.
  static void raiseToHighestNameNumber(std::int32_t& number, const ZkOCScaleEntryArray& scales,
                                       const std::string& format, const std::string& prefix);
  // Inserts the entry after the row given (-1: at the top) and returns its
  // row; in drawing mode its old name goes to the same place.
  std::int64_t insertAfter(std::int64_t selectedRow, ZkOCScaleEntryRef entry);

  // --- Delete --------------------------------------------------------------------------------
  // Removes the given rows that are not referenced (with their old names);
  // true when any went.
  bool deleteRows(const ZkIndexSet& rows);

  // --- Rename and re-proportion ------------------------------------------------------
  // Whether name clashes with a row other than exceptRow or, in drawing mode,
  // with an external-reference scale; in default-lists mode also with a scale
  // of the other list whose units differ by 0.000001 or more.
  bool isExistingScale(const std::optional<std::string>& name, double paperUnits, double drawingUnits,
                       std::int64_t exceptRow) const;
  // The name a row was given stands: the names that protect a scale follow it.
  void updateReferencedScaleName(const std::optional<std::string>& oldName, const std::optional<std::string>& newName);
  // A row renamed outright (the command-line forms): its entry takes the
  // name and the names that protect a scale follow it.
  void renameRow(std::size_t row, const std::string& newName);
  // A refused name: the row takes its old name again.
  void revertName(std::int64_t row, const ZkOCScaleEntry& old);
  // Default-lists mode: the scales of the other lists that hold the row's name, list by list.
  std::vector<ZkOCSameNamedScale> sameNamedScalesInOtherLists(std::int64_t row) const;
  // The other list's scale takes the row's new paper or drawing units.
  void redefine(const ZkOCSameNamedScale& other, std::int64_t row, bool paperUnits) const;
  // A refused redefinition: the row takes its old paper or drawing units again.
  void revertUnits(std::int64_t row, const ZkOCScaleEntry& old, bool paperUnits);

  // --- Move --------------------------------------------------------------------------------
  // Whether a row may go before place (place == rows: after the last one).
  bool mayMove(std::size_t from, std::size_t place) const { return from < mRows->size() && place <= mRows->size(); }
  // Moves the row (and its old name) so that it goes before place; false
  // when it is there already or either does not exist.
  bool moveRow(std::size_t from, std::size_t place);

  // --- Scales by name: finding, purging, merging, sorting --------------------------
  // The row whose name equals name without regard to case, or -1.
  std::int64_t rowOfName(std::string_view name) const;
  // Whether a name matches a pattern in which * stands for any run of
  // characters and ? for one, as in file names, without regard to case.
  static bool matchesNamePattern(std::string_view pattern, std::string_view name);
  // The length of the reference suffix at the end of a name, what
  // (_[0-9]+|_XREF)+$ matches ("1:50_1", "1:50_1_1", "1:20_XREF"); 0 for none.
  static std::size_t referenceSuffixLength(std::string_view name);
  // Whether the row is the unit scale.
  bool isUnitScaleRow(std::size_t row) const;
  // The rows a purge removes, in list order: the unused ones, neither
  // referenced by objects, nor the unit scale, nor from an external
  // reference, nor the current scale.
  std::vector<std::size_t> unusedRows() const;
  // Whether row may be merged into keep; defaultNames: the folded names of
  // the default list of the drawing's measurement.
  ZkOCMergeRefusal mergeRefusal(std::size_t row, std::size_t keep, const ZkOCFoldedNameCounts& defaultNames) const;
  // The groups an automatic merge joins: per ratio (external-reference rows
  // left out), the unit scale kept, else the first name without a reference
  // suffix, else the first in list order.
  std::vector<ZkOCMergeGroup> autoMergeGroups(const ZkOCFoldedNameCounts& defaultNames) const;
  // The rows in sorted order: ratio (paper over drawing units) largest first;
  // among equal ratios the unit scale first, then by folded name.
  std::vector<std::size_t> sortedOrder() const;
  // Puts the rows (and the old names) in the order given (a permutation of
  // the rows); false when that changes nothing.
  bool reorder(const std::vector<std::size_t>& order);

  // --- Write-back -------------------------------------------------------------------------
  // Default-lists mode, once the rows are stored back: every scale of both
  // lists, list 0 first, each with its flag (2 or 4 by list, plus 1 for the
  // scales named like the list's unit scale).
  void defaultListsToWrite(ZkOCScaleEntryArray& scales, ZkArray<std::int32_t>& flags) const;

 private:
  bool isReferencedFolded(std::string_view folded, std::size_t hash) const;
  // The folded tables with every name of their lists in them.
  const ZkOCFoldedNameCounts& referencedFolded() const;
  const ZkOCFoldedNameCounts& xrefFolded() const;
  // kScaleTypeXref and kScaleTypeReferenced, each set when the entry's name
  // is among those names (both may be); kept in the entry under mKindStamp.
  std::int32_t kindMarksOf(const ZkOCScaleEntry& entry) const;

  bool mEditDefaultScales;
  ZkOCScaleEntryArrayRef mRows;
  ZkOCScaleListArrayRef mScaleLists;
  ZkOCNameArrayRef mOldNames;
  std::int32_t mMeasurement = 0;
  bool mListNotDelivered[2] = {false, false};
  std::optional<std::string> mUnitScaleName;
  std::optional<std::string> mListUnitScaleName;
  std::optional<std::string> mCurrentScaleName;
  ZkOCNameArray mReferencedNames;
  std::vector<std::string> mXrefNames;
  // Case-folded companions of the name lists, so that a selection change
  // over many rows looks each name up once instead of searching the lists.
  std::optional<std::string> mUnitScaleNameFolded;
  std::size_t mUnitScaleNameHash = 0;
  // Each table holds the first names of its list, as many as the count
  // beside it; the names appended since are folded in when the table is
  // next asked. A long list so opens without folding the names that
  // protect its scales, which only a comparison or a rename needs.
  mutable ZkOCFoldedNameCounts mReferencedFolded;
  mutable std::size_t mReferencedFoldedCount = 0;
  mutable ZkOCFoldedNameCounts mXrefFolded;
  mutable std::size_t mXrefFoldedCount = 0;
  // Moves on with every change of the names above.
  std::uint64_t mKindStamp = 0;
};
