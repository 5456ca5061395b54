// ScaleListLine: the drawing's scale list worked on by name at the command
// line, for typed use and scripts alike. Each answer takes effect when given
// and says what it did; the rules are the editor's (ZkOCScaleListModel). A
// question cancelled (Esc, or a script that ends there) cancels the whole
// command, and the host takes back everything it did.
#include "shell/ScaleListApp.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <cmath>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/ZkOCScaleListModel.h"
#include "shell/ZkOCLineAsking.h"
#include "model/ZkOCScaleListUtils.h"
#include "zk/zkdbanno.h"
#include "zk/zkcmdline.h"
#include "zk/zkedinput.h"
#include "zk/zkedss.h"
#include "zk/zkscalelist.h"
#include "zk/zkstatus.h"
#include "zk/zkstring.h"
#include "zk/zkvars.h"

namespace {

using namespace zkline;

// The choices of the main question, in the order of their words.
enum Choice { kList, kAdd, kDelete, kRename, kUnits, kReset, kPurge, kMerge, kSort, kWhere, kDone, kChoiceCount };
// The English words, which work in every language.
const wchar_t* const kChoiceWords[kChoiceCount] = {L"list",  L"add",   L"delete", L"rename", L"units", L"reset",
                                                   L"purge", L"merge", L"sort",   L"where",  L"done"};
const wchar_t* const kResetWords[2] = {L"metric", L"imperial"};

class ScaleListLine {
 public:
  ScaleListLine() : mDb(currentDatabase()) {}

  // False when the command was cancelled.
  bool run() {
    if (!mDb || !reload()) {
      say(text("IDS_ZKOCSCALELIST_LINE_NOT_READ"));
      return true;
    }
    return askUntilDone(text("IDS_ZKOCSCALELIST_LINE_PROMPT"), "IDS_ZKOCSCALELIST_LINE_WORDS", kChoiceWords, kChoiceCount,
                        kDone, [this](std::int32_t choice) { return act(static_cast<Choice>(choice)); });
  }

 private:
  Flow act(Choice choice) {
    switch (choice) {
      case kList: return list();
      case kAdd: return add();
      case kDelete: return remove();
      case kRename: return rename();
      case kUnits: return units();
      case kReset: return reset();
      case kPurge: return purge();
      case kMerge: return merge();
      case kSort: return sort();
      case kWhere: return where();
      default: return Flow::kGo;
    }
  }

  // --- The drawing's state ----------------------------------------------------------

  // Reads the list and what protects its scales anew (after every change, so
  // that each answer sees what the one before it left). The scales' ids and
  // marks come from the drawing's scales in list order, the same order as the
  // rows: nothing is looked up by name, and only the referenced scales' and
  // the external-reference scales' names go into the model's tables.
  bool reload() {
    mModel = ZkOCScaleListModel(false);
    auto rows = std::make_shared<ZkOCScaleEntryArray>();
    if (loadAllScales(*rows) == kScaleListNotDelivered) return false;
    mModel.setRows(rows);
    mModel.setOldNames(std::make_shared<ZkOCNameArray>());
    mModel.takeOldNamesFromRows();
    mModel.setUnitScaleName(getUnitScaleName(mDb));
    mModel.setCurrentScaleName(getCurrentScaleName());
    readScales();
    if (mXref.size() == rows->size()) {
      for (std::size_t i = 0; i < mXref.size(); ++i)
        if (mXref[i]) mModel.appendXrefName(entry(i));
    } else {
      markXrefByList();
    }
    markReferenced();
    return true;
  }

  // Without the scales' marks: the external-reference scales are those the
  // host leaves out of the list when it hides them.
  void markXrefByList() {
    struct HostList {
      ZkScaleEntry* records = nullptr;
      std::int32_t count = 0;
      ~HostList() { zkedFreeScaleList(records, count); }
    } list;
    const ZkArray<ZkDbObjectId> none;
    if (zkedLoadAndFilterRefScaleList(list.records, list.count, true, false, none, mDb) != ZKRTNORM) return;
    ZkOCScaleEntryArray shown;
    appendScaleEntries(shown, list.records, list.count);
    ZkOCFoldedNameCounts names;
    for (const auto& e : shown)
      if (e->foldedName()) names.add(*e->foldedName(), e->foldedHash());
    for (std::size_t i = 0; i < mModel.rows()->size(); ++i)
      if (const std::string* f = entry(i).foldedName(); f && !names.count(*f, entry(i).foldedHash()))
        mModel.appendXrefName(entry(i));
  }

