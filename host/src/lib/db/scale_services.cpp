// The scale-list services: the application's default lists and the drawing's
// scale list, exchanged with the module as arrays of ZkScaleEntry.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>
#include <new>

#include "name_index.h"
#include "zk/zkfoundation.h"
#include "zk/zkscalelist.h"
#include "zk/zkstring.h"
#include "zk/zkvars.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/core/strings.h"
#include "zkhost/db/db.h"
#include "zkhost/core/faults.h"
#include "zkhost/core/application.h"

using zkhost::db::Database;
using zkhost::db::kNoIndex;
using zkhost::withArguments;

namespace {

// The arrays the host hands out keep every name in one buffer of their own,
// the names one after another, instead of a buffer per name: a long list
// costs two allocations, not one per scale. zkedFreeScaleList knows such an
// array by its block and releases the buffer at once; a name a caller put in
// place of one of ours is still released as a buffer of its own.
struct NamePool {
  const ZkScaleEntry* records;
  const wchar_t* begin;
  const wchar_t* end;
};

std::mutex gPoolsMutex;
std::vector<NamePool> gPools;  // the arrays handed out and not yet freed

// Copies text into out as wide characters (as stdWString converts it) and
// NUL-terminates it; out has room for text.size() + 1 (a UTF-8 name never
// has more characters than bytes). Returns the characters written.
std::size_t putName(std::string_view text, wchar_t* out) {
  std::size_t i = 0;
  for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i) out[i] = static_cast<wchar_t>(text[i]);
  if (i < text.size()) {
    const std::wstring wide = zkhost::utf8ToWide(text);
    std::wmemcpy(out, wide.data(), wide.size());
    i = wide.size();
  }
  out[i] = L'\0';
  return i + 1;
}

// Records are filled straight from the names they describe, without a copy
// of the list in between: one pass sizes the name buffer (and sets the units),
// the next converts the names into it.
template <class Scales, class Fields>
void deliver(const Scales& source, ZkScaleEntry*& scales, std::int32_t& count, Fields&& fields) {
  scales = zkAllocScaleList(source.size());
  count = 0;
  if (!scales) return;
  std::size_t room = 0;
  std::size_t k = 0;
  for (const auto& s : source) room += fields(s, scales[k++]).size() + 1;
  std::unique_ptr<wchar_t[]> names;
  try {
    names.reset(new wchar_t[room]);
    const std::lock_guard<std::mutex> lock(gPoolsMutex);
    gPools.push_back({scales, names.get(), names.get() + room});
  } catch (...) {
    std::free(scales);
    scales = nullptr;
    throw;
  }
  wchar_t* at = names.release();
  k = 0;
  for (const auto& s : source) {
    scales[k].name = at;
    at += putName(fields(s, scales[k]), at);
    ++k;
  }
  count = static_cast<std::int32_t>(k);
}

// Takes the pool of an array the host handed out off the list; false for any other array.
bool takePool(const ZkScaleEntry* scales, NamePool& pool) {
  const std::lock_guard<std::mutex> lock(gPoolsMutex);
  for (auto it = gPools.rbegin(); it != gPools.rend(); ++it)
    if (it->records == scales) {
      pool = *it;
      gPools.erase(std::next(it).base());
      return true;
    }
  return false;
}

void deliverDrawing(const Database& db, const std::vector<std::uint32_t>& order, ZkScaleEntry*& scales,
                    std::int32_t& count) {
  deliver(order, scales, count, [&](std::uint32_t s, ZkScaleEntry& record) -> const std::string& {
    const auto& r = db.record(s);
    record.paperUnits = r.paperUnits();
    record.drawingUnits = r.drawingUnits();
    return r.text;
  });
}

Database* target(ZkDbDatabase* db) { return db ? Database::of(db) : Database::current(); }

bool finitePositive(double v) { return v > 0 && v <= std::numeric_limits<double>::max(); }
bool validRatio(double paper, double drawing) {
  return finitePositive(paper) && finitePositive(drawing) && finitePositive(paper / drawing);
}

std::string recordName(const ZkScaleEntry& e) { return e.name ? wcharToNSString(e.name) : std::string(); }

