// The dialog framework and the toolkit driven through the toolkit's own
// entry points (user acts applied to the top of the modal stack, its
// snapshot), on the test controller and its interface file.
#include <gtest/gtest.h>

#include <set>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "change_checker.h"
#include "temp_dir.h"
#include "ui_act_driver.h"
#include "ui_test_controller.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/console.h"
#include "zkhost/ui/toolkit_access.h"
#include "zkhost/ui/ui.h"

using nlohmann::json;

namespace {

using Act = UiActDriver::Act;
Act act(const std::string& event) { return UiActDriver::act(event); }
// User acts given one a line.
std::vector<Act> actsOf(const std::string& lines) {
  std::vector<Act> out;
  std::istringstream in(lines);
  // Lines are split at the newline character, so one act's JSON must not contain a raw line break.
  for (std::string line; std::getline(in, line);) out.push_back(act(line));
  return out;
}
Act snap() { return UiActDriver::snapshot(); }
// The check runs at its place between the acts, while the modal windows are still open, and counts
// as an act of its own in the numbering of the driver's records.
Act look(std::function<void()> check) { return UiActDriver::look(std::move(check)); }

// The snapshot of the top of the stack (null when nothing is open), and of
// the test dialog's table in it.
json top() {
  // The stack is listed from the bottom up, so its last element is the modal on top. back() may
  // not be called on an empty array, hence the null value.
  const json stack = zkhost::ui::snapshot().at("stack");
  return stack.empty() ? json() : stack.back();
}
// at() throws when a key is missing, so this works only while the modal on top has a view named
// "table"; a check made under an alert has to use top() instead.
json table() { return top().at("views").at("table"); }
// Whether each item of the menu on top is enabled.
std::vector<bool> enabledItems() {
  // The flags stand in the order of the items, so index i here is the item that {"menu": i} would
  // choose.
  std::vector<bool> out;
  const json menu = top();
  for (const auto& item : menu.at("items")) out.push_back(item.at("enabled"));
  return out;
}
// Checks the fields that expected names, and only those.
void expectFields(const json& actual, const json& expected) {
  // A missing key ends this function at once and leaves the remaining fields unchecked, but the
  // caller goes on. Values are compared whole: a nested object in expected must match the actual
  // one completely, not just in the fields it names.
  for (const auto& [key, value] : expected.items()) {
    ASSERT_TRUE(actual.contains(key)) << key << " missing in " << actual.dump();
    EXPECT_EQ(actual.at(key), value) << key << " of " << actual.dump();
  }
}

// Texts of the snapshots come in English.
struct EnglishTexts {
  EnglishTexts() { setenv("LC_ALL", "en_US.UTF-8", 1); }
};

// Each test gets a fresh controller c. The driver stays in the fixture after run() returns, so
// that a test can read its records, results and error once the dialog has closed.
class DialogTest : public ::testing::Test {
 protected:
  // Shows c's dialog and plays the acts on it. The return value is that of showModalWindow: 1 when
  // OK closed the window, 0 when it was cancelled, which includes a failing act and acts that run
  // out while it is open.
  int run(std::vector<Act> acts) {
    driver.reset();  // drivers are scoped: the old one goes before the new one comes
    driver = std::make_unique<UiActDriver>(std::move(acts));
    zkhost::console().clear();
    return c->showModalWindow();
  }
  // The controller's log after doInit.
  std::vector<std::string> acts() const {
    auto all = c->events();
    EXPECT_FALSE(all.empty());
    // The number in the log is the nesting level of the window: 1 for the first, 2 and 3 for
    // dialogs opened from it.
    EXPECT_EQ(all.front(), "doInit 1");
    return {all.begin() + (all.empty() ? 0 : 1), all.end()};
  }
  // Results are numbered from 1 in the order of the acts, with snap() and look() counted as well.
  json result(std::size_t n) const { return driver->result(n); }

