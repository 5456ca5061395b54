// DefaultScaleListLine: one of the two default scale lists worked on by name
// at the command line, with the editor's rules in default-lists mode (a name
// the other list holds too must stand for the same scale there; the list's
// unit scale keeps its place). The answers edit the list in memory; done
// writes both lists once, as the editor's OK does. A question cancelled
// cancels the command and nothing is written.
#include "shell/ScaleListApp.h"

#include <memory>
#include <string>
#include <vector>

#include "model/ZkOCScaleListModel.h"
#include "model/ZkOCScaleListUtils.h"
#include "shell/ZkOCLineAsking.h"
#include "zk/zkedinput.h"
#include "zk/zkstring.h"

namespace {

using namespace zkline;

enum Choice { kList, kAdd, kDelete, kRename, kUnits, kReset, kSort, kDone, kChoiceCount };
const wchar_t* const kChoiceWords[kChoiceCount] = {L"list",  L"add",   L"delete", L"rename",
                                                   L"units", L"reset", L"sort",   L"done"};
// By measurement index: 0 imperial, 1 metric, as MEASUREMENT counts.
const wchar_t* const kListWords[2] = {L"metric", L"imperial"};
const wchar_t* const kYesNoWords[2] = {L"yes", L"no"};

constexpr const char* kAbsentKey = "IDS_ZKOCSCALELIST_DEFLINE_NO_SUCH_SCALE";

class DefaultScaleListLine {
 public:
  // False when the command was cancelled.
  bool run() {
    const auto which = askChoice("IDS_ZKOCSCALELIST_DEFLINE_WHICH_PROMPT", "IDS_ZKOCSCALELIST_LINE_RESET_WORDS",
                                 kListWords, 2, false);
    if (!which) return false;
    const std::vector<std::wstring> names = localWords("IDS_ZKOCSCALELIST_LINE_RESET_WORDS", kListWords, 2);
    mListName = wcharToNSString(names[static_cast<std::size_t>(*which)].c_str());
    read(*which == 0 ? 1 : 0);
    if (mModel.listNotDelivered(mModel.shownList())) {
      say(format("IDS_ZKOCSCALELIST_DEFLINE_NOT_READ", {mListName}));
      return true;
    }
    const std::string prompt = format("IDS_ZKOCSCALELIST_DEFLINE_PROMPT", {mListName});
    if (!askUntilDone(prompt, "IDS_ZKOCSCALELIST_DEFLINE_WORDS", kChoiceWords, kChoiceCount, kDone,
                      [this](std::int32_t choice) { return act(static_cast<Choice>(choice)); }))
      return false;
    return write();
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
      case kSort: return sort();
      default: return Flow::kGo;
    }
  }

  // Both lists, as the editor reads them; the rows show the one asked for,
  // an empty one the host delivered reset to the factory list.
  void read(std::int32_t measurement) {
    mModel.setRows(std::make_shared<ZkOCScaleEntryArray>());
    mModel.makeEmptyDefaultLists();
    const ZkOCScaleListArray& lists = *mModel.scaleLists();
    for (std::size_t i = 0; i < lists.size() && i < 2; ++i) {
      bool delivered = true;
      lists[i]->setUnitScaleName(
          getDefaultScaleList(*lists[i]->scales(), static_cast<std::int32_t>(i), false, &delivered));
      mModel.setListNotDelivered(i, !delivered);
    }
    mModel.setMeasurement(measurement);
    mModel.loadCurrentScales();
    if (mModel.needsResetWhenEmpty()) resetRows();
    protectUnitScale();
  }

  void protectUnitScale() {
    mModel.clearReferencedNames();
    mModel.appendReferencedName(mModel.unitScaleName());
  }

  void resetRows() {
    mModel.rows()->clear();
    bool delivered = true;
    mModel.setListUnitScaleName(getDefaultScaleList(*mModel.rows(), mModel.measurement(), true, &delivered));
    mModel.setUnitScaleName(mModel.listUnitScaleName());
    mModel.setListNotDelivered(mModel.shownList(), !delivered);
  }

  // Both lists go to the host once, as the editor's OK sends them.
  bool write() {
    mModel.saveCurrentScales();
    if (mModel.undeliveredList()) {
      say(format("IDS_ZKOCSCALELIST_DEFLINE_NOT_READ", {mListName}));
      return true;
    }
    ZkOCScaleEntryArray scales;
    ZkArray<std::int32_t> flags(0, 8);
    mModel.defaultListsToWrite(scales, flags);
    const ZkOCHostAnswer answer = setDefaultScaleList(scales, flags);
    if (answer.taken) return true;
    say(format("IDS_ZKOCSCALELIST_DEFLINE_REFUSED",
               {answer.reason.empty() ? text("IDS_ZKOCSCALELIST_NO_REASON") : answer.reason}));
    return false;
  }

  const ZkOCScaleEntry& entry(std::size_t row) const { return *(*mModel.rows())[row]; }
  std::string nameOf(std::size_t row) const { return entry(row).scaleName().value_or(""); }

  // A name refused for the list: taken by another row of it, or held by the
  // other list for another scale.
  Flow refuseName(const std::string& name, std::int64_t exceptRow) {
    const std::int64_t row = mModel.rowOfName(name);
    if (row >= 0 && row != exceptRow)
      return passAsDone(refuse(format("IDS_ZKOCSCALELIST_DEFLINE_NAME_TAKEN", {name, mListName}), ZKINPUT_REFUSED));
    return passAsDone(refuse(format("IDS_ZKOCSCALELIST_DEFLINE_OTHER_LIST_CLASH", {name}), ZKINPUT_REFUSED));
  }