// A name as it reads once through the wide arrays: up to a NUL, and text that
// is not UTF-8 as the conversion to wide characters reads it. Plain ASCII
// (most names) stands as it is; another name is converted into kept.
std::string_view asConverted(std::string_view text, std::deque<std::string>& kept) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) - 1u < 0x7Fu) ++i;
  if (i == text.size()) return text;
  if (text[i] == '\0') return text.substr(0, i);
  std::wstring wide = zkhost::utf8ToWide(text);
  wide.resize(std::min(wide.size(), wide.find(L'\0')));
  return kept.emplace_back(zkhost::wideToUtf8(wide));
}

// How two names compare.
enum class Alike { kNot, kIgnoringCase, kExactly };
Alike alike(std::string_view a, std::string_view b) {
  if (a == b) return Alike::kExactly;
  return zkCaseInsensitiveEqual(a, b) ? Alike::kIgnoringCase : Alike::kNot;
}

// The first of the final names (the rows' names, then the kept scales')
// that folds like one before it.
std::string firstNameTwice(const Database& d, const std::string_view* names, std::int32_t count,
                           const std::vector<std::uint32_t>& kept) {
  zkhost::db::FoldedNameSet folded(static_cast<std::size_t>(count) + kept.size());
  for (std::int32_t i = 0; i < count; ++i)
    if (std::string name(names[i]); !folded.insert(name)) return name;
  for (std::uint32_t s : kept)
    if (!folded.insert(d.record(s).text)) return d.record(s).text;
  return {};
}

void say(const std::string& line) { zkhost::console().print(line); }

// The reasons are the host's own texts, in the process's language: the
// module shows them inside its own sentence.
std::string text(const char* key) { return zkhost::hostLocalizedString(key); }
std::string text(const char* key, std::initializer_list<std::string_view> args) {
  return zkhost::hostFormattedString(key, args);
}

// A list not taken: the host says why on its command line, and hands the
// reason to the caller when it asked for it.
int refuse(int status, const char* what, const std::string& why, ZkString* reason) {
  say(text(what, {why}));
  if (reason) *reason = ZkString(NSStringToWstring(why));
  return status;
}

// The editor's rows as the update reads them: names as UTF-8 text (an
// empty old name for a new scale) and units, row by row.
struct UpdateRows {
  const std::string_view* oldNames;
  const std::string_view* newNames;
  const double* paperUnits;
  const double* drawingUnits;
  std::int32_t count;
};

// The update of a drawing's scale list from the editor's rows, in named
// steps: match each row's old name with a scale of the drawing, check the
// outcome as a whole, then apply it as one step. A step that refuses
// returns why (the caller reports it); nothing changes before apply.
class ListUpdate {
 public:
  ListUpdate(Database& d, const UpdateRows& rows)
      : d(d), oldNames(rows.oldNames), newNames(rows.newNames), paperUnits(rows.paperUnits),
        drawingUnits(rows.drawingUnits), count(rows.count), list(d.scaleList()),
        placeInList(d.recordCount(), kNoIndex), fate(d.recordCount(), kErasedHere),
        matched(static_cast<std::size_t>(count), kNoIndex) {
    for (std::uint32_t k = 0; k < list.size(); ++k) placeInList[list[k]] = k;
  }

