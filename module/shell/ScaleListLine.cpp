// ScaleListLine: the drawing's scale list worked on by name at the command
// line, for typed use and scripts alike. Each answer takes effect when given
// and says what it did; the rules are the editor's (ZkOCScaleListModel). A
// question cancelled (Esc, or a script that ends there) cancels the whole
// command, and the host takes back everything it did.
#include "shell/ScaleListApp.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/ZkOCScaleListModel.h"
#include "model/ZkOCScaleListUtils.h"
#include "zk/zkdbanno.h"
#include "zk/zkcmdline.h"
#include "zk/zkedinput.h"
#include "zk/zkedss.h"
#include "zk/zkstatus.h"
#include "zk/zkstring.h"
#include "zk/zkvars.h"

namespace {

// The choices of the main question, in the order of their words.
enum Choice { kList, kAdd, kDelete, kRename, kUnits, kReset, kPurge, kMerge, kSort, kWhere, kDone, kChoiceCount };
// The English words, which work in every language.
const wchar_t* const kChoiceWords[kChoiceCount] = {L"list",  L"add",   L"delete", L"rename", L"units", L"reset",
                                                   L"purge", L"merge", L"sort",   L"where",  L"done"};
const wchar_t* const kResetWords[2] = {L"metric", L"imperial"};

// The command's texts, each looked up once per run (a lookup finds the
// module's bundle anew, and a long list's lines use the same few texts).
class Texts {
 public:
  const std::string& operator()(const std::string& key) {
    auto it = mTexts.find(key);
    if (it == mTexts.end()) it = mTexts.emplace(key, scaleListLocalizedStringForKey(key)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string> mTexts;
};
Texts* gTexts = nullptr;  // the running command's

const std::string& text(const char* key) { return (*gTexts)(key); }
std::string format(const char* key, const std::vector<std::string>& args) {
  std::vector<ZkFormatArg> a;
  for (const auto& s : args) a.push_back(ZkFormatArg::string(s));
  return zkFormat(text(key), a);
}
// A text with a count: the key's "_ONE" form for one, where the table has it.
const std::string& countText(const char* key, std::int64_t n) {
  if (n == 1) {
    const std::string one = std::string(key) + "_ONE";
    const std::string& t = (*gTexts)(one);
    if (t != one) return t;
  }
  return text(key);
}
std::string formatCount(const char* key, std::int64_t n, const std::string& name = {}) {
  return zkFormat(countText(key, n), {ZkFormatArg::integer(n), ZkFormatArg::string(name)});
}
void say(const std::string& line) { zkedPrintLines(stdWString(line).c_str()); }

std::string unitsText(double paper, double drawing) { return zkNumberText(paper) + " : " + zkNumberText(drawing); }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

std::optional<double> number(std::string_view s) {
  const std::string t = trimmed(s);
  double v = 0;
  auto [at, error] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || error != std::errc() || at != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// How a command goes on after a question or a refusal.
enum class Flow { kGo, kAgain, kPass, kCancel };

class ScaleListLine {
 public:
  ScaleListLine() : mDb(currentDatabase()) {}

  // False when the command was cancelled.
  bool run() {
    if (!mDb || !reload()) {
      say(text("IDS_ZKOCSCALELIST_LINE_NOT_READ"));
      return true;
    }
    std::vector<std::wstring> local;
    for (const auto& w : words(text("IDS_ZKOCSCALELIST_LINE_WORDS"))) local.push_back(stdWString(w));
    if (local.size() != kChoiceCount) local.assign(std::begin(kChoiceWords), std::end(kChoiceWords));
    std::vector<const wchar_t*> localPtrs;
    for (const auto& w : local) localPtrs.push_back(w.c_str());
    const std::wstring prompt = stdWString(text("IDS_ZKOCSCALELIST_LINE_PROMPT"));
    for (;;) {
      std::int32_t choice = 0;
      const int status =
          zkedGetKeyword(prompt.c_str(), localPtrs.data(), kChoiceWords, kChoiceCount, ZKINPUT_ALLOW_NONE, &choice);
      if (status == ZKRTNONE || (status == ZKRTNORM && choice == kDone)) return true;
      if (status != ZKRTNORM) return false;
      Flow flow;
      do {
        flow = act(static_cast<Choice>(choice));
      } while (flow == Flow::kAgain);
      if (flow == Flow::kCancel) return false;
    }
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
  // that each answer sees what the one before it left).
  bool reload() {
    mModel = ZkOCScaleListModel(false);
    auto rows = std::make_shared<ZkOCScaleEntryArray>();
    if (loadAllScales(*rows) == kScaleListNotDelivered) return false;
    mModel.setRows(rows);
    mModel.setOldNames(std::make_shared<ZkOCNameArray>());
    mModel.takeOldNamesFromRows();
    mModel.setUnitScaleName(getUnitScaleName(mDb));
    mReferencedIds.removeAll();
    std::vector<std::optional<std::string>> referenced;
    getReferencedScaleNames(mDb, mReferencedIds, referenced);
    for (const auto& name : referenced) mModel.appendReferencedName(name);
    mScales.clear();
    for (auto& s : getScalesOfDrawing(mDb)) {
      if (s.fromXref) mModel.appendXrefName(s.name);
      mScales.emplace(std::move(s.name), s.id);
    }
    return true;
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
    if (reread) reload();
    else mModel.takeOldNamesFromRows();
    return Flow::kGo;
  }

  Flow refuse(const std::string& reason, int kind) {
    switch (zkedRefuseInput(stdWString(reason).c_str(), kind)) {
      case ZKRTNORM: return Flow::kAgain;
      case ZKRTNONE: return Flow::kPass;
      default: return Flow::kCancel;
    }
  }

  // --- Questions ---------------------------------------------------------------------

  std::optional<std::string> askText(const char* key) {
    ZkString answer;
    if (zkedGetString(stdWString(text(key)).c_str(), 0, answer) != ZKRTNORM) return std::nullopt;
    return wcharToNSString(answer.kwszPtr());
  }

  // Units as "1:75", "1=75", or the paper units with the drawing units asked next.
  Flow askUnits(double& paper, double& drawing) {
    for (;;) {
      auto answer = askText("IDS_ZKOCSCALELIST_LINE_UNITS_PROMPT");
      if (!answer) return Flow::kCancel;
      const auto mark = answer->find_first_of(":=");
      std::optional<double> p, d;
      if (mark != std::string::npos) {
        p = number(std::string_view(*answer).substr(0, mark));
        d = number(std::string_view(*answer).substr(mark + 1));
      } else if ((p = number(*answer))) {
        double v = 0;
        if (zkedGetReal(stdWString(text("IDS_ZKOCSCALELIST_LINE_DRAWING_UNITS_PROMPT")).c_str(), 0, &v) != ZKRTNORM)
          return Flow::kCancel;
        d = v;
      }
      if (p && d && *p > 0 && *d > 0) {
        paper = *p;
        drawing = *d;
        return Flow::kGo;
      }
      const Flow flow = refuse(format("IDS_ZKOCSCALELIST_LINE_BAD_UNITS", {*answer}), ZKINPUT_REFUSED);
      if (flow != Flow::kAgain) return flow == Flow::kPass ? Flow::kGo : flow;
    }
  }

  // The row of a name asked with key; kPass when an absent name may pass.
  Flow askRow(const char* key, std::int64_t& row, std::string& name) {
    for (;;) {
      auto answer = askText(key);
      if (!answer) return Flow::kCancel;
      name = *answer;
      row = mModel.rowOfName(name);
      if (row >= 0) return Flow::kGo;
      const Flow flow = refuse(format("IDS_ZKOCSCALELIST_LINE_NO_SUCH_SCALE", {name}), ZKINPUT_REFUSED_ABSENT);
      if (flow != Flow::kAgain) return flow;
    }
  }

  // The rows that names or patterns (commas between them) match, in list order.
  Flow askRows(const char* key, std::vector<std::size_t>& rows, std::string* whole = nullptr) {
    for (;;) {
      auto answer = askText(key);
      if (!answer) return Flow::kCancel;
      if (whole) *whole = *answer;
      if (whole && isAuto(*answer)) return Flow::kGo;
      std::vector<bool> matched(mModel.rows()->size(), false);
      std::vector<std::string> absent;
      std::size_t start = 0;
      while (start <= answer->size()) {
        const auto comma = answer->find(',', start);
        const std::string pattern = trimmed(std::string_view(*answer).substr(start, comma - start));
        start = comma == std::string::npos ? answer->size() + 1 : comma + 1;
        if (pattern.empty()) continue;
        bool any = false;
        for (std::size_t i = 0; i < matched.size(); ++i) {
          const auto& n = (*mModel.rows())[i]->scaleName();
          if (n && ZkOCScaleListModel::matchesNamePattern(pattern, *n)) matched[i] = any = true;
        }
        if (!any) absent.push_back(pattern);
      }
      rows.clear();
      for (std::size_t i = 0; i < matched.size(); ++i)
        if (matched[i]) rows.push_back(i);
      if (absent.empty()) return Flow::kGo;
      const Flow flow =
          refuse(format("IDS_ZKOCSCALELIST_LINE_NO_SUCH_SCALE", {joined(absent)}), ZKINPUT_REFUSED_ABSENT);
      if (flow == Flow::kPass) return Flow::kGo;  // the absent ones pass, the others go on
      if (flow != Flow::kAgain) return flow;
    }
  }

  bool isAuto(const std::string& answer) const {
    return zkCaseInsensitiveEqual(answer, "auto") ||
           zkCaseInsensitiveEqual(answer, text("IDS_ZKOCSCALELIST_LINE_AUTO_WORD"));
  }

  // --- What protects a scale ---------------------------------------------------------

  const ZkOCScaleEntry& entry(std::size_t row) const { return *(*mModel.rows())[row]; }
  std::string nameOf(std::size_t row) const { return entry(row).scaleName().value_or(""); }

  std::vector<std::int32_t> useCounts() const {
    ZkDbObjectIdArray ids;
    for (std::size_t i = 0; i < mModel.rows()->size(); ++i) ids.append(idOf(nameOf(i)));
    ZkArray<std::int32_t> counts;
    std::vector<std::int32_t> out(mModel.rows()->size(), 0);
    if (zkdbCountScaleCarriers(mDb, ids, counts) != Zenk::eOk) return out;
    for (int k = 0; k < counts.length() && static_cast<std::size_t>(k) < out.size(); ++k) out[k] = counts[k];
    return out;
  }

  // The drawing's scale of a name (exactly as the list holds it); null when none.
  ZkDbObjectId idOf(const std::string& name) const {
    auto it = mScales.find(name);
    return it == mScales.end() ? ZkDbObjectId() : it->second;
  }

  // Why a row is protected, as the editor's marks say; empty for a normal row.
  std::string protection(std::size_t row, std::int32_t uses) const {
    std::vector<std::string> marks;
    if (mModel.isUnitScaleRow(row)) marks.push_back(text("IDS_ZKOCSCALELIST_LINE_MARK_UNIT"));
    if (uses > 0) marks.push_back(formatCount("IDS_ZKOCSCALELIST_LINE_MARK_USED", uses));
    if (mModel.scaleTypeOf(entry(row)) == kScaleTypeXref) marks.push_back(text("IDS_ZKOCSCALELIST_LINE_MARK_XREF"));
    return joined(marks);
  }

  // --- The answers ---------------------------------------------------------------------

  Flow list() {
    const std::vector<std::int32_t> uses = useCounts();
    // One text of all the lines: a long list goes to the command line in one call.
    std::string lines = formatCount("IDS_ZKOCSCALELIST_LINE_LIST_HEADER", static_cast<std::int64_t>(mModel.rows()->size()));
    for (std::size_t i = 0; i < mModel.rows()->size(); ++i) {
      const std::string marks = protection(i, uses[i]);
      lines += "\n  " + nameOf(i) + "  " + unitsText(entry(i).paperUnits(), entry(i).drawingUnits());
      if (!marks.empty()) lines += "  (" + marks + ")";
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
    if (Flow f = askRows("IDS_ZKOCSCALELIST_LINE_DELETE_PROMPT", rows); f != Flow::kGo) return passAsDone(f);
    return removeRows(rows, "IDS_ZKOCSCALELIST_LINE_DELETED");
  }

  // Deletes the normal ones of rows; each protected one is said with its reason.
  Flow removeRows(const std::vector<std::size_t>& rows, const char* doneKey) {
    std::vector<std::int32_t> uses;  // counted when a protected scale is met
    ZkIndexSet gone;
    std::vector<std::string> names;
    for (std::size_t r : rows) {
      if (mModel.scaleTypeOf(entry(r)) != kScaleTypeNormal) {
        if (uses.empty()) uses = useCounts();
        say(format("IDS_ZKOCSCALELIST_LINE_KEPT", {nameOf(r), protection(r, uses[r])}));
        continue;
      }
      gone.addIndex(r);
      names.push_back(nameOf(r));
    }
    if (names.empty()) {
      say(text("IDS_ZKOCSCALELIST_LINE_NOTHING_DELETED"));
      return Flow::kGo;
    }
    mModel.deleteRows(gone);
    if (Flow f = write(); f != Flow::kGo) return f;
    say(format(doneKey, {joined(names)}));
    return Flow::kGo;
  }

  Flow rename() {
    std::int64_t row = -1;
    std::string oldName;
    if (Flow f = askRow("IDS_ZKOCSCALELIST_LINE_RENAME_PROMPT", row, oldName); f != Flow::kGo) return passAsDone(f);
    const std::size_t r = static_cast<std::size_t>(row);
    if (!mModel.mayEdit(row, true))
      return passAsDone(refuse(format("IDS_ZKOCSCALELIST_LINE_XREF_FIXED", {nameOf(r)}), ZKINPUT_REFUSED));
    auto newName = askText("IDS_ZKOCSCALELIST_LINE_NEW_NAME_PROMPT");
    if (!newName) return Flow::kCancel;
    if (mModel.isExistingScale(*newName, entry(r).paperUnits(), entry(r).drawingUnits(), row))
      return passAsDone(refuse(format("IDS_ZKOCSCALELIST_LINE_NAME_TAKEN", {*newName}), ZKINPUT_REFUSED));
    const std::string before = nameOf(r);
    (*mModel.rows())[r]->setScaleName(*newName);
    mModel.updateReferencedScaleName(before, *newName);
    if (Flow f = write(); f != Flow::kGo) return f;
    if (auto it = mScales.find(before); it != mScales.end()) {
      const ZkDbObjectId id = it->second;
      mScales.erase(it);
      mScales.emplace(*newName, id);
    }
    say(format("IDS_ZKOCSCALELIST_LINE_RENAMED", {before, *newName}));
    return Flow::kGo;
  }

  Flow units() {
    std::int64_t row = -1;
    std::string name;
    if (Flow f = askRow("IDS_ZKOCSCALELIST_LINE_UNITS_NAME_PROMPT", row, name); f != Flow::kGo) return passAsDone(f);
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
    std::vector<std::wstring> local;
    for (const auto& w : words(text("IDS_ZKOCSCALELIST_LINE_RESET_WORDS"))) local.push_back(stdWString(w));
    if (local.size() != 2) local.assign(std::begin(kResetWords), std::end(kResetWords));
    const wchar_t* localPtrs[2] = {local[0].c_str(), local[1].c_str()};
    std::int32_t choice = 0;
    if (zkedGetKeyword(stdWString(text("IDS_ZKOCSCALELIST_LINE_RESET_PROMPT")).c_str(), localPtrs, kResetWords, 2, 0,
                       &choice) != ZKRTNORM)
      return Flow::kCancel;
    // The editor's reset question answers 1 for metric and 0 for imperial.
    ZkOCScaleEntryArray after;
    const std::int32_t count = resetScaleList(choice == 0 ? 1 : 0, after);
    reload();
    say(formatCount("IDS_ZKOCSCALELIST_LINE_RESET_DONE", count < 0 ? 0 : count, wcharToNSString(local[choice].c_str())));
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
    if (Flow f = askRows("IDS_ZKOCSCALELIST_LINE_MERGE_PROMPT", rows, &answer); f != Flow::kGo) return passAsDone(f);
    const ZkOCFoldedNameCounts defaults = defaultNames();
    std::vector<ZkOCMergeGroup> groups;
    if (isAuto(answer)) {
      groups = mModel.autoMergeGroups(defaults);
    } else {
      std::int64_t keep = -1;
      std::string keepName;
      if (Flow f = askRow("IDS_ZKOCSCALELIST_LINE_KEEP_PROMPT", keep, keepName); f != Flow::kGo) return passAsDone(f);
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
        from.append(idOf(nameOf(r)));
        into.append(idOf(nameOf(g.keep)));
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
    reload();
    std::unordered_set<std::string> merged;
    for (const auto& n : mergedNames) merged.insert(zkFoldCase(n));
    ZkIndexSet gone;
    for (std::size_t r = 0; r < mModel.rows()->size(); ++r)
      if (const std::string* f = entry(r).foldedName(); f && merged.count(*f)) gone.addIndex(r);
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
    if (Flow f = askRow("IDS_ZKOCSCALELIST_LINE_WHERE_PROMPT", row, name); f != Flow::kGo) return passAsDone(f);
    const std::string scale = nameOf(static_cast<std::size_t>(row));
    ZkArray<ZkDbScaleCarrier> carriers;
    if (zkdbGetScaleCarriers(mDb, idOf(scale), carriers) != Zenk::eOk) {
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

  // An answer that passed (an absent name a script lets pass) ends its
  // choice without doing anything.
  static Flow passAsDone(Flow flow) { return flow == Flow::kPass ? Flow::kGo : flow; }

  ZkDbDatabase* mDb;
  ZkOCScaleListModel mModel{false};
  ZkArray<ZkDbObjectId> mReferencedIds;
  std::unordered_map<std::string, ZkDbObjectId> mScales;  // the drawing's scales by exact name
};

}  // namespace

void scaleListLineCmd() {
  Texts texts;
  gTexts = &texts;
  struct Forget {
    ~Forget() { gTexts = nullptr; }
  } forget;
  ScaleListLine line;
  if (!line.run()) zkedCancelCommand();
}
