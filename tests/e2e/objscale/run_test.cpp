// ObjectScale through the real host: zkhost run loads the module bundle,
// opens a copy of the example floor plan, plays a script (pre-selection or
// the prompt, the dialog's acts) and writes the drawing back; the file must
// then hold exactly what the user confirmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "objscale_cases.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using json = nlohmann::json;

class ObjectScaleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    mDrawing = mDir.write("plan.zkd", TempDir::read(std::string(ZK_SOURCE_DIR) + "/examples/floorplan.zkd"));
    mOriginalText = TempDir::read(mDrawing);
    mOriginal = json::parse(mOriginalText);
  }

  // Runs the script (one step a line) with --save; returns the exit code
  // and keeps the transcript.
  int play(const std::vector<json>& steps) {
    std::string script;
    for (const json& s : steps) script += s.dump() + "\n";
    const std::string scriptPath = mDir.write("script.jsonl", script);
    ProcessResult p = runProcess(shellQuote(ZK_ZKHOST) + " run " + shellQuote(mDrawing) + " --script " +
                                 shellQuote(scriptPath) + " --settings " + shellQuote(mDir.file("settings.json")) +
                                 " --save 2>/dev/null");
    mTranscript = p.output;
    return p.exitCode;
  }
  json saved() const { return json::parse(TempDir::read(mDrawing)); }
  // A copy of the floor plan to change; drawing files begin with their
  // format, so its fields keep their order.
  nlohmann::ordered_json floorPlan() const { return nlohmann::ordered_json::parse(mOriginalText); }
  // Starts the runs from a changed copy of the floor plan.
  void writeDrawing(const nlohmann::ordered_json& drawing) {
    mDir.write("plan.zkd", drawing.dump());
    mOriginal = json::parse(drawing.dump());
  }
  // The lines the host printed on its command line during the last run,
  // without the echo of the commands.
  std::vector<std::string> consoleLines() const {
    std::vector<std::string> out;
    std::istringstream lines(mTranscript);
    for (std::string line; std::getline(lines, line);) {
      const json record = json::parse(line, nullptr, false);
      if (record.is_object() && record.contains("console") && record["console"].get<std::string>().rfind("Command:", 0) != 0)
        out.push_back(record["console"].get<std::string>());
    }
    return out;
  }

  // The original drawing with an object's scales (by handle) replaced.
  static void setScales(json& drawing, const std::string& handle, const std::vector<std::string>& scales) {
    auto visit = [&](json& list, auto& self) -> bool {
      for (json& o : list) {
        if (o.value("handle", "") == handle) {
          o["scales"] = scales;
          return true;
        }
        for (const char* inner : {"attributes", "entities"})
          if (o.contains(inner) && self(o[inner], self)) return true;
      }
      return false;
    };
    ASSERT_TRUE(visit(drawing["entities"], visit) || visit(drawing["blocks"], visit)) << handle;
  }

  TempDir mDir;
  std::string mDrawing;
  std::string mOriginalText;
  json mOriginal;
  std::string mTranscript;
};

json rowsShown(std::vector<std::vector<std::string>> rows) { return {{"scaleTable", {{"rows", rows}}}}; }
const std::vector<std::string> k1to1 = {"1:1", "1", "=", "1"}, k1to10 = {"1:10", "1", "=", "10"},
                               k1to20 = {"1:20", "1", "=", "20"}, k1to50 = {"1:50", "1", "=", "50"},
                               k1to100 = {"1:100", "1", "=", "100"}, k1to200 = {"1:200", "1", "=", "200"};
const json kAdd = {{"click", "segControl"}, {"segment", 0}};
const json kDelete = {{"click", "segControl"}, {"segment", 1}};
const json kOk = {{"ok", true}};