  // Which scale of the drawing each record describes (kNoIndex: a new one),
  // and what becomes of it: the final name of a listed or kept one folds
  // like its name now unless it is renamed. Whether a listed one changes at
  // all is settled while its record is at hand.
  std::string matchOldNames() {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::string_view name = newNames[i];
      if (name.empty())
        return text("IDS_ZKHOST_REASON_NO_NAME", {text("IDS_ZKHOST_REASON_ROW", {std::to_string(i + 1)})});
      if (!validRatio(paperUnits[i], drawingUnits[i]))
        return text("IDS_ZKHOST_REASON_BAD_RATIO", {text("IDS_ZKHOST_REASON_THE_SCALE", {name})});
      const std::uint32_t s = oldNames[i].empty() ? kNoIndex : findOld(oldNames[i]);
      if (s != kNoIndex) {
        if (fate[s] != kErasedHere) return text("IDS_ZKHOST_REASON_OLD_NAME_TWICE", {oldNames[i]});
        const auto& r = d.record(s);
        const Alike how = alike(r.text, name);
        const bool sameUnits = r.paperUnits() == paperUnits[i] && r.drawingUnits() == drawingUnits[i];
        fate[s] = how == Alike::kNot            ? kRenamed
                  : how == Alike::kIgnoringCase ? kSameFold
                  : sameUnits                   ? kUnchanged
                                                : kNewUnits;
      }
      matched[i] = s;
    }
    return {};
  }

  // The scales no record mentions are kept or erased; the final names must
  // be unique and the drawing must have room for the new scales.
  std::string check() {
    keepUnmentioned();
    // The drawing's names are unique without regard to case, so the scales
    // that stay under their folded names cannot clash among themselves: only
    // the new and renamed names are checked, among themselves and against the
    // drawing's index. A clash is rare; then the full check names it.
    zkhost::db::FoldedNameSet changed;
    bool allUnique = true;
    for (std::int32_t i = 0; i < count && allUnique; ++i) {
      if (matched[i] != kNoIndex && fate[matched[i]] != kRenamed) continue;
      std::string name(newNames[i]);
      const std::uint32_t holder = d.findScale(name);
      const bool holderStays = holder != kNoIndex && fate[holder] != kErasedHere && fate[holder] != kRenamed;
      allUnique = !holderStays && changed.insert(name);
      changedNames.push_back(std::move(name));
    }
    if (!allUnique) return text("IDS_ZKHOST_REASON_NAME_TWICE", {firstNameTwice(d, newNames, count, kept)});
    added = static_cast<std::size_t>(std::count(matched.begin(), matched.end(), kNoIndex));
    if (std::string problem = d.roomFor(added); !problem.empty()) return problem + ".";
    return {};
  }

  // Everything is checked: apply it as one step. Erase first, then rename (the
  // final names are unique, so swaps need no intermediate names), then add.
  // A scale whose name and units stay is left alone.
  void apply() {
    std::vector<std::uint32_t> order;
    order.reserve(static_cast<std::size_t>(count) + kept.size());
    for (std::int32_t i = 0; i < count; ++i)
      if (matched[i] != kNoIndex) order.push_back(matched[i]);
    order.insert(order.end(), kept.begin(), kept.end());
    d.setScaleList(order, deadCarriers);
    std::size_t c = 0;  // the next of changedNames
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t s = matched[i];
      if (s == kNoIndex) {
        ++c;
        continue;
      }
      if (fate[s] == kRenamed)
        d.setScale(s, std::move(changedNames[c++]), paperUnits[i], drawingUnits[i]);
      else if (fate[s] == kSameFold)
        d.setScale(s, std::string(newNames[i]), paperUnits[i], drawingUnits[i]);
      else if (fate[s] == kNewUnits)
        d.setScale(s, d.record(s).text, paperUnits[i], drawingUnits[i]);
    }
    if (added == 0) return;  // the order is set already
    order.clear();
    c = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t s = matched[i];
      if (s == kNoIndex)
        matched[i] = d.addScale(std::move(changedNames[c]), paperUnits[i], drawingUnits[i]).index();
      if (s == kNoIndex || fate[s] == kRenamed) ++c;
      order.push_back(matched[i]);
    }
    order.insert(order.end(), kept.begin(), kept.end());
    d.setScaleList(order);
  }

 private:
  enum Fate : std::uint8_t { kErasedHere, kRenamed, kSameFold, kNewUnits, kUnchanged, kKept };
  static constexpr std::size_t kLookAhead = 8;
  // The drawing's records lie far apart in memory: those about to be
  // compared are asked for a few rows early.
  static constexpr std::size_t kFetchAhead = 24;

  // The records mostly keep the drawing's order, less the scales erased
  // between them: each old name is first compared with the few scales after
  // the last one found, and looked up in the drawing's folded index only when
  // none is it. Names are unique without regard to case, so both ways find
  // the same scale; long lists stay linear and mostly walk the drawing's
  // scales in order.
  std::uint32_t findOld(std::string_view oldName) {
    if (fetched < next || fetched > next + kFetchAhead) fetched = next;  // after a jump
    for (; fetched < list.size() && fetched < next + kFetchAhead; ++fetched)
      __builtin_prefetch(&d.record(list[fetched]).text);
    for (std::size_t k = next; k < list.size() && k < next + kLookAhead; ++k)
      if (alike(d.record(list[k]).text, oldName) != Alike::kNot) {
        next = k + 1;
        return list[k];
      }
    const std::uint32_t s = d.findScale(oldName);
    if (s != kNoIndex) next = placeInList[s] + std::size_t{1};
    return s;
  }

  // Scales no record mentions: kept when objects use them, when they are the
  // unit scale or when they come from an external reference; else erased.
  void keepUnmentioned() {
    // Counted only when a scale is unmentioned; the records that carry
    // scales without counting are kept for apply, which looks at them alone
    // for the scales erased (no live object carries those).
    std::vector<std::uint32_t> counts;
    for (std::uint32_t s : list)
      if (fate[s] == kErasedHere) {
        counts = d.scaleUseCounts(deadCarriers);
        break;
      }
    if (counts.empty()) return;
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k + kFetchAhead < list.size() && fate[list[k + kFetchAhead]] == kErasedHere)
        __builtin_prefetch(&d.record(list[k + kFetchAhead]).flags);
      const std::uint32_t s = list[k];
      if (fate[s] != kErasedHere) continue;
      if (counts[s] || s == d.unitScale() || d.record(s).has(zkhost::db::kXref)) {
        kept.push_back(s);
        fate[s] = kKept;
      }
    }
  }

  Database& d;
  const std::string_view* oldNames;
  const std::string_view* newNames;
  const double* paperUnits;
  const double* drawingUnits;
  std::int32_t count;
  const std::vector<std::uint32_t>& list;
  std::vector<std::uint32_t> placeInList;
  std::vector<std::uint8_t> fate;
  std::vector<std::uint32_t> matched;
  std::vector<std::uint32_t> kept;
  std::vector<std::string> changedNames;  // of the new and renamed scales, in record order
  std::vector<std::uint32_t> deadCarriers;  // records that carry scales, erased or of an erased reference
  std::size_t added = 0;
  std::size_t next = 0;
  std::size_t fetched = 0;
};

}  // namespace

