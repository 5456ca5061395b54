// The UI toolkit as the module sees it: views, windows, tables, segmented
// controls, menus, radio matrices, alerts, text formatters, drag and drop.
// The toolkit is headless: a driver (a script, the browser front end or a
// test) acts on it as a user would. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/zkfoundation.h"
#include "zk/zkobject.h"

// --- Geometry ---------------------------------------------------------------

struct ZkPoint {
  double x = 0, y = 0;
  bool operator==(const ZkPoint&) const = default;
};
struct ZkSize {
  double width = 0, height = 0;
  bool operator==(const ZkSize&) const = default;
};
struct ZkRect {
  ZkPoint origin;
  ZkSize size;
  bool operator==(const ZkRect&) const = default;
};

class ZkWindow;
class ZkMenu;
class ZkTableView;
class ZkTableColumn;

// --- Events and notifications -------------------------------------------------

// Opaque graphics context of a window.
using ZkGraphicsContext = const void*;

enum ZkEventType : int { ZkEventTypeLeftMouseDown = 1, ZkEventTypeLeftMouseUp = 2 };

class ZkEvent : public ZkObject {
 public:
  static std::shared_ptr<ZkEvent> mouseEventWithType(int type, ZkPoint location, std::uint64_t modifierFlags,
                                                     double timestamp, std::int64_t windowNumber,
                                                     ZkGraphicsContext context, std::int64_t eventNumber,
                                                     std::int64_t clickCount, float pressure);
  int type = 0;
  ZkPoint locationInWindow;
  std::uint64_t modifierFlags = 0;
  double timestamp = 0;
  std::int64_t windowNumber = 0;
  ZkGraphicsContext context = nullptr;
  std::int64_t eventNumber = 0;
  std::int64_t clickCount = 0;
  float pressure = 0;
};

struct ZkNotification {
  std::string name;
  ZkObject* object = nullptr;  // the sender (a table, a cell's text field)
};

// --- Formatters ---------------------------------------------------------------

// Turns a cell's text into a value and back. Stateless instances may serve many cells.
class ZkFormatter : public ZkObject {
 public:
  // True when text is accepted (value set); false when refused: value is left
  // untouched and, when error is given, *error is the reason.
  virtual bool getObjectValue(ZkValue& value, const std::optional<std::string>& text,
                              std::optional<std::string>* error) const = 0;
  // The text shown for value, or none.
  virtual std::optional<std::string> stringForObjectValue(const ZkValue& value) const = 0;
};

// Makes a class known to interface files by name (formatters and other
// objects an interface file instantiates). Register with a static object;
// the registration ends with it (when the module is unloaded).
class ZkClassRegistration {
 public:
  using Factory = std::function<ZkObjectRef()>;
  ZkClassRegistration(std::string name, Factory factory);
  ~ZkClassRegistration();
  ZkClassRegistration(const ZkClassRegistration&) = delete;
  ZkClassRegistration& operator=(const ZkClassRegistration&) = delete;
  // A new object of a registered class, or null.
  static ZkObjectRef instantiate(const std::string& name);

 private:
  std::string mName;
};

// --- Views --------------------------------------------------------------------

class ZkView : public ZkObject {
 public:
  ZkView();
  ~ZkView() override;
  // Name given in the interface file (the outlet name when connected).
  const std::string& identifier() const { return mIdentifier; }
  void setIdentifier(std::string id) { mIdentifier = std::move(id); }
  ZkRect frame() const { return mFrame; }
  void setFrame(ZkRect frame) { mFrame = frame; }
  bool isHidden() const { return mHidden; }
  void setHidden(bool hidden) { mHidden = hidden; }
  std::int64_t tag() const { return mTag; }
  void setTag(std::int64_t tag) { mTag = tag; }
  ZkView* superview() const { return mSuperview; }
  ZkWindow* window() const;
  const std::vector<std::shared_ptr<ZkView>>& subviews() const { return mSubviews; }
  void addSubview(std::shared_ptr<ZkView> view);
  // Takes the view out of its superview (which releases it).
  void removeFromSuperview();
  // A point in this view's coordinates converted to view's coordinates, or
  // to the window's coordinates when view is null. Frames are in superview
  // coordinates, y up (unflipped).
  ZkPoint convertPointToView(ZkPoint point, const ZkView* view) const;

