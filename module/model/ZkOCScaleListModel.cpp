#include "model/ZkOCScaleListModel.h"

#include <algorithm>

namespace {

// Stamps of the names that protect scales, unique among all models, so
// that an entry's kept kind is never taken for another model's.
std::uint64_t nextKindStamp() {
  static std::uint64_t last = 0;
  return ++last;
}

// Names compared without regard to case; an absent name equals no name.
bool sameName(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && zkCaseInsensitiveEqual(*a, *b);
}

const std::string* present(const std::optional<std::string>& name) { return name ? &*name : nullptr; }
const std::string* present(const std::string& name) { return &name; }

// Folds the names of a list from the count of those folded already on.
template <class Names>
void foldNewNames(const Names& names, ZkOCFoldedNameCounts& table, std::size_t& folded) {
  if (folded >= names.size()) return;
  table.reserve(names.size());
  for (; folded < names.size(); ++folded)
    if (const std::string* name = present(names[folded])) table.add(zkFoldCase(*name));
}

// Keeps the positions of rows whose mask is clear, in order.
template <class T>
void removeMarked(std::vector<T>& items, const std::vector<bool>& marked) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (i >= marked.size() || !marked[i]) {
      if (out != i) items[out] = std::move(items[i]);
      ++out;
    }
  items.resize(out);
}

// Moves the element at from so that it goes before the element at place
// (place == size: after the last one).
template <class T>
void moveElement(std::vector<T>& items, std::size_t from, std::size_t place) {
  const auto at = [&](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
  if (from < place)
    std::rotate(at(from), at(from + 1), at(place));
  else if (from > place)
    std::rotate(at(place), at(from), at(from + 1));
}

// True when the name cannot begin with the prefix without regard to case:
// within their ASCII beginnings a character differs in more than case, or the
// name ends. Most names of a long list are told apart at their first character.
bool surelyLacksPrefix(std::string_view name, std::string_view prefix) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto p = static_cast<unsigned char>(prefix[i]);
    if (p >= 0x80) return false;
    if (i == name.size()) return true;
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) return false;
    if (lower(c) != lower(p)) return true;
  }
  return false;
}

// Raises number to the n of one name that is exactly the format filled with n.
void raiseToNumberOfName(std::int32_t& number, const std::string& name, const std::string& format,
                         const std::string& prefix, std::size_t prefixLength) {
  if (surelyLacksPrefix(name, prefix) || !zkHasPrefixCaseInsensitive(name, prefix)) return;
  const std::int32_t n = zkIntValue(zkDropCharacters(name, prefixLength));
  if (n > number && zkCaseInsensitiveEqual(zkFormat(format, {ZkFormatArg::integer(n)}), name)) number = n;
}

}  // namespace

ZkOCScaleListModel::ZkOCScaleListModel(bool editDefaultScales)
    : mEditDefaultScales(editDefaultScales),
      mRows(std::make_shared<ZkOCScaleEntryArray>()),
      mUnitScaleName(std::string()),
      mUnitScaleNameFolded(std::string()) {
  if (!mEditDefaultScales) mOldNames = std::make_shared<ZkOCNameArray>();
  mKindStamp = nextKindStamp();
}

// --- The lists -------------------------------------------------------------------------

ZkOCScaleEntry* ZkOCScaleListModel::entryAt(std::int64_t row) const {
  if (!mRows || row < 0 || static_cast<std::uint64_t>(row) >= mRows->size()) return nullptr;
  return (*mRows)[static_cast<std::size_t>(row)].get();
}

void ZkOCScaleListModel::takeOldNamesFromRows() {
  if (mEditDefaultScales || !mOldNames) return;
  mOldNames->clear();
  mOldNames->reserve(mRows->size());
  for (const auto& entry : *mRows) mOldNames->push_back(entry->scaleName());
}

void ZkOCScaleListModel::makeEmptyDefaultLists() {
  setScaleLists(std::make_shared<ZkOCScaleListArray>(
      ZkOCScaleListArray{std::make_shared<ZkOCScaleList>(), std::make_shared<ZkOCScaleList>()}));
}