  // Members are built in the order of their declaration, so the locale is set before the
  // controller exists. They go in reverse order, so the driver is gone before the fixture lets go
  // of the controller.
  EnglishTexts english;
  std::shared_ptr<UiTestController> c = std::make_shared<UiTestController>();
  std::unique_ptr<UiActDriver> driver;
  ChangeChecker changes;
};

TEST_F(DialogTest, OpensOnceConfirmsAndShowsItsStateInTheSnapshot) {
  // The snapshot has to be taken before OK: once the window closes the stack is empty. The checks
  // below read it from record 1 after the run.
  ASSERT_EQ(run({snap(),
     act(R"({"ok": true})")}),
            1)
      << driver->error();
  EXPECT_EQ(c->events(), (std::vector<std::string>{"doInit 1", "onOK 1"}));
  json w = driver->record(1).at("snapshot").at("stack").at(0);
  EXPECT_EQ(w.at("kind"), "window");
  EXPECT_EQ(w.at("interface"), "UiTestDialog");
  EXPECT_EQ(w.at("title"), "UITEST_TITLE 1");
  EXPECT_EQ(w.at("helpTag"), "UiTestHelp");
  const json& v = w.at("views");
  // The table's cells are given as display texts, not as values: 2.5 appears as "2.5" and 1 as
  // "1", so JSON numbers would not compare equal here.
  EXPECT_EQ(v.at("table").at("rows"),
            json::parse(R"([["A","1","plain"],["B","2.5","plain"],["C","1","plain"],["locked D","1","locked"]])"));
  EXPECT_EQ(v.at("table").at("columns").at(0).at("formatter"), "UiTestNameFormatter");
  EXPECT_EQ(v.at("table").at("draggedTypes"), json::array({"UiTestRow"}));
  EXPECT_EQ(v.at("hiddenButton").at("hidden"), true);
  EXPECT_EQ(v.at("segments").at("segments").at(1).at("enabled"), false);
  EXPECT_EQ(v.at("radio").at("selectedTag"), 0);
  // With automatic enabling off, an item's own flag decides, so item 2 shows as disabled.
  EXPECT_EQ(w.at("menus").at("menu").at("autoenablesItems"), false);
  EXPECT_EQ(w.at("menus").at("menu").at("items").at(2).at("enabled"), false);
  // Texts are keys of the string table of the controller's bundle.
  std::string yes = c->bundle()->localizedStringForKey("IDS_ZKOCSCALELIST_YES", std::string(), std::nullopt);
  // If the lookup gave back the key itself, the title could match it without any string table in
  // use. Ruling that out first makes the next comparison mean something.
  EXPECT_NE(yes, "IDS_ZKOCSCALELIST_YES");
  EXPECT_EQ(v.at("ok").at("title"), yes);
  EXPECT_EQ(zkhost::ui::depth(), 0u);
  // A second show runs the same window again without a second doInit.
  driver.reset();
  driver = std::make_unique<UiActDriver>(std::vector<UiActDriver::Act>{act(R"({"click": "cancel"})")});
  EXPECT_EQ(c->showModalWindow(), 0);
  // The log is the same as after the first run: the cancel added no onOK, and showing the window
  // again added no doInit.
  EXPECT_EQ(c->events(), (std::vector<std::string>{"doInit 1", "onOK 1"}));
}

TEST_F(DialogTest, SnapshotMatchesTheDocumentedExample) {
  // A row is selected first so that the snapshot in record 2 also covers a selection.
  ASSERT_EQ(run({act(R"({"select": [1]})"),
     snap(),
     act(R"({"ok": true})")}),
            1)
      << driver->error();
  std::ifstream in(std::string(ZK_SOURCE_DIR) + "/tests/host/ui/golden/UiTestDialog.snapshot.json");
  ASSERT_TRUE(in) << "golden snapshot missing";
  json golden = json::parse(in);
  // The whole snapshot is compared: the order of an object's keys does not matter, but a field
  // added, dropped or changed on either side fails, so a new snapshot field needs the golden file
  // changed with it.
  EXPECT_EQ(driver->record(2).at("snapshot"), golden) << driver->record(2).at("snapshot").dump(2);
}

TEST_F(DialogTest, SelectionChangesAreReportedOnlyWhenTheyHappen) {
  // The table starts with 4 rows and each shrink takes two away: 4 to 2 drops row 2 from the
  // selection {0, 2}, and 2 to 0 drops the last selected row. The look then finds an empty table
  // with no selected row.
  ASSERT_EQ(run({act(R"({"select": [2, 0]})"),
     act(R"({"select": [0, 2]})"),
     act(R"({"select": []})"),
     act(R"({"click": "programSelect"})"),
     act(R"({"click": "shrink"})"),
     act(R"({"click": "shrink"})"),
look([] { expectFields(table(), R"({"selection": [], "selectedRow": -1, "rows": []})"_json); }),
     act(R"({"ok": true})")}),
            1)
      << driver->error();
  // An entry lists the selected rows in ascending order and, after the slash, the selected row,
  // with -1 for none.
  EXPECT_EQ(acts(), (std::vector<std::string>{
                        "selection 0 2 / 0",  // the row clicked last is the selected row
                        "selection / -1",     // the same rows again changed nothing
                        "selection 0 / 0",    // by the program: select, extend
                        "selection 0 2 / 2",  // extending by a selected row or one past the end changes nothing
                        "selection 0 / 0",    // the reload dropped row 2 with the rows past the end
                        "selection / -1", "onOK 1"}));
  EXPECT_EQ(result(1), "selected");
  EXPECT_TRUE(changes.problems().empty());
  // One delta for each shrink, 2 - 4 and 0 - 2; the changes of the selection alone report no
  // change of the rows.
  EXPECT_EQ(changes.deltas(), (std::vector<std::int64_t>{-2, -2}));
}

TEST_F(DialogTest, EditsBeginAtTheFirstChangeAndTheFormatterJudgesAtTheEnd) {
  // "edit" selects the row, begins, types and ends in one act, while "begin", "type" and "end"
  // leave room to look in between. The cancel near the end goes to the modal on top, the alert
  // about the empty name. Had it reached the window, the dialog would have closed with 0.
  ASSERT_EQ(run({act(R"({"edit": [0, 1], "text": "3"})"),
     act(R"({"edit": [3, 0], "text": "x"})"),
     act(R"({"edit": [1, 2], "text": "x"})"),
     act(R"({"begin": [1, 1]})"),
     act(R"({"end": true})"),
     act(R"({"begin": [1, 1]})"),
     act(R"({"type": "0"})"),
     act(R"({"end": true})"),
look([] {
       // The refused text opens an alert over the dialog, so the stack is two deep. The %d and %@
       // in its message are plain text and have to come through unchanged.
       EXPECT_EQ(zkhost::ui::depth(), 2u);
       expectFields(top(), R"({"kind": "alert", "title": "UITEST_TITLE 1", "text": "Enter a number greater than 0 (not %d or %@)."})"_json);
     }),
     act(R"({"button": "default"})"),
look([] {
       // Closing the alert returns to the same edit with the refused text still in the cell, so
       // the next "type" replaces it without a new "begin".
       EXPECT_EQ(zkhost::ui::depth(), 1u);
       expectFields(table().at("editing"), R"({"row": 1, "column": 1, "text": "0", "changed": true})"_json);
     }),
     act(R"({"type": "-5"})"),
     act(R"({"end": true})"),
     act(R"({"button": "default"})"),
     act(R"({"abort": true})"),
     act(R"({"edit": [2, 0], "text": "taboo"})"),
     act(R"({"edit": [2, 0], "text": ""})"),
     act(R"({"cancel": true})"),
     act(R"({"type": "C2"})"),
     act(R"({"ok": true})")}),
            1)
      << driver->error();
  // "begin" logs the column before the row, the reverse of the acts' [row, column]: {"edit": [2,
  // 0]} gives "begin 0 2". The aborted edit of row 1 leaves a "begin" without an "end", and the
  // column that is not editable does not even ask shouldEdit.
  EXPECT_EQ(acts(), (std::vector<std::string>{
                        "selection 0 / 0", "shouldEdit value 0", "begin 1 0", "end",  // allowed
                        "selection 3 / 3", "shouldEdit name 3",                       // the delegate says no
                        "selection 1 / 1",                                            // column not editable
                        "shouldEdit value 1", "end",                    // left without typing: no begin
                        "shouldEdit value 1", "begin 1 1",              // refused twice, then aborted
                        "selection 2 / 2", "shouldEdit name 2", "begin 0 2", "end",   // reverted
                        "shouldEdit name 2", "begin 0 2",               // refused, then kept by OK
                        "end", "onOK 1"}));
  EXPECT_EQ(result(1), "allowed");
  EXPECT_EQ(result(2), "denied");
  EXPECT_EQ(result(3), "denied");
  EXPECT_EQ(result(4), "editing");
  EXPECT_EQ(result(5), "unchanged");
  EXPECT_EQ(result(8), "refused");
  // The act that was refused already has the alert on the stack in its own record, since the alert
  // opens while that act is being carried out.
  EXPECT_EQ(driver->record(8).at("stack"), json::array({"UiTestDialog", "alert"}));
  EXPECT_EQ(result(13), "refused");
  EXPECT_EQ(result(15), "aborted");
  // "taboo" passes the formatter and the edit ends, but the controller puts the old name back.
  // That is a different result from "refused", where the cell stays in edit.
  EXPECT_EQ(result(16), "reverted");
  EXPECT_EQ(result(17), "refused");
  // OK with an edit open first ends the edit and stores its text, which is why "end" stands before
  // "onOK 1" in the log and the name is C2 below.
  EXPECT_EQ(result(20), "closed");
  EXPECT_EQ(c->row(0).value, 3);
  EXPECT_EQ(c->row(1).value, 2.5);  // neither refused text nor the aborted one reached it
  EXPECT_EQ(c->row(2).name, "C2");
}

TEST_F(DialogTest, AddAndDeleteKeepTheRowCountsInStep) {
  // Traced through: A, B, C, locked D with row 1 selected. Adding puts a row at index 2 and typing
  // names it E, giving A, B, E, C, locked D. Deleting rows 0 and 3 takes A and C, which leaves B,
  // E, locked D.
  ASSERT_EQ(run({act(R"({"select": [1]})"),
     act(R"({"click": "segments", "segment": 0})"),
look([] {
       // The new row is put into edit and selected by the add itself. changed is false because
       // nothing has been typed yet; "new" is the name the row came with.
       expectFields(table().at("editing"), R"({"row": 2, "column": 0, "text": "new", "changed": false})"_json);
       EXPECT_EQ(table().at("selection"), json::array({2}));
     }),
     act(R"({"type": "E"})"),
     act(R"({"end": true})"),
     act(R"({"select": [0, 3]})"),
     act(R"({"click": "segments", "segment": 1})"),
     act(R"({"ok": true})")}),
            1)
      << driver->error();
  EXPECT_EQ(c->names(), (std::vector<std::string>{"B", "E", "locked D"}));
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(changes.problems().empty()) << changes.problems().front();
  // The row count goes 4, 5, 3. The deletion of two rows is reported as one change of -2, not as
  // two of -1.
  EXPECT_EQ(changes.deltas(), (std::vector<std::int64_t>{1, -2}));
  // The count the table holds must equal the count after the last reported change, or the table
  // and its data source have drifted apart.
  EXPECT_EQ(c->mTable->numberOfRows(), changes.pairs().back().after);
  // The delete dropped the selected rows past the new end.
  EXPECT_EQ(c->mTable->selectedRowIndexes().count(), 1u);
}

TEST_F(DialogTest, AReloadKeepsAnEditWhoseRowStaysAndEndsOneWhoseRowWent) {
  // The first shrink leaves rows 0 and 1, so the edit in row 0 goes on with its typed text. The
  // second leaves no rows, so the edit in row 1 has nothing to return to and is dropped.
  ASSERT_EQ(run({act(R"({"begin": [0, 0]})"),
     act(R"({"type": "A2"})"),
     act(R"({"click": "shrink"})"),
look([] { expectFields(table().at("editing"), R"({"row": 0, "text": "A2"})"_json); }),
     act(R"({"end": true})"),
     act(R"({"begin": [1, 0]})"),
     act(R"({"type": "gone"})"),
     act(R"({"click": "shrink"})"),
look([] { expectFields(table(), R"({"editing": null, "rows": []})"_json); }),
     act(R"({"ok": true})")}),
            1)
      << driver->error();
  // Row 0's edit has an "end", row 1's has none: an edit whose row is gone is dropped without
  // storing its text or telling the controller of an end.
  EXPECT_EQ(acts(), (std::vector<std::string>{"selection 0 / 0", "shouldEdit name 0", "begin 0 0", "end",
                                              "selection 1 / 1", "shouldEdit name 1", "begin 0 1", "selection / -1",
                                              "onOK 1"}));
}

// Geometry and menus as the module's handlers use them, without a window.
TEST(Toolkit, ViewsConvertPointsAndMenusEnableTheirItems) {
  auto root = std::make_shared<ZkView>();
  auto outer = std::make_shared<ZkView>();
  auto inner = std::make_shared<ZkView>();
  outer->setFrame({{10, 20}, {100, 100}});
  inner->setFrame({{5, 7}, {10, 10}});
  root->addSubview(outer);
  outer->addSubview(inner);
  EXPECT_EQ(inner->superview(), outer.get());
  // The offsets of the frames add up on the way out: x is 1 + 5 + 10 = 16 and y is 1 + 7 + 20 =
  // 28. A null target stands for the outermost coordinates. The next check goes the opposite way
  // and subtracts the same offsets.
  EXPECT_EQ(inner->convertPointToView({1, 1}, nullptr), (ZkPoint{16, 28}));
  EXPECT_EQ(root->convertPointToView({16, 28}, inner.get()), (ZkPoint{1, 1}));
  EXPECT_EQ(inner->window(), nullptr);
  inner->removeFromSuperview();
  // The local shared pointer keeps inner alive after its parent lets go of it, so it can still be
  // asked for its superview.
  EXPECT_EQ(inner->superview(), nullptr);
  EXPECT_TRUE(outer->subviews().empty());

  ZkWindow w;
  w.contentView()->addSubview(outer);
  outer->setIdentifier("outer");
  EXPECT_EQ(outer->window(), &w);
  EXPECT_EQ(w.viewWithIdentifier("outer"), outer.get());
  EXPECT_EQ(w.viewWithIdentifier(""), nullptr);

  auto menu = std::make_shared<ZkMenu>();
  menu->items = {std::make_shared<ZkMenuItem>(), std::make_shared<ZkMenuItem>()};
  // Item 0 has an action but its own flag is off; item 1 has no action and keeps its default flag.
  // The two blocks below therefore expect opposite results: the action decides in the first, the
  // flag in the second.
  menu->items[0]->action = [](ZkObject*) {};
  menu->items[0]->setEnabled(false);
  EXPECT_EQ(menu->itemAtIndex(2), nullptr);
  EXPECT_EQ(menu->itemAtIndex(-1), nullptr);
  {
    // Enabling by itself, the menu enables the items that act; a disabled
    // item cannot be chosen. Without an event there is no location.
    UiActDriver d({look([] {
                     expectFields(top(), R"({"location": null})"_json);
                     EXPECT_EQ(enabledItems(), (std::vector<bool>{true, false}));
                   }),
     act(R"({"menu": 0})")});
    // The call returns once the driver has dealt with the menu, so the error can be read right
    // after it. The driver has to exist before the call, and the braces end it before the next one
    // is made.
    ZkMenu::popUpContextMenu(menu, nullptr, nullptr);
    EXPECT_EQ(d.error(), "");
  }
  {
    menu->setAutoenablesItems(false);
    UiActDriver d({look([] { EXPECT_EQ(enabledItems(), (std::vector<bool>{false, true})); }),
     act(R"({"menu": 0})")});
    ZkMenu::popUpContextMenu(menu, nullptr, nullptr);
    // The look is act 1, so the refused choice is act 2.
    EXPECT_EQ(d.error(), "act 2: item 0 of the menu is disabled");
  }

  ZkSegmentedControl s;
  s.segments.resize(2);
  s.segments[1].width = 30;
  s.setEnabledForSegment(false, 5);  // out of range: ignored
  EXPECT_FALSE(s.isEnabledForSegment(5));
  EXPECT_EQ(s.widthForSegment(1), 30);
  // An index outside the segments reads as width 0 and, above, as not enabled, so callers may pass
  // one without checking it first.
  EXPECT_EQ(s.widthForSegment(-1), 0);
  ZkMatrix m;
  m.cells = {{0, "a"}, {1, "b"}};
  int actions = 0;
  m.setAction([&](ZkObject*) { ++actions; });
  // A tag that no cell has gives false.
  EXPECT_FALSE(m.selectCellWithTag(7));
  EXPECT_TRUE(m.selectCellWithTag(1));
  EXPECT_EQ(actions, 0);  // the program's choice sends no action
  // This plays the user's click on a cell, the path that does send the action, but only when the
  // selected cell changes.
  ZkToolkitAccess::userSelectRow(m, 1);
  EXPECT_EQ(actions, 0);  // the same cell again
  ZkToolkitAccess::userSelectRow(m, 0);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(m.selectedTag(), 0);
}

TEST_F(DialogTest, DragAndDropCallsTheDataSourceInOrder) {
  // "to" names a gap between rows, 0 to 4 for four rows, while "on" names a row itself. The first
  // drag takes rows 1 and 2, yet after the write the selection is row 1 alone and only B moves: A,
  // B, C, locked D becomes A, C, locked D, B. None of the later drags changes that order.
  ASSERT_EQ(run({act(R"({"drag": [1, 2], "to": 4})"),
     act(R"({"drag": [0], "on": 1})"),
     act(R"({"drag": [0], "to": 2, "from": "outside"})"),
     act(R"({"drag": [0], "to": 2, "pasteboard": {"UiTestRow": "0badbeef"}})"),
     act(R"({"drag": [0], "to": 2, "from": "outside", "pasteboard": {"OtherType": "00"}})"),
     act(R"({"drag": [0], "to": 0})"),
     act(R"({"ok": true})")}),
            1)
      << driver->error();
  // In "validate" and "accept" the first number is the drop row and the second is 1 for a drop
  // between rows, 0 for one onto a row. The last word of "validate" is the data source's answer.
  EXPECT_EQ(acts(), (std::vector<std::string>{
                        "selection 1 2 / 2", "write 1,2", "selection 1 / 1", "validate 4 1 move", "accept 4 1",
                        "selection 0 / 0", "write 0", "validate 1 0 none",  // onto a row
                        "validate 2 1 none",                                // from another program
                        "write 0", "validate 2 1 move", "accept 2 1",       // malformed payload
                        // a type the table is not registered for reaches no callback
                        "write 0", "validate 0 1 move", "accept 0 1",  // at its own place
                        "onOK 1"}));
  EXPECT_EQ(c->names(), (std::vector<std::string>{"A", "C", "locked D", "B"}));
  std::vector<json> results;
  for (int line = 1; line <= 6; ++line) results.push_back(result(line));
  // "refused" means that no drop was allowed, so accept was not called. "declined" means that
  // validate allowed the move but accept turned it down, as for the malformed payload and the row
  // dropped at its own place.
  EXPECT_EQ(json(results), json::parse(R"(["accepted","refused","refused","declined","refused","declined"])"));
  // Only the accepted drag reports a change, and its delta is 0 because a move keeps the number of
  // rows.
  EXPECT_EQ(changes.deltas(), (std::vector<std::int64_t>{0}));
}

TEST_F(DialogTest, PopUpMenuOpensAtTheSegmentAndItsItemActsAfterItCloses) {
  ASSERT_EQ(run({act(R"({"click": "segments", "segment": 2})"),
look([] {
       // An open menu counts as a level of the modal stack, just as a window or an alert does.
       EXPECT_EQ(zkhost::ui::depth(), 2u);
       expectFields(top(), R"({"kind": "menu", "menu": "menu", "window": 0, "view": "segments"})"_json);
       expectFields(top().at("location"), R"({"x": 90, "y": 25})"_json);
     }),
look([] {
       EXPECT_EQ(enabledItems(), (std::vector<bool>{true, true, false, true, true, true}));
       EXPECT_EQ(top().at("items").at(5).at("tag"), 7);
     }),
     act(R"({"menu": null})"),
     act(R"({"select": [1]})"),
     act(R"({"click": "segments", "segment": 2})"),
     act(R"({"menu": 0})"),
look([] {
       // The menu has already left the stack when its item starts the edit, so the depth is that
       // of the dialog alone.
       EXPECT_EQ(zkhost::ui::depth(), 1u);
       expectFields(table().at("editing"), R"({"row": 1, "column": 0, "text": "B", "changed": false})"_json);
     }),
     act(R"({"cancel": true})")}),
            0)
      << driver->error();
  // "menu closed" follows the item's own entries: the handler that opened the menu goes on only
  // after the chosen item has acted. The closing cancel adds no entry for the edit it interrupts,
  // neither "end" nor "onOK".
  EXPECT_EQ(acts(), (std::vector<std::string>{"segment 2", "menu closed", "selection 1 / 1", "segment 2", "edit item",
                                              "shouldEdit name 1", "menu closed"}));
  EXPECT_EQ(result(4), "dismissed");
  EXPECT_EQ(result(7), "chosen");
  EXPECT_EQ(result(9), "cancelled");
}

// Answers to the alert panel, the alert message and the task dialog.
TEST_F(DialogTest, AlertsAndTheTaskDialogReturnTheChosenButton) {
  // item is the menu item that opens the modal: 4 the alert panel, 5 the alert message, 3 the task
  // dialog. logged is the controller's entry with the value the modal returned.
  struct Case {
    int item;
    std::string answer;
    std::string logged;
  };
  // A button can be named by its role or by its value, so "other" and -1 both return -1.
  // Cancelling returns what each modal has for it: the alternate button's 0 for the alert panel,
  // 1000 for the message, the same as its default button, and 2 for the task dialog.
  const std::vector<Case> cases = {
      {4, R"({"button": "default"})", "alert 1"},     {4, R"({"button": "alternate"})", "alert 0"},
      {4, R"({"button": "other"})", "alert -1"},      {4, R"({"button": -1})", "alert -1"},
      {4, R"({"cancel": true})", "alert 0"},          {5, R"({"button": "default"})", "message 1000"},
      {5, R"({"cancel": true})", "message 1000"},     {3, R"({"button": 1001})", "task 1001"},
      {3, R"({"button": 1002})", "task 1002"},        {3, R"({"button": 1003})", "task 1003"},
      {3, R"({"button": "default"})", "task 1001"},   {3, R"({"cancel": true})", "task 2"},
      {3, R"({"button": 2})", "task 2"},
  };
  for (const auto& k : cases) {
    // A new controller for each case starts a new log; otherwise the entries of earlier cases
    // would still be in it.
    c = std::make_shared<UiTestController>();
    ASSERT_EQ(run({act(R"({"click": "segments", "segment": 2})"), act("{\"menu\": " + std::to_string(k.item) + "}"),
                   snap(), act(k.answer), act(R"({"ok": true})")}),
              1)
        << k.answer << ": " << driver->error();
    EXPECT_EQ(acts(), (std::vector<std::string>{"segment 2", k.logged, "menu closed", "onOK 1"})) << k.answer;
    // Record 3 is the snapshot taken while the modal was open, between the menu choice and the
    // answer. Its last stack element is that modal, with the dialog below it.
    json top = driver->record(3).at("snapshot").at("stack").back();
    if (k.item == 4) {
      // Texts are shown as they are, never read as formats.
      EXPECT_EQ(top.at("text"), "Delete 100% of %@?");
      EXPECT_EQ(top.at("buttons"), json::parse(R"([{"role":"default","title":"Yes","value":1},
        {"role":"alternate","title":"No","value":0},{"role":"other","title":"Later","value":-1}])"));
    } else if (k.item == 5) {
      EXPECT_EQ(top.at("informativeText"), "Name %s is taken.");
    } else {
      EXPECT_EQ(top.at("name"), "ScaleList.ResetScaleList");
      EXPECT_EQ(top.at("title"), "Reset Scale List");
      EXPECT_EQ(top.at("owner"), 0);
      std::vector<std::int64_t> values;
      // These are the values that "button" accepts for this dialog and that showing it returns, so
      // their order and number are checked along with the title.
      for (const auto& b : top.at("buttons")) values.push_back(b.at("value"));
      EXPECT_EQ(values, (std::vector<std::int64_t>{1001, 1002, 1003, 2}));
    }
  }
}

// Acts that do not apply fail the script with a clear message and change nothing.
TEST_F(DialogTest, ActsThatDoNotApplyAreRefused) {
  // script holds one act a line, and message is the part of the error that has to appear; the rest
  // of the error text is left open.
  struct Case {
    std::string script;
    std::string message;
  };
  // The scripts of two or three lines first open the menu, and some then an alert or the task
  // dialog, because the act under test is judged by what is on top at that moment.
  const std::vector<Case> cases = {
      {R"({"click": "nope"})", "no view \"nope\" in UiTestDialog"},
      {R"({"click": "segments", "segment": 1})", "segment 1 of \"segments\" is disabled"},
      {R"({"click": "segments", "segment": 3})", "segment 3 is out of range"},
      {R"({"click": "segments"})", "names the \"segment\""},
      {R"({"click": "hiddenButton"})", "\"hiddenButton\" is hidden"},
      {R"({"click": "note"})", "does nothing when clicked"},
      {R"({"select": [4]})", "row 4 is out of range: the table has 4 rows"},
      {R"({"select": [1, 1]})", "row 1 is given twice"},
      {R"({"select": "all"})", "must be an array of rows"},
      {R"({"type": "x"})", "no cell is being edited"},
      {R"({"end": true})", "no cell is being edited"},
      {R"({"abort": true})", "no cell is being edited"},
      {R"({"edit": [0, 5], "text": "x"})", "column 5 is out of range"},
      {R"({"edit": [0, 0]})", "gives the \"text\""},
      {R"({"button": "default"})", "\"button\" does not apply"},
      {R"({"menu": 0})", "\"menu\" does not apply"},
      {R"({"pick": []})", "\"pick\" does not apply"},
      {R"({"ok": false})", "\"ok\" takes true, not false"},
      {R"({"cancel": "no"})", "\"cancel\" takes true, not \"no\""},
      {R"({"edit": [0, 0], "text": "A\u0000B"})", "cannot hold the character U+0000"},
      {R"({"radio": "radio", "tag": 5})", "has no cell with tag 5"},
      {R"({"radio": "table", "tag": 0})", "is not a radio matrix"},
      {R"({"drag": [0]})", "either \"to\" a row"},
      {R"({"drag": [0], "to": 5})", "drop row 5 is out of range"},
      {R"({"drag": [0], "on": 4})", "drop row 4 is out of range"},
      {R"({"drag": [0], "to": 1, "pasteboard": {"UiTestRow": "abc"}})", "hexadecimal digits in pairs"},
      {"{\"click\": \"segments\", \"segment\": 2}\n{\"menu\": 2}", "item 2 of the menu is disabled"},
      {"{\"click\": \"segments\", \"segment\": 2}\n{\"menu\": 9}", "the menu has no item 9"},
      {"{\"click\": \"segments\", \"segment\": 2}\n{\"ok\": true}", "a pop-up menu is open"},
      {"{\"click\": \"segments\", \"segment\": 2}\n{\"menu\": 5}\n{\"button\": \"other\"}", "has no button \"other\""},
      {"{\"click\": \"segments\", \"segment\": 2}\n{\"menu\": 3}\n{\"button\": 1004}", "has no button 1004"},
  };
  for (const auto& k : cases) {
    c = std::make_shared<UiTestController>();
    // The failing act cancels whatever is open, so the dialog returns 0.
    EXPECT_EQ(run(actsOf(k.script)), 0) << k.script;
    EXPECT_NE(driver->error().find(k.message), std::string::npos) << k.script << "\n  error: " << driver->error();
    // One entry stands for the whole cancelled stack, even where a menu or an alert was open above
    // the window.
    EXPECT_EQ(driver->cancelled().size(), 1u) << k.script;
    EXPECT_EQ(c->names(), (std::vector<std::string>{"A", "B", "C", "locked D"})) << k.script;
    // rfind(text, 0) == 0 tests for a prefix. The entries allowed here come from opening the menu
    // and from modals closing. A selection, edit or drag entry would show that the act had been
    // carried out in part: {"select": [1, 1]} must not select row 1 before the repeated row is
    // noticed.
    for (const auto& e : c->events())
      EXPECT_TRUE(e.rfind("doInit", 0) == 0 || e.rfind("segment 2", 0) == 0 || e.rfind("menu closed", 0) == 0 ||
                  e.rfind("message", 0) == 0 || e.rfind("task", 0) == 0)
          << k.script << ": " << e;
  }
}

TEST_F(DialogTest, NestingThreeDeepAndInputEndingCancelsTheWholeStack) {
  // The count runs on from one dialog to the next, so the test compares it with its value at the
  // start rather than with a fixed number.
  auto cancelsBefore = zkhost::ui::stackCancelCount();
  c->alertAfterNested = true;
  // Two nested clicks open levels 2 and 3, and the menu's alert makes four. The alert is answered,
  // OK closes level 3 and cancel level 2, then the alert asked after nesting gets its answer. The
  // last two clicks build three levels again, and there the acts run out.
  EXPECT_EQ(run({act(R"({"click": "nested"})"),
     act(R"({"click": "nested"})"),
     act(R"({"click": "segments", "segment": 2})"),
     act(R"({"menu": 4})"),
look([] {
       // Three windows and the alert make four; the menu that led to the alert is no longer among
       // them.
       EXPECT_EQ(zkhost::ui::depth(), 4u);
       const json stack = zkhost::ui::snapshot().at("stack");
       ASSERT_EQ(stack.size(), 4u);
       for (int i = 0; i < 3; ++i) EXPECT_EQ(stack[i].at("title"), "UITEST_TITLE " + std::to_string(i + 1));
       EXPECT_EQ(stack[3].at("kind"), "alert");
     }),
     act(R"({"button": "alternate"})"),
     act(R"({"ok": true})"),
     act(R"({"cancel": true})"),
     act(R"({"button": "default"})"),
     act(R"({"click": "nested"})"),
     act(R"({"click": "nested"})")}),
            0)
      << driver->error();
  EXPECT_EQ(driver->error(), "");
  // The nested dialogs write to the same log as the first one, so it shows the order across the
  // levels: an inner window reports its return before the outer one goes on.
  EXPECT_EQ(acts(), (std::vector<std::string>{
                        "doInit 2", "doInit 3", "segment 2", "alert 0", "menu closed", "onOK 3", "nested 3 returned 1",
                        "nested 2 returned 0", "after nested 1",
                        "doInit 2", "doInit 3",
                        // input ended: every window is cancelled, and the alert asked on the
                        // way out closes at once with its cancel answer
                        "nested 3 returned 0", "nested 2 returned 0", "after nested 0"}));
  ASSERT_EQ(driver->cancelled().size(), 1u);
  EXPECT_EQ(driver->cancelled()[0],
            "input ended while a modal window was open; cancelled 3 modal windows: UiTestDialog, UiTestDialog, "
            "UiTestDialog");
  // The count rises by one for the whole stack, not by one for each of the three windows.
  EXPECT_EQ(zkhost::ui::stackCancelCount(), cancelsBefore + 1);
  EXPECT_EQ(zkhost::ui::depth(), 0u);
  // The next dialog runs as usual.
  c = std::make_shared<UiTestController>();
  // Cancelling has to end with the stack it applied to. If it lasted, this dialog would be
  // cancelled as well and return 0 instead of 1.
  EXPECT_EQ(run({act(R"({"ok": true})")}), 1);
}

TEST_F(DialogTest, WithoutADriverTheDialogIsCancelledAtOnce) {
  // A null driver in the innermost scope means that nobody can answer a modal, so showing one must
  // return instead of waiting.
  zkhost::DriverScope none(nullptr);
  zkhost::console().clear();
  EXPECT_EQ(c->showModalWindow(), 0);
  // doInit still runs, so the controller is set up before the cancel; onOK does not.
  EXPECT_EQ(c->events(), (std::vector<std::string>{"doInit 1"}));
  ASSERT_FALSE(zkhost::console().lines().empty());
  EXPECT_NE(zkhost::console().lines().back().find("no driver"), std::string::npos);
}

// A missing or faulty interface file: a clear error naming the file and the
// culprit; the dialog does not open and the controller stays unconnected.
// Most faulty files are the test dialog's file with one field changed: each is
// written beside it from a JSON patch (views/0 is "bar" holding "segments",
// views/1 "scroll" holding "table", then radio, nested, programSelect, shrink,
// hiddenButton, note, ...).
TEST(InterfaceFiles, FaultsAreReportedAndTheDialogDoesNotOpen) {
  // nib is the interface file's name without its extension, and every one of words has to appear
  // in the error.
  struct Case {
    std::string nib;
    std::vector<std::string> words;
    json patch = nullptr;  // null: the file is a fixture of its own
  };
  // The "move" patch takes the outlet away from the segmented control and gives it to the radio
  // matrix, so mSegments is offered a view of the wrong class. The other patches add, replace or
  // remove one value.
  const std::vector<Case> cases = {
      {"NoSuchDialog", {"interface file \"NoSuchDialog.json\" is missing from", "/Resources"}},
      {"UiTestBadOutlet",
       {"UiTestBadOutlet.json", "view \"programSelect\"", "unknown outlet \"mNoSuchOutlet\"",
        "UiTestController has no such outlet"},
       R"([{"op": "add", "path": "/views/4/outlet", "value": "mNoSuchOutlet"}])"_json},
      {"UiTestBadAction",
       {"UiTestBadAction.json", "unknown action \"onNoSuchAction:\""},
       R"([{"op": "replace", "path": "/views/5/action", "value": "onNoSuchAction:"}])"_json},
      {"UiTestBadClass",
       {"UiTestBadClass.json", "view \"note\"", "unknown class \"ZkSlider\""},
       R"([{"op": "replace", "path": "/views/7/class", "value": "ZkSlider"}])"_json},
      {"UiTestBadFormatter",
       {"column 1", "unknown class \"NoSuchFormatter\""},
       R"([{"op": "replace", "path": "/views/1/views/0/columns/1/formatter", "value": "NoSuchFormatter"}])"_json},
      {"UiTestBadField",
       {"view \"table\"", "unknown field \"multipleSelecton\""},
       R"([{"op": "add", "path": "/views/1/views/0/multipleSelecton", "value": true}])"_json},
      {"UiTestWrongOutletClass",
       {"view \"radio\"", "outlet \"mSegments\"", "cannot hold a ZkMatrix"},
       R"([{"op": "move", "from": "/views/0/views/0/outlet", "path": "/views/2/outlet"}])"_json},
      {"UiTestMissingOutlet",
       {"UiTestMissingOutlet.json", "connects no view to outlet \"mTable\"", "UiTestController needs"},
       R"([{"op": "remove", "path": "/views/1/views/0/outlet"}])"_json},
      {"UiTestBadBinding",
       {"rows bound to key \"noSuchKey\"", "has no such key"},
       R"([{"op": "replace", "path": "/views/1/views/0/rows", "value": "noSuchKey"}])"_json},
      {"UiTestBadJson", {"UiTestBadJson.json", "is not valid JSON"}},
      {"UiTestDeepJson", {"UiTestDeepJson.json", "the values nest deeper than 256 levels"}},
  };
  // This controller is made only to learn where its bundle keeps the interface files.
  const std::filesystem::path resources = std::make_shared<UiTestController>()->bundle()->resourcePath();
  json base;
  {
    std::ifstream in(resources / "UiTestDialog.json");
    ASSERT_TRUE(in) << resources;
    base = json::parse(in);
  }
  // All patched files are written before the first dialog is shown. Cases without a patch are
  // skipped, which matters for NoSuchDialog: its file has to stay missing.
  for (const auto& k : cases) {
    if (k.patch.is_null()) continue;
    std::ofstream out(resources / (k.nib + ".json"), std::ios::trunc);
    // patch() returns a changed copy and leaves base as it was, so no file carries the fault of
    // another case.
    out << base.patch(k.patch).dump(2) << "\n";
    // Flushing inside the check brings a failed write to light here, rather than later as a
    // misleading interface error.
    ASSERT_TRUE(out.flush()) << k.nib;
  }
  for (const auto& k : cases) {
    auto c = std::make_shared<UiTestController>(k.nib);
    UiActDriver driver({act(R"({"ok": true})")});
    zkhost::console().clear();
    EXPECT_EQ(c->showModalWindow(), 0) << k.nib;
    // The ok act must still be waiting: a dialog that fails to load may not use up input meant for
    // the next one.
    EXPECT_FALSE(driver.done()) << k.nib << ": the dialog took input";
    EXPECT_EQ(c->window(), nullptr) << k.nib;
    EXPECT_TRUE(c->events().empty()) << k.nib << ": doInit ran";
    // Connecting is all or nothing: a fault in a late view, such as "note" at views/7, must not
    // leave the outlets of the views before it set.
    EXPECT_FALSE(c->mTable || c->mSegments || c->mRadio || c->mMenu || c->mScroll) << k.nib << ": outlets connected";
    const std::string& error = zkhost::ui::lastInterfaceError();
    for (const auto& w : k.words) EXPECT_NE(error.find(w), std::string::npos) << k.nib << ": " << error;
    ASSERT_FALSE(zkhost::console().lines().empty()) << k.nib;
    // The console's last line holds the full error text and adds that the dialog does not open, so
    // the user sees the same cause that lastInterfaceError() gives.
    EXPECT_NE(zkhost::console().lines().back().find(error), std::string::npos);
    EXPECT_NE(zkhost::console().lines().back().find("does not open"), std::string::npos);
  }
  // This file's fault lies with the controller: the table names its owner as delegate, and the
  // plain controller cannot serve as one.
  auto plain = std::make_shared<UiTestPlainController>("UiTestPlain");
  UiActDriver driver({act(R"({"ok": true})")});
  EXPECT_EQ(plain->showModalWindow(), 0);
  EXPECT_NE(zkhost::ui::lastInterfaceError().find(
                "delegate \"owner\": UiTestPlainController is not a table view delegate"),
            std::string::npos)
      << zkhost::ui::lastInterfaceError();
}

TEST(TaskDialog, LoadsOnlyKnownDialogsFromTheHostsResources) {
  MvHostTaskDialog d;
  // -1 tells a dialog that was not loaded from one that was answered, whose values include 1001 to
  // 1003 and 2.
  EXPECT_EQ(d.showDialog({}), -1);  // nothing loaded
  EXPECT_TRUE(d.loadFromFile(L"/ZkTaskDialogs;component/TaskDialogs.xaml", L"ScaleList.ResetScaleList", nullptr, 0));
  // A missing file, a path without its leading slash and one that steps through ".." are each
  // refused, the last although it would lead back to the folder of the real file.
  for (const wchar_t* file : {L"/ZkTaskDialogs;component/Missing.xaml", L"ZkTaskDialogs;component/TaskDialogs.xaml",
                              L"/ZkTaskDialogs;component/../ZkTaskDialogs/TaskDialogs.xaml", L""}) {
    zkhost::console().clear();
    EXPECT_FALSE(d.loadFromFile(file, L"ScaleList.ResetScaleList", nullptr, 0));
    ASSERT_FALSE(zkhost::console().lines().empty());
    EXPECT_NE(zkhost::console().lines().back().find("ScaleList.ResetScaleList"), std::string::npos);
  }
  // The file is the real one but has no dialog of this name, so finding the file is not enough for
  // a load to succeed.
  EXPECT_FALSE(d.loadFromFile(L"/ZkTaskDialogs;component/TaskDialogs.xaml", L"No.Such", nullptr, 0));
  EXPECT_EQ(d.showDialog({}), -1);  // a failed load leaves nothing loaded
  // A file of the host's resources in another format is refused, naming it.
  const std::filesystem::path other =
      std::filesystem::path(zkhost::hostBundle()->resourcePath()) / "ZkTaskDialogs" / "UiTestOtherFormat.json";
  std::string text = TempDir::read((other.parent_path() / "TaskDialogs.json").string());
  // "zk-task-dialogs/1" is 17 characters long, so just the marker is replaced and the rest of the
  // file stays valid. If the marker were not found, replace() would throw.
  text.replace(text.find("zk-task-dialogs/1"), 17, "zk-task-dialogs/9");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is loaded.
  std::ofstream(other) << text;
  zkhost::console().clear();
  EXPECT_FALSE(d.loadFromFile(L"/ZkTaskDialogs;component/UiTestOtherFormat.xaml", L"ScaleList.ResetScaleList", nullptr, 0));
  // The file is removed before the checks that can end the test, so that a failure does not leave
  // it among the host's resources.
  std::filesystem::remove(other);
  ASSERT_FALSE(zkhost::console().lines().empty());
  EXPECT_NE(zkhost::console().lines().back().find("UiTestOtherFormat.json: the file's \"format\" is not"),
            std::string::npos)
      << zkhost::console().lines().back();
}

}  // namespace

