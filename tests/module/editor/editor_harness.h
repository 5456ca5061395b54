// Runs the scale list editor in this process on a drawing built for the
// test, with the user's acts played through the library's step handlers one
// per step of its modal loops, and checks run between them.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "change_checker.h"
#include "editor_cases.h"
#include "dialogs/ScaleListWindowController.h"
#include "scoped_env.h"
#include "scripted_user.h"
#include "zkhost/core/application.h"
#include "zkhost/db/db.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/driver.h"
#include "zkhost/files/settings.h"
#include "zkhost/ui/ui.h"

namespace editor_test {

using Json = nlohmann::json;
using Act = std::function<void()>;

// The user: one act per step of a modal loop (tests/support/scripted_user.h).
using ::ScriptedUser;

// One scale of a test drawing.
struct Scale {
  std::string name;
  double paperUnits = 1;
  double drawingUnits = 1;
  bool used = false;  // an annotative text carries it
  bool xref = false;
  bool unit = false;
};

// One row of each kind: 0 normal, 1 used by an object, 2 the unit scale,
// 3 from an external reference (shown when HIDEXREFSCALES is 0), 4 normal.
inline const std::vector<Scale> kKinds = {{"Plain", 1, 2},
                                          {"Used", 1, 4, true},
                                          {"Unit", 1, 1, false, false, true},
                                          {"Site|1:500", 1, 500, false, true},
                                          {"Other", 1, 8}};

// The snapshot of the modal on top of the stack.
inline Json top() {
  Json s = zkhost::ui::snapshot();
  return s.at("stack").empty() ? Json() : s.at("stack").back();
}

inline Json tableView() { return top().at("views").at("table"); }

// Column 0 of every row shown.
inline std::vector<std::string> shownNames() {
  std::vector<std::string> names;
  const Json table = tableView();
  for (const auto& row : table.at("rows")) names.push_back(row.at(0).get<std::string>());
  return names;
}

inline std::vector<std::string> namesOf(const ZkOCScaleEntryArray& list) {
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e->scaleName().value_or("<none>"));
  return names;
}

inline std::vector<std::string> namesOf(const ZkOCNameArray& list) {
  std::vector<std::string> names;
  for (const auto& n : list) names.push_back(n.value_or("<none>"));
  return names;
}

inline zkhost::DefaultScaleList defaultList(const std::vector<std::pair<std::string, double>>& scales,
                                            std::int32_t unitIndex) {
  zkhost::DefaultScaleList list;
  for (const auto& [name, drawing] : scales) list.scales.push_back({name, 1, drawing});
  list.unitIndex = unitIndex;
  return list;
}

// A default list of the shared cases (tests/support/editor_cases.h).
inline zkhost::DefaultScaleList defaultList(const std::vector<editor_cases::ListScale>& scales) {
  zkhost::DefaultScaleList list;
  list.unitIndex = -1;
  for (const auto& s : scales) {
    if (s.unit) list.unitIndex = static_cast<std::int32_t>(list.scales.size());
    list.scales.push_back({s.name, s.paper, s.drawing});
  }
  return list;
}

inline std::vector<std::string> namesOf(const zkhost::DefaultScaleList& list) {
  std::vector<std::string> names;
  for (const auto& s : list.scales) names.push_back(s.name);
  return names;
}

class EditorTest : public ChangeCheckedTest {
 protected:
  void SetUp() override {
    ScopedEnv::language(mEnv, "en");
    zkhost::appSettings().resetToFactory();
  }
  void TearDown() override {
    mDocument.reset();
    zkhost::appSettings().resetToFactory();
    ChangeCheckedTest::TearDown();
  }

