// The layer between the dialogs' scale entries and the host's scale-list
// services. Every reading function appends to the caller's list; every host
// array, delivered or built here, goes back through zkedFreeScaleList.
#include <algorithm>
#include <memory>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <string_view>
#include <vector>

#include "model/ZkOCScaleListUtils.h"
#include "zk/zkdbanno.h"
#include "zk/zkscalelist.h"
#include "zk/zkstring.h"
#include "zk/zkvars.h"
#include "zk/zkdocs.h"

namespace {

// The conversion of stdWString (an absent name gives the empty name), written
// straight into the record's buffer.
wchar_t* copyName(const std::optional<std::string>& name) {
  return zkNewScaleNameFromText(name ? std::string_view(*name) : std::string_view());
}

// How many rows ahead an entry is asked for, so that its memory has arrived
// when its row is filled.
constexpr std::size_t kFetchAhead = 16;
void fetchAhead(const ZkOCScaleEntry* entry) {
  __builtin_prefetch(&entry->scaleName());
  __builtin_prefetch(reinterpret_cast<const char*>(&entry->scaleName()) + 64);
}

void fillRecord(ZkScaleEntry& record, const ZkOCScaleEntry& entry) {
  record.name = copyName(entry.scaleName());
  record.paperUnits = entry.paperUnits();
  record.drawingUnits = entry.drawingUnits();
}

// Owns a host array until it is handed back with zkedFreeScaleList, so that
// it goes back also when an exception passes.
class HostArray {
 public:
  HostArray() = default;
  HostArray(ZkScaleEntry* records, std::int32_t count) : mRecords(records), mCount(count) {}
  ~HostArray() { zkedFreeScaleList(mRecords, mCount); }
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;
  ZkScaleEntry*& records() { return mRecords; }
  std::int32_t& count() { return mCount; }

 private:
  ZkScaleEntry* mRecords = nullptr;
  std::int32_t mCount = 0;
};

// Builds a host array from a list of entries, in list order.
void buildRecords(HostArray& array, const ZkOCScaleEntryArray& scales) {
  array.records() = zkAllocScaleList(scales.size());
  for (std::size_t i = 0; i < scales.size(); ++i) {
    fillRecord(array.records()[i], *scales[i]);
    array.count() = static_cast<std::int32_t>(i + 1);
  }
  array.count() = static_cast<std::int32_t>(scales.size());
}

ZkOCHostAnswer answerOf(int status, const ZkString& reason) {
  if (status == ZKRTNORM) return {};
  return {false, wcharToNSString(reason.kwszPtr())};
}

std::int32_t appendEntries(ZkOCScaleEntryArray& list, const ZkScaleEntry* records, std::int32_t count) {
  appendScaleEntries(list, records, count);
  return count;
}

}  // namespace

ZkDbDatabase* currentDatabase() {
  ZkApDocManager* manager = zkDocManagerPtr();
  ZkApDocument* doc = manager ? manager->curDocument() : nullptr;
  return doc ? doc->database() : nullptr;
}

std::string hostProductName() {
  ZkDbHostApplicationServices* services = zkdbHostApplicationServices();
  return wcharToNSString(services ? services->product() : nullptr);
}

std::optional<std::string> getDefaultScaleList(ZkOCScaleEntryArray& list, std::int32_t measurement, bool reset,
                                               bool* delivered) {
  HostArray array;
  std::int32_t unitIndex = 0;
  const Zenk::ErrorStatus es =
      zkdbGetDefaultScaleList(array.records(), array.count(), unitIndex, measurement, reset, nullptr);
  if (delivered) *delivered = es == Zenk::eOk;
  const std::size_t first = list.size();
  appendScaleEntries(list, array.records(), array.count());
  if (unitIndex < 0 || unitIndex >= array.count()) return std::nullopt;
  return list[first + static_cast<std::size_t>(unitIndex)]->scaleName();
}

ZkOCHostAnswer setDefaultScaleList(const ZkOCScaleEntryArray& scales, const ZkArray<std::int32_t>& flags) {
  HostArray array;
  buildRecords(array, scales);
  ZkString reason;
  return answerOf(zkedSetDefaultScaleList(array.records(), array.count(), flags, &reason), reason);
}

std::int32_t loadScaleList(ZkOCScaleEntryArray& list, const ZkArray<ZkDbObjectId>& referencedIds) {
  resbuf rb;
  zkedGetVar(L"HIDEXREFSCALES", &rb);
  bool hideXref = rb.resval.rint != 0;
  HostArray array;
  if (zkedLoadAndFilterRefScaleList(array.records(), array.count(), hideXref, true, referencedIds, nullptr) !=
      ZKRTNORM)
    return kScaleListNotDelivered;
  return appendEntries(list, array.records(), array.count());
}

std::int32_t loadScaleList(ZkOCScaleEntryArray& list, std::vector<std::optional<std::string>>& names,
                           ZkScaleTextList& scales) {
  resbuf rb;
  rb.resval.rint = 0;
  zkedGetVar(L"HIDEXREFSCALES", &rb);
  if (zkedLoadAndFilterRefScaleList(scales, rb.resval.rint != 0, true, nullptr) != ZKRTNORM)
    return kScaleListNotDelivered;
  const std::size_t count = appendScaleEntries(list, scales, ZkScaleTextList::kShown);
  // Names come from the host's one buffer, not from the entries spread over
  // the heap.
  names.reserve(names.size() + count);
  for (const ZkScaleTextList::Scale& s : scales.scales)
    if (s.marks & ZkScaleTextList::kShown) names.emplace_back(scales.nameOf(s));
  return static_cast<std::int32_t>(count);
}