wchar_t* zkNewScaleNameFromText(std::string_view text) {
  auto* buffer = new wchar_t[text.size() + 1];
  putName(text, buffer);
  return buffer;
}

ZkScaleEntry* zkNewScaleList(const std::string_view* names, const double* paperUnits, const double* drawingUnits,
                             std::size_t count) {
  std::vector<std::size_t> rows(count);
  for (std::size_t i = 0; i < count; ++i) rows[i] = i;
  ZkScaleEntry* scales = nullptr;
  std::int32_t delivered = 0;
  deliver(rows, scales, delivered, [&](std::size_t i, ZkScaleEntry& record) -> std::string_view {
    record.paperUnits = paperUnits ? paperUnits[i] : 0;
    record.drawingUnits = drawingUnits ? drawingUnits[i] : 0;
    return names[i];
  });
  return scales;
}

void zkedFreeScaleList(ZkScaleEntry* scales, std::int32_t count) {
  if (!scales) return;
  NamePool pool{};
  if (takePool(scales, pool)) {
    const std::less<const wchar_t*> before;
    for (std::int32_t i = 0; i < count; ++i)
      if (scales[i].name && (before(scales[i].name, pool.begin) || !before(scales[i].name, pool.end)))
        delete[] scales[i].name;
    delete[] pool.begin;
  } else {
    for (std::int32_t i = 0; i < count; ++i) delete[] scales[i].name;
  }
  std::free(scales);
}