void ZkOCScaleListModel::loadCurrentScales() {
  if (!mScaleLists || static_cast<std::size_t>(mMeasurement) >= mScaleLists->size()) return;
  const ZkOCScaleListRef& list = (*mScaleLists)[static_cast<std::size_t>(mMeasurement)];
  mRows->assign(list->scales()->begin(), list->scales()->end());
  setUnitScaleName(list->unitScaleName());
  mListUnitScaleName = list->unitScaleName();
}

void ZkOCScaleListModel::saveCurrentScales() {
  if (!mScaleLists || static_cast<std::size_t>(mMeasurement) >= mScaleLists->size()) return;
  const ZkOCScaleListRef& list = (*mScaleLists)[static_cast<std::size_t>(mMeasurement)];
  list->scales()->assign(mRows->begin(), mRows->end());
  list->setUnitScaleName(mListUnitScaleName);
}

void ZkOCScaleListModel::switchDefaultList() {
  mMeasurement = mMeasurement == 0 ? 1 : 0;
  loadCurrentScales();
}

std::optional<std::size_t> ZkOCScaleListModel::undeliveredList() const {
  for (std::size_t i = 0; i < 2; ++i)
    if (mListNotDelivered[i]) return i;
  return std::nullopt;
}

// --- Names that protect a scale ----------------------------------------------------------

void ZkOCScaleListModel::setUnitScaleName(std::optional<std::string> name) {
  mKindStamp = nextKindStamp();
  mUnitScaleNameFolded = name ? std::optional<std::string>(zkFoldCase(*name)) : std::nullopt;
  mUnitScaleNameHash = mUnitScaleNameFolded ? ZkOCFoldedNameCounts::hashOf(*mUnitScaleNameFolded) : 0;
  mUnitScaleName = std::move(name);
}

void ZkOCScaleListModel::clearReferencedNames() {
  mKindStamp = nextKindStamp();
  mReferencedNames.clear();
  mReferencedFolded.clear();
  mReferencedFoldedCount = 0;
}

void ZkOCScaleListModel::reserveReferencedNames(std::size_t count) { mReferencedNames.reserve(count); }

void ZkOCScaleListModel::appendReferencedName(const std::optional<std::string>& name) {
  if (!name) return;
  mKindStamp = nextKindStamp();
  mReferencedNames.push_back(name);
}

void ZkOCScaleListModel::reserveXrefNames(std::size_t count) { mXrefNames.reserve(mXrefNames.size() + count); }

void ZkOCScaleListModel::appendXrefName(std::string name) {
  mKindStamp = nextKindStamp();
  mXrefNames.push_back(std::move(name));
}

void ZkOCScaleListModel::appendReferencedName(const ZkOCScaleEntry& entry) { appendReferencedName(entry.scaleName()); }

void ZkOCScaleListModel::appendXrefName(const ZkOCScaleEntry& entry) {
  if (entry.scaleName()) appendXrefName(*entry.scaleName());
}

const ZkOCFoldedNameCounts& ZkOCScaleListModel::referencedFolded() const {
  foldNewNames(mReferencedNames, mReferencedFolded, mReferencedFoldedCount);
  return mReferencedFolded;
}

const ZkOCFoldedNameCounts& ZkOCScaleListModel::xrefFolded() const {
  foldNewNames(mXrefNames, mXrefFolded, mXrefFoldedCount);
  return mXrefFolded;
}

void ZkOCScaleListModel::removeReferencedNames(const std::vector<const ZkOCScaleEntry*>& entries) {
  // The names as they stand, in a table of their own (the list of names
  // holds them as the rows do), so that the list is walked once.
  mKindStamp = nextKindStamp();
  referencedFolded();
  ZkOCFoldedNameCounts exact;
  exact.reserve(entries.size());
  for (const ZkOCScaleEntry* e : entries) {
    if (!e || !e->scaleName()) continue;
    while (mReferencedFolded.remove(*e->foldedName(), e->foldedHash())) {
    }
    exact.add(*e->scaleName());
  }
  if (entries.empty()) return;
  std::erase_if(mReferencedNames, [&](const std::optional<std::string>& n) { return n && exact.count(*n) != 0; });
  mReferencedFoldedCount = mReferencedNames.size();
}

