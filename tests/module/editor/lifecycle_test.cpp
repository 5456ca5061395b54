// The editor's two modes, the reading of the lists when it opens, the switch
// between the default lists, the reset and the write-back on OK or Cancel.
#include "editor_cases.h"
#include "editor_harness.h"
#include "shell/ScaleListApp.h"

namespace editor_test {
namespace {

// Tests address these rows by position: row 0 is the unit scale, rows 1 and 2 are plain, and row 3
// is carried by an annotative text. Inserting or reordering an entry shifts the row numbers used
// in the acts, and `scales[0].unit` as well.
const std::vector<Scale> kPlainDrawing = {
    {"1:1", 1, 1, false, false, true}, {"1:2", 1, 2}, {"1:5", 1, 5}, {"Used", 1, 8, true}};

// Expected names come from the library's own factory lists, so the tests need no change when a
// factory list gains or loses a scale.
std::vector<std::string> factoryNames(int measurement) { return namesOf(zkhost::factoryScaleList(measurement)); }

TEST_F(EditorTest, DrawingModeHidesTheRadioButtonsAndGivesTheTableTheirRoom) {
  openDrawing(kPlainDrawing);
  runEditor(false, {check([&] {
                      // `top()` returns a fresh copy of the snapshot. It is kept in `w` because
                      // `views` below is a reference into it and would dangle if taken from the
                      // temporary.
                      Json w = top();
                      EXPECT_EQ(w.at("title"), "Edit Drawing Scale List");
                      EXPECT_EQ(w.at("helpTag"), "ScaleListEditDialog");
                      const Json& views = w.at("views");
                      EXPECT_TRUE(views.at("measurementRadios").at("hidden").get<bool>());
                      // Element 3 of a frame is its height. The 264 below is the scroll view's
                      // height while the radio buttons are shown, which the default-mode test
                      // checks.
                      const Json radios = views.at("measurementRadios").at("frame");
                      const Json scroll = views.at("scaleScrollView").at("frame");
                      // Origin and width stay; the height grows by the buttons' height.
                      EXPECT_EQ(scroll, Json({20, 96, 420, 264 + radios.at(3).get<double>()}));
                      EXPECT_EQ(shownNames(), (std::vector<std::string>{"1:1", "1:2", "1:5", "Used"}));
                      // With nothing edited, each row's old name equals its shown name. The old
                      // names exist only in drawing mode and the pair of lists only in default
                      // mode; the other accessor returns null.
                      EXPECT_EQ(namesOf(*editor().oldScaleNameList()), shownNames());
                      EXPECT_EQ(editor().scaleLists(), nullptr);
                      EXPECT_EQ(tableView().at("draggedTypes"), Json({"ZkOCScaleEntry"}));
                      EXPECT_FALSE(top().at("menus").at("scaleListMenu").at("autoenablesItems").get<bool>());
                    }),
                    cancel()});
}

TEST_F(EditorTest, DefaultModeShowsTheListOfMeasurementZeroOrOne) {
  // The two lists differ in both names and length, so the rows shown identify which one was
  // picked.
  zkhost::appSettings().setDefaultScaleLists(defaultList({{"I1", 1}, {"I2", 2}}, 0),
                                             defaultList({{"M1", 1}, {"M2", 2}, {"M3", 3}}, 0));
  struct Case {
    std::int16_t measurement;
    std::int64_t shownIndex;
  };
  // Anything but 0 and 1 gives the first list.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{-1, 0}, Case{-32768, 0}}) {
    SCOPED_TRACE("MEASUREMENT " + std::to_string(c.measurement));
    openDrawing(kPlainDrawing, c.measurement);
    runEditor(true, {check([&] {
                       Json w = top();
                       EXPECT_EQ(w.at("title"), "Default Scale List");
                       EXPECT_EQ(w.at("helpTag"), "DefaultScaleListDialog");
                       EXPECT_FALSE(w.at("views").at("measurementRadios").at("hidden").get<bool>());
                       // The tag of the selected radio button is also the index of the list shown,
                       // so one expected number serves both checks.
                       EXPECT_EQ(w.at("views").at("measurementRadios").at("selectedTag"), c.shownIndex);
                       EXPECT_EQ(w.at("views").at("scaleScrollView").at("frame"), Json({20, 96, 420, 264}));
                       EXPECT_EQ(shownNames(), c.shownIndex == 0 ? (std::vector<std::string>{"I1", "I2"})
                                                                 : (std::vector<std::string>{"M1", "M2", "M3"}));
                       EXPECT_EQ(editor().oldScaleNameList(), nullptr);
                       // An ASSERT here because the next line dereferences the pointer. It returns
                       // only from this lambda, so the acts that follow still run.
                       ASSERT_NE(editor().scaleLists(), nullptr);
                       EXPECT_EQ(editor().scaleLists()->size(), 2u);
                     }),
                     cancel()});
  }
}

TEST_F(EditorTest, AnEmptyDrawingListIsResetAtOnceWithKindTwo) {
  // Kind 2 appends the default list of the drawing's MEASUREMENT; the only
  // scale (from an external reference) is hidden, so the list reads empty.
  for (std::int16_t measurement : {0, 1}) {
    SCOPED_TRACE(measurement);
    auto& db = openDrawing({{"Site|1:500", 1, 500, false, true}}, measurement);
    runEditor(false, {check([&] {
                        // The external-reference scale comes first because the reset appends
                        // behind what the drawing already holds. It is among the rows after the
                        // reset although HIDEXREFSCALES is 1.
                        std::vector<std::string> expected = {"Site|1:500"};
                        for (const auto& n : factoryNames(measurement)) expected.push_back(n);
                        EXPECT_EQ(shownNames(), expected);
                        EXPECT_EQ(drawingScales(), expected);  // at once, not on OK
                        EXPECT_EQ(namesOf(*editor().oldScaleNameList()), expected);
                      }),
                      cancel()});
    // `openDrawing` clears the modified flag, so a set flag can only come from the editor's run.
    // It stays set although the dialog was cancelled, because the reset had already changed the
    // drawing.
    EXPECT_TRUE(db.modified());
  }
}

TEST_F(EditorTest, AnEmptyDefaultListIsFilledAsByAReset) {
  zkhost::appSettings().setDefaultScaleLists(zkhost::DefaultScaleList{}, defaultList({{"M1", 1}}, 0));
  openDrawing(kPlainDrawing, 0);
  const auto& factory = zkhost::factoryScaleList(0);
  runEditor(true, {check([&] {
                     EXPECT_EQ(shownNames(), namesOf(factory));
                     // Filling the list also sets the unit scale, taken from the factory list's
                     // own unit index.
                     EXPECT_EQ(editor().unitScaleName(), factory.scales.at(factory.unitIndex).name);
                   }),
                   ok()});
  EXPECT_EQ(namesOf(zkhost::appSettings().defaultScaleList(0)), namesOf(factory));
  // The list that was not shown had a scale in it, so OK must write it back as it was and not fill
  // it too.
  EXPECT_EQ(namesOf(zkhost::appSettings().defaultScaleList(1)), std::vector<std::string>{"M1"});
}

TEST_F(EditorTest, SwitchingDefaultListsKeepsEachListsEditsAndOkWritesBoth) {
  // The drawing's unit scale is "1:1": each list keeps its own unit scale
  // on OK, whatever was shown.
  zkhost::appSettings().setDefaultScaleLists(defaultList({{"1:1", 1}, {"1:2", 2}, {"1:4", 4}}, 0),
                                             defaultList({{"1:5", 5}, {"1:1", 1}, {"1:10", 10}}, 2));
  openDrawing(kPlainDrawing, 0);
  // Segment 1 deletes the selected rows and segment 0 adds a row below the selection. Each switch
  // of the radio buttons must store the rows being left, or the deletion in list 0 would be gone
  // when the user returns to it.
  runEditor(true, {select({1}), click("segments", 1),  // delete "1:2" from list 0
                   act({{"radio", "measurementRadios"}, {"tag", 1}}, "changed"),
                   check([&] { EXPECT_EQ(shownNames(), (std::vector<std::string>{"1:5", "1:1", "1:10"})); }),
                   select({2}), click("segments", 0),  // "Scale 1" after "1:10"
                   edit(0, 3, "50", "allowed"),              // "1:5" becomes 1:50 in list 1
                   act({{"radio", "measurementRadios"}, {"tag", 0}}, "changed"),
                   check([&] { EXPECT_EQ(shownNames(), (std::vector<std::string>{"1:1", "1:4"})); }),
                   ok()});
  const auto& list0 = zkhost::appSettings().defaultScaleList(0);
  const auto& list1 = zkhost::appSettings().defaultScaleList(1);
  EXPECT_EQ(namesOf(list0), (std::vector<std::string>{"1:1", "1:4"}));
  // The unit scale "1:1" sits above the deleted row, so its index stays 0.
  EXPECT_EQ(list0.unitIndex, 0);
  EXPECT_EQ(namesOf(list1), (std::vector<std::string>{"1:5", "1:1", "1:10", "Scale 1"}));
  // Column 3 is the drawing units: the edit turns 5 into 50 and leaves the name "1:5" alone.
  EXPECT_EQ(list1.scales.at(0).drawingUnits, 50);
  EXPECT_EQ(list1.unitIndex, 2);  // the list's own "1:10", not the drawing's unit scale name
}

TEST_F(EditorTest, OkWithoutEditsKeepsEachListsOwnUnitScale) {
  struct Case {
    const char* what;
    bool drawingHasUnit;
    std::int32_t shownUnit, otherUnit;  // unit indexes written
  };
  // List 0 is shown: like list 1 it keeps the unit scale it was read with,
  // also when the drawing's unit scale is named like another of its scales.
  for (const Case& c : {Case{"drawing unit 1:1", true, 1, 2}, Case{"drawing without unit scale", false, 1, 2}}) {
    SCOPED_TRACE(c.what);
    zkhost::appSettings().setDefaultScaleLists(defaultList({{"1:1", 1}, {"1:2", 2}}, 1),
                                               defaultList({{"1:5", 5}, {"1:1", 1}, {"1:10", 10}}, 2));
    std::vector<Scale> scales = kPlainDrawing;
    // With the flag off, `openDrawing` never calls `setUnitScale`, so this drawing has no unit
    // scale at all.
    scales[0].unit = c.drawingHasUnit;
    openDrawing(scales, 0);
    EXPECT_EQ(runEditor(true, {ok()}), 1);
    EXPECT_EQ(namesOf(zkhost::appSettings().defaultScaleList(0)), (std::vector<std::string>{"1:1", "1:2"}));
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(0).unitIndex, c.shownUnit);
    EXPECT_EQ(namesOf(zkhost::appSettings().defaultScaleList(1)), (std::vector<std::string>{"1:5", "1:1", "1:10"}));
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(1).unitIndex, c.otherUnit);
  }
}