// Handles of the floor plan: scales 1:10 "21", 1:20 "22", 1:50 "23",
// 1:100 "24"; texts 101 (1:50, 1:100) and 105 (1:50); 10A on the locked
// layer (1:50); references 110 (attributes 111, 112; its block holds the
// constant definition 33), 113 (erased 114, then 115, 116) and 117 (118).
TEST_F(ObjectScaleRun, PreSelectionAddAndDeleteReachTheFileAndNothingElse) {
  ASSERT_EQ(0, play({
                   {{"pickfirst", {"101", "110", "10A"}}},
                   {{"command", "ObjectScale"}},
                   {{"expect",
                     {{"top",
                       {{"interface", "ObjectScale"},
                        {"views",
                         {{"scaleTable", {{"rows", {k1to50, k1to100}}, {"selection", json::array()}}},
                          {"segControl", {{"segments", {{{"enabled", true}}, {{"enabled", false}}}}}}}}}}}}},
                   {{"radio", "radioGroup"}, {"tag", 1}},
                   {{"expect", {{"top", {{"views", rowsShown({k1to50})}}}}}},
                   {{"radio", "radioGroup"}, {"tag", 0}},
                   kAdd,
                   // 1:50 is common to every object and not offered.
                   {{"expect",
                     {{"top",
                       {{"interface", "AddScalesToObject"},
                        {"views", rowsShown({k1to1, k1to10, k1to20, k1to100, k1to200})}}}}}},
                   {{"select", {2}}},
                   kOk,
                   {{"select", {0}}},
                   kDelete,
                   {{"expect", {{"top", {{"views", rowsShown({k1to100, k1to20})}}}}}},
                   kOk,
               }))
      << mTranscript;
  json expected = mOriginal;
  // 1:20 added to every object, then 1:50 taken from each that carries another
  // scale; the constant definition is changed in the block; 10A is locked.
  setScales(expected, "101", {"24", "22"});
  setScales(expected, "111", {"22"});
  setScales(expected, "112", {"24", "22"});
  setScales(expected, "33", {"24", "22"});
  expected["pickfirst"] = {"101", "110", "10A"};
  EXPECT_EQ(saved(), expected) << "ANNOALLVISIBLE must be 0 again; only the confirmed scales change";
}

TEST_F(ObjectScaleRun, PromptedPicksOfWholeObjectsAndAttributes) {
  ASSERT_EQ(0, play({
                   {{"command", "ObjectScale"}},
                   {{"expect", {{"top", {{"kind", "prompt"}, {"text", "Select annotative objects:"}}}}}},
                   // 113's first attribute is erased: the pick takes the one after it. 110's
                   // first attribute is picked and 110 selected whole. 0 and 9 take none.
                   {{"pick",
                     {"105", {{"block", "113"}, {"attribute", 1}}, "110", {{"block", "110"}, {"attribute", 1}},
                      {{"block", "117"}, {"attribute", 0}}, {{"block", "117"}, {"attribute", 9}}}}},
                   {{"expect", {{"top", {{"views", rowsShown({k1to50, k1to100})}}}}}},
                   kAdd,
                   {{"select", {1}}},
                   kOk,
                   kOk,
               }))
      << mTranscript;
  json expected = mOriginal;
  for (const char* h : {"105", "115", "111"}) setScales(expected, h, {"23", "21"});
  for (const char* h : {"112", "33"}) setScales(expected, h, {"23", "24", "21"});
  EXPECT_EQ(saved(), expected);
}