namespace {

// A driver that looks at the stack once and confirms the top window.
// The part a table's snapshot names under key (rowsPart, rowIdsPart), parsed.
json tablePart(const char* key) {
  // snapshot(parts) moves the rows out into parts and leaves the name of each part in the table,
  // under key. The part is then looked up by that name. The test dialog must be the bottom window
  // of the stack, since element 0 is read.
  std::vector<zkhost::ui::RowsPart> parts;
  const json table = zkhost::ui::snapshot(parts)["stack"][0]["views"]["table"];
  for (const auto& p : parts)
    if (p.name == table[key]) return json::parse(p.json);
  // Null when no part has that name, so a comparison with real rows fails instead of passing by
  // chance.
  return json();
}

// look runs inside the open dialog and may apply acts of its own; the ok afterwards closes the
// window, so showModalWindow returns 1. look must be set before the dialog is shown, because
// calling an empty std::function throws.
struct LookThenConfirm : zkhost::Driver {
  std::function<void()> look;
  bool step() override {
    look();
    zkhost::ui::apply({{"ok", true}});
    return true;
  }
};

}  // namespace

// The snapshot that keeps a table's rows apart gives them as JSON text that
// reads as the rows of the whole snapshot, whatever the cells hold.
TEST_F(DialogTest, RowsKeptApartReadAsTheRowsOfTheWholeSnapshot) {
  // The names cover what JSON text must escape or may not carry: quotes, a backslash, a tab,
  // multi-byte characters and a byte that is not valid UTF-8. The controller's four rows take the
  // first four, and the row added below takes the last.
  const std::vector<std::string> names{"say \"hi\" \\ back", "tab\there", "Maßstab 1:100 ✓", "bad \xff byte", ""};
  for (std::size_t i = 0; i < c->mRows.size(); ++i) c->row(i).name = names[i];
  c->mRows.push_back(std::make_shared<UiTestRow>(names.back(), 3));
  LookThenConfirm driver;
  driver.look = [] {
    const json whole = zkhost::ui::snapshot();
    std::vector<zkhost::ui::RowsPart> parts;
    json apart = zkhost::ui::snapshot(parts);
    ASSERT_EQ(parts.size(), 2u);  // the rows and their numbers
    const json rows = whole["stack"][0]["views"]["table"]["rows"];
    // Bad UTF-8 is replaced, as in any text the page gets.
    EXPECT_EQ(json::parse(parts[0].json), json::parse(rows.dump(-1, ' ', false, json::error_handler_t::replace)));
    ASSERT_EQ(parts[0].ends.size(), rows.size());
    // ends[i] is the position just past row i in the part's text, so the character before it is
    // that row's closing bracket.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(parts[0].json[parts[0].ends[i] - 1], ']') << i;
    json& table = apart["stack"][0]["views"]["table"];
    EXPECT_EQ(table["rowsPart"], parts[0].name);
    table.erase("rowsPart");
    EXPECT_EQ(table["rowIdsPart"], parts[1].name);
    EXPECT_EQ(json::parse(parts[1].json).size(), rows.size());
    table.erase("rowIdsPart");
    // With the names of the parts removed and the rows put back, nothing else may differ from the
    // whole snapshot. The row numbers have no counterpart there, so only their count is checked.
    table["rows"] = rows;
    EXPECT_EQ(apart, whole);
  };
  // The scope holds a pointer to the driver, which is declared first and therefore outlives it.
  zkhost::DriverScope scope(&driver);
  EXPECT_EQ(c->showModalWindow(), 1);
}