// --- Kinds of rows ---------------------------------------------------------------------------

bool ZkOCScaleListModel::isXrefScale(const std::optional<std::string>& name) const {
  return name && xrefFolded().count(zkFoldCase(*name)) != 0;
}

bool ZkOCScaleListModel::isReferencedFolded(std::string_view folded, std::size_t hash) const {
  return (mUnitScaleNameFolded && hash == mUnitScaleNameHash && folded == *mUnitScaleNameFolded) ||
         referencedFolded().count(folded, hash) != 0;
}

bool ZkOCScaleListModel::isReferencedScale(const std::optional<std::string>& name) const {
  if (!name) return false;
  const std::string folded = zkFoldCase(*name);
  return isReferencedFolded(folded, ZkOCFoldedNameCounts::hashOf(folded));
}

std::int32_t ZkOCScaleListModel::kindMarksOf(const ZkOCScaleEntry& entry) const {
  if (const std::optional<std::int32_t> kept = entry.keptKind(mKindStamp)) return *kept;
  const std::string* folded = entry.foldedName();
  std::int32_t marks = 0;
  if (folded) {
    const std::size_t hash = entry.foldedHash();
    if (xrefFolded().count(*folded, hash)) marks |= kScaleTypeXref;
    if (isReferencedFolded(*folded, hash)) marks |= kScaleTypeReferenced;
  }
  entry.keepKind(mKindStamp, marks);
  return marks;
}

std::int32_t ZkOCScaleListModel::scaleTypeOf(const ZkOCScaleEntry& entry) const {
  const std::int32_t marks = kindMarksOf(entry);
  if (marks & kScaleTypeXref) return kScaleTypeXref;
  if (marks & kScaleTypeReferenced) return kScaleTypeReferenced;
  return kScaleTypeNormal;
}

std::int32_t ZkOCScaleListModel::selectionType(const ZkIndexSet& rows, std::int32_t* lastType) const {
  std::int32_t type = 0;
  std::int32_t last = 0;
  for (std::size_t i : rows.indexes()) {
    if (i >= mRows->size()) break;
    last = scaleTypeOf(*(*mRows)[i]);
    type |= last;
  }
  if (lastType) *lastType = last;
  return type;
}

bool ZkOCScaleListModel::mayEdit(std::int64_t row, bool nameColumn) const {
  const ZkOCScaleEntry* entry = entryAt(row);
  if (!entry) return false;
  const std::int32_t type = scaleTypeOf(*entry);
  if (type == kScaleTypeXref) return false;
  return type == kScaleTypeNormal || nameColumn;
}

ZkOCDeletion ZkOCScaleListModel::deletion(std::int32_t selectionType) {
  if (selectionType & kScaleTypeXref) return ZkOCDeletion::Refused;
  if (!(selectionType & kScaleTypeNormal)) return ZkOCDeletion::Refused;
  return selectionType & kScaleTypeReferenced ? ZkOCDeletion::Ask : ZkOCDeletion::Allowed;
}

// --- Add ------------------------------------------------------------------------------------------

std::optional<std::string> ZkOCScaleListModel::defaultScaleName(const std::string& format) const {
  const std::size_t percent = format.find('%');
  if (percent == std::string::npos) return std::nullopt;
  const std::string prefix = format.substr(0, percent);
  std::int32_t number = 0;
  raiseToHighestNameNumber(number, *mRows, format, prefix);
  if (mEditDefaultScales && mScaleLists)
    for (std::size_t i = 0; i < mScaleLists->size(); ++i)
      if (static_cast<std::int32_t>(i) != mMeasurement)
        raiseToHighestNameNumber(number, *(*mScaleLists)[i]->scales(), format, prefix);
  // Drawing mode: external-reference scales hidden from the rows still hold
  // their names. A new scale named like one of them would count as that
  // scale (not editable, not deletable), and the write-back would hand the
  // host its name as the old name, redefining the external-reference scale.
  if (!mEditDefaultScales && !prefix.empty())
    for (const std::string& name : mXrefNames)
      raiseToNumberOfName(number, name, format, prefix, zkCharacterCount(prefix));
  // Beyond the 32-bit range the number goes on growing rather than wrapping.
  return zkFormat(format, {ZkFormatArg::integer(static_cast<std::int64_t>(number) + 1)});
}