  // The ids and external-reference marks of the rows, from the drawing's
  // scales in list order; by name, row by row, should the two differ in length.
  void readScales() {
    mIds.clear();
    mXref.clear();
    mUnitId = ZkDbObjectId();
    mIdsFresh = true;
    ZkDbObjectContextManager* manager = mDb->objectContextManager();
    ZkDbObjectContextCollection* collection =
        manager ? manager->contextCollection(zkdbAnnotationScaleCollectionName()) : nullptr;
    if (!collection) return;
    const std::size_t count = mModel.rows()->size();
    mIds.reserve(count);
    mXref.reserve(count);
    const auto take = [&](ZkDbObjectContext* context) {
      auto* scale = context ? ZkDbAnnotationScale::cast(context) : nullptr;
      bool fromXref = false;
      if (scale) scale->getIsFromExternalReference(fromXref);
      mIds.push_back(scale ? scale->scaleId() : ZkDbObjectId());
      mXref.push_back(fromXref);
    };
    if (std::unique_ptr<ZkDbObjectContextCollectionIterator> it(collection->newIterator()); it) {
      for (it->start(); !it->done() && mIds.size() <= count; it->next()) {
        ZkDbObjectContext* context = nullptr;
        if (it->getContext(context) != Zenk::eOk) break;
        take(context);
      }
    }
    if (mIds.size() != count) {
      mIds.clear();
      mXref.clear();
      for (std::size_t i = 0; i < count; ++i) take(collection->getContext(ZkString(stdWString(nameOf(i)))));
    }
    if (std::unique_ptr<ZkDbAnnotationScale> unit(zkdbGetUnitScaleContext(mDb)); unit) mUnitId = unit->scaleId();
  }

  // The rows' ids, read anew when a change since moved the rows.
  const std::vector<ZkDbObjectId>& ids() {
    if (!mIdsFresh) readScales();
    return mIds;
  }

  // The rows whose scales objects carry, in the model as referenced names.
  // The host gives them in list order as a rule: they are met walking the
  // rows side by side with them, and looked up among them only otherwise.
  void markReferenced() {
    ids();
    if (mIds.size() != mModel.rows()->size()) {
      // Without the rows' ids, by the referenced scales' names.
      ZkDbObjectIdArray referenced;
      std::vector<std::optional<std::string>> names;
      getReferencedScaleNames(mDb, referenced, names);
      for (const auto& name : names) mModel.appendReferencedName(name);
      return;
    }
    ZkDbObjectIdArray referenced;
    if (zkdbGetReferencedScales(mDb, referenced) != Zenk::eOk || referenced.isEmpty()) return;
    mModel.reserveReferencedNames(static_cast<std::size_t>(referenced.length()));
    std::vector<bool> marked(mIds.size(), false);
    int k = 0;
    for (std::size_t i = 0; i < mIds.size() && k < referenced.length(); ++i)
      if (mIds[i] == referenced[k]) {
        marked[i] = true;
        ++k;
      }
    if (k < referenced.length()) {
      std::vector<ZkDbObjectId> rest;
      for (int j = k; j < referenced.length(); ++j) rest.push_back(referenced[j]);
      std::sort(rest.begin(), rest.end());
      for (std::size_t i = 0; i < mIds.size(); ++i)
        marked[i] = marked[i] || std::binary_search(rest.begin(), rest.end(), mIds[i]);
    }
    for (std::size_t i = 0; i < marked.size(); ++i)
      if (marked[i]) mModel.appendReferencedName(entry(i));
  }
  // Writes the rows back; a list the host refuses is said, and counts as the
  // answer's refusal. Once the host took it, the rows are what the drawing
  // holds: the drawing is read anew only when a scale came in (its id is
  // new), else the rows' names become their old names.
  Flow write(bool reread = false) {
    const ZkOCHostAnswer answer = updateScaleList(*mModel.oldNames(), *mModel.rows());
    if (!answer.taken) {
      reload();
      return refuse(answer.reason.empty() ? text("IDS_ZKOCSCALELIST_LINE_LIST_REFUSED") : answer.reason,
                    ZKINPUT_REFUSED);
    }
    if (reread) {
      reload();
    } else {
      mModel.takeOldNamesFromRows();
      mIdsFresh = false;
    }
    return Flow::kGo;
  }

  // --- Questions ---------------------------------------------------------------------

  // --- What protects a scale ---------------------------------------------------------