TEST_F(EditorTest, CancelWritesNothingInEitherMode) {
  zkhost::appSettings().setDefaultScaleLists(defaultList(editor_cases::kImperial), defaultList(editor_cases::kMetric));
  // Copies, not references: settings compared with a reference into themselves would always look
  // unchanged.
  const zkhost::DefaultScaleList before0 = zkhost::appSettings().defaultScaleList(0);
  const zkhost::DefaultScaleList before1 = zkhost::appSettings().defaultScaleList(1);
  for (const editor_cases::CancelCase& c : editor_cases::kCancelCases) {
    SCOPED_TRACE(c.what);
    auto& db = openDrawing(kPlainDrawing);
    std::vector<Act> acts;
    for (const Json& step : c.edits) acts.push_back(act(step));
    // Checked before cancelling, so the case confirms the state its edits led to and not just an
    // untouched dialog.
    acts.push_back(check([&] { EXPECT_EQ(shownNames().at(0), c.firstRow); }));
    acts.push_back(cancel());
    EXPECT_EQ(runEditor(c.defaultLists, acts), 0);
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(0), before0);
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(1), before1);
    EXPECT_EQ(drawingScales(), (std::vector<std::string>{"1:1", "1:2", "1:5", "Used"}));
    EXPECT_FALSE(db.modified());
  }
}