// The page's row numbers stay with the rows' objects: through an edit the
// controller puts back and a drag; a row added gets a number of its own.
TEST_F(DialogTest, RowNumbersFollowTheRowsObjects) {
  LookThenConfirm driver;
  driver.look = [this] {
    auto ids = [] { return tablePart("rowIdsPart"); };
    const json first = ids();
    ASSERT_EQ(first.size(), 4u);
    // A set drops duplicates, so a size of 4 proves that the four numbers differ.
    EXPECT_EQ(std::set<json>(first.begin(), first.end()).size(), 4u);
    // The controller puts the old name back after this edit, and the row must keep its number
    // through both changes.
    zkhost::ui::apply({{"edit", {1, 0}}, {"text", "taboo"}});
    EXPECT_EQ(ids(), first);
    zkhost::ui::apply({{"drag", {0}}, {"to", 3}});
    // Row 0 dropped in the gap before row 3 gives the order 1, 2, 0, 3, and the numbers move along
    // with the rows.
    EXPECT_EQ(ids(), (json{first[1], first[2], first[0], first[3]}));
    // The change is made between the will-change and did-change calls, which is how the table
    // learns that its rows are different.
    c->willChangeValueForKey("rows");
    c->mRows.insert(c->mRows.begin(), std::make_shared<UiTestRow>("new", 1));
    c->didChangeValueForKey("rows");
    const json added = ids();
    ASSERT_EQ(added.size(), 5u);
    // The number of the new row at the top must not be one of the first four, or the page would
    // take it for a row it already knows.
    EXPECT_EQ(std::count(first.begin(), first.end(), added[0]), 0);
  };
  zkhost::DriverScope scope(&driver);
  EXPECT_EQ(c->showModalWindow(), 1);
}