  const ZkOCScaleEntry& entry(std::size_t row) const { return *(*mModel.rows())[row]; }
  std::string nameOf(std::size_t row) const { return entry(row).scaleName().value_or(""); }

  // How many objects carry each row's scale, in one pass over the drawing.
  std::vector<std::int32_t> useCounts() {
    const std::vector<ZkDbObjectId>& rowIds = ids();
    ZkDbObjectIdArray scales(0, static_cast<int>(rowIds.size()));
    for (const ZkDbObjectId& id : rowIds) scales.append(id);
    ZkArray<std::int32_t> counts;
    std::vector<std::int32_t> out(mModel.rows()->size(), 0);
    if (zkdbCountScaleCarriers(mDb, scales, counts) != Zenk::eOk) return out;
    for (int k = 0; k < counts.length() && static_cast<std::size_t>(k) < out.size(); ++k) out[k] = counts[k];
    return out;
  }

  // The drawing's scale of a row; null when none.
  ZkDbObjectId idOf(std::size_t row) {
    const std::vector<ZkDbObjectId>& rowIds = ids();
    return row < rowIds.size() ? rowIds[row] : ZkDbObjectId();
  }

  // Why a row is protected, as the editor's marks say; empty for a normal
  // row. The texts of the marks are made once per command (a count once per
  // number), since a long list repeats them.
  std::string protection(std::size_t row, std::int32_t uses) {
    std::string marks;
    const auto mark = [&](const std::string& t) {
      if (!marks.empty()) marks += ", ";
      marks += t;
    };
    ids();
    if (row < mIds.size() ? mIds[row] == mUnitId && !mUnitId.isNull() : mModel.isUnitScaleRow(row))
      mark(text("IDS_ZKOCSCALELIST_LINE_MARK_UNIT"));
    if (uses > 0) {
      auto [it, added] = mUsedMarks.try_emplace(uses);
      if (added) it->second = formatCount("IDS_ZKOCSCALELIST_LINE_MARK_USED", uses);
      mark(it->second);
    }
    if (row < mXref.size() ? mXref[row] : mModel.scaleTypeOf(entry(row)) == kScaleTypeXref)
      mark(text("IDS_ZKOCSCALELIST_LINE_MARK_XREF"));
    return marks;
  }

  // --- The answers ---------------------------------------------------------------------

  Flow list() {
    const std::vector<std::int32_t> uses = useCounts();
    // One text of all the lines: a long list goes to the command line in one call.
    std::string lines = formatCount("IDS_ZKOCSCALELIST_LINE_LIST_HEADER", static_cast<std::int64_t>(mModel.rows()->size()));
    lines.reserve(lines.size() + 48 * mModel.rows()->size());
    for (std::size_t i = 0; i < mModel.rows()->size(); ++i) {
      const std::string marks = protection(i, uses[i]);
      lines += "\n  ";
      if (const auto& name = entry(i).scaleName()) lines += *name;
      lines += "  ";
      lines += unitsText(entry(i).paperUnits(), entry(i).drawingUnits());
      if (!marks.empty()) {
        lines += "  (";
        lines += marks;
        lines += ')';
      }
    }
    say(lines);
    return Flow::kGo;
  }

  Flow add() {
    auto name = askText("IDS_ZKOCSCALELIST_LINE_NAME_PROMPT");
    if (!name) return Flow::kCancel;
    double paper = 1, drawing = 1;
    if (Flow f = askUnits(paper, drawing); f != Flow::kGo) return f;
    const std::int64_t row = mModel.rowOfName(*name);
    if (row >= 0) {
      const ZkOCScaleEntry& e = entry(static_cast<std::size_t>(row));
      if (e.paperUnits() == paper && e.drawingUnits() == drawing) {
        say(format("IDS_ZKOCSCALELIST_LINE_EXISTS_SAME", {nameOf(static_cast<std::size_t>(row))}));
        return Flow::kGo;
      }
      return passAsDone(refuse(format("IDS_ZKOCSCALELIST_LINE_EXISTS_OTHER",
                                      {nameOf(static_cast<std::size_t>(row)), unitsText(e.paperUnits(), e.drawingUnits())}),
                               ZKINPUT_REFUSED));
    }
    mModel.insertAfter(static_cast<std::int64_t>(mModel.rows()->size()) - 1,
                       std::make_shared<ZkOCScaleEntry>(*name, paper, drawing));
    if (Flow f = write(true); f != Flow::kGo) return f;
    say(format("IDS_ZKOCSCALELIST_LINE_ADDED", {*name, unitsText(paper, drawing)}));
    return Flow::kGo;
  }

