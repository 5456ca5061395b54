// The table view: bound rows, selection, in-place editing, drag and drop.
#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <unordered_map>
#include <set>

#include "ui_internal.h"
#include "zkhost/core/bundle.h"
#include "zkhost/core/strings.h"

namespace {

// The view of the cell being edited; the text field sits inside it.
class ZkTableCellView : public ZkView {
 public:
  // -1 until an edit sets the cell; rowForView and columnForView read these back.
  std::int64_t row = -1;
  std::int64_t column = -1;
};

// The pasteboard of one drag.
class DragPasteboard : public ZkPasteboard {
 public:
  void declareTypes(const std::vector<std::string>& types, ZkObject* owner) override {
    // A new declaration drops both the old types and their data. Duplicates are skipped, so
    // types() keeps the order of first mention.
    mTypes.clear();
    mData.clear();
    for (const auto& t : types)
      if (std::find(mTypes.begin(), mTypes.end(), t) == mTypes.end()) mTypes.push_back(t);
    mOwner = owner;
  }
  bool setDataForType(const std::vector<std::uint8_t>& data, const std::string& type) override {
    // Data is accepted only for a type declared before; otherwise nothing is stored and the caller
    // gets false.
    if (std::find(mTypes.begin(), mTypes.end(), type) == mTypes.end()) return false;
    mData[type] = data;
    return true;
  }
  std::optional<std::vector<std::uint8_t>> dataForType(const std::string& type) const override {
    auto it = mData.find(type);
    // A type that was declared but never filled gives nullopt, not empty data.
    if (it == mData.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> types() const override { return mTypes; }
  // Puts data of a type on the pasteboard whether it was declared or not.
  void put(const std::string& type, std::vector<std::uint8_t> data) {
    if (std::find(mTypes.begin(), mTypes.end(), type) == mTypes.end()) mTypes.push_back(type);
    mData[type] = std::move(data);
  }

 private:
  std::vector<std::string> mTypes;
  std::map<std::string, std::vector<std::uint8_t>> mData;
  ZkObject* mOwner = nullptr;
};

class DraggingInfo : public ZkDraggingInfo {
 public:
  // Borrows both pointers, so it must not outlive the drag that made it.
  DraggingInfo(ZkObject* source, ZkPasteboard* pasteboard) : mSource(source), mPasteboard(pasteboard) {}
  ZkObject* draggingSource() const override { return mSource; }
  ZkPasteboard* draggingPasteboard() const override { return mPasteboard; }

 private:
  ZkObject* mSource;
  ZkPasteboard* mPasteboard;
};

// Appends a value's kind and bytes: equal keys, equal values.
void appendValueKey(std::string& key, const ZkValue& v) {
  key += static_cast<char>(v.index());
  struct {
    std::string& key;
    void bytes(const void* p, std::size_t n) const { key.append(static_cast<const char*>(p), n); }
    void operator()(std::monostate) const {}
    void operator()(bool b) const { key += b ? '1' : '0'; }
    void operator()(std::int64_t i) const { bytes(&i, sizeof i); }
    void operator()(double d) const { bytes(&d, sizeof d); }
    void operator()(const std::string& s) const {
      const std::size_t n = s.size();
      bytes(&n, sizeof n);
      key += s;
    }
  } visitor{key};
  std::visit(visitor, v);
}

std::string plainText(const ZkValue& v) {
  // One overload for each alternative of the value, so a bool is not taken for an integer.
  struct {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool b) const { return b ? "1" : "0"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return zkNumberText(d); }
    std::string operator()(const std::string& s) const { return s; }
  } visitor;
  return std::visit(visitor, v);
}

}  // namespace

struct ZkTableView::Impl {
  // The numbers of the rows' objects (rowIds); an address freed and used
  // again is known by its expired weak reference. Beside the number, where
  // the row's text and the key of the bound values it was made from lie in
  // the texts of the writing that last wrote it (keys, lastRows): a long
  // table formats again only the rows whose values changed, and keeps its
  // rows' texts in two buffers, not one per row.
  struct RowId {
    std::weak_ptr<ZkObject> object;
    std::uint64_t id = 0;
    const ZkObject* address = nullptr;
    std::uint64_t writing = 0;  // 0: never written
    std::size_t keyFrom = 0, keyLength = 0, textFrom = 0, textLength = 0;
  };
  std::string keys;  // the last writing's value keys, row after row
  // The last writing finished and the last one begun: a writing cut short
  // by a throw leaves no entry that reads as of a later one.
  std::uint64_t writings = 0, writingsBegun = 0;
  std::unordered_map<const ZkObject*, RowId> rowIds;
  std::vector<RowId*> places;  // per row, its entry at the last writing (entries stay put in the map)
  std::size_t rowsBytes = 0, idsBytes = 0;  // the texts' lengths at the last writing
  // The last writing's texts and row ends, sent again while nothing told
  // the table that its rows or their values changed.
  bool valuesStale = true;
  zkhost::ui::RowsPart lastRows, lastIds;
  std::vector<const ZkTableColumn*> lastColumns;
  std::uint64_t nextRowId = 1;