TEST_F(EditorTest, AListTheHostRefusesKeepsTheDialogOpenWithTheRows) {
  for (const editor_cases::RefusedCase& c : editor_cases::kRefusedCases) {
    SCOPED_TRACE(c.what);
    // Set again for each case, because a case in default mode ends with an OK that overwrites both
    // lists.
    zkhost::appSettings().setDefaultScaleLists(defaultList(editor_cases::kImperial), defaultList(editor_cases::kMetric));
    openDrawing(kPlainDrawing);
    std::vector<Act> acts;
    for (const Json& step : c.edits) acts.push_back(act(step));
    // The result "open" means OK did not close the editor. An alert now lies on top of it, so
    // `top()` describes the alert until its default button is pressed.
    acts.push_back(act({{"ok", true}}, "open"));
    acts.push_back(check([&] {
      EXPECT_EQ(top().at("kind"), "alert");
      EXPECT_EQ(top().at("informativeText"), c.alert);
    }));
    acts.push_back(act({{"button", "default"}}));
    acts.push_back(check([&] {
      // The rows as the user left them.
      ASSERT_EQ(zkhost::ui::depth(), 1u);
      // Depth 1 means the alert is gone, so `tableView()` reads the editor's table again; an alert
      // still on top would be read in its place.
      const Json rows = tableView().at("rows");
      if (c.defaultLists) {
        EXPECT_EQ(rows.at(3).at(1), "1e+300");
      } else {
        EXPECT_EQ(rows.at(2).at(0), "Five");
        EXPECT_EQ(rows.at(1).at(1), "1e+300");
      }
    }));
    for (const Json& step : c.correction) acts.push_back(act(step));
    acts.push_back(act({{"ok", true}}, "closed"));
    EXPECT_EQ(runEditor(c.defaultLists, acts), 1);
    if (c.defaultLists) {
      // The correction leaves the large paper units in place: 1e300 is accepted once the drawing
      // units are 2.
      const auto& m5 = zkhost::appSettings().defaultScaleList(1).scales.at(3);
      EXPECT_EQ(m5.paperUnits, 1e300);
      EXPECT_EQ(m5.drawingUnits, 2);
    } else {
      EXPECT_EQ(drawingScales(), (std::vector<std::string>{"1:1", "1:2", "Five", "Used"}));
      EXPECT_EQ(mDb->record(mDb->findScale("1:2")).drawingUnits(), 1e-300);
    }
  }
}