  Flow remove() {
    std::vector<std::size_t> rows;
    if (Flow f = askRows(mModel, "IDS_ZKOCSCALELIST_LINE_DELETE_PROMPT", rows); f != Flow::kGo) return passAsDone(f);
    return removeRows(rows, "IDS_ZKOCSCALELIST_LINE_DELETED");
  }

  // Deletes the normal ones of rows; each protected one is said with its reason.
  Flow removeRows(const std::vector<std::size_t>& rows, const char* doneKey) {
    std::vector<std::int32_t> uses;  // counted when a protected scale is met
    const std::vector<std::string> names = deleteNormalRows(mModel, rows, [&](std::size_t r) {
      if (uses.empty()) uses = useCounts();
      return protection(r, uses[r]);
    });
    if (names.empty()) return Flow::kGo;
    if (Flow f = write(); f != Flow::kGo) return f;
    say(format(doneKey, {joined(names)}));
    return Flow::kGo;
  }

  Flow rename() {
    std::int64_t row = -1;
    std::string oldName;
    if (Flow f = askRow(mModel, "IDS_ZKOCSCALELIST_LINE_RENAME_PROMPT", row, oldName); f != Flow::kGo) return passAsDone(f);
    const std::size_t r = static_cast<std::size_t>(row);
    if (!mModel.mayEdit(row, true))
      return passAsDone(refuse(format("IDS_ZKOCSCALELIST_LINE_XREF_FIXED", {nameOf(r)}), ZKINPUT_REFUSED));
    auto newName = askText("IDS_ZKOCSCALELIST_LINE_NEW_NAME_PROMPT");
    if (!newName) return Flow::kCancel;
    if (mModel.isExistingScale(*newName, entry(r).paperUnits(), entry(r).drawingUnits(), row))
      return passAsDone(refuse(format("IDS_ZKOCSCALELIST_LINE_NAME_TAKEN", {*newName}), ZKINPUT_REFUSED));
    const std::string before = nameOf(r);
    mModel.renameRow(r, *newName);
    if (Flow f = write(); f != Flow::kGo) return f;
    say(format("IDS_ZKOCSCALELIST_LINE_RENAMED", {before, *newName}));
    return Flow::kGo;
  }

  Flow units() {
    std::int64_t row = -1;
    std::string name;
    if (Flow f = askRow(mModel, "IDS_ZKOCSCALELIST_LINE_UNITS_NAME_PROMPT", row, name); f != Flow::kGo) return passAsDone(f);
    const std::size_t r = static_cast<std::size_t>(row);
    if (!mModel.mayEdit(row, false)) {
      const char* key = mModel.scaleTypeOf(entry(r)) == kScaleTypeXref ? "IDS_ZKOCSCALELIST_LINE_XREF_FIXED"
                                                                       : "IDS_ZKOCSCALELIST_LINE_ONLY_RENAME";
      return passAsDone(refuse(format(key, {nameOf(r)}), ZKINPUT_REFUSED));
    }
    double paper = 1, drawing = 1;
    if (Flow f = askUnits(paper, drawing); f != Flow::kGo) return f;
    (*mModel.rows())[r]->setPaperUnits(paper);
    (*mModel.rows())[r]->setDrawingUnits(drawing);
    if (Flow f = write(); f != Flow::kGo) return f;
    say(format("IDS_ZKOCSCALELIST_LINE_UNITS_SET", {nameOf(r), unitsText(paper, drawing)}));
    return Flow::kGo;
  }

  Flow reset() {
    const auto choice =
        askChoice("IDS_ZKOCSCALELIST_LINE_RESET_PROMPT", "IDS_ZKOCSCALELIST_LINE_RESET_WORDS", kResetWords, 2, false);
    if (!choice) return Flow::kCancel;
    const std::vector<std::wstring> local = localWords("IDS_ZKOCSCALELIST_LINE_RESET_WORDS", kResetWords, 2);
    // The editor's reset question answers 1 for metric and 0 for imperial.
    ZkOCScaleEntryArray after;
    const std::int32_t count = resetScaleList(*choice == 0 ? 1 : 0, after);
    reload();
    say(formatCount("IDS_ZKOCSCALELIST_LINE_RESET_DONE", count < 0 ? 0 : count, wcharToNSString(local[*choice].c_str())));
    return Flow::kGo;
  }