// Every way out that changes no object leaves the file as it was, with
// ANNOALLVISIBLE back at 0: not written at all, as a selection alone is no
// change to save, unless the current layer was set.
TEST_F(ObjectScaleRun, WaysOutWithoutChangesLeaveTheDrawingAsItWas) {
  const json alert = {{"expect",
                       {{"top",
                         {{"kind", "alert"},
                          {"title", "Zenkor"},
                          {"text", "The selection holds no annotative objects."},
                          {"buttons", {{{"role", "default"}, {"title", "Yes"}, {"value", 1}}}}}}}}};
  const struct {
    const char* what;
    std::vector<json> steps;
    json pickfirst;
    const char* currentLayer;
  } cases[] = {
      {"the prompt cancelled", {{{"command", "ObjectScale"}}, {{"cancel", true}}}, json::array(), "12"},
      {"nothing annotative: the alert",
       {{{"pickfirst", {"100", "109"}}}, {{"command", "ObjectScale"}}, alert, {{"button", "default"}}},
       json::array(),
       "12"},
      {"edits cancelled",
       {{{"pickfirst", {"101"}}}, {{"command", "ObjectScale"}}, kAdd, {{"select", {0}}}, kOk, {{"select", {0}}},
        kDelete, {{"cancel", true}}},
       json::array(),
       "12"},
      {"OK without changes", {{{"pickfirst", {"101"}}}, {{"command", "ObjectScale"}}, kOk}, json::array(), "12"},
      // No dialog and no alert: the script has nothing to answer.
      {"a locked current layer",
       {{{"setvar", "CLAYER"}, {"value", "Furniture"}}, {{"pickfirst", {"101"}}}, {{"command", "ObjectScale"}}},
       {"101"},
       "13"},
      {"a frozen current layer",
       {{{"setvar", "CLAYER"}, {"value", "Construction"}}, {{"pickfirst", {"101"}}}, {{"command", "ObjectScale"}}},
       {"101"},
       "14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mDir.write("plan.zkd", mOriginalText);
    ASSERT_EQ(0, play(c.steps)) << mTranscript;
    json expected = mOriginal;
    expected["pickfirst"] = c.pickfirst;
    expected["currentLayer"] = c.currentLayer;
    EXPECT_EQ(saved(), expected);
    if (std::string(c.currentLayer) == "12") {
      EXPECT_EQ(mOriginalText, TempDir::read(mDrawing));
    }
  }
}

// The common scales are those that every gathered object carries, in any
// order of the picks: the common view shows them, and the add dialog offers
// what some object lacks.
TEST_F(ObjectScaleRun, CommonScalesAreThoseOfEveryObjectInAnyOrder) {
  using objscale_cases::Object;
  // Scales 0, 1 and 2 of the table; the objects: texts, and a reference with one attribute.
  const char* scales[] = {"23", "24", "22"};
  const std::vector<std::string> scaleRows[] = {k1to50, k1to100, k1to20};
  const std::map<Object, std::string> objects = {
      {Object::Entity, "101"}, {Object::Reference, "117"}, {Object::Bare, "102"}, {Object::OtherEntity, "103"}};
  const auto handles = [&](const std::vector<int>& numbers) {
    json out = json::array();
    for (int n : numbers) out.push_back(scales[n]);
    return out;
  };
  nlohmann::ordered_json drawing = floorPlan();
  for (const objscale_cases::ObjectFields& o : objscale_cases::kObjects)
    for (auto& e : drawing["entities"]) {
      if (e["handle"] != objects.at(o.object)) continue;
      e["annotative"] = true;
      // The file has no "scales" for an object without a scale.
      if (o.scales.empty())
        e.erase("scales");
      else
        e["scales"] = handles(o.scales);
      if (o.object == Object::Reference) e["attributes"][0]["scales"] = handles(o.attributeScales);
    }
  writeDrawing(drawing);
  const std::vector<std::string> listed[] = {k1to1, k1to10, k1to20, k1to50, k1to100, k1to200};
  for (const objscale_cases::CommonCase& c : objscale_cases::kCommonCases) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reversed ? ", reversed" : ""));
      json picks = json::array();
      for (Object o : c.picks) picks.push_back(objects.at(o));
      if (reversed) std::reverse(picks.begin(), picks.end());
      std::vector<std::vector<std::string>> common, offered;
      for (int n : c.common) common.push_back(scaleRows[n]);
      for (const auto& row : listed)
        if (std::find(common.begin(), common.end(), row) == common.end()) offered.push_back(row);
      ASSERT_EQ(0, play({{{"command", "ObjectScale"}},
                         {{"pick", picks}},
                         {{"radio", "radioGroup"}, {"tag", 1}},
                         {{"expect", {{"top", {{"views", rowsShown(common)}}}}}},
                         kAdd,
                         {{"expect", {{"top", {{"views", rowsShown(offered)}}}}}},
                         {{"cancel", true}},
                         {{"cancel", true}}}))
          << mTranscript;
      EXPECT_EQ(saved(), mOriginal);
    }
  }
}

// A scale added to a reference and a text that carry the same scales
// reaches only the reference's attribute, the one object that lacked it.
TEST_F(ObjectScaleRun, AnAddedScaleReachesOnlyTheObjectsThatLackedIt) {
  nlohmann::ordered_json drawing = floorPlan();
  for (auto& e : drawing["entities"])
    if (e["handle"] == "117") {
      e["annotative"] = true;
      e["scales"] = {"23", "24"};
      e["attributes"][0]["scales"] = {"23"};
    }
  writeDrawing(drawing);
  for (const json& picks : {json{"101", "117"}, json{"117", "101"}}) {
    SCOPED_TRACE(picks.dump());
    // The add dialog offers 1:1, 1:10, 1:20, 1:100 and 1:200.
    ASSERT_EQ(0, play({{{"command", "ObjectScale"}}, {{"pick", picks}}, kAdd, {{"select", {3}}}, kOk, kOk}))
        << mTranscript;
    json expected = mOriginal;
    setScales(expected, "118", {"23", "24"});
    EXPECT_EQ(saved(), expected);
    writeDrawing(drawing);
  }
}

