// ScaleListEdit through zkhost run: the dialog's set-up, the selection
// state, the list commands and the default names of added rows (of the
// default lists too), in-place edits, drops and the reset, and the drawing
// file afterwards holding what the user confirmed.
#include "editor_run_support.h"
#include "editor_cases.h"

namespace editor_run {
namespace {

TEST_F(EditorRunTest, DrawingModeSetUpHidesTheRadioButtonsAndShowsTheFilteredList) {
  Outcome r = run({command("ScaleListEdit"),
               expectTop({{"interface", "AnnotationScaling"},
                          {"title", "Edit Drawing Scale List"},
                          {"helpTag", "ScaleListEditDialog"},
                          {"views", {{"measurementRadios", {{"hidden", true}}}}}}),
               snapshot(), cancel()},
              false);
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  const Json w = r.snapshot();
  // The scroll view takes the buttons' room: origin and width stay.
  const Json radios = w.at("views").at("measurementRadios").at("frame");
  EXPECT_EQ(w.at("views").at("scaleScrollView").at("frame"), Json({20, 96, 420, 264 + radios.at(3).get<double>()}));
  // The unused external-reference scale is hidden; the used one is shown.
  EXPECT_EQ(rowNames(w), (std::vector<std::string>{"1:1", "1:2", "1:5", "Used", "Site|1:100", "1:10"}));
  EXPECT_EQ(w.at("views").at("table").at("draggedTypes"), Json({"ZkOCScaleEntry"}));
}

TEST_F(EditorRunTest, TheSelectionStateSetsTheDeleteSegmentAndTheEditItem) {
  using editor_cases::Row;
  // Rows of drawingText(): 0 the unit scale, 1 and 2 normal, 3 used, 4 an
  // external reference.
  const auto rowOf = [](Row k) {
    switch (k) {
      case Row::Unit: return 0;
      case Row::Normal: return 1;
      case Row::OtherNormal: return 2;
      case Row::Used: return 3;
      case Row::Xref: return 4;
    }
    return -1;
  };
  std::vector<Json> steps = {command("ScaleListEdit"),
                             // Before the first selection change: as the interface file has them.
                             deleteEnabled(false)};
  for (const editor_cases::SelectionCase& c : editor_cases::kSelectionCases) {
    std::vector<int> rows;
    for (Row k : c.rows) rows.push_back(rowOf(k));
    steps.push_back(select(rows));
    steps.push_back(expectTop({{"views", {{"segments", {{"segments", {Json::object(), {{"enabled", c.canDelete}}, Json::object()}}}}}},
                               {"menus", {{"scaleListMenu", {{"items", {{{"enabled", c.canEdit}}, Json::object(), Json::object(), Json::object()}}}}}}}));
  }
  steps.push_back(cancel());
  Outcome r = run(steps, false);
  EXPECT_EQ(r.exitCode, 0) << r.transcript();
}

TEST_F(EditorRunTest, RenameDeleteAndAddReachTheDrawingAsPairsOfOldAndNewNames) {
  Outcome r = run({command("ScaleListEdit"),
               edit(1, 0, "Half"),          // 1:2, normal
               edit(3, 0, "Employed"),      // used by text 100
               edit(0, 0, "Full"),          // the unit scale
               select({2}), segment(1),     // delete 1:5
               select({1}), segment(0),     // add after Half: its name is being edited
               expectTop({{"views", {{"table", {{"editing", {{"row", 2}, {"column", 0}, {"text", "Scale 1"}}}}}}}}),
               {{"type", "Added"}}, {{"end", true}},
               edit(1, 3, "3"),             // Half becomes 1:3
               snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(rowNames(r.snapshot()), (std::vector<std::string>{"Full", "Half", "Added", "Employed", "Site|1:100", "1:10"}));
  // Renamed scales keep their handles (and their objects); the deleted one is
  // gone; the added one is new; the hidden external-reference scale stays.
  const auto saved = savedScales();
  ASSERT_EQ(saved.size(), 7u);
  EXPECT_EQ(saved[0], "20 Full 1:1 unit");
  EXPECT_EQ(saved[1], "21 Half 1:3");
  EXPECT_EQ(saved[2].substr(saved[2].find(' ')), " Added 1:1");
  EXPECT_EQ(std::vector<std::string>(saved.begin() + 3, saved.end()),
            (std::vector<std::string>{"23 Employed 1:8 used", "24 Site|1:100 1:100 xref used", "26 1:10 1:10",
                                      "25 Site|1:200 1:200 xref"}));
  EXPECT_EQ(scalesOf(0x100), (std::vector<std::string>{"Employed"}));
}

TEST_F(EditorRunTest, DeletingReferencedAndExternalReferenceRows) {
  Outcome r = run({command("ScaleListEdit"),
               select({1, 3}), segment(1),  // a normal and a used row: the question
               expectTop({{"kind", "alert"}, {"title", "Zenkor"},
                          {"buttons", {{{"role", "default"}, {"title", "Yes"}}, {{"role", "alternate"}, {"title", "No"}}}}}),
               button("alternate"),         // stop: nothing changes, not even the selection
               expectTop({{"views", {{"table", {{"selection", {1, 3}}}}}}}),
               segment(1), button("default"),  // go on: only the normal row goes
               expectTop({{"views", {{"table", {{"selection", {1}}}}}}}),
               select({0, 3}),              // referenced rows only: delete stays off
               deleteEnabled(false),
               select({1, 3}),              // with an external-reference row: off too
               deleteEnabled(false),
               snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(rowNames(r.snapshot()), (std::vector<std::string>{"1:1", "1:5", "Used", "Site|1:100", "1:10"}));
  std::vector<std::string> expected = kDrawingScales;
  expected.erase(expected.begin() + 1);
  // The hidden external-reference scale goes to the end of the list.
  std::rotate(expected.begin() + 4, expected.begin() + 5, expected.end());
  EXPECT_EQ(savedScales(), expected);
}

TEST_F(EditorRunTest, AnAddedRowTakesTheNextGeneratedName) {
  for (const editor_cases::DefaultNameCase& c : editor_cases::kDefaultNameCases) {
    SCOPED_TRACE(std::string(c.defaultLists ? "default lists " : "drawing ") + Json(c.names).dump());
    // Drawing files begin with their format: keep the fields in order.
    auto drawing = nlohmann::ordered_json::parse(drawingText());
    drawing["entities"] = nlohmann::ordered_json::array();
    drawing["scales"] = {{{"handle", "20"}, {"name", "1:1"}, {"paperUnits", 1}, {"drawingUnits", 1}, {"unit", true}}};
    std::vector<DefaultScale> shown, other;
    for (const auto& n : c.names) shown.push_back({n, 1, 2});
    for (const auto& n : c.other) other.push_back({n, 1, 2});
    if (!c.defaultLists) {
      int handle = 0x30;
      for (const auto& n : c.names)
        drawing["scales"].push_back({{"handle", std::to_string(handle++)}, {"name", n}, {"paperUnits", 1}, {"drawingUnits", 2}});
      shown.clear();
    }
    writeDrawing(drawing.dump());
    writeSettings(settingsText(shown, other));
    Outcome r = run({command(c.defaultLists ? "DefaultScaleList" : "ScaleListEdit"), select({}), segment(0),
                     expectTop({{"views", {{"table", {{"selection", {0}}, {"editing", {{"row", 0}, {"column", 0}, {"text", c.added}}}}}}}}),
                     {{"end", true}},  // leaving the name as it is
                     ok()});
    ASSERT_EQ(r.exitCode, 0) << r.transcript();
    if (c.defaultLists) {
      ASSERT_FALSE(savedDefaultList(0).empty());
      EXPECT_EQ(savedDefaultList(0).at(0), std::string(c.added) + " 1:1");
    } else {
      ASSERT_FALSE(savedScales().empty());
      EXPECT_EQ(savedScales().at(0).substr(savedScales().at(0).find(' ')), " " + std::string(c.added) + " 1:1");
    }
  }
}

TEST_F(EditorRunTest, ADefaultNameSkipsTheNamesOfHiddenExternalReferenceScales) {
  // The hidden external-reference scale is named like a generated name. A
  // new scale of that name would count as that scale (neither editable nor
  // deletable) and OK would redefine it: the new one takes the next number.
  std::string text = drawingText();
  text.replace(text.find("Site|1:200"), std::string("Site|1:200").size(), "Scale 1");
  writeDrawing(text);
  Outcome r = run({command("ScaleListEdit"), select({}), segment(0),
                   expectTop({{"views", {{"table", {{"editing", {{"row", 0}, {"column", 0}, {"text", "Scale 2"}}}}}}}}),
                   {{"end", true}}, select({0}), deleteEnabled(true), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  const auto saved = savedScales();
  ASSERT_EQ(saved.size(), 8u);
  EXPECT_EQ(saved[0].substr(saved[0].find(' ')), " Scale 2 1:1");
  EXPECT_EQ(saved[7], "25 Scale 1 1:200 xref");
}

TEST_F(EditorRunTest, ANameClashIsRefusedAndACaseOnlyRenameKeepsTheProtection) {
  Outcome r = run({command("ScaleListEdit"),
                   edit(1, 0, "USED"),  // another row's name in other letter case
                   expectTop({{"kind", "alert"}, {"style", "message"}, {"messageText", "Zenkor"},
                              {"informativeText", "A scale named “USED” already exists. Enter another name."}}),
                   button("default"), snapshot(),
                   edit(3, 0, "USED"),  // its own name in other letter case: no clash
                   select({3}), snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(r.line(2).value("result", ""), "reverted");
  EXPECT_EQ(rowNames(r.snapshot(0)).at(1), "1:2");
  EXPECT_EQ(r.line(6).value("result", ""), "allowed");
  const Json segments = r.snapshot(1).at("views").at("segments").at("segments");
  EXPECT_FALSE(segments.at(1).at("enabled").get<bool>());
  EXPECT_EQ(savedScales().at(3), "23 USED 1:8 used");
  EXPECT_EQ(scalesOf(0x100), (std::vector<std::string>{"USED"}));
}

TEST_F(EditorRunTest, TheNameOfAHiddenExternalReferenceScaleIsTaken) {
  // Site|1:200 is hidden from the rows. Renaming a row to it (in any case)
  // is refused like a clash with another row; without that the host would
  // refuse the whole list on OK, and every edit of the dialog would be lost.
  Outcome r = run({command("ScaleListEdit"), edit(1, 0, "Half"), edit(2, 0, "site|1:200"),
                   expectTop({{"kind", "alert"}, {"style", "message"},
                              {"informativeText", "A scale named “site|1:200” already exists. Enter another name."}}),
                   button("default"), snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  EXPECT_EQ(r.line(3).value("result", ""), "reverted");
  EXPECT_EQ(rowNames(r.snapshot()).at(2), "1:5");
  EXPECT_EQ(savedScales().at(1), "21 Half 1:2");
  EXPECT_EQ(savedScales().at(2), "22 1:5 1:5");
}

TEST_F(EditorRunTest, DropsMoveTheRowWithTheNameTheDrawingKnowsItBy) {
  Outcome r = run({command("ScaleListEdit"), edit(1, 0, "Half"),
               {{"drag", {1}}, {"to", 4}},                 // Half goes before Site|1:100
               {{"drag", {5}}, {"to", 0}},                 // 1:10 goes first
               {{"drag", {2, 3}}, {"to", 6}},              // of two rows only the first moves, to the end
               snapshot(), ok()});
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  for (int line = 3; line <= 5; ++line) EXPECT_EQ(r.line(line).value("result", ""), "accepted") << "line " << line;
  EXPECT_EQ(rowNames(r.snapshot()), (std::vector<std::string>{"1:10", "1:1", "Used", "Half", "Site|1:100", "1:5"}));
  EXPECT_EQ(savedScales(), (std::vector<std::string>{"26 1:10 1:10", "20 1:1 1:1 unit", "23 Used 1:8 used",
                                                     "21 Half 1:2", "24 Site|1:100 1:100 xref used", "22 1:5 1:5",
                                                     "25 Site|1:200 1:200 xref"}));
}

TEST_F(EditorRunTest, DropsThatMoveNothingLeaveTheRowsAndTheDrawing) {
  // Row 1 is renamed Half first: the drawing must still know it by its old name.
  std::vector<Json> steps = {command("ScaleListEdit"), edit(1, 0, "Half")};
  for (const editor_cases::DropCase& c : editor_cases::kDropsThatMoveNothing)
    steps.push_back(editor_cases::dropStep(c, 6));
  steps.push_back(snapshot());
  steps.push_back(ok());
  Outcome r = run(steps);
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  int line = 3;
  for (const editor_cases::DropCase& c : editor_cases::kDropsThatMoveNothing)
    EXPECT_EQ(r.line(line++).value("result", ""), c.result) << c.what;
  EXPECT_EQ(rowNames(r.snapshot()), (std::vector<std::string>{"1:1", "Half", "1:5", "Used", "Site|1:100", "1:10"}));
  std::vector<std::string> expected = kDrawingScales;
  expected[1] = "21 Half 1:2";
  // The hidden external-reference scale goes after the listed ones.
  std::rotate(expected.begin() + 5, expected.begin() + 6, expected.end());
  EXPECT_EQ(savedScales(), expected);
}

TEST_F(EditorRunTest, AnEmptyDrawingListIsResetWhenTheDialogOpens) {
  // The only scale is a hidden external reference: the list reads empty and
  // is reset at once with kind 2 (the defaults of the drawing's MEASUREMENT),
  // also when the user then cancels.
  for (int measurement : {0, 1}) {
    SCOPED_TRACE(measurement);
    std::string text = drawingText(measurement);
    // Drawing files begin with their format: keep the fields in order.
    auto drawing = nlohmann::ordered_json::parse(text);
    drawing["scales"] = nlohmann::ordered_json::parse(R"([{"handle": "25", "name": "Site|1:200", "paperUnits": 1, "drawingUnits": 200, "xref": true}])");
    drawing["entities"] = nlohmann::ordered_json::array();
    writeDrawing(drawing.dump());
    writeSettings(settingsText({{"I1", 1, 1}, {"I2", 1, 2}}, {{"M1", 1, 1}, {"M5", 1, 5}}));
    Outcome r = run({command("ScaleListEdit"), snapshot(), cancel()});
    ASSERT_EQ(r.exitCode, 0) << r.transcript();
    const std::vector<std::string> defaults =
        measurement == 0 ? std::vector<std::string>{"I1", "I2"} : std::vector<std::string>{"M1", "M5"};
    std::vector<std::string> shown = {"Site|1:200"};
    shown.insert(shown.end(), defaults.begin(), defaults.end());
    EXPECT_EQ(rowNames(r.snapshot()), shown);
    EXPECT_EQ(savedScaleNames(), shown);
    EXPECT_EQ(savedScales().at(0), "25 Site|1:200 1:200 xref");
  }
}

TEST_F(EditorRunTest, TheResetQuestionsAnswersAndItsCancel) {
  writeSettings(settingsText({{"I1", 1, 1}, {"I2", 1, 2}}, {{"M1", 1, 1}, {"M5", 1, 5}}));
  const std::vector<std::string> defaults[] = {{"I1", "I2"}, {"M1", "M5"}};
  for (const editor_cases::ResetCase& c : editor_cases::kResetCases) {
    SCOPED_TRACE(c.answer.dump() + ", MEASUREMENT " + std::to_string(c.measurement));
    // Shown after the reset, or after closing the question: the edits stay.
    std::vector<std::string> rows = {"1:1", "Half", "Used", "Site|1:100", "1:10"};
    if (c.answer != "cancel") {
      rows = {"1:1", "Used", "Site|1:100"};
      for (int list : c.lists) rows.insert(rows.end(), defaults[list].begin(), defaults[list].end());
    }
    writeDrawing(drawingText(c.measurement));
    Outcome r = run({command("ScaleListEdit"), edit(1, 0, "Half"), select({2}), segment(1), segment(2),
                 expectTop({{"kind", "menu"}, {"menu", "scaleListMenu"}}), {{"menu", 1}},
                 expectTop({{"kind", "task"}, {"name", "ScaleList.ResetScaleList"},
                            {"file", "/ZkTaskDialogs;component/TaskDialogs.xaml"}}),
                 c.answer == "cancel" ? cancel() : button(c.answer), snapshot(), ok()});
    ASSERT_EQ(r.exitCode, 0) << r.transcript();
    EXPECT_EQ(rowNames(r.snapshot()), rows);
    std::vector<std::string> expected = rows;
    expected.push_back("Site|1:200");  // hidden, kept
    EXPECT_EQ(savedScaleNames(), expected);
  }
}

TEST_F(EditorRunTest, AnAddedScaleNamedLikeARenamedScalesOldNameGoesAsANewScale) {
  // The used scale is called "Scale 1", the first generated name. Renamed,
  // it still goes to the host under that old name; the added row must not.
  std::string text = drawingText();
  text.replace(text.find("\"Used\""), std::string("\"Used\"").size(), "\"Scale 1\"");
  struct Case {
    const char* what;
    std::vector<Json> naming;  // the new row's name is being edited
    std::string added;
  };
  const Case cases[] = {{"the generated name kept", {{{"end", true}}}, "Scale 1"},
                        {"another name typed", {{{"type", "Added"}}, {{"end", true}}}, "Added"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeDrawing(text);
    std::vector<Json> steps = {command("ScaleListEdit"), edit(3, 0, "Detail"), select({0}), segment(0),
                               expectTop({{"views", {{"table", {{"editing", {{"row", 1}, {"text", "Scale 1"}}}}}}}})};
    steps.insert(steps.end(), c.naming.begin(), c.naming.end());
    steps.push_back(ok());
    Outcome r = run(steps);
    ASSERT_EQ(r.exitCode, 0) << r.transcript();
    EXPECT_EQ(r.line(static_cast<int>(steps.size())).value("result", ""), "closed");
    const auto saved = savedScales();
    ASSERT_EQ(saved.size(), 8u);
    EXPECT_EQ(saved[1].substr(saved[1].find(' ')), " " + c.added + " 1:1");
    EXPECT_EQ(saved[4], "23 Detail 1:8 used");
    EXPECT_EQ(scalesOf(0x100), (std::vector<std::string>{"Detail"}));
  }
}

TEST_F(EditorRunTest, TheSelectionStateFollowsTheRowsAfterEveryChange) {
  writeSettings(settingsText({{"I1", 1, 1}, {"I2", 1, 2}}, {{"M1", 1, 1}}));
  // With HIDEXREFSCALES 0 the rows are 0 "1:1" (unit), 1 "1:2", 2 "1:5",
  // 3 "Used", 4 "Site|1:100" (used), 5 "Site|1:200" (unused), 6 "1:10". In
  // each case the selection keeps its index while the row there changes.
  const auto state = [](bool canDelete, bool canEdit) {
    return expectTop({{"views", {{"segments", {{"segments", {Json::object(), {{"enabled", canDelete}}, Json::object()}}}}}},
                      {"menus", {{"scaleListMenu", {{"items", {{{"enabled", canEdit}}, Json::object(), Json::object(), Json::object()}}}}}}});
  };
  struct Case {
    const char* what;
    std::vector<Json> acts;
    Json after;
  };
  const Case cases[] = {
      {"a delete leaves the used scale selected", {select({2}), segment(1)}, state(false, true)},
      {"a drop leaves the unused external-reference scale selected", {{{"drag", {6}}, {"to", 5}}}, state(false, false)},
      {"a reset leaves the used scale selected",
       {select({1}), segment(2), {{"menu", 1}}, button(1002)},
       state(false, true)},
      {"asking to edit one row of two does not change what the delete does",
       {select({1, 3}), {{"begin", {3, 0}}}, {{"abort", true}}, segment(1)},
       expectTop({{"kind", "alert"}, {"text", "Scales that objects of the drawing use cannot be deleted and stay in "
                                              "the list. Delete the other selected scales?"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Json> steps = {{{"setvar", "HIDEXREFSCALES"}, {"value", 0}}, command("ScaleListEdit")};
    steps.insert(steps.end(), c.acts.begin(), c.acts.end());
    steps.push_back(c.after);
    steps.push_back(cancel());
    if (c.after.at("expect").at("top").contains("kind")) steps.push_back(cancel());
    Outcome r = run(steps, false);
    EXPECT_EQ(r.exitCode, 0) << r.transcript();
  }
}

TEST_F(EditorRunTest, UnitsShowAndEditInPlainDecimalsUpToAThousandBillion) {
  struct Case {
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {{"100000", "100000"}, {"1e6", "1000000"}, {"0.0001", "0.0001"}, {"1e15", "1000000000000000"},
                        {"1e16", "1e+16"},    {"1e-7", "1e-07"}};
  std::vector<Json> steps = {command("ScaleListEdit")};
  for (const Case& c : cases) {
    steps.push_back(edit(1, 3, c.typed));
    steps.push_back(snapshot());
    // The text offered for editing is the one shown.
    steps.push_back({{"begin", {1, 3}}});
    steps.push_back(expectTop({{"views", {{"table", {{"editing", {{"row", 1}, {"column", 3}, {"text", c.shown}}}}}}}}));
    steps.push_back({{"abort", true}});
  }
  steps.push_back(cancel());
  Outcome r = run(steps, false);
  ASSERT_EQ(r.exitCode, 0) << r.transcript();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(r.snapshot(i).at("views").at("table").at("rows").at(1).at(3), cases[i].shown);
}

// A unit is the whole typed text, read in the process's language: a refused
// text keeps the cell in editing with its alert; a German user's comma is the
// decimal separator, and a point that could group thousands is refused.
TEST_F(EditorRunTest, UnitsAreReadWhollyInTheProcesssLanguage) {
  const std::string invalid[] = {"Enter a number greater than 0.", "Geben Sie eine Zahl größer als 0 ein."};
  auto refusedWith = [](const std::string& text) {
    return expectTop({{"kind", "alert"}, {"text", text}});
  };
  const struct {
    const char* language;
    std::vector<Json> steps;
    std::string drawing;  // the drawing units saved for "1:2"
    std::string shown;
  } cases[] = {
      {"en_US.UTF-8",
       {edit(1, 3, "12abc"), refusedWith(invalid[0]), button("default"), {{"type", "2,5"}}, {{"end", true}},
        refusedWith(invalid[0]), button("default"), {{"type", "2.5"}}, {{"end", true}}},
       "2.5", "2.5"},
      {"de_DE.UTF-8",
       {edit(1, 3, "12.500"),
        refusedWith("„12.500“ könnte als Zahl mit Tausenderpunkt gelesen werden. Schreiben Sie sie ohne den Punkt "
                    "oder mit dem Komma als Dezimaltrennzeichen."),
        button("default"), {{"type", "1:50"}}, {{"end", true}}, refusedWith(invalid[1]), button("default"),
        {{"type", "12,5"}}, {{"end", true}}},
       "12.5", "12,5"},
      // A script that types the point runs in German too.
      {"de_DE.UTF-8", {edit(1, 3, "2.5")}, "2.5", "2,5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    writeDrawing(drawingText());
    std::vector<Json> steps = {command("ScaleListEdit")};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.push_back(snapshot());
    steps.push_back(ok());
    Outcome r = run(steps, true, c.language);
    ASSERT_EQ(r.exitCode, 0) << r.transcript();
    EXPECT_EQ(r.line(2).value("result", ""), c.steps.size() > 1 ? "refused" : "allowed");
    EXPECT_EQ(r.snapshot().at("views").at("table").at("rows").at(1).at(3), c.shown);
    EXPECT_EQ(savedScales().at(1), "21 1:2 1:" + c.drawing);
  }
}

}  // namespace
}  // namespace editor_run