TEST_F(EditorTest, DrawingModeOkSendsEachRowWithTheNameTheDrawingKnowsItBy) {
  auto& db = openDrawing({{"1:1", 1, 1, false, false, true},
                          {"A", 1, 2},
                          {"Used", 1, 4, true},
                          {"C", 1, 8},
                          {"Site|1:500", 1, 500, false, true}});
  // Read before the editor runs, since the name "A" can no longer be looked up after the rename.
  const std::uint64_t handleA = handleOf("A");
  runEditor(false, {edit(1, 0, "A2", "allowed"), edit(1, 3, "3", "allowed"),
                    select({3}), click("segments", 1),  // C goes
                    select({2, 0}), check([&] { EXPECT_FALSE(deleteEnabled()); }),  // neither is deletable
                    select({1}), click("segments", 0),  // "Scale 1" after A2
                    act({{"type", "New"}}), act({{"end", true}}, "allowed"),
                    check([&] {
                      EXPECT_EQ(shownNames(), (std::vector<std::string>{"1:1", "A2", "New", "Used"}));
                      // A rename changes the row but not its old name: "A2" still maps to "A". The
                      // added row maps to "Scale 1", the name it was created with, although it now
                      // reads "New".
                      EXPECT_EQ(namesOf(*editor().oldScaleNameList()),
                                (std::vector<std::string>{"1:1", "A", "Scale 1", "Used"}));
                    }),
                    ok()});
  // A kept its identity under its new name; the hidden external-reference
  // scale, the unit scale and the used scale are still there.
  EXPECT_EQ(drawingScales(), (std::vector<std::string>{"1:1", "A2", "New", "Used", "Site|1:500"}));
  EXPECT_EQ(handleOf("A2"), handleA);
  EXPECT_EQ(db.record(db.findScale("A2")).drawingUnits(), 3);
  // `handleOf` returns 0 for a name the drawing does not have, so C was really removed.
  EXPECT_EQ(handleOf("C"), 0u);
}