Zenk::ErrorStatus zkdbGetDefaultScaleList(ZkScaleEntry*& scales, std::int32_t& count, std::int32_t& unitIndex,
                                          std::int32_t measurement, bool reset, ZkDbDatabase* db) {
  (void)db;  // the default lists belong to the application, not to a drawing
  scales = nullptr;
  count = 0;
  unitIndex = -1;
  if (zkhost::faults::injectedFault("zkdbGetDefaultScaleList")) return Zenk::eInvalidInput;
  if (measurement != 0 && measurement != 1) return Zenk::eInvalidInput;
  const zkhost::DefaultScaleList& list =
      reset ? zkhost::factoryScaleList(measurement) : zkhost::appSettings().defaultScaleList(measurement);
  deliver(list.scales, scales, count, [](const zkhost::DefaultScale& s, ZkScaleEntry& record) -> const std::string& {
    record.paperUnits = s.paperUnits;
    record.drawingUnits = s.drawingUnits;
    return s.name;
  });
  unitIndex = list.unitIndex;
  return Zenk::eOk;
}

int zkedSetDefaultScaleList(const ZkScaleEntry* scales, std::int32_t count, const ZkArray<std::int32_t>& flags,
                            ZkString* reason) {
  if (reason) reason->setEmpty();
  if (zkhost::faults::injectedFault("zkedSetDefaultScaleList")) return ZKRTERROR;
  const char* refusal = "IDS_ZKHOST_DEFAULTS_NOT_CHANGED";
  if (count < 0 || (count > 0 && !scales)) return refuse(ZKRTREJ, refusal, text("IDS_ZKHOST_REASON_NO_LIST"), reason);
  if (flags.length() < count)
    return refuse(ZKRTREJ, refusal,
                  withArguments(zkhost::hostCountString("IDS_ZKHOST_REASON_FEW_FLAGS", static_cast<std::size_t>(count)),
                                {std::to_string(flags.length())}),
                  reason);
  zkhost::DefaultScaleList lists[2];
  for (std::int32_t k = 0; k < count; ++k) {
    std::int32_t flag = flags[k];
    std::string name = recordName(scales[k]);
    const std::string quoted = name.empty() ? "" : text("IDS_ZKHOST_REASON_QUOTED_NAME", {name});
    if (flag < 2 || flag > 5)
      return refuse(ZKRTREJ, refusal,
                    text("IDS_ZKHOST_REASON_BAD_FLAG", {std::to_string(k + 1), quoted, std::to_string(flag)}), reason);
    zkhost::DefaultScaleList& list = lists[(flag - 2) / 2];
    // The user sees each list on its own: name the scale by its row there.
    const std::string which =
        text(flag < 4 ? "IDS_ZKHOST_REASON_IMPERIAL_ROW" : "IDS_ZKHOST_REASON_METRIC_ROW",
             {std::to_string(list.scales.size() + 1), quoted});
    if (name.empty()) return refuse(ZKRTREJ, refusal, text("IDS_ZKHOST_REASON_NO_NAME", {which}), reason);
    if (!validRatio(scales[k].paperUnits, scales[k].drawingUnits))
      return refuse(ZKRTREJ, refusal, text("IDS_ZKHOST_REASON_BAD_RATIO", {which}), reason);
    if ((flag & 1) && list.unitIndex < 0) list.unitIndex = static_cast<std::int32_t>(list.scales.size());
    list.scales.push_back({name, scales[k].paperUnits, scales[k].drawingUnits});
  }
  zkhost::appSettings().setDefaultScaleLists(std::move(lists[0]), std::move(lists[1]));
  return ZKRTNORM;
}

int zkedLoadScaleList(ZkScaleEntry*& scales, std::int32_t& count, ZkDbDatabase* db) {
  scales = nullptr;
  count = 0;
  if (zkhost::faults::injectedFault("zkedLoadScaleList")) return ZKRTERROR;
  Database* d = target(db);
  if (!d) return ZKRTERROR;
  deliverDrawing(*d, d->scaleList(), scales, count);
  return ZKRTNORM;
}