void ZkOCScaleListModel::raiseToHighestNameNumber(std::int32_t& number, const ZkOCScaleEntryArray& scales,
                                                  const std::string& format, const std::string& prefix) {
  if (prefix.empty()) return;
  const std::size_t prefixLength = zkCharacterCount(prefix);
  for (const auto& entry : scales)
    if (entry->scaleName()) raiseToNumberOfName(number, *entry->scaleName(), format, prefix, prefixLength);
}

std::int64_t ZkOCScaleListModel::insertAfter(std::int64_t selectedRow, ZkOCScaleEntryRef entry) {
  const std::int64_t row = std::clamp<std::int64_t>(selectedRow + 1, 0, static_cast<std::int64_t>(mRows->size()));
  const auto at = static_cast<std::ptrdiff_t>(row);
  if (!mEditDefaultScales) {
    // The old name tells the host which of its scales a row is. A generated
    // name that another row holds as its old name (that row was renamed)
    // would make both rows that scale: the new one goes as a new scale, with
    // an empty name, as does one added without a name.
    std::optional<std::string> oldName = entry->scaleName().value_or("");
    for (const auto& other : *mOldNames)
      if (sameName(other, oldName)) {
        oldName = "";
        break;
      }
    mOldNames->insert(mOldNames->begin() + at, std::move(oldName));
  }
  mRows->insert(mRows->begin() + at, std::move(entry));
  return row;
}

// --- Delete -----------------------------------------------------------------------------------------

bool ZkOCScaleListModel::deleteRows(const ZkIndexSet& rows) {
  // Every given row that is not referenced goes. Marking them first and
  // removing them in one pass gives what removing them one by one from the
  // highest down gives, without shifting the rows once per removal.
  std::vector<bool> marked(mRows->size(), false);
  bool any = false;
  for (std::size_t i : rows.indexes()) {
    if (i >= marked.size()) break;
    if (!(kindMarksOf(*(*mRows)[i]) & kScaleTypeReferenced)) marked[i] = any = true;
  }
  if (!any) return false;
  removeMarked(*mRows, marked);
  if (!mEditDefaultScales) removeMarked(*mOldNames, marked);
  return true;
}

// --- Rename and re-proportion ---------------------------------------------------------------

bool ZkOCScaleListModel::isExistingScale(const std::optional<std::string>& name, double paperUnits,
                                         double drawingUnits, std::int64_t exceptRow) const {
  if (!name) return false;
  const std::string folded = zkFoldCase(*name);
  const std::size_t hash = ZkOCFoldedNameCounts::hashOf(folded);
  const auto matches = [&](const ZkOCScaleEntryRef& e) {
    return e->foldedName() && e->foldedHash() == hash && *e->foldedName() == folded;
  };
  for (std::size_t i = 0; i < mRows->size(); ++i)
    if (static_cast<std::int64_t>(i) != exceptRow && matches((*mRows)[i])) return true;
  // Drawing mode: an external-reference scale hidden from the rows holds its
  // name too. Taking it would make the row count as that scale, and the host
  // would refuse the whole list for two scales of one name.
  if (!mEditDefaultScales) return xrefFolded().count(folded, hash) != 0;
  if (!mScaleLists) return false;
  const auto differs = [](double a, double b) {
    const double d = a - b;
    return !(d > -0.000001 && d < 0.000001);
  };
  for (std::size_t i = 0; i < mScaleLists->size(); ++i) {
    if (static_cast<std::int32_t>(i) == mMeasurement) continue;
    for (const auto& scale : *(*mScaleLists)[i]->scales())
      if (matches(scale) && (differs(scale->paperUnits(), paperUnits) || differs(scale->drawingUnits(), drawingUnits)))
        return true;
  }
  return false;
}