  // Opens a drawing with these scales (and layer "0") as the current document.
  zkhost::db::Database& openDrawing(const std::vector<Scale>& scales, std::int16_t measurement = 0,
                                    bool hideXref = true) {
    auto db = std::make_unique<zkhost::db::Database>();
    db->setCurrentLayer(db->addLayer("0"));
    for (const Scale& s : scales) {
      ZkDbObjectId id = db->addScale(s.name, s.paperUnits, s.drawingUnits, s.xref);
      if (s.unit) db->setUnitScale(id);
      if (s.used) {
        zkhost::db::EntityFields text;
        text.kind = zkhost::db::Kind::Text;
        text.text = "uses " + s.name;
        text.annotative = true;
        text.scales = {id};
        db->addEntity(text);
      }
    }
    db->variables().setUnchecked("MEASUREMENT", measurement);
    db->variables().setUnchecked("HIDEXREFSCALES", static_cast<std::int16_t>(hideXref ? 1 : 0));
    db->setModified(false);
    mDb = db.get();
    mDocument.reset();
    mDocument = std::make_unique<zkhost::DocumentScope>(std::move(db), "test.zkd");
    return *mDb;
  }

  // The drawing's live scales in list order.
  std::vector<std::string> drawingScales() const {
    std::vector<std::string> names;
    for (std::uint32_t s : mDb->scaleList()) names.push_back(mDb->record(s).text);
    return names;
  }
  std::uint64_t handleOf(const std::string& name) const {
    std::uint32_t s = mDb->findScale(name);
    return s == zkhost::db::kNoIndex ? 0 : mDb->record(s).handle;
  }

  // Runs the editor with the acts; the result of showModalWindow (1 OK, 0 cancelled).
  int runEditor(bool editDefault, std::vector<Act> acts) {
    auto controller = std::make_shared<ScaleListWindowController>(editDefault);
    mEditor = controller.get();
    ScriptedUser user(std::move(acts));
    int result = 0;
    {
      zkhost::DriverScope scope(&user);
      result = controller->showModalWindow();
    }
    EXPECT_EQ(user.remaining(), 0u) << "acts left over: the dialog closed early";
    mEditor = nullptr;
    mLastCancel = user.cancelled;
    return result;
  }

  ScaleListWindowController& editor() { return *mEditor; }

  // Plays a user act through its step handler; when expected is given, the
  // act's result must be it.
  static Act act(Json step, std::optional<std::string> expected = std::nullopt) {
    return [step, expected] {
      try {
        Json result = playStep(step);
        if (expected) {
          EXPECT_EQ(result.value("result", ""), *expected) << "act " << step.dump();
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "act " << step.dump() << " failed: " << e.what();
      }
    };
  }
  static Act select(std::vector<int> rows) { return act({{"select", rows}}); }
  static Act ok() { return act({{"ok", true}}); }
  static Act cancel() { return act({{"cancel", true}}); }
  static Act button(const std::string& role) { return act({{"button", role}}, role); }
  static Act click(const std::string& view, int segment) { return act({{"click", view}, {"segment", segment}}); }
  static Act edit(int row, int column, const std::string& text, std::optional<std::string> expected = std::nullopt) {
    return act({{"edit", {row, column}}, {"text", text}}, expected);
  }
  // A check while the dialog (or a question on top of it) is open.
  static Act check(std::function<void()> f) { return f; }

  // The selection state as the editor's kind test reports it.
  int selectionType() {
    int t = 0;
    for (int flag : {kScaleTypeNormal, kScaleTypeReferenced, kScaleTypeXref})
      if (editor().selectionIsScaleType(flag)) t |= flag;
    return t;
  }
  bool deleteEnabled() { return tableSegments().at(1).at("enabled").get<bool>(); }
  bool editItemEnabled() { return top().at("menus").at("scaleListMenu").at("items").at(0).at("enabled").get<bool>(); }
  static Json tableSegments() { return top().at("views").at("segments").at("segments"); }

  ScopedEnv mEnv;
  zkhost::db::Database* mDb = nullptr;
  std::unique_ptr<zkhost::DocumentScope> mDocument;
  ScaleListWindowController* mEditor = nullptr;
  std::string mLastCancel;
};

}  // namespace editor_test