int zkedLoadAndFilterRefScaleList(ZkScaleEntry*& scales, std::int32_t& count, bool hideXref, bool keepReferenced,
                                  const ZkArray<ZkDbObjectId>& referencedIds, ZkDbDatabase* db) {
  scales = nullptr;
  count = 0;
  if (zkhost::faults::injectedFault("zkedLoadAndFilterRefScaleList")) return ZKRTERROR;
  Database* d = target(db);
  if (!d) return ZKRTERROR;
  // Referenced scales as marks, so that many of them cost one pass.
  std::vector<bool> referenced;
  if (hideXref && keepReferenced) {
    referenced.assign(d->recordCount(), false);
    for (int i = 0; i < referencedIds.length(); ++i)
      if (referencedIds[i] == d->idOf(referencedIds[i].index()) && referencedIds[i].index() < referenced.size())
        referenced[referencedIds[i].index()] = true;
  }
  std::vector<std::uint32_t> order;
  order.reserve(d->scaleList().size());
  for (std::uint32_t s : d->scaleList()) {
    bool hidden = hideXref && d->record(s).has(zkhost::db::kXref) && !(keepReferenced && referenced[s]);
    if (!hidden) order.push_back(s);
  }
  deliverDrawing(*d, order, scales, count);
  return ZKRTNORM;
}

int zkedLoadAndFilterRefScaleList(ZkScaleTextList& list, bool hideXref, bool keepReferenced, ZkDbDatabase* db) {
  list.names.clear();
  list.scales.clear();
  if (zkhost::faults::injectedFault("zkedLoadAndFilterRefScaleList")) return ZKRTERROR;
  Database* d = target(db);
  if (!d) return ZKRTERROR;
  const std::vector<std::uint32_t> counts = d->scaleUseCounts();
  const std::vector<std::uint32_t>& order = d->scaleList();
  list.scales.reserve(order.size());
  list.names.reserve(order.size() * 8);
  std::deque<std::string> converted;
  for (std::uint32_t s : order) {
    const auto& r = d->record(s);
    const std::string_view name = asConverted(r.text, converted);
    const bool xref = r.has(zkhost::db::kXref);
    const bool used = counts[s] != 0;
    const bool hidden = hideXref && xref && !(keepReferenced && used);
    list.scales.push_back({list.names.size(), name.size(), r.paperUnits(), r.drawingUnits(),
                           static_cast<std::uint8_t>((hidden ? 0 : ZkScaleTextList::kShown) |
                                                     (xref ? ZkScaleTextList::kFromXref : 0) |
                                                     (used ? ZkScaleTextList::kUsed : 0))});
    list.names.append(name);
  }
  return ZKRTNORM;
}

namespace {

constexpr const char* kListNotChanged = "IDS_ZKHOST_LIST_NOT_CHANGED";

// Both forms of the update once their rows are read as text.
int updateList(Database& d, const UpdateRows& rows, ZkString* reason) {
  ListUpdate update(d, rows);
  std::string why = update.matchOldNames();
  if (why.empty()) why = update.check();
  if (!why.empty()) return refuse(ZKRTREJ, kListNotChanged, why, reason);
  update.apply();
  return ZKRTNORM;
}

}  // namespace

int zkedUpdateScaleList(const ZkScaleEntry* oldScales, const ZkScaleEntry* newScales, std::int32_t count,
                        ZkDbDatabase* db, ZkString* reason) {
  if (reason) reason->setEmpty();
  if (zkhost::faults::injectedFault("zkedUpdateScaleList")) return ZKRTERROR;
  Database* d = target(db);
  if (!d) return refuse(ZKRTERROR, kListNotChanged, text("IDS_ZKHOST_REASON_NO_DRAWING"), reason);
  if (count < 0 || (count > 0 && (!oldScales || !newScales)))
    return refuse(ZKRTREJ, kListNotChanged, text("IDS_ZKHOST_REASON_NO_LIST"), reason);
  const auto n = static_cast<std::size_t>(count);
  std::vector<std::string> names(2 * n);
  std::vector<std::string_view> views(2 * n);
  std::vector<double> units(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    views[i] = names[i] = recordName(oldScales[i]);
    views[n + i] = names[n + i] = recordName(newScales[i]);
    units[i] = newScales[i].paperUnits;
    units[n + i] = newScales[i].drawingUnits;
  }
  return updateList(*d, {views.data(), views.data() + n, units.data(), units.data() + n, count}, reason);
}