// The rows part shows the rows' values as they are at each snapshot: a value
// changed on the object itself (without a change notice), a row moved and a
// row whose object was replaced by a new one at the same place all show anew.
TEST_F(DialogTest, TheRowsPartShowsTheValuesOfEachSnapshot) {
  LookThenConfirm driver;
  driver.look = [this] {
    // Takes both kinds of snapshot with no change between them and compares their rows. It returns
    // the rows of the whole one, so that the steps below can also compare one moment with another.
    auto check = [](const char* when) {
      const json whole = zkhost::ui::snapshot()["stack"][0]["views"]["table"]["rows"];
      std::vector<zkhost::ui::RowsPart> parts;
      const json table = zkhost::ui::snapshot(parts)["stack"][0]["views"]["table"];
      for (const auto& p : parts) {
        if (p.name == table["rowsPart"]) {
          EXPECT_EQ(json::parse(p.json), whole) << when;
        }
      }
      return whole;
    };
    const json first = check("at first");
    // The value is set on the row's object and the controller sends no notice for "rows", so rows
    // kept from the last snapshot would be out of date here.
    c->mRows[2]->setValueForKey("value", 4.25);
    const json changed = check("after a value changed");
    EXPECT_NE(changed[2], first[2]);
    // Row 1 goes into the gap before row 3, so the object changed above moves from row 2 to row 1.
    zkhost::ui::apply({{"drag", {1}}, {"to", 3}});
    check("after a move");
    c->willChangeValueForKey("rows");
    c->mRows[0] = std::make_shared<UiTestRow>("other", 7);
    c->didChangeValueForKey("rows");
    EXPECT_EQ(check("after a new object")[0][0], "other");
    c->willChangeValueForKey("rows");
    // Rows 1 and 3 now share one object. Its text has to appear in both places, also after the
    // object changes, so a row cannot be tied to a single position through its object.
    c->mRows[3] = c->mRows[1];
    c->didChangeValueForKey("rows");
    check("with one object in two rows");
    c->mRows[1]->setValueForKey("name", std::string("twice"));
    const json twice = check("after the twice shown object changed");
    EXPECT_EQ(twice[1][0], "twice");
    EXPECT_EQ(twice[3][0], "twice");
  };
  zkhost::DriverScope scope(&driver);
  EXPECT_EQ(c->showModalWindow(), 1);
}