TEST_F(EditorTest, TheResetQuestionsAnswersAndItsCancel) {
  for (const editor_cases::ResetCase& c : editor_cases::kResetCases) {
    SCOPED_TRACE(c.answer.dump() + ", MEASUREMENT " + std::to_string(c.measurement));
    openDrawing({{"1:1", 1, 1, false, false, true}, {"Mine", 1, 3}, {"Used", 1, 7, true}},
                static_cast<std::int16_t>(c.measurement));
    // Cancelling the question leaves the editor open with its edits; any other answer performs the
    // reset.
    const bool closed = c.answer == "cancel";
    // The rows after the edits below, and the names the drawing knows them by.
    std::vector<std::string> expected = {"1:1", "Renamed", "Scale 1", "Used"};
    std::vector<std::string> oldNames = {"1:1", "Mine", "Scale 1", "Used"};
    // The reset drops "Mine" with its rename and the added row, but keeps the unit scale and the
    // used one. The chosen factory lists follow in the order of `c.lists`, and a name already
    // present is not repeated.
    if (!closed) {
      expected = {"1:1", "Used"};
      for (int list : c.lists)
        for (const auto& n : factoryNames(list))
          if (std::find(expected.begin(), expected.end(), n) == expected.end()) expected.push_back(n);
      // After a reset the rows are exactly what the drawing holds, so no old name differs from its
      // row.
      oldNames = expected;
    }
    // Adding below row 1 pushes "Used" from row 2 to row 3. Segment 2 opens the menu whose item 1
    // asks the reset question.
    runEditor(false, {edit(1, 0, "Renamed", "allowed"), select({1}), click("segments", 0),
                      click("segments", 2), act({{"menu", 1}}, "chosen"),
                      check([] { EXPECT_EQ(top().at("name"), "ScaleList.ResetScaleList"); }),
                      closed ? act({{"cancel", true}}, "cancel") : act({{"button", c.answer}}, "choice"), check([&] {
                        EXPECT_EQ(shownNames(), expected);
                        EXPECT_EQ(namesOf(*editor().oldScaleNameList()), oldNames);
                      }),
                      // A reset took effect at once and Cancel does not undo it; the edits kept reach the drawing on OK.
                      closed ? ok() : cancel()});
    EXPECT_EQ(drawingScales(), expected);
  }
}

TEST_F(EditorTest, ADefaultListResetReplacesOnlyTheShownListAndAsksNothing) {
  zkhost::appSettings().setDefaultScaleLists(defaultList({{"I1", 1}}, 0), defaultList({{"M1", 1}}, 0));
  // MEASUREMENT 1 opens the editor on list 1, so the first edit renames "M1" before the switch to
  // list 0.
  openDrawing(kPlainDrawing, 1);
  runEditor(true, {edit(0, 0, "M1 renamed", "allowed"), act({{"radio", "measurementRadios"}, {"tag", 0}}),
                   edit(0, 0, "I1 renamed", "allowed"), click("segments", 2), act({{"menu", 1}}, "chosen"),
                   check([&] {
                     EXPECT_EQ(shownNames(), factoryNames(0));
                     // Depth 1 shows that no question was opened over the editor, unlike a reset
                     // in drawing mode.
                     EXPECT_EQ(zkhost::ui::depth(), 1u);
                   }),
                   act({{"radio", "measurementRadios"}, {"tag", 1}}),
                   check([&] { EXPECT_EQ(shownNames(), std::vector<std::string>{"M1 renamed"}); }), cancel()});
  // A default list's reset changes only the editor's working copy, so Cancel drops it together
  // with both renames.
  EXPECT_EQ(namesOf(zkhost::appSettings().defaultScaleList(0)), std::vector<std::string>{"I1"});
  EXPECT_EQ(namesOf(zkhost::appSettings().defaultScaleList(1)), std::vector<std::string>{"M1"});
}

TEST_F(EditorTest, TheCommandsOpenTheEditorInTheirModes) {
  openDrawing(kPlainDrawing);
  // Both pairs must deduce to the same type for the braced list to compile, so the two commands
  // need identical signatures.
  for (auto [command, title] : {std::pair{&defaultScalesCmd, "Default Scale List"},
                                std::pair{&scaleListEditCmd, "Edit Drawing Scale List"}}) {
    // The commands create their own controller, so `mEditor` stays null here and checks must go
    // through `top()`, not `editor()`. The title is copied into the lambda because a structured
    // binding cannot be captured by name before C++20.
    ScriptedUser user({[title = std::string(title)] { EXPECT_EQ(top().at("title"), title); }, cancel()});
    zkhost::DriverScope scope(&user);
    command();
    EXPECT_EQ(zkhost::ui::depth(), 0u);
    // No acts left means that the title check and the cancel both ran, so the command really
    // opened a dialog.
    EXPECT_EQ(user.remaining(), 0u);
  }
}

}  // namespace
}  // namespace editor_test