 private:
  friend class ZkWindow;
  std::string mIdentifier;
  ZkRect mFrame;
  bool mHidden = false;
  std::int64_t mTag = 0;
  ZkView* mSuperview = nullptr;
  ZkWindow* mWindow = nullptr;
  std::vector<std::shared_ptr<ZkView>> mSubviews;
};

// A view that sends an action to its target when the user works it.
class ZkControl : public ZkView {
 public:
  bool isEnabled() const { return mEnabled; }
  void setEnabled(bool enabled) { mEnabled = enabled; }
  using Action = std::function<void(ZkObject* sender)>;
  void setAction(Action action) { mAction = std::move(action); }
  bool hasAction() const { return static_cast<bool>(mAction); }
  // Sends the action as the user's act would.
  void sendAction() {
    if (mAction) mAction(this);
  }

 private:
  bool mEnabled = true;
  Action mAction;
};

class ZkTextLabel : public ZkView {
 public:
  std::string text;
};

class ZkButton : public ZkControl {
 public:
  std::string title;
  // "ok", "cancel", "help" or empty for a button with an action of its own.
  std::string role;
};

// The text field of a cell being edited. Its superview is the cell's view,
// which the table maps to a row and a column.
class ZkTextField : public ZkControl {
 public:
  std::string stringValue;
};

class ZkScrollView : public ZkView {};

// A radio button group; each cell has a tag and a title.
class ZkMatrix : public ZkControl {
 public:
  struct Cell {
    std::int64_t tag = 0;
    std::string title;
  };
  std::vector<Cell> cells;
  // Selects the cell with that tag without sending the action; false when none has it.
  bool selectCellWithTag(std::int64_t tag);
  // Index of the selected cell, -1 when none.
  std::int64_t selectedRow() const { return mSelected; }
  std::int64_t selectedTag() const;
 private:
  friend struct ZkToolkitAccess;
  // The user's choice: selects the cell and sends the action only when the
  // choice moves to another cell.
  void userSelectRow(std::int64_t row);

  std::int64_t mSelected = -1;
};

class ZkMenuItem : public ZkObject {
 public:
  std::string title;
  bool isEnabled() const { return mEnabled; }
  void setEnabled(bool enabled) { mEnabled = enabled; }
  ZkControl::Action action;
  std::int64_t tag = 0;

 private:
  bool mEnabled = true;
};

class ZkMenu : public ZkObject {
 public:
  std::string identifier;
  std::vector<std::shared_ptr<ZkMenuItem>> items;
  ZkMenuItem* itemAtIndex(std::int64_t i) const;
  std::int64_t numberOfItems() const { return static_cast<std::int64_t>(items.size()); }
  bool autoenablesItems() const { return mAutoenables; }
  void setAutoenablesItems(bool autoenables) { mAutoenables = autoenables; }
  // Shows the menu modally at the event's location in the event's window and
  // returns when the user chose an item (its action runs) or dismissed it.
  static void popUpContextMenu(const std::shared_ptr<ZkMenu>& menu, const std::shared_ptr<ZkEvent>& event,
                               ZkView* view);

 private:
  bool mAutoenables = true;
};

class ZkSegmentedControl : public ZkControl {
 public:
  struct Segment {
    std::string label;
    double width = 0;
    bool enabled = true;
    std::shared_ptr<ZkMenu> menu;
  };
  std::vector<Segment> segments;
  std::int64_t segmentCount() const { return static_cast<std::int64_t>(segments.size()); }
  std::int64_t selectedSegment() const { return mSelected; }
  void setSelectedSegment(std::int64_t s) { mSelected = s; }
  void setEnabledForSegment(bool enabled, std::int64_t segment);
  bool isEnabledForSegment(std::int64_t segment) const;
  double widthForSegment(std::int64_t segment) const;
  void setMenuForSegment(std::shared_ptr<ZkMenu> menu, std::int64_t segment);
  std::shared_ptr<ZkMenu> menuForSegment(std::int64_t segment) const;

 private:
  std::int64_t mSelected = -1;
};

// --- Drag and drop --------------------------------------------------------------

enum : std::uint64_t { ZkDragOperationNone = 0, ZkDragOperationMove = 16 };
enum ZkTableViewDropOperation : int { ZkTableViewDropOn = 0, ZkTableViewDropAbove = 1 };