  Flow list() {
    std::string lines =
        formatCount("IDS_ZKOCSCALELIST_DEFLINE_LIST_HEADER", static_cast<std::int64_t>(mModel.rows()->size()), mListName);
    for (std::size_t i = 0; i < mModel.rows()->size(); ++i) {
      lines += "\n  " + nameOf(i) + "  " + unitsText(entry(i).paperUnits(), entry(i).drawingUnits());
      if (mModel.isUnitScaleRow(i)) lines += "  (" + text("IDS_ZKOCSCALELIST_LINE_MARK_UNIT") + ")";
    }
    say(lines);
    return Flow::kGo;
  }

  Flow add() {
    auto name = askText("IDS_ZKOCSCALELIST_LINE_NAME_PROMPT");
    if (!name) return Flow::kCancel;
    double paper = 1, drawing = 1;
    if (Flow f = askUnits(paper, drawing); f != Flow::kGo) return f;
    if (mModel.isExistingScale(*name, paper, drawing, -1)) return refuseName(*name, -1);
    mModel.insertAfter(static_cast<std::int64_t>(mModel.rows()->size()) - 1,
                       std::make_shared<ZkOCScaleEntry>(*name, paper, drawing));
    say(format("IDS_ZKOCSCALELIST_LINE_ADDED", {*name, unitsText(paper, drawing)}));
    return Flow::kGo;
  }

  Flow remove() {
    std::vector<std::size_t> rows;
    if (Flow f = askRows(mModel, "IDS_ZKOCSCALELIST_LINE_DELETE_PROMPT", rows, nullptr, kAbsentKey); f != Flow::kGo)
      return passAsDone(f);
    const std::vector<std::string> names =
        deleteNormalRows(mModel, rows, [](std::size_t) { return text("IDS_ZKOCSCALELIST_LINE_MARK_UNIT"); });
    if (names.empty()) return Flow::kGo;
    say(format("IDS_ZKOCSCALELIST_LINE_DELETED", {joined(names)}));
    return Flow::kGo;
  }

  Flow rename() {
    std::int64_t row = -1;
    std::string oldName;
    if (Flow f = askRow(mModel, "IDS_ZKOCSCALELIST_LINE_RENAME_PROMPT", row, oldName, kAbsentKey); f != Flow::kGo)
      return passAsDone(f);
    const std::size_t r = static_cast<std::size_t>(row);
    auto newName = askText("IDS_ZKOCSCALELIST_LINE_NEW_NAME_PROMPT");
    if (!newName) return Flow::kCancel;
    if (mModel.isExistingScale(*newName, entry(r).paperUnits(), entry(r).drawingUnits(), row))
      return refuseName(*newName, row);
    const std::string before = nameOf(r);
    mModel.renameRow(r, *newName);
    say(format("IDS_ZKOCSCALELIST_LINE_RENAMED", {before, *newName}));
    return Flow::kGo;
  }

  // New units; a scale of the same name in the other list takes them too,
  // or the row keeps its units, as the editor asks.
  Flow units() {
    std::int64_t row = -1;
    std::string name;
    if (Flow f = askRow(mModel, "IDS_ZKOCSCALELIST_LINE_UNITS_NAME_PROMPT", row, name, kAbsentKey); f != Flow::kGo)
      return passAsDone(f);
    const std::size_t r = static_cast<std::size_t>(row);
    if (!mModel.mayEdit(row, false))
      return passAsDone(refuse(format("IDS_ZKOCSCALELIST_DEFLINE_ONLY_RENAME", {nameOf(r)}), ZKINPUT_REFUSED));
    double paper = 1, drawing = 1;
    if (Flow f = askUnits(paper, drawing); f != Flow::kGo) return f;
    const auto others = mModel.sameNamedScalesInOtherLists(row);
    if (!others.empty()) {
      const auto yes = askChoiceWithPrompt(format("IDS_ZKOCSCALELIST_DEFLINE_REDEFINE_PROMPT", {nameOf(r)}),
                                     "IDS_ZKOCSCALELIST_DEFLINE_YES_NO_WORDS", kYesNoWords, 2, false);
      if (!yes) return Flow::kCancel;
      if (*yes != 0) {
        say(format("IDS_ZKOCSCALELIST_DEFLINE_UNITS_KEPT", {nameOf(r)}));
        return Flow::kGo;
      }
    }
    (*mModel.rows())[r]->setPaperUnits(paper);
    (*mModel.rows())[r]->setDrawingUnits(drawing);
    if (!others.empty()) {
      mModel.redefine(others.front(), row, true);
      mModel.redefine(others.front(), row, false);
    }
    say(format("IDS_ZKOCSCALELIST_LINE_UNITS_SET", {nameOf(r), unitsText(paper, drawing)}));
    return Flow::kGo;
  }

  Flow reset() {
    resetRows();
    protectUnitScale();
    say(formatCount("IDS_ZKOCSCALELIST_DEFLINE_RESET_DONE", static_cast<std::int64_t>(mModel.rows()->size()), mListName));
    return Flow::kGo;
  }

  Flow sort() {
    mModel.reorder(mModel.sortedOrder());
    say(formatCount("IDS_ZKOCSCALELIST_LINE_SORTED", static_cast<std::int64_t>(mModel.rows()->size())));
    return Flow::kGo;
  }

  ZkOCScaleListModel mModel{true};
  std::string mListName;
};

}  // namespace

void defaultScaleListLineCmd() {
  ZkOCLineTexts texts;
  DefaultScaleListLine line;
  if (!line.run()) zkedCancelCommand();
}