  // The edit in progress.
  bool editing = false;
  std::int64_t editRow = -1;
  std::int64_t editColumn = -1;
  // Compared with the row's object after a reload: if another object has moved into the row, the
  // edit is dropped.
  ZkObjectRef editObject;  // the row's object when the edit began
  std::shared_ptr<ZkTableCellView> cellView;
  std::shared_ptr<ZkTextField> field;
  // Decides in end() whether a value is stored at all.
  bool changed = false;  // the text changed (and the begin was sent)

  // Selection changes of the program, the user and reloads all pass through here. For example,
  // selection {2, 5} with selected row 3 makes 5 the selected row.
  static void setSelection(ZkTableView& t, ZkIndexSet next, std::int64_t selectedRow) {
    // The selected row is one of the selection (the last one when the
    // program's or a reload's choice left it out).
    if (next.count() == 0)
      selectedRow = -1;
    else if (selectedRow < 0 || !next.containsIndex(static_cast<std::size_t>(selectedRow)))
      selectedRow = static_cast<std::int64_t>(next.lastIndex());
    // Compares the sets only: moving the selected row within the same selection does not notify
    // the delegate.
    bool changed = !(next == t.mSelection);
    t.mSelection = std::move(next);
    t.mSelectedRow = selectedRow;
    zkhost::ui::touch();
    // Told last, when the table's state is complete, because the delegate may read it or change
    // the table again.
    if (changed && t.mDelegate)
      t.mDelegate->tableViewSelectionDidChange({"ZkTableViewSelectionDidChangeNotification", &t});
  }

  // Ends the edit's state; the field lives on in the caller's hands.
  void clearEdit() {
    // Removes the cell view, and the text field with it, from the table before the references are
    // dropped.
    if (cellView) cellView->removeFromSuperview();
    editing = false;
    editRow = editColumn = -1;
    editObject.reset();
    cellView.reset();
    field.reset();
    changed = false;
    zkhost::ui::touch();
  }

  static std::string textOf(const ZkTableColumn& column, const ZkValue& value) {
    // A formatter that has no text for the value shows an empty cell, not the plain value.
    if (column.formatter) return column.formatter->stringForObjectValue(value).value_or("");
    return plainText(value);
  }