class ZkPasteboard {
 public:
  virtual ~ZkPasteboard() = default;
  // Clears the pasteboard and declares the types it will hold.
  virtual void declareTypes(const std::vector<std::string>& types, ZkObject* owner) = 0;
  // Stores data for a declared type; false for a type not declared.
  virtual bool setDataForType(const std::vector<std::uint8_t>& data, const std::string& type) = 0;
  // The data of a type, or none.
  virtual std::optional<std::vector<std::uint8_t>> dataForType(const std::string& type) const = 0;
  virtual std::vector<std::string> types() const = 0;
};

class ZkDraggingInfo {
 public:
  virtual ~ZkDraggingInfo() = default;
  // The view the drag started in, or null for a drag from another program.
  virtual ZkObject* draggingSource() const = 0;
  virtual ZkPasteboard* draggingPasteboard() const = 0;
};

// --- Tables ---------------------------------------------------------------------

class ZkTableColumn : public ZkObject {
 public:
  std::string identifier;
  std::string headerText;
  // Key of each row object shown in the column.
  std::string boundKey;
  std::shared_ptr<ZkFormatter> formatter;
  bool editable = false;
  double width = 80;
};

class ZkTableViewDelegate {
 public:
  virtual ~ZkTableViewDelegate() = default;
  // After every change of the selected rows, by the user or by the program.
  virtual void tableViewSelectionDidChange(const ZkNotification& notification) { (void)notification; }
  // Before an in-place edit of a cell begins.
  virtual bool tableViewShouldEditTableColumnRow(ZkTableView* table, ZkTableColumn* column, std::int64_t row) {
    (void)table; (void)column; (void)row;
    return true;
  }
};

class ZkTableViewDataSource {
 public:
  virtual ~ZkTableViewDataSource() = default;
  virtual bool tableViewWriteRowsWithIndexesToPasteboard(ZkTableView* table, const ZkIndexSet& rows,
                                                         ZkPasteboard* pasteboard) = 0;
  virtual std::uint64_t tableViewValidateDropProposedRowProposedDropOperation(ZkTableView* table,
                                                                              ZkDraggingInfo* info,
                                                                              std::int64_t row, int operation) = 0;
  virtual bool tableViewAcceptDropRowDropOperation(ZkTableView* table, ZkDraggingInfo* info, std::int64_t row,
                                                   int operation) = 0;
  // True when every change of a value the table's rows show comes with a
  // did-change of its controller (or is the table's own: an edit stored, a
  // drop taken). The table then reads the rows' values again only after one
  // and shows what it read until then, sparing a long table the reading of
  // every row for each picture of it. False (the default): it reads them
  // for every picture.
  virtual bool tableViewRowValuesChangeOnlyWithNotification(const ZkTableView* table) const {
    (void)table;
    return false;
  }
};

// Delegate of the text fields of a table's cells.
class ZkControlTextEditingDelegate {
 public:
  virtual ~ZkControlTextEditingDelegate() = default;
  // At the first change of the text (an edit left without typing has no begin).
  virtual void controlTextDidBeginEditing(const ZkNotification& notification) { (void)notification; }
  // After the formatter accepted the text and the value was stored.
  virtual void controlTextDidEndEditing(const ZkNotification& notification) { (void)notification; }
};

class ZkTableView : public ZkControl {
 public:
  ZkTableView();
  ~ZkTableView() override;

  const std::vector<std::shared_ptr<ZkTableColumn>>& tableColumns() const { return mColumns; }
  void addTableColumn(std::shared_ptr<ZkTableColumn> column) { mColumns.push_back(std::move(column)); }
  bool allowsMultipleSelection = true;

  std::int64_t numberOfRows() const { return static_cast<std::int64_t>(mRows.size()); }
  // The row most recently added to the selection; -1 when none.
  std::int64_t selectedRow() const { return mSelectedRow; }
  const ZkIndexSet& selectedRowIndexes() const { return mSelection; }
  std::int64_t numberOfSelectedRows() const { return static_cast<std::int64_t>(mSelection.count()); }
  // Selects rows (adding to the selection when extend is set). Indexes past
  // the last row are ignored. The delegate hears of a real change only.
  void selectRowIndexesByExtendingSelection(const ZkIndexSet& rows, bool extend);
  void deselectAll();

