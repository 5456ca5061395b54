// ObjectScaleLine: ObjectScale at the command line. The objects are those
// ObjectScale works on, gathered as it gathers them; the answers add and
// delete scales by name as the dialog's rows do, and done applies them as
// the dialog's OK does, with the same guards and the same report. A
// question cancelled cancels the whole command and nothing changes.
#include "shell/ScaleListApp.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/ObjectScaleWindowController.h"
#include "model/ZkOCScaleListModel.h"
#include "model/ZkOCScaleListUtils.h"
#include "shell/ZkOCLineAsking.h"
#include "zk/zkedinput.h"
#include "zk/zkfoundation.h"
#include "zk/zkstring.h"

namespace {

using namespace zkline;

enum Choice { kList, kAdd, kDelete, kDone, kChoiceCount };
const wchar_t* const kChoiceWords[kChoiceCount] = {L"list", L"add", L"delete", L"done"};

std::string namesOf(const ZkOCScaleDictionary& scales) {
  std::vector<std::string> names;
  for (const auto& slot : scales) names.push_back(slot.key);
  return names.empty() ? text("IDS_ZKOCSCALELIST_OBJLINE_NONE") : joined(names);
}

class ObjectScaleLine {
 public:
  explicit ObjectScaleLine(ObjectScaleWindowController& objects) : mObjects(objects) {}

  // False when the command was cancelled.
  bool run() {
    if (!askUntilDone(text("IDS_ZKOCSCALELIST_OBJLINE_PROMPT"), "IDS_ZKOCSCALELIST_OBJLINE_WORDS", kChoiceWords,
                      kChoiceCount, kDone, [this](std::int32_t choice) {
                        return choice == kList ? list() : choice == kAdd ? add() : remove();
                      }))
      return false;
    mObjects.applyAndReport();
    return true;
  }

 private:
  // The dialog's two views.
  Flow list() {
    say(formatCount("IDS_ZKOCSCALELIST_OBJLINE_ALL", mObjects.selectedObjectIds().length(), namesOf(mObjects.allScales())));
    say(format("IDS_ZKOCSCALELIST_OBJLINE_COMMON", {namesOf(mObjects.commonScales())}));
    return Flow::kGo;
  }

  // The drawing's scales by name; one every object carries already is not
  // offered, as the dialog's add list leaves it out.
  Flow add() {
    for (;;) {
      auto answer = askText("IDS_ZKOCSCALELIST_OBJLINE_ADD_PROMPT");
      if (!answer) return Flow::kCancel;
      ZkOCScaleEntryArray drawingScales;
      ZkArray<ZkDbObjectId> noReferences;
      loadScaleList(drawingScales, noReferences);
      std::vector<ZkOCScaleEntryRef> picked;
      std::vector<std::string> absent, carried;
      for (const std::string& name : commaSeparated(*answer)) {
        ZkOCScaleEntryRef found;
        for (const auto& e : drawingScales)
          if (e->scaleName() && zkCaseInsensitiveEqual(*e->scaleName(), name)) found = e;
        if (!found)
          absent.push_back(name);
        else if (mObjects.commonScales().contains(*found->scaleName()))
          carried.push_back(*found->scaleName());
        else
          picked.push_back(found);
      }
      if (!absent.empty()) {
        const Flow flow = refuse(format("IDS_ZKOCSCALELIST_LINE_NO_SUCH_SCALE", {joined(absent)}), ZKINPUT_REFUSED_ABSENT);
        if (flow == Flow::kAgain || flow == Flow::kCancel) return flow;
      }
      if (!carried.empty()) say(format("IDS_ZKOCSCALELIST_OBJLINE_CARRIED", {joined(carried)}));
      std::vector<std::string> names;
      for (const auto& e : picked) {
        mObjects.addScale(e, false);
        names.push_back(*e->scaleName());
      }
      if (!names.empty()) say(format("IDS_ZKOCSCALELIST_OBJLINE_TO_ADD", {joined(names)}));
      return Flow::kGo;
    }
  }

  // Names or patterns of the scales the objects carry now.
  Flow remove() {
    for (;;) {
      auto answer = askText("IDS_ZKOCSCALELIST_OBJLINE_DELETE_PROMPT");
      if (!answer) return Flow::kCancel;
      std::vector<std::string> names, absent;
      for (const std::string& pattern : commaSeparated(*answer)) {
        bool any = false;
        for (const auto& slot : mObjects.allScales())
          if (ZkOCScaleListModel::matchesNamePattern(pattern, slot.key)) {
            any = true;
            if (std::find(names.begin(), names.end(), slot.key) == names.end()) names.push_back(slot.key);
          }
        if (!any) absent.push_back(pattern);
      }
      if (!absent.empty()) {
        const Flow flow = refuse(format("IDS_ZKOCSCALELIST_OBJLINE_NOT_CARRIED", {joined(absent)}), ZKINPUT_REFUSED_ABSENT);
        if (flow == Flow::kAgain || flow == Flow::kCancel) return flow;
      }
      for (const auto& n : names) mObjects.deleteScale(n);
      if (!names.empty()) say(format("IDS_ZKOCSCALELIST_OBJLINE_TO_DELETE", {joined(names)}));
      return Flow::kGo;
    }
  }

  ObjectScaleWindowController& mObjects;
};

}  // namespace

void objectScaleLineCmd() {
  ZkOCLineTexts texts;
  bool cancelled = false;
  withPickedObjects([&](const zkds_name selectionSet) {
    auto objects = std::make_shared<ObjectScaleWindowController>(selectionSet);
    if (!objects->invokeDialog()) return;
    ObjectScaleLine line(*objects);
    cancelled = !line.run();
  });
  if (cancelled) zkedCancelCommand();
}