ZkOCHostAnswer updateScaleList(const std::vector<std::optional<std::string>>& oldNames,
                               const ZkOCScaleEntryArray& scales) {
  const std::size_t n = scales.size();
  // The names go to the host side by side in one buffer (the entries lie
  // apart on the heap, and the host reads each name once in row order):
  // new names at 0..n-1, old ones at n..2n-1, each as its end in the buffer.
  std::string pool;
  pool.reserve(n * 24);
  std::vector<std::size_t> ends(2 * n);
  std::vector<double> paper(n), drawing(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Ask for an entry some rows ahead, so that its memory has arrived when its row comes.
    if (i + kFetchAhead < n) fetchAhead(scales[i + kFetchAhead].get());
    const ZkOCScaleEntry& entry = *scales[i];
    if (entry.scaleName()) pool += *entry.scaleName();
    ends[i] = pool.size();
    paper[i] = entry.paperUnits();
    drawing[i] = entry.drawingUnits();
  }
  for (std::size_t i = 0; i < n; ++i) {
    // A list of old names shorter than the scales gives the missing ones as empty names.
    if (i < oldNames.size() && oldNames[i]) pool += *oldNames[i];
    ends[n + i] = pool.size();
  }
  std::vector<std::string_view> names(2 * n);
  const std::string_view all(pool);
  for (std::size_t k = 0, begin = 0; k < 2 * n; begin = ends[k++]) names[k] = all.substr(begin, ends[k] - begin);
  ZkString reason;
  return answerOf(zkedUpdateScaleList(names.data() + n, names.data(), paper.data(), drawing.data(),
                                      static_cast<std::int32_t>(n), nullptr, &reason),
                  reason);
}

std::int32_t resetScaleList(std::int32_t kind, ZkOCScaleEntryArray& list) {
  {
    ZkArray<ZkDbObjectId> ids(0, 8);
    zkedResetAndEraseScaleList(true, false, true, kind, ids, nullptr);
  }
  HostArray array;
  if (zkedLoadScaleList(array.records(), array.count(), nullptr) != ZKRTNORM) return kScaleListNotDelivered;
  return appendEntries(list, array.records(), array.count());
}

std::int32_t loadAllScales(ZkOCScaleEntryArray& list) {
  HostArray array;
  if (zkedLoadScaleList(array.records(), array.count(), nullptr) != ZKRTNORM) return kScaleListNotDelivered;
  return appendEntries(list, array.records(), array.count());
}

std::vector<ZkOCScaleOfDrawing> getScalesOfDrawing(const ZkDbDatabase* db) {
  std::vector<ZkOCScaleOfDrawing> scales;
  ZkDbObjectContextManager* manager = db ? db->objectContextManager() : nullptr;
  ZkDbObjectContextCollection* collection =
      manager ? manager->contextCollection(zkdbAnnotationScaleCollectionName()) : nullptr;
  if (!collection) return scales;
  std::unique_ptr<ZkDbObjectContextCollectionIterator> it(collection->newIterator());
  if (!it) return scales;
  for (it->start(); !it->done(); it->next()) {
    ZkDbObjectContext* context = nullptr;
    if (it->getContext(context) != Zenk::eOk || !context) continue;
    auto* scale = ZkDbAnnotationScale::cast(context);
    ZkString name;
    if (!scale || scale->getName(name) != Zenk::eOk) continue;
    bool fromXref = false;
    scale->getIsFromExternalReference(fromXref);
    scales.push_back({wcharToNSString(name.kwszPtr()), scale->scaleId(), fromXref});
  }
  return scales;
}

std::int32_t getReferencedScaleNames(const ZkDbDatabase* db, ZkArray<ZkDbObjectId>& ids,
                                     std::vector<std::optional<std::string>>& names) {
  zkdbGetReferencedScales(db, ids);
  names.reserve(names.size() + static_cast<std::size_t>(std::max(ids.length(), 0)));
  std::int32_t appended = 0;
  for (int i = 0; i < ids.length(); ++i) {
    // Opens with zkdbOpenObject(obj, id, ZkDbScale::desc(), 0, false) and closes when the step ends.
    ReadableZkDbObject<ZkDbScale> scale(ids[i], false);
    if (scale.openStatus() != Zenk::eOk) continue;
    ZkString name;
    scale->scaleName(name);
    names.push_back(wcharToNSString(name.kwszPtr()));
    ++appended;
  }
  return appended;
}

std::optional<std::string> getUnitScaleName(const ZkDbDatabase* db) {
  std::unique_ptr<ZkDbAnnotationScale> context(zkdbGetUnitScaleContext(db));
  if (!context) return std::nullopt;
  ZkString name;
  context->getName(name);
  return wcharToNSString(name.kwszPtr());
}

std::optional<std::string> getCurrentScaleName() {
  resbuf rb;
  if (zkedGetVar(L"CURRENTSCALE", &rb) != ZKRTNORM) return std::nullopt;
  if (rb.restype != ZKRTSTR) return std::nullopt;
  std::optional<std::string> name;
  if (rb.resval.rstring && *rb.resval.rstring) name = wcharToNSString(rb.resval.rstring);
  zkutRelRbText(&rb);
  return name;
}

int setAnnoAllVisibleSysvar(std::int32_t value) {
  resbuf rb;
  rb.restype = ZKRTSHORT;
  rb.resval.rint = static_cast<short>(value);
  return zkedSetVar(L"ANNOALLVISIBLE", &rb);
}