  // Column and row of a cell's view (or a view inside it); -1 when none.
  std::int64_t columnForView(const ZkView* view) const;
  std::int64_t rowForView(const ZkView* view) const;
  // Starts an in-place edit of a cell (asking the delegate first). With
  // select set the cell's whole text is selected, so typing replaces it.
  void editColumnRowWithEventSelect(std::int64_t column, std::int64_t row, const std::shared_ptr<ZkEvent>& event,
                                    bool select);
  // Ends an in-place edit without storing its text and without notifications.
  void abortEditing();
  std::int64_t editedColumn() const;
  std::int64_t editedRow() const;

  void registerForDraggedTypes(const std::vector<std::string>& types) { mDraggedTypes = types; }
  const std::vector<std::string>& registeredDraggedTypes() const { return mDraggedTypes; }

  void setDelegate(ZkTableViewDelegate* d) { mDelegate = d; }
  ZkTableViewDelegate* delegate() const { return mDelegate; }
  void setDataSource(ZkTableViewDataSource* d) { mDataSource = d; }
  ZkTableViewDataSource* dataSource() const { return mDataSource; }
  void setTextDelegate(ZkControlTextEditingDelegate* d) { mTextDelegate = d; }
  ZkControlTextEditingDelegate* textDelegate() const { return mTextDelegate; }

  // Rows shown: the array of the bound key, read anew at each did-change.
  const ZkObjectArray& rows() const { return mRows; }
  // Text shown in a cell (through the column's formatter).
  std::string displayedText(std::int64_t row, std::int64_t column) const;

  struct Impl;

 private:
  // The toolkit's own hooks, not the module's to call.
  friend struct ZkToolkitAccess;
  // The bound array changed; reloads and drops selected rows past the end
  // (a selection change when any were selected).
  void reloadRows(ZkObjectArray rows);
  Impl* impl() const { return mImpl.get(); }

  std::vector<std::shared_ptr<ZkTableColumn>> mColumns;
  ZkObjectArray mRows;
  ZkIndexSet mSelection;
  std::int64_t mSelectedRow = -1;
  std::vector<std::string> mDraggedTypes;
  ZkTableViewDelegate* mDelegate = nullptr;
  ZkTableViewDataSource* mDataSource = nullptr;
  ZkControlTextEditingDelegate* mTextDelegate = nullptr;
  std::unique_ptr<Impl> mImpl;
};

// --- Windows --------------------------------------------------------------------

class ZkWindow : public ZkObject {
 public:
  ZkWindow();
  ~ZkWindow() override;
  const std::string& title() const { return mTitle; }
  void setTitle(std::string title) { mTitle = std::move(title); }
  ZkRect frame() const { return mFrame; }
  void setFrame(ZkRect frame) { mFrame = frame; }
  std::int64_t windowNumber() const { return mNumber; }
  ZkGraphicsContext graphicsContext() const { return this; }
  const std::shared_ptr<ZkView>& contentView() const { return mContent; }
  // The view with that identifier anywhere in the window, or null.
  ZkView* viewWithIdentifier(std::string_view identifier) const;

 private:
  std::string mTitle;
  ZkRect mFrame;
  std::int64_t mNumber;
  std::shared_ptr<ZkView> mContent;
};

// --- Alerts ----------------------------------------------------------------------

// A modal panel with up to three buttons. Returns 1 for the default button,
// 0 for the alternate and -1 for the other. Texts are shown literally. An
// absent default label shows "OK".
int ZkRunAlertPanel(const std::optional<std::string>& title, const std::optional<std::string>& message,
                    const std::optional<std::string>& defaultButton,
                    const std::optional<std::string>& alternateButton,
                    const std::optional<std::string>& otherButton);

// A modal message with one OK button.
class ZkAlert {
 public:
  void setMessageText(std::string text) { mMessage = std::move(text); }
  void setInformativeText(std::string text) { mInformative = std::move(text); }
  const std::string& messageText() const { return mMessage; }
  const std::string& informativeText() const { return mInformative; }
  // Runs modally; returns 1000 (the first button) when dismissed.
  std::int64_t runModal();

 private:
  std::string mMessage;
  std::string mInformative;
};