  Flow purge() {
    const std::vector<std::size_t> rows = mModel.unusedRows();
    if (rows.empty()) {
      say(text("IDS_ZKOCSCALELIST_LINE_NOTHING_TO_PURGE"));
      return Flow::kGo;
    }
    return removeRows(rows, "IDS_ZKOCSCALELIST_LINE_PURGED");
  }

  std::string mergeRefusalText(std::size_t row, std::size_t keep, ZkOCMergeRefusal why) const {
    switch (why) {
      case ZkOCMergeRefusal::UnitScale: return format("IDS_ZKOCSCALELIST_LINE_NOT_MERGED_UNIT", {nameOf(row)});
      case ZkOCMergeRefusal::Xref: return format("IDS_ZKOCSCALELIST_LINE_NOT_MERGED_XREF", {nameOf(row), nameOf(keep)});
      case ZkOCMergeRefusal::BothDefaults:
        return format("IDS_ZKOCSCALELIST_LINE_NOT_MERGED_DEFAULTS", {nameOf(row), nameOf(keep)});
      default: return {};
    }
  }

  // The names of the default list of the drawing's measurement, folded.
  ZkOCFoldedNameCounts defaultNames() const {
    ZkOCFoldedNameCounts names;
    resbuf value;
    std::int32_t measurement = 0;
    if (zkedGetVar(L"MEASUREMENT", &value) == ZKRTNORM) measurement = value.resval.rint;
    ZkOCScaleEntryArray list;
    getDefaultScaleList(list, measurement, false);
    for (const auto& e : list)
      if (e->scaleName()) names.add(zkFoldCase(*e->scaleName()));
    return names;
  }

  Flow merge() {
    std::vector<std::size_t> rows;
    std::string answer;
    if (Flow f = askRows(mModel, "IDS_ZKOCSCALELIST_LINE_MERGE_PROMPT", rows, &answer); f != Flow::kGo) return passAsDone(f);
    const ZkOCFoldedNameCounts defaults = defaultNames();
    std::vector<ZkOCMergeGroup> groups;
    if (isAuto(answer)) {
      groups = mModel.autoMergeGroups(defaults);
    } else {
      std::int64_t keep = -1;
      std::string keepName;
      if (Flow f = askRow(mModel, "IDS_ZKOCSCALELIST_LINE_KEEP_PROMPT", keep, keepName); f != Flow::kGo) return passAsDone(f);
      ZkOCMergeGroup group{static_cast<std::size_t>(keep), {}, {}};
      for (std::size_t r : rows) {
        const ZkOCMergeRefusal why = mModel.mergeRefusal(r, group.keep, defaults);
        if (why == ZkOCMergeRefusal::None)
          group.merged.push_back(r);
        else if (why != ZkOCMergeRefusal::Kept)
          group.refused.emplace_back(r, why);
      }
      groups.push_back(std::move(group));
    }
    // The objects move first, all groups in one pass; then, with the drawing
    // read anew, the merged scales are no longer used and go like any unused scale.
    std::vector<std::string> lines, mergedNames;
    ZkDbObjectIdArray from, into;
    for (const ZkOCMergeGroup& g : groups) {
      for (const auto& [r, why] : g.refused) say(mergeRefusalText(r, g.keep, why));
      for (std::size_t r : g.merged) {
        from.append(idOf(r));
        into.append(idOf(g.keep));
      }
    }
    std::int32_t moved = 0;
    if (from.length() && zkdbMoveScaleCarriers(mDb, from, into, moved) != Zenk::eOk) {
      say(text("IDS_ZKOCSCALELIST_LINE_NOT_MOVED"));
      return Flow::kGo;
    }
    for (const ZkOCMergeGroup& g : groups) {
      if (g.merged.empty()) continue;
      std::vector<std::string> names;
      for (std::size_t r : g.merged) names.push_back(nameOf(r));
      lines.push_back(zkFormat(text("IDS_ZKOCSCALELIST_LINE_MERGED"),
                               {ZkFormatArg::string(joined(names)), ZkFormatArg::string(nameOf(g.keep))}));
      mergedNames.insert(mergedNames.end(), names.begin(), names.end());
    }
    if (mergedNames.empty()) {
      if (groups.empty()) say(text("IDS_ZKOCSCALELIST_LINE_NOTHING_TO_MERGE"));
      return Flow::kGo;
    }
    // The rows stand as before the move; what objects carry changed as the
    // move promises: a kept scale is carried where any merged into it was,
    // the merged ones are carried nowhere and go like any unused scale.
    ZkIndexSet gone;
    std::vector<const ZkOCScaleEntry*> unreferenced;
    for (const ZkOCMergeGroup& g : groups) {
      bool carried = false;
      for (std::size_t r : g.merged) {
        carried = carried || mModel.scaleTypeOf(entry(r)) == kScaleTypeReferenced;
        unreferenced.push_back(&entry(r));
        gone.addIndex(r);
      }
      if (carried && mModel.scaleTypeOf(entry(g.keep)) == kScaleTypeNormal) mModel.appendReferencedName(entry(g.keep));
    }
    mModel.removeReferencedNames(unreferenced);
    mModel.deleteRows(gone);
    if (Flow f = write(); f != Flow::kGo) return f;
    for (const auto& l : lines) say(l);
    say(formatCount("IDS_ZKOCSCALELIST_LINE_OBJECTS_MOVED", moved));
    return Flow::kGo;
  }