  // A cell's text as a JSON string; a plain text is written straight from
  // the value, without a copy of its own.
  static void appendCellJson(std::string& out, const ZkTableColumn& column, const ZkValue& value) {
    if (const auto* plain = column.formatter ? nullptr : std::get_if<std::string>(&value))
      zkhost::appendJsonString(out, *plain);
    else
      zkhost::appendJsonString(out, textOf(column, value));
  }
};

ZkTableView::ZkTableView() : mImpl(std::make_unique<Impl>()) {}
ZkTableView::~ZkTableView() = default;

// Rows past the end are ignored: asking for {1, 7} in a table of five rows selects only row 1.
void ZkTableView::selectRowIndexesByExtendingSelection(const ZkIndexSet& rows, bool extend) {
  ZkIndexSet valid;
  for (std::size_t i : rows.indexes()) {
    if (i >= mRows.size()) break;  // the indexes rise
    valid.addIndex(i);
  }
  ZkIndexSet next;
  if (extend) {
    // Both sets rise: merged in one pass, each index added in rising order.
    const auto& a = mSelection.indexes();
    const auto& b = valid.indexes();
    std::vector<std::size_t> merged;
    merged.reserve(a.size() + b.size());
    // A row found in both sets appears once in the union.
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
    for (std::size_t i : merged) next.addIndex(i);
  } else {
    next = valid;
  }
  // The last valid row becomes the selected one: extending {1, 4} by {2} gives {1, 2, 4} with row
  // 2 selected. Extending by nothing valid keeps the current row; replacing by nothing valid
  // clears it.
  std::int64_t selected = valid.count() ? static_cast<std::int64_t>(valid.lastIndex()) : (extend ? mSelectedRow : -1);
  Impl::setSelection(*this, std::move(next), selected);
}

void ZkTableView::deselectAll() { Impl::setSelection(*this, ZkIndexSet(), -1); }

void ZkTableView::reloadRows(ZkObjectArray rows) {
  mRows = std::move(rows);
  Impl& im = *mImpl;
  im.valuesStale = true;
  // An edit whose row now shows another object has lost its cell.
  if (im.editing && (im.editRow >= numberOfRows() || mRows[static_cast<std::size_t>(im.editRow)] != im.editObject))
    im.clearEdit();
  ZkIndexSet kept;
  for (std::size_t i : mSelection.indexes())
    if (i < mRows.size()) kept.addIndex(i);
  Impl::setSelection(*this, std::move(kept), mSelectedRow < numberOfRows() ? mSelectedRow : -1);
}

// A position outside the table and a row without an object both give an empty text, so callers
// need not check first.
std::string ZkTableView::displayedText(std::int64_t row, std::int64_t column) const {
  if (row < 0 || row >= numberOfRows() || column < 0 || column >= static_cast<std::int64_t>(mColumns.size()))
    return {};
  const ZkTableColumn& c = *mColumns[static_cast<std::size_t>(column)];
  const ZkObjectRef& obj = mRows[static_cast<std::size_t>(row)];
  if (!obj) return {};
  // Read from the object on each call, so a value changed in the object shows without a reload.
  return Impl::textOf(c, obj->valueForKey(c.boundKey));
}

// Climbs from the given view to the cell being edited, so the text field inside it is recognised
// too. Any other view, or no edit, gives -1.
std::int64_t ZkTableView::columnForView(const ZkView* view) const {
  for (const ZkView* v = view; v; v = v->superview())
    if (mImpl->cellView && v == mImpl->cellView.get()) return mImpl->cellView->column;
  return -1;
}

std::int64_t ZkTableView::rowForView(const ZkView* view) const {
  for (const ZkView* v = view; v; v = v->superview())
    if (mImpl->cellView && v == mImpl->cellView.get()) return mImpl->cellView->row;
  return -1;
}

void ZkTableView::editColumnRowWithEventSelect(std::int64_t column, std::int64_t row,
                                               const std::shared_ptr<ZkEvent>& event, bool select) {
  (void)event;
  (void)select;  // the whole text is always replaced by what the user types
  // A position outside the table is ignored without an error; TableUser::begin checks the range
  // itself to report it.
  if (row < 0 || row >= numberOfRows() || column < 0 || column >= static_cast<std::int64_t>(mColumns.size()))
    return;
  Impl& im = *mImpl;
  if (im.editing) {
    // Asking again for the cell already being edited keeps the text typed so far.
    if (im.editRow == row && im.editColumn == column) return;
    // Moving to another cell ends this edit first; a refused text keeps it.
    zkhost::ui::detail::TableUser::end(*this);
    // Still editing means the formatter refused the old text: that edit stays open and the new one
    // does not start.
    if (im.editing) return;
  }
  ZkTableColumn* c = mColumns[static_cast<std::size_t>(column)].get();
  if (!c->editable) return;
  // The delegate can veto the edit; without a delegate an editable column is enough.
  if (mDelegate && !mDelegate->tableViewShouldEditTableColumnRow(this, c, row)) return;
  // The delegate may have changed the rows.
  if (row >= numberOfRows()) return;
  im.editing = true;
  im.editRow = row;
  im.editColumn = column;
  // Remembered so that end() writes to this object and reloadRows can tell whether the row still
  // shows it.
  im.editObject = mRows[static_cast<std::size_t>(row)];
  im.changed = false;
  im.cellView = std::make_shared<ZkTableCellView>();
  im.cellView->row = row;
  im.cellView->column = column;
  addSubview(im.cellView);
  im.field = std::make_shared<ZkTextField>();
  // The field starts with the text as displayed, formatted where the column has a formatter.
  im.field->stringValue = displayedText(row, column);
  im.cellView->addSubview(im.field);
  zkhost::ui::touch();
}

// Drops the typed text: nothing is stored and the text delegate is not told.
void ZkTableView::abortEditing() {
  if (mImpl->editing) mImpl->clearEdit();
}

std::int64_t ZkTableView::editedColumn() const { return mImpl->editing ? mImpl->editColumn : -1; }
std::int64_t ZkTableView::editedRow() const { return mImpl->editing ? mImpl->editRow : -1; }

// --- The user's side ----------------------------------------------------------

namespace zkhost::ui::detail {

namespace {
// The limit is separate from the number of rows because a drop above may name the place after the
// last row.
void checkRow(const ZkTableView& t, std::int64_t row, std::int64_t limit, const std::string& what) {
  if (row < 0 || row >= limit)
    throw UiError(what + " " + std::to_string(row) + " is out of range: the table has " +
                  std::to_string(t.numberOfRows()) + " rows");
}
}  // namespace

// Replaces the selection by the given rows. They are all checked first, so a refused list leaves
// the old selection in place.
void TableUser::select(ZkTableView& t, const std::vector<std::int64_t>& rows) {
  ZkIndexSet set;
  for (std::int64_t r : rows) {
    checkRow(t, r, t.numberOfRows(), "row");
    if (set.containsIndex(static_cast<std::size_t>(r))) throw UiError("row " + std::to_string(r) + " is given twice");
    set.addIndex(static_cast<std::size_t>(r));
  }
  if (set.count() > 1 && !t.allowsMultipleSelection) throw UiError("the table selects one row at a time");
  // The row named last becomes the selected one: {4, 1} selects rows 1 and 4 with row 1 as the
  // selected row.
  ZkTableView::Impl::setSelection(t, std::move(set), rows.empty() ? -1 : rows.back());
}

// Plays the user's double-click on a cell. False means that no edit of this cell is under way
// afterwards.
bool TableUser::begin(ZkTableView& t, std::int64_t row, std::int64_t column) {
  checkRow(t, row, t.numberOfRows(), "row");
  if (column < 0 || column >= static_cast<std::int64_t>(t.tableColumns().size()))
    throw UiError("column " + std::to_string(column) + " is out of range: the table has " +
                  std::to_string(t.tableColumns().size()) + " columns");
  auto& im = ZkToolkitAccess::impl(t);
  if (im.editing && im.editRow == row && im.editColumn == column) return true;
  // An edit of another cell has to end first; if its text is refused, that edit stays open and
  // this one does not begin.
  if (!commitIfEditing(t)) return false;
  // The double-click's first click selects the row when it is not selected.
  if (!t.selectedRowIndexes().containsIndex(static_cast<std::size_t>(row)))
    ZkTableView::Impl::setSelection(t, ZkIndexSet::indexSetWithIndex(static_cast<std::size_t>(row)), row);
  // Ending the old edit or changing the selection calls delegates, which may have shortened the
  // table.
  if (row >= t.numberOfRows()) return false;
  t.editColumnRowWithEventSelect(column, row, nullptr, true);
  // Asks the state instead of assuming success: the column may not be editable, or the delegate
  // may have said no.
  return im.editing && im.editRow == row && im.editColumn == column;
}

void TableUser::checkTypable(const std::string& text) {
  // A real text field cannot receive U+0000 from the keyboard, and the
  // host's strings would end there: the text would be saved cut short.
  if (text.find('\0') != std::string::npos) throw UiError("typed text cannot hold the character U+0000");
}

// Replaces the whole text of the field; it does not append.
void TableUser::type(ZkTableView& t, const std::string& text) {
  auto& im = ZkToolkitAccess::impl(t);
  if (!im.editing) throw UiError("no cell is being edited");
  checkTypable(text);
  // A reference of our own keeps the field alive even if the delegate called below ends the edit.
  auto field = im.field;
  if (!im.changed) {
    // The first change of the text begins the edit, as on the desktop.
    im.changed = true;
    if (t.textDelegate())
      t.textDelegate()->controlTextDidBeginEditing({"ZkControlTextDidBeginEditingNotification", field.get()});
  }
  field->stringValue = text;
  touch();
}

std::string TableUser::end(ZkTableView& t) {
  auto& im = ZkToolkitAccess::impl(t);
  if (!im.editing) throw UiError("no cell is being edited");
  auto field = im.field;
  ZkTableColumn& column = *t.tableColumns()[static_cast<std::size_t>(im.editColumn)];
  ZkObjectRef object = im.editObject;
  if (!im.changed) {
    im.clearEdit();
    if (t.textDelegate()) t.textDelegate()->controlTextDidEndEditing({"ZkControlTextDidEndEditingNotification", field.get()});
    return "unchanged";
  }
  ZkValue value = field->stringValue;
  if (column.formatter) {
    std::optional<std::string> error;
    ZkValue judged;
    if (!column.formatter->getObjectValue(judged, field->stringValue, &error)) {
      ZkWindow* w = t.window();
      showDetachedAlert(w ? w->title() : std::string(), error.value_or("The value is not valid."));
      return "refused";
    }
    value = std::move(judged);
  }
  if (object) object->setValueForKey(column.boundKey, value);
  im.valuesStale = true;
  std::string stored = object ? ZkTableView::Impl::textOf(column, object->valueForKey(column.boundKey)) : "";
  im.clearEdit();
  if (t.textDelegate()) t.textDelegate()->controlTextDidEndEditing({"ZkControlTextDidEndEditingNotification", field.get()});
  std::string now = object ? ZkTableView::Impl::textOf(column, object->valueForKey(column.boundKey)) : "";
  return now == stored ? "allowed" : "reverted";
}

// True when no edit is open any more. It goes by the state, not by the text end() returns, so a
// refused text gives false.
bool TableUser::commitIfEditing(ZkTableView& t) {
  if (!ZkToolkitAccess::impl(t).editing) return true;
  end(t);
  return !ZkToolkitAccess::impl(t).editing;
}

nlohmann::json TableUser::drag(ZkTableView& t, ZkTableView* source, const std::vector<std::int64_t>& rows,
                               std::int64_t row, int operation,
                               const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& pasteboard,
                               bool replacePasteboard) {
  checkRow(t, row, t.numberOfRows() + (operation == ZkTableViewDropAbove ? 1 : 0), "drop row");
  DragPasteboard pb;
  if (source) {
    ZkIndexSet set;
    for (std::int64_t r : rows) {
      checkRow(*source, r, source->numberOfRows(), "dragged row");
      set.addIndex(static_cast<std::size_t>(r));
    }
    if (set.count() == 0) throw UiError("a drag from a table takes at least one row");
    if (!commitIfEditing(*source)) return {{"result", "refused"}, {"reason", "the edited cell refused its text"}};
    // Pressing on rows that are not the selection selects them first.
    if (!(set == source->selectedRowIndexes()))
      ZkTableView::Impl::setSelection(*source, set, rows.back());
    if (!source->dataSource() || !source->dataSource()->tableViewWriteRowsWithIndexesToPasteboard(source, set, &pb))
      return {{"result", "not started"}};
  }
  if (replacePasteboard) {
    if (!source) pb.declareTypes({}, nullptr);
    for (const auto& [type, data] : pasteboard) pb.put(type, data);
  }
  if (&t != source && !commitIfEditing(t)) return {{"result", "refused"}, {"reason", "the edited cell refused its text"}};
  // The source's callback may have changed the rows.
  checkRow(t, row, t.numberOfRows() + (operation == ZkTableViewDropAbove ? 1 : 0), "drop row");
  // Only a table registered for one of the dragged types is a destination.
  bool takes = false;
  for (const auto& type : pb.types())
    for (const auto& registered : t.registeredDraggedTypes()) takes = takes || type == registered;
  if (!takes || !t.dataSource()) return {{"result", "refused"}, {"reason", "the table takes none of the dragged types"}};
  DraggingInfo info(source, &pb);
  std::uint64_t op = t.dataSource()->tableViewValidateDropProposedRowProposedDropOperation(&t, &info, row, operation);
  if (op == ZkDragOperationNone) return {{"result", "refused"}, {"reason", "the table refused the drop"}};
  bool accepted = t.dataSource()->tableViewAcceptDropRowDropOperation(&t, &info, row, operation);
  valuesChanged(t);
  if (source) valuesChanged(*source);
  touch();
  return {{"result", accepted ? "accepted" : "declined"}};
}


void TableUser::valuesChanged(ZkTableView& t) { ZkToolkitAccess::impl(t).valuesStale = true; }

namespace {
// Appends a kept text and its row ends, moved by where it now begins.
void appendKept(RowsPart& to, const RowsPart& kept) {
  const std::size_t from = to.json.size();
  to.json += kept.json;
  to.ends.reserve(to.ends.size() + kept.ends.size());
  for (std::size_t end : kept.ends) to.ends.push_back(from + end);
}
// Keeps what the last count rows of part wrote from from on, as appendKept takes it.
void keepTail(RowsPart& kept, const RowsPart& part, std::size_t from, std::size_t count) {
  kept.json.assign(part.json, from);
  kept.ends.clear();
  for (std::size_t k = part.ends.size() - count; k < part.ends.size(); ++k) kept.ends.push_back(part.ends[k] - from);
}
}  // namespace

void TableUser::writeRows(const ZkTableView& t, RowsPart& rows, RowsPart& ids) {
  ZkTableView::Impl& im = ZkToolkitAccess::impl(t);
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(t.numberOfRows(), 0));
  const auto& columns = t.tableColumns();
  std::vector<const ZkTableColumn*> columnsNow;
  columnsNow.reserve(columns.size());
  for (const auto& c : columns) columnsNow.push_back(c.get());
  const bool notified = t.dataSource() && t.dataSource()->tableViewRowValuesChangeOnlyWithNotification(&t);
  if (notified && !im.valuesStale && columnsNow == im.lastColumns) {
    appendKept(rows, im.lastRows);
    appendKept(ids, im.lastIds);
    return;
  }
  const LanguageHold language;  // the cells' formatters ask for it once, not per cell
  // About as long as the last time (the first time, a guess from the rows):
  // a long table's text is not copied as it grows.
  rows.json.reserve(rows.json.size() + (im.rowsBytes ? im.rowsBytes : count * 8 * columns.size()) + 64);
  ids.json.reserve(ids.json.size() + (im.idsBytes ? im.idsBytes : count * 8) + 64);
  const std::size_t rowsFrom = rows.json.size(), idsFrom = ids.json.size();
  rows.json += '[';
  ids.json += '[';
  rows.ends.reserve(rows.ends.size() + count);
  ids.ends.reserve(ids.ends.size() + count);
  std::vector<ZkValue> values(columns.size());
  std::string key, keys;
  keys.reserve(im.keys.size() + 64);
  const std::uint64_t writing = ++im.writingsBegun;
  // Most rows stand where they stood the last time: their entry is found
  // by place before it is looked up by object.
  std::vector<ZkTableView::Impl::RowId*> places(count, nullptr);
  im.rowIds.reserve(count);
  for (std::size_t r = 0; r < count; ++r) {
    if (r) {
      rows.json += ',';
      ids.json += ',';
    }
    const ZkObjectRef& obj = t.rows()[r];
    if (!obj) {
      // A row without an object shows empty cells and has no number.
      rows.json += '[';
      for (std::size_t c = 0; c < columns.size(); ++c) rows.json += c ? ",\"\"" : "\"\"";
      rows.json += ']';
      ids.json += "null";
      rows.ends.push_back(rows.json.size());
      ids.ends.push_back(ids.json.size());
      continue;
    }
    ZkTableView::Impl::RowId* found = r < im.places.size() ? im.places[r] : nullptr;
    if (!found || found->address != obj.get()) found = &im.rowIds[obj.get()];
    ZkTableView::Impl::RowId& entry = *found;
    places[r] = &entry;
    if (entry.id == 0 || entry.object.expired()) {
      entry.object = obj;
      entry.address = obj.get();
      entry.id = im.nextRowId++;
    }
    // The text is made from the values alone: the same values, the same text.
    key.clear();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      values[c] = obj->valueForKey(columns[c]->boundKey);
      appendValueKey(key, values[c]);
    }
    // The row's last text: in this writing's texts when its object stands
    // in an earlier row too, else in the last writing's.
    const bool thisWriting = entry.writing == writing;
    const bool lastWriting = entry.writing != 0 && entry.writing == im.writings;
    const std::string& oldKeys = thisWriting ? keys : im.keys;
    const bool same = (thisWriting || lastWriting) && entry.keyLength == key.size() &&
                      oldKeys.compare(entry.keyFrom, key.size(), key) == 0;
    const std::size_t textFrom = rows.json.size();
    if (same && thisWriting) {
      rows.json.append(rows.json, rowsFrom + entry.textFrom, entry.textLength);
    } else {
      if (same) {
        rows.json.append(im.lastRows.json, entry.textFrom, entry.textLength);
      } else {
        rows.json += '[';
        for (std::size_t c = 0; c < columns.size(); ++c) {
          if (c) rows.json += ',';
          ZkTableView::Impl::appendCellJson(rows.json, *columns[c], values[c]);
        }
        rows.json += ']';
      }
      entry.writing = writing;
      entry.keyFrom = keys.size();
      entry.keyLength = key.size();
      keys += key;
      entry.textFrom = textFrom - rowsFrom;
      entry.textLength = rows.json.size() - textFrom;
    }
    rows.ends.push_back(rows.json.size());
    char number[24];
    const auto written = std::to_chars(number, number + sizeof number, entry.id);
    ids.json.append(number, written.ptr);
    ids.ends.push_back(ids.json.size());
  }
  rows.json += ']';
  ids.json += ']';
  im.rowsBytes = rows.json.size() - rowsFrom;
  im.idsBytes = ids.json.size() - idsFrom;
  im.places = std::move(places);
  im.keys = std::move(keys);
  im.writings = writing;
  // Forget the objects gone, once they are most of what is kept.
  if (im.rowIds.size() > 2 * count + 16) {
    std::erase_if(im.rowIds, [](const auto& e) { return e.second.object.expired(); });
    im.places.clear();
  }
  keepTail(im.lastRows, rows, rowsFrom, count);
  keepTail(im.lastIds, ids, idsFrom, count);
  im.lastColumns = std::move(columnsNow);
  im.valuesStale = false;
}

