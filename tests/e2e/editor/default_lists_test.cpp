// DefaultScaleList through zkhost run: the two default lists, the switch
// between them, the reset, the questions across the lists, and the settings
// file afterwards holding what the user confirmed. Cancel and a list the
// host refuses are played here in both modes (the drawing's list too).
#include "editor_run_support.h"

namespace editor_run {
namespace {

using editor_cases::kImperial;
using editor_cases::kMetric;

// The settings file is written anew before a test starts, with the imperial and the metric list
// known, so the expected rows below can be spelled out in full. Tests that need other settings or
// another drawing overwrite them before their run.
class DefaultListsRunTest : public EditorRunTest {
 protected:
  void SetUp() override {
    EditorRunTest::SetUp();
    // The first argument becomes list 0 and the second list 1, the same numbers that the radio
    // tags and savedDefaultList use.
    mSettings = settingsText(kImperial, kMetric);
    writeSettings(mSettings);
  }
  // The exact text put into the settings file. Comparing the file with it afterwards shows that it
  // was not written in another layout either, which comparing parsed lists would miss.
  std::string mSettings;
};

// I2 stands only in the imperial list and 10:1 and M5 only in the metric one, so the row names
// tell which list is on show. The radio cell is checked apart from them, because the two could
// disagree.
TEST_F(DefaultListsRunTest, MeasurementChoosesTheShownListAndItsRadioCell) {
  struct Case {
    int measurement;
    int shown;
  };
  // Anything but 0 and 1 gives the first list.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(c.measurement);
    writeDrawing(drawingText(c.measurement));
    Outcome r = run({command("DefaultScaleList"),
                     expectTop({{"title", "Default Scale List"},
                                {"helpTag", "DefaultScaleListDialog"},
                                {"views",
                                 {{"measurementRadios", {{"hidden", false}, {"selectedTag", c.shown}}},
                                  {"scaleScrollView", {{"frame", {20, 96, 420, 264}}}}}}}),
                     snapshot(), cancel()},
                    false);
    ASSERT_EQ(r.exitCode, 0) << r.transcript();
    EXPECT_EQ(rowNames(r.snapshot()), c.shown == 0 ? (std::vector<std::string>{"1:1", "I2", "Shared"})
                                                   : (std::vector<std::string>{"10:1", "1:1", "Shared", "M5"}));
  }
}

// Edits are made in list 0, then in list 1, and list 0 is shown again before OK, so the snapshot
// proves that the switch dropped nothing. The new row goes below the selected row 1 and keeps its
// generated name, since the edit is ended without typing.
TEST_F(DefaultListsRunTest, SwitchingListsKeepsTheirEditsAndOkWritesBothWithTheirUnitScales) {
  Outcome r = run({command("DefaultScaleList"), edit(1, 0, "I2b"), select({1}), segment(0), {{"end", true}},
                   {{"radio", "measurementRadios"}, {"tag", 1}},
                   // The list's own unit scale and the drawing's unit scale name are protected.
                   select({0}), deleteEnabled(false), select({1}), deleteEnabled(false),
                   edit(3, 3, "6"), select({3}), deleteEnabled(true),
                   {{"radio", "measurementRadios"}, {"tag", 0}}, snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(rowNames(r.snapshot()), (std::vector<std::string>{"1:1", "I2b", "Scale 1", "Shared"}));
  // The added scale starts as 1:1 but carries no unit mark; that stays with the list's first
  // scale.
  EXPECT_EQ(savedDefaultList(0), (std::vector<std::string>{"1:1 1:1 unit", "I2b 1:2", "Scale 1 1:1", "Shared 1:4"}));
  // Shown once, the metric list keeps its own unit scale.
  EXPECT_EQ(savedDefaultList(1), (std::vector<std::string>{"10:1 10:1 unit", "1:1 1:1", "Shared 1:4", "M5 1:6"}));
}

// The metric list is not put on show here, yet OK must still hand it back with the mark on 10:1.
TEST_F(DefaultListsRunTest, OkWithoutEditsKeepsTheUnitScaleOfTheListNeverShown) {
  Outcome r = run({command("DefaultScaleList"), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(savedDefaultList(0), (std::vector<std::string>{"1:1 1:1 unit", "I2 1:2", "Shared 1:4"}));
  EXPECT_EQ(savedDefaultList(1), (std::vector<std::string>{"10:1 10:1 unit", "1:1 1:1", "Shared 1:4", "M5 1:5"}));
}

// No reset step is sent: the rows must be filled by opening the dialog alone. OK then stores the
// filled list, while the metric list keeps its length.
TEST_F(DefaultListsRunTest, AnEmptyShownListIsFilledAsByAReset) {
  writeSettings(settingsText({}, kMetric));
  Outcome r = run({command("DefaultScaleList"), snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  std::vector<std::string> factory;
  // The expected names come from the host's own factory list, so a change to that list does not
  // break the test.
  for (const auto& s : zkhost::factoryScaleList(0).scales) factory.push_back(s.name);
  EXPECT_EQ(rowNames(r.snapshot()), factory);
  EXPECT_EQ(savedDefaultList(0).size(), factory.size());
  EXPECT_EQ(savedDefaultList(1).size(), kMetric.size());
}

// One series of steps is run twice, ended by Cancel and then by OK. Snapshot 0 shows the metric
// list after its reset, snapshot 1 the imperial list with the edit made before the switch.
TEST_F(DefaultListsRunTest, AResetReplacesOnlyTheShownListWithoutAQuestion) {
  std::vector<std::string> factory;
  for (const auto& s : zkhost::factoryScaleList(1).scales) factory.push_back(s.name);
  // Segment 2 opens the menu and item 1 is the reset. The window being on top straight afterwards
  // shows that no question came up.
  const std::vector<Json> steps = {command("DefaultScaleList"), edit(1, 0, "I2b"),
                                   {{"radio", "measurementRadios"}, {"tag", 1}}, segment(2), {{"menu", 1}},
                                   expectTop({{"kind", "window"}}), snapshot(),
                                   {{"radio", "measurementRadios"}, {"tag", 0}}, snapshot()};
  // Nothing reaches the host before OK: Cancel leaves the settings file alone.
  std::vector<Json> cancelled = steps;
  cancelled.push_back(cancel());
  // The cancelled run has to come first: it leaves the settings as they were, and the confirmed
  // run starts from them. The other way round, the comparison with mSettings would fail.
  Outcome c = run(cancelled);
  ASSERT_EQ(c.exitCode, 0) << c.transcript();
  EXPECT_EQ(rowNames(c.snapshot(0)), factory);
  EXPECT_EQ(rowNames(c.snapshot(1)), (std::vector<std::string>{"1:1", "I2b", "Shared"}));
  EXPECT_EQ(TempDir::read(settingsPath()), mSettings);

  std::vector<Json> confirmed = steps;
  confirmed.push_back(ok());
  Outcome r = run(confirmed);
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(savedDefaultList(0), (std::vector<std::string>{"1:1 1:1 unit", "I2b 1:2", "Shared 1:4"}));
  EXPECT_EQ(savedDefaultList(1).size(), factory.size());
}

// Column 0 is the name, 1 the paper units and 3 the drawing units. Shared begins as 1:4 in both
// lists. Yes makes it 1:8 in both, No puts the typed paper units 2 back to 1, and the last No
// leaves 1:8 standing.
TEST_F(DefaultListsRunTest, AUnitEditOfAScaleTheOtherListHoldsAsksAboutIt) {
  const std::string question =
      "The other default scale list also has a scale named “Shared”. Give it the new value too?";
  Outcome r = run({command("DefaultScaleList"),
                   edit(2, 3, "8"),  // drawing units: yes, the other list takes them too
                   expectTop({{"kind", "alert"}, {"style", "panel"}, {"title", "Zenkor"}, {"text", question},
                              {"buttons", {{{"role", "default"}, {"title", "Yes"}}, {{"role", "alternate"}, {"title", "No"}}}}}),
                   button("default"),
                   edit(2, 1, "2"),  // paper units: no, the shown row takes its old value back
                   button("alternate"),
                   edit(2, 3, "8"),  // the same value again still asks
                   expectTop({{"kind", "alert"}, {"text", question}}), button("alternate"),
                   edit(1, 3, "3"),  // no other list holds I2: nothing asked
                   expectTop({{"kind", "window"}}), snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  // Records are looked up by the step's place counted from 1: step 5 is the edit of the paper
  // units. Its result is found under the edit, not under the button that answered the question.
  EXPECT_EQ(r.line(5).value("result", ""), "reverted");
  EXPECT_EQ(r.snapshot().at("views").at("table").at("rows").at(2), Json({"Shared", "1", "=", "8"}));
  EXPECT_EQ(savedDefaultList(0), (std::vector<std::string>{"1:1 1:1 unit", "I2 1:3", "Shared 1:8"}));
  EXPECT_EQ(savedDefaultList(1), (std::vector<std::string>{"10:1 10:1 unit", "1:1 1:1", "Shared 1:8", "M5 1:5"}));
}

// The clash depends on name and units together. M5 is refused while the row is 1:2, but once the
// drawing units are 5 both lists mean 1:5, and the name is taken even in other letter case.
TEST_F(DefaultListsRunTest, ANameOfTheOtherListClashesOnlyWithOtherUnits) {
  Outcome r = run({command("DefaultScaleList"),
                   edit(1, 0, "M5"),  // I2 is 1:2, the metric M5 1:5: refused
                   expectTop({{"kind", "alert"}, {"style", "message"}}), button("default"),
                   edit(1, 3, "5"), edit(1, 0, "m5"),  // now the same scale: accepted
                   snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(r.line(2).value("result", ""), "reverted");
  EXPECT_EQ(r.line(6).value("result", ""), "allowed");
  // The spelling typed here is stored as it is, not replaced by the other list's M5.
  EXPECT_EQ(savedDefaultList(0), (std::vector<std::string>{"1:1 1:1 unit", "m5 1:5", "Shared 1:4"}));
}

TEST_F(DefaultListsRunTest, ADropMovesTheShownRowAndOkWritesTheOrder) {
  Outcome r = run({command("DefaultScaleList"), {{"drag", {2}}, {"to", 0}}, snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(r.line(2).value("result", ""), "accepted");
  // The unit mark travels with 1:1 to the second place; it does not stay with whichever row comes
  // first.
  EXPECT_EQ(savedDefaultList(0), (std::vector<std::string>{"Shared 1:4", "1:1 1:1 unit", "I2 1:2"}));
  EXPECT_EQ(savedDefaultList(1), (std::vector<std::string>{"10:1 10:1 unit", "1:1 1:1", "Shared 1:4", "M5 1:5"}));
}

TEST_F(DefaultListsRunTest, CancelAfterEditsWritesNothingInEitherMode) {
  // The files are not restored between the cases. This works because a cancelled run leaves them
  // alone; if one did write, the cases after it would start from the changed files.
  for (const editor_cases::CancelCase& c : editor_cases::kCancelCases) {
    SCOPED_TRACE(c.what);
    std::vector<Json> steps = {command(c.defaultLists ? "DefaultScaleList" : "ScaleListEdit")};
    steps.insert(steps.end(), c.edits.begin(), c.edits.end());
    steps.push_back(snapshot());
    steps.push_back(cancel());
    Outcome r = run(steps);
    ASSERT_EQ(r.exitCode, 0) << r.transcript();
    // The snapshot was taken before the cancel, so this is the first row as the edits left it.
    EXPECT_EQ(rowNames(r.snapshot()).at(0), c.firstRow);
    EXPECT_EQ(TempDir::read(settingsPath()), mSettings);
    EXPECT_EQ(savedScales(), kDrawingScales);
  }
}

// Leaving a unit cell without typing ends an edit whose begin was never
// reported: the question of the edit before is not asked again.
TEST_F(DefaultListsRunTest, AnEditEndWithoutABeginAsksNothing) {
  Outcome r = run({command("DefaultScaleList"), edit(2, 3, "8"), button("default"), {{"begin", {2, 3}}},
                   {{"end", true}}, {{"begin", {2, 1}}}, {{"end", true}}, ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  // Steps 5 and 7 are the two ends without typing, first in the drawing units and then in the
  // paper units of Shared.
  for (int line : {5, 7}) {
    EXPECT_EQ(r.line(line).value("result", ""), "unchanged") << line;
    // The dialog alone on the stack means that no alert was opened over it.
    EXPECT_EQ(r.line(line).at("stack"), Json({"AnnotationScaling"})) << line;
  }
  EXPECT_EQ(savedDefaultList(1).at(2), "Shared 1:8");
}

// Each list keeps its own unit scale, whatever the drawing's unit scale is
// called: OK after showing both lists stores them exactly as they were.
TEST_F(DefaultListsRunTest, OkWithoutEditsLeavesBothListsAsTheyWere) {
  const std::vector<std::string> imperial = {"1:1 1:1 unit", "I2 1:2", "Shared 1:4"};
  const std::vector<std::string> metric = {"10:1 10:1 unit", "1:1 1:1", "Shared 1:4", "M5 1:5"};
  struct Case {
    const char* what;
    // An empty from leaves the drawing text as it is; otherwise the first place where from occurs
    // is replaced by to.
    std::string from, to;  // changes the drawing text
  };
  const Case cases[] = {{"the drawing's unit scale named like a scale of both lists", "", ""},
                        {"a drawing without unit scale", ", \"unit\": true", ""},
                        {"the drawing's unit scale named like another scale", "\"name\": \"1:1\"", "\"name\": \"Shared\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = drawingText();
    // Should the drawing text no longer contain from, replace throws std::out_of_range, so a case
    // cannot quietly run on an unchanged drawing.
    if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
    writeDrawing(text);
    writeSettings(mSettings);
    // Switching to the metric list and back puts both on show, so both have been through the
    // dialog's rows before OK.
    Outcome r = run({command("DefaultScaleList"), {{"radio", "measurementRadios"}, {"tag", 1}},
                     {{"radio", "measurementRadios"}, {"tag", 0}}, ok()});
    ASSERT_EQ(r.exitCode, 0) << r.transcript();
    EXPECT_EQ(savedDefaultList(0), imperial);
    EXPECT_EQ(savedDefaultList(1), metric);
    // Not rewritten at all: the file keeps the user's own layout.
    EXPECT_EQ(TempDir::read(settingsPath()), mSettings);
  }
}

// The protection of 10:1 is tried on opening, after leaving the list and coming back, and after
// the rename to Ten. Another row is selected in between, so that selecting row 0 again is a real
// change of the selection.
TEST_F(DefaultListsRunTest, AListsOwnUnitScaleStaysProtectedAndARenameMovesItsMark) {
  writeDrawing(drawingText(1));  // the metric list shows first
  const Json unitCellDenied = {{"begin", {0, 1}}};
  Outcome r = run({command("DefaultScaleList"), select({0}), deleteEnabled(false), unitCellDenied,
                   {{"radio", "measurementRadios"}, {"tag", 0}}, {{"radio", "measurementRadios"}, {"tag", 1}},
                   select({2}), select({0}), deleteEnabled(false), unitCellDenied,
                   edit(0, 0, "Ten"), select({3}), select({0}), deleteEnabled(false), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  // Steps 4 and 10 are the two tries to edit the paper units of row 0. Its name stays editable, as
  // the rename shows.
  for (int line : {4, 10}) EXPECT_EQ(r.line(line).value("result", ""), "denied") << line;
  EXPECT_EQ(savedDefaultList(1), (std::vector<std::string>{"Ten 10:1 unit", "1:1 1:1", "Shared 1:4", "M5 1:5"}));
  EXPECT_EQ(savedDefaultList(0), (std::vector<std::string>{"1:1 1:1 unit", "I2 1:2", "Shared 1:4"}));
}

TEST_F(DefaultListsRunTest, AListTheHostRefusesKeepsTheDialogOpenWithTheRows) {
  // The drawing after the correction: the hidden external-reference scale
  // goes after the listed ones.
  const std::vector<std::string> correctedDrawing = {"20 1:1 1:1 unit", "21 1:2 1:1e-300", "22 Five 1:5",
                                                     "23 Used 1:8 used", "24 Site|1:100 1:100 xref used",
                                                     "26 1:10 1:10", "25 Site|1:200 1:200 xref"};
  // M5 keeps the huge paper units. With drawing units of 2 the ratio is still a finite double
  // above 0, so the host takes the list.
  const std::vector<std::string> correctedMetric = {"10:1 10:1 unit", "1:1 1:1", "Shared 1:4", "M5 1e+300:2"};
  for (const editor_cases::RefusedCase& c : editor_cases::kRefusedCases) {
    for (bool corrected : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (corrected ? ", corrected and OK again" : ", cancelled"));
      // Both files are written again for each pass, because the corrected pass saves its changes
      // and the cancelled one compares with the starting state.
      writeDrawing(drawingText());
      writeSettings(mSettings);
      std::vector<Json> steps = {command(c.defaultLists ? "DefaultScaleList" : "ScaleListEdit")};
      steps.insert(steps.end(), c.edits.begin(), c.edits.end());
      steps.push_back(ok());
      // Taken right after OK is added, so the size is that step's number counted from 1. Steps
      // added later do not shift it.
      const int okLine = static_cast<int>(steps.size());
      steps.push_back(expectTop({{"kind", "alert"}, {"style", "message"}, {"informativeText", c.alert}}));
      steps.push_back(button("default"));
      // The alert is closed first and the correction comes later, so this snapshot holds the rows
      // exactly as the refusal left them.
      steps.push_back(snapshot());
      if (corrected) steps.insert(steps.end(), c.correction.begin(), c.correction.end());
      steps.push_back(corrected ? ok() : cancel());
      Outcome r = run(steps);
      ASSERT_EQ(r.exitCode, 0) << r.transcript();
      // The result "open" means that OK did not close the dialog.
      EXPECT_EQ(r.line(okLine).value("result", ""), "open");
      // The rows as the user left them.
      const Json rows = r.snapshot().at("views").at("table").at("rows");
      if (c.defaultLists) {
        EXPECT_EQ(rows.at(3).at(1), "1e+300");
      } else {
        // The rename of another row must outlive the refusal as well, not just the value that
        // caused it.
        EXPECT_EQ(rows.at(2).at(0), "Five");
        // The correction later brings these paper units back to 1. The saved 1:1e-300 is extreme,
        // but its ratio is finite and above 0.
        EXPECT_EQ(rows.at(1).at(1), "1e+300");
        // The host said why on its command line too.
        const std::string reason = "the scale \"1:2\" has a ratio that is not a finite number greater than 0.";
        // The whole record is compared, so the opening words and the reason must both match to the
        // letter.
        EXPECT_NE(std::find(r.records.begin(), r.records.end(), Json{{"console", "The scale list was not changed: " + reason}}),
                  r.records.end());
      }
      // After a refusal Cancel must leave both files alone: no part of the refused list may have
      // been stored.
      if (!corrected) {
        EXPECT_EQ(savedScales(), kDrawingScales);
        EXPECT_EQ(TempDir::read(settingsPath()), mSettings);
      } else if (c.defaultLists) {
        EXPECT_EQ(savedDefaultList(1), correctedMetric);
      } else {
        EXPECT_EQ(savedScales(), correctedDrawing);
      }
    }
  }
}

}  // namespace
}  // namespace editor_run