  Flow sort() {
    if (mModel.reorder(mModel.sortedOrder())) {
      if (Flow f = write(); f != Flow::kGo) return f;
    }
    say(formatCount("IDS_ZKOCSCALELIST_LINE_SORTED", static_cast<std::int64_t>(mModel.rows()->size())));
    return Flow::kGo;
  }

  Flow where() {
    std::int64_t row = -1;
    std::string name;
    if (Flow f = askRow(mModel, "IDS_ZKOCSCALELIST_LINE_WHERE_PROMPT", row, name); f != Flow::kGo) return passAsDone(f);
    const std::string scale = nameOf(static_cast<std::size_t>(row));
    ZkArray<ZkDbScaleCarrier> carriers;
    if (zkdbGetScaleCarriers(mDb, idOf(static_cast<std::size_t>(row)), carriers) != Zenk::eOk) {
      say(format("IDS_ZKOCSCALELIST_LINE_CARRIERS_NOT_READ", {scale}));
      return Flow::kGo;
    }
    std::size_t objects = 0;
    for (int k = 0; k < carriers.length(); ++k) objects += k == 0 || carriers[k].object != carriers[k - 1].object;
    say(formatCount("IDS_ZKOCSCALELIST_LINE_CARRIERS", static_cast<std::int64_t>(objects), scale));
    ZkDbObjectIdArray selected;
    std::set<std::uint64_t> taken;
    for (int k = 0; k < carriers.length(); ++k) {
      const ZkDbScaleCarrier& c = carriers[k];
      std::string line = "  " + c.object.handle().text();
      {
        ReadableZkDbObject<ZkDbEntity> object(c.object);
        if (object.openStatus() == Zenk::eOk) {
          std::string type = wcharToNSString(object->isA()->name());
          if (type.rfind("ZkDb", 0) == 0) type.erase(0, 4);
          line += "  " + type + "  " + format("IDS_ZKOCSCALELIST_LINE_ON_LAYER", {object->layer()});
        }
      }
      if (c.holder.isNull())
        line += "  " + text("IDS_ZKOCSCALELIST_LINE_SHOWN_BY_NONE");
      else if (c.holder != c.object)
        line += "  " + format("IDS_ZKOCSCALELIST_LINE_IN_REFERENCE", {c.holder.handle().text()});
      say(line);
      if (!c.holder.isNull() && taken.insert(c.holder.handle().value()).second) selected.append(c.holder);
    }
    // The objects of model space and the references that hold the others
    // become the selection, so that ObjectScale works on them next.
    zkds_name set = {0, 0};
    if (zkedSSFromObjects(selected, set) == ZKRTNORM) {
      zkedSSSetFirst(set, nullptr);
      zkedSSFree(set);
      say(formatCount("IDS_ZKOCSCALELIST_LINE_SELECTED", selected.length()));
    }
    return Flow::kGo;
  }

  ZkDbDatabase* mDb;
  ZkOCScaleListModel mModel{false};
  // Parallel to the rows while they stand as the drawing holds them (at the
  // start of each answer; read anew after a change moved them): each row's
  // scale and whether it comes from an external reference.
  std::vector<ZkDbObjectId> mIds;
  std::vector<bool> mXref;
  bool mIdsFresh = false;
  ZkDbObjectId mUnitId;
  std::unordered_map<std::int32_t, std::string> mUsedMarks;  // "used by N objects", by N
};

}  // namespace

void scaleListLineCmd() {
  ZkOCLineTexts texts;
  ScaleListLine line;
  if (!line.run()) zkedCancelCommand();
}