void ZkOCScaleListModel::updateReferencedScaleName(const std::optional<std::string>& oldName,
                                                   const std::optional<std::string>& newName) {
  if (sameName(mUnitScaleName, oldName)) setUnitScaleName(newName);
  if (sameName(mListUnitScaleName, oldName)) mListUnitScaleName = newName;
  if (sameName(mCurrentScaleName, oldName)) mCurrentScaleName = newName;
  if (!oldName) return;
  const std::string oldFolded = zkFoldCase(*oldName);
  const std::size_t oldHash = ZkOCFoldedNameCounts::hashOf(oldFolded);
  if (referencedFolded().count(oldFolded, oldHash) == 0) return;
  for (auto& element : mReferencedNames) {
    if (!element || zkFoldCase(*element) != oldFolded) continue;
    element = newName;
    mKindStamp = nextKindStamp();
    mReferencedFolded.remove(oldFolded, oldHash);
    if (newName) mReferencedFolded.add(zkFoldCase(*newName));
    return;
  }
}

void ZkOCScaleListModel::renameRow(std::size_t row, const std::string& newName) {
  ZkOCScaleEntry& entry = *(*mRows)[row];
  const std::optional<std::string> before = entry.scaleName();
  entry.setScaleName(newName);
  updateReferencedScaleName(before, newName);
}

void ZkOCScaleListModel::revertName(std::int64_t row, const ZkOCScaleEntry& old) {
  if (ZkOCScaleEntry* entry = entryAt(row)) entry->setScaleName(old.scaleName());
}

std::vector<ZkOCSameNamedScale> ZkOCScaleListModel::sameNamedScalesInOtherLists(std::int64_t row) const {
  std::vector<ZkOCSameNamedScale> found;
  const ZkOCScaleEntry* entry = entryAt(row);
  if (!entry || !mScaleLists) return found;
  for (std::size_t i = 0; i < mScaleLists->size(); ++i) {
    if (static_cast<std::int32_t>(i) == mMeasurement) continue;
    for (const auto& scale : *(*mScaleLists)[i]->scales())
      if (sameName(scale->scaleName(), entry->scaleName())) found.push_back({i, scale});
  }
  return found;
}

void ZkOCScaleListModel::redefine(const ZkOCSameNamedScale& other, std::int64_t row, bool paperUnits) const {
  const ZkOCScaleEntry* entry = entryAt(row);
  if (!entry || !other.scale) return;
  if (paperUnits)
    other.scale->setPaperUnits(entry->paperUnits());
  else
    other.scale->setDrawingUnits(entry->drawingUnits());
}

void ZkOCScaleListModel::revertUnits(std::int64_t row, const ZkOCScaleEntry& old, bool paperUnits) {
  ZkOCScaleEntry* entry = entryAt(row);
  if (!entry) return;
  if (paperUnits)
    entry->setPaperUnits(old.paperUnits());
  else
    entry->setDrawingUnits(old.drawingUnits());
}

// --- Move --------------------------------------------------------------------------------------------

bool ZkOCScaleListModel::moveRow(std::size_t from, std::size_t place) {
  if (!mayMove(from, place) || from == place) return false;
  moveElement(*mRows, from, place);
  if (!mEditDefaultScales) moveElement(*mOldNames, from, place);
  return true;
}

// --- Write-back --------------------------------------------------------------------------------------

void ZkOCScaleListModel::defaultListsToWrite(ZkOCScaleEntryArray& scales, ZkArray<std::int32_t>& flags) const {
  if (!mScaleLists) return;
  for (std::size_t i = 0; i < mScaleLists->size(); ++i) {
    const ZkOCScaleListRef& list = (*mScaleLists)[i];
    const std::optional<std::string>& unitName = list->unitScaleName();
    const std::optional<std::string> unitFolded = unitName ? std::optional(zkFoldCase(*unitName)) : std::nullopt;
    for (const auto& entry : *list->scales()) {
      scales.push_back(entry);
      const bool isUnit = unitFolded && entry->foldedName() && *entry->foldedName() == *unitFolded;
      flags.append(static_cast<std::int32_t>(2 * i + 2) + (isUnit ? 1 : 0));
    }
  }
}