int zkedUpdateScaleList(const std::string_view* oldNames, const std::string_view* newNames, const double* paperUnits,
                        const double* drawingUnits, std::int32_t count, ZkDbDatabase* db, ZkString* reason) {
  if (reason) reason->setEmpty();
  if (zkhost::faults::injectedFault("zkedUpdateScaleList")) return ZKRTERROR;
  Database* d = target(db);
  if (!d) return refuse(ZKRTERROR, kListNotChanged, text("IDS_ZKHOST_REASON_NO_DRAWING"), reason);
  if (count < 0 || (count > 0 && (!oldNames || !newNames || !paperUnits || !drawingUnits)))
    return refuse(ZKRTREJ, kListNotChanged, text("IDS_ZKHOST_REASON_NO_LIST"), reason);
  // The names as the wide arrays would carry them; only the few that are
  // not plain ASCII are copied.
  const auto n = static_cast<std::size_t>(count);
  std::deque<std::string> converted;
  std::vector<std::string_view> views(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    views[i] = asConverted(oldNames[i], converted);
    views[n + i] = asConverted(newNames[i], converted);
  }
  return updateList(*d, {views.data(), views.data() + n, paperUnits, drawingUnits, count}, reason);
}

int zkedResetAndEraseScaleList(bool eraseUnused, bool reserved, bool appendDefaults, std::int32_t kind,
                               ZkArray<ZkDbObjectId>& ids, ZkDbDatabase* db) {
  (void)reserved;
  if (zkhost::faults::injectedFault("zkedResetAndEraseScaleList")) return ZKRTERROR;
  Database* d = target(db);
  if (!d) return ZKRTERROR;
  if (kind != 0 && kind != 1 && kind != -1 && kind != 2) {
    say(text("IDS_ZKHOST_LIST_NOT_RESET", {text("IDS_ZKHOST_REASON_BAD_RESET_KIND", {std::to_string(kind)})}));
    return ZKRTREJ;
  }
  // The drawing's own value, read inside the host (not a call of the module's).
  zkhost::VarValue units;
  const int measurement =
      d->variables().get("MEASUREMENT", units) == Zenk::eOk && units == zkhost::VarValue(std::int16_t{1}) ? 1 : 0;
  std::vector<int> lists;
  if (kind == 0 || kind == 1) lists = {kind};
  if (kind == 2) lists = {measurement};
  if (kind == -1) lists = {measurement, 1 - measurement};

  std::vector<std::uint32_t> counts = d->scaleUseCounts();
  ids.removeAll();
  std::vector<std::uint32_t> kept;
  for (std::uint32_t s : d->scaleList()) {
    bool used = counts[s] != 0;
    if (used) ids.append(d->idOf(s));
    if (!eraseUnused || used || s == d->unitScale() || d->record(s).has(zkhost::db::kXref)) kept.push_back(s);
  }
  zkhost::db::FoldedNameSet folded(kept.size());
  for (std::uint32_t s : kept) folded.insert(d->record(s).text);
  std::vector<zkhost::DefaultScale> additions;
  if (appendDefaults) {
    for (int m : lists) {
      for (const zkhost::DefaultScale& s : zkhost::appSettings().defaultScaleList(m).scales) {
        if (s.name.empty() || s.name.find('\0') != std::string::npos || !validRatio(s.paperUnits, s.drawingUnits)) continue;
        if (folded.insert(s.name)) additions.push_back(s);
      }
    }
  }
  // Everything is known before anything changes: all of it applies or none.
  if (std::string problem = d->roomFor(additions.size()); !problem.empty()) {
    ids.removeAll();
    say(text("IDS_ZKHOST_LIST_NOT_RESET", {problem + "."}));
    return ZKRTREJ;
  }
  d->setScaleList(kept);
  for (const zkhost::DefaultScale& s : additions) d->addScale(s.name, s.paperUnits, s.drawingUnits);
  return ZKRTNORM;
}