nlohmann::json TableUser::snapshot(const ZkTableView& t, bool withRows) {
  nlohmann::json columns = nlohmann::json::array();
  for (const auto& c : t.tableColumns()) {
    columns.push_back({{"identifier", c->identifier},
                       {"header", c->headerText},
                       {"key", c->boundKey},
                       {"editable", c->editable},
                       {"formatter", c->formatter ? nlohmann::json(className(&typeid(*c->formatter)))
                                                  : nlohmann::json(nullptr)}});
  }
  nlohmann::json rows = nlohmann::json::array();
  const LanguageHold language;
  if (withRows) {
    rows.get_ref<nlohmann::json::array_t&>().reserve(static_cast<std::size_t>(std::max<std::int64_t>(t.numberOfRows(), 0)));
    for (std::int64_t r = 0; r < t.numberOfRows(); ++r) {
      nlohmann::json cells = nlohmann::json::array();
      for (std::int64_t c = 0; c < static_cast<std::int64_t>(t.tableColumns().size()); ++c)
        cells.push_back(t.displayedText(r, c));
      rows.push_back(std::move(cells));
    }
  }
  nlohmann::json selection = nlohmann::json::array();
  for (std::size_t i : t.selectedRowIndexes().indexes()) selection.push_back(i);
  const auto& im = ZkToolkitAccess::impl(t);
  nlohmann::json editing = nullptr;
  if (im.editing)
    editing = {{"row", im.editRow}, {"column", im.editColumn}, {"text", im.field->stringValue}, {"changed", im.changed}};
  // Moved in, not copied: a long table's rows are most of a snapshot's cost.
  nlohmann::json j = {{"columns", std::move(columns)},
                      {"selection", std::move(selection)},
                      {"selectedRow", t.selectedRow()},
                      {"multipleSelection", t.allowsMultipleSelection},
                      {"editing", std::move(editing)},
                      {"draggedTypes", t.registeredDraggedTypes()}};
  if (withRows) j["rows"] = std::move(rows);
  return j;
}

}  // namespace zkhost::ui::detail