// A reference without attributes whose block holds a constant annotative
// definition (a north arrow: a hatch and the letter N) is gathered.
TEST_F(ObjectScaleRun, AReferenceWithoutAttributesYieldsItsBlocksConstantDefinition) {
  nlohmann::ordered_json drawing = floorPlan();
  drawing["blocks"].push_back(nlohmann::ordered_json::parse(R"({"handle": "40", "name": "NORTH", "entities": [
      {"handle": "41", "type": "hatch", "layer": "12", "position": [0, 0]},
      {"handle": "42", "type": "attdef", "layer": "12", "position": [0, 300], "tag": "N", "text": "N",
       "constant": true, "annotative": true, "scales": ["23"]}]})"));
  drawing["entities"].push_back(
      nlohmann::ordered_json::parse(R"({"handle": "119", "type": "insert", "layer": "12", "position": [11000, 9000], "block": "40"})"));
  writeDrawing(drawing);
  ASSERT_EQ(0, play({{{"pickfirst", {"119"}}},
                     {{"command", "ObjectScale"}},
                     {{"expect", {{"top", {{"interface", "ObjectScale"}, {"views", rowsShown({k1to50})}}}}}},
                     kAdd,
                     {{"select", {2}}},
                     kOk,
                     kOk}))
      << mTranscript;
  json expected = mOriginal;
  setScales(expected, "42", {"23", "22"});
  expected["pickfirst"] = {"119"};
  EXPECT_EQ(saved(), expected);
}

// After a switch of view the rows are others: nothing is selected and the
// delete segment is off, so the one common scale cannot be deleted by a
// selection made in the other view.
TEST_F(ObjectScaleRun, SwitchingTheViewClearsTheSelectionAndTheDeleteSegment) {
  const json deleteOff = {{"segControl", {{"segments", {{{"enabled", true}}, {{"enabled", false}}}}}}};
  auto shows = [&](json rows) {
    json views = deleteOff;
    views["scaleTable"] = {{"rows", rows}, {"selection", json::array()}};
    return json{{"expect", {{"top", {{"views", views}}}}}};
  };
  ASSERT_EQ(0, play({{{"pickfirst", {"101", "102"}}},
                     {{"command", "ObjectScale"}},
                     {{"select", {0}}},
                     {{"expect", {{"top", {{"views", {{"segControl", {{"segments", {{{"enabled", true}}, {{"enabled", true}}}}}}}}}}}}},
                     {{"radio", "radioGroup"}, {"tag", 1}},
                     shows({k1to50}),
                     {{"radio", "radioGroup"}, {"tag", 0}},
                     shows({k1to50, k1to100}),
                     {{"cancel", true}}}))
      << mTranscript;
}

// OK says on the command line how many objects kept their scales and why; an
// object kept from losing its last scale is no failure.
TEST_F(ObjectScaleRun, OkNamesTheObjectsItCouldNotChange) {
  nlohmann::ordered_json drawing = floorPlan();
  drawing["entities"].push_back(nlohmann::ordered_json::parse(
      R"({"handle": "10E", "type": "text", "layer": "13", "position": [6500, 4500], "text": "Table", "annotative": true, "scales": ["23"]})"));
  writeDrawing(drawing);
  const json addOneToTwenty[] = {kAdd, {{"select", {2}}}, kOk};
  const struct {
    const char* what;
    json pickfirst;
    std::vector<json> acts;
    std::vector<std::string> lines;
  } cases[] = {
      {"a locked and a proxy object",
       {"101", "10A", "10C"},
       {addOneToTwenty[0], addOneToTwenty[1], addOneToTwenty[2]},
       {"1 object was not changed: it is on a locked layer.",
        "1 object was not changed: it cannot carry annotation scales."}},
      {"two locked objects",
       {"10A", "10E", "101"},
       {addOneToTwenty[0], addOneToTwenty[1], addOneToTwenty[2]},
       {"2 objects were not changed: they are on a locked layer."}},
      // 10A carries only 1:50: it keeps it, as any object would.
      {"a deletion that would take a locked object's last scale",
       {"101", "10A"},
       {{{"select", {0}}}, kDelete},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeDrawing(drawing);
    std::vector<json> steps = {{{"pickfirst", c.pickfirst}}, {{"command", "ObjectScale"}}};
    steps.insert(steps.end(), c.acts.begin(), c.acts.end());
    steps.push_back(kOk);
    ASSERT_EQ(0, play(steps)) << mTranscript;
    EXPECT_EQ(consoleLines(), c.lines);
  }
}

}  // namespace