// A data source whose rows change only with a did-change gets the texts
// read at the last one (a change it kept quiet does not show), and the
// values anew after a did-change, an edit stored or a drop.
TEST_F(DialogTest, TheRowsPartOfANotifyingDataSourceIsReadAgainOnlyAfterANotice) {
  // With this set, the data source promises a notice for every change of its rows, and the rows
  // part may be kept from one snapshot to the next.
  c->mNotifiesEveryChange = true;
  LookThenConfirm driver;
  driver.look = [this] {
    auto rowsPart = [] { return tablePart("rowsPart"); };
    auto whole = [] { return zkhost::ui::snapshot()["stack"][0]["views"]["table"]["rows"]; };
    const json first = rowsPart();
    EXPECT_EQ(first, whole());
    c->row(2).name = "quiet";
    // The name has changed but no notice was sent, so the part still shows the text read before.
    // The whole snapshot is not compared here.
    EXPECT_EQ(rowsPart(), first);
    // Nothing changes between the two calls: the notice alone is what makes the rows be read
    // again.
    c->willChangeValueForKey("rows");
    c->didChangeValueForKey("rows");
    EXPECT_EQ(rowsPart()[2][0], "quiet");
    // The edit is played in its three acts, and the test sends no notice for it. Storing the text
    // at "end" must renew the rows by itself.
    for (const json& a : {json{{"begin", {0, 0}}}, json{{"type", "typed"}}, json{{"end", true}}}) zkhost::ui::apply(a);
    EXPECT_EQ(rowsPart()[0][0], "typed");
    zkhost::ui::apply({{"drag", {0}}, {"to", 3}});
    EXPECT_EQ(rowsPart(), whole());
    // The row leaves index 0 before it is put in, so the gap before row 3 becomes index 2: B,
    // quiet, typed, locked D.
    EXPECT_EQ(rowsPart()[2][0], "typed");
  };
  zkhost::DriverScope scope(&driver);
  EXPECT_EQ(c->showModalWindow(), 1);
}

// An opened modal's snapshot is built only when a listener hears of openings.
TEST_F(DialogTest, AnOpenedModalIsDescribedOnlyForListenersOfOpenings) {
  // The same dialog is confirmed twice. A listener for cancels hears nothing, because nothing is
  // cancelled; one for everything hears the opening and the closing, in that order.
  for (unsigned heard : {unsigned(zkhost::ui::kHearCancelled), unsigned(zkhost::ui::kHearAll)}) {
    std::vector<std::string> events;
    // An event is a JSON object whose key names what happened, so the first key is enough to
    // identify it.
    const int id = zkhost::ui::addListener([&](const json& e) { events.push_back(e.begin().key()); }, heard);
    ASSERT_EQ(run({act(R"({"ok": true})")}), 1) << driver->error();
    // The listener writes to the events of this round, so it is taken off before that vector goes
    // and the next round adds its own.
    zkhost::ui::removeListener(id);
    const std::vector<std::string> expected =
        heard == zkhost::ui::kHearAll ? std::vector<std::string>{"opened", "closed"} : std::vector<std::string>{};
    EXPECT_EQ(events, expected) << heard;
  }
}
