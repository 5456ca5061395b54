// Pieces the toolkit's source files share; not part of any interface.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zk/zkdialog.h"
#include "zk/zkui.h"
#include "zkhost/ui/toolkit_access.h"
#include "zkhost/ui/ui.h"

namespace zkhost::ui::detail {

// [x, y, width, height]
nlohmann::json frameJson(const ZkRect& r);
// The values of a snapshot are plain: absent texts are null.
nlohmann::json textJson(const std::optional<std::string>& text);

// Listeners and the revision counter.
// Tells the listeners that hear kind (a Heard) of the event.
void notify(unsigned kind, const nlohmann::json& event);
void notifyChange(const ChangeEvent& event);
bool hasChangeObservers();
void setLastInterfaceError(std::string error);

// The stack index of the dialog modal whose window has that number, or -1.
std::int64_t stackIndexOfWindowNumber(std::int64_t windowNumber);

// Menus: whether the user can choose an item, and the items as a snapshot shows them.
bool itemIsEnabled(const ZkMenu& menu, const ZkMenuItem& item);
nlohmann::json menuItemsJson(const ZkMenu& menu);

// Step-argument readers that throw UiError naming the act.
std::int64_t intArg(const nlohmann::json& v, const std::string& what);
const std::string& stringArg(const nlohmann::json& v, const std::string& what);

// A detached alert of the toolkit's own (the refusal of a cell's text).
void showDetachedAlert(const std::string& title, const std::string& text);

// Table view operations that the window modal applies for the user.
struct TableUser {
  // Clicks rows in order: the first a plain click, the others added with the
  // command key. An empty list clears the selection. Throws UiError for rows
  // out of range, duplicates, or several rows in a single-selection table.
  static void select(ZkTableView& t, const std::vector<std::int64_t>& rows);
  // Double-click on a cell: selects its row when not selected, then asks to
  // edit it. Returns false when the edit was not allowed.
  static bool begin(ZkTableView& t, std::int64_t row, std::int64_t column);
  // Refuses text no keyboard can type (U+0000) with a UiError.
  static void checkTypable(const std::string& text);
  static void type(ZkTableView& t, const std::string& text);
  // Ends the edit as Return does: "stored", "unchanged", "reverted" or
  // "refused" (the formatter's alert is then open and the cell still edits).
  static std::string end(ZkTableView& t);
  // True when the table is editing; ends the edit first (as a click in the
  // table does) and answers whether the edit is over.
  static bool commitIfEditing(ZkTableView& t);
  // Drags rows (source null: from outside) and drops them at row with
  // operation; pasteboard entries given replace what the source wrote.
  // Returns what happened for the transcript.
  static nlohmann::json drag(ZkTableView& t, ZkTableView* source, const std::vector<std::int64_t>& rows,
                             std::int64_t row, int operation,
                             const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& pasteboard,
                             bool replacePasteboard);
  // The table as a snapshot shows it; without "rows" unless withRows.
  static nlohmann::json snapshot(const ZkTableView& t, bool withRows);
  // Appends the rows' texts to rows as JSON, [["cell", ...], ...], and to
  // ids per row a number that stays with the row's object while it lives
  // (through edits, refusals and moves; a new object gets a new number),
  // [1, 2, ...], each with where its rows end.
  static void writeRows(const ZkTableView& t, RowsPart& rows, RowsPart& ids);
  // The rows' values may have changed (a did-change of the controller, an
  // edit stored, a drop): the next writing reads them all again. Until then
  // a table whose data source says that its values change only so sends
  // the texts it wrote last.
  static void valuesChanged(ZkTableView& t);
};

// The controller's side the window modal needs.
struct ControllerAccess {
  static void confirm(ZkOCModalWindowController& c) { c.onOK(); }
};

// A controller's interface file, loaded and connected.
struct LoadedInterface {
  std::shared_ptr<ZkWindow> window;
  std::vector<std::shared_ptr<ZkMenu>> menus;  // menus the file declares
  std::string name;                            // the interface file's name
};

// Loads the interface file that c names, builds its window and connects it
// to c. Any error names the file and the culprit; nothing stays connected.
std::optional<LoadedInterface> loadInterface(ZkOCModalWindowController& c, std::string& error);

// Runs a controller's loaded window as a modal of the stack; its result.
std::int64_t runWindowModal(ZkOCModalWindowController& c);
// The tables among a view's subviews, depth first.
void collectTables(const ZkView* v, std::vector<ZkTableView*>& out);

// Tables bound to a controller's keys, reloaded at did-change.
void bindTable(const ZkOCModalWindowController* c, const std::string& key, ZkTableView* table);
void unbindController(const ZkOCModalWindowController* c);

// The demangled class name of an object (for messages).
std::string className(const void* typeInfo);

}  // namespace zkhost::ui::detail

struct ZkOCModalWindowController::Impl {
  std::optional<zkhost::ui::detail::LoadedInterface> ui;
  bool initDone = false;
  zkhost::ui::Modal* modal = nullptr;  // while the window runs
  std::map<std::string, std::vector<ZkTableView*>, std::less<>> bindings;
};
