// A dialog controller's window as a modal of the stack: the user's acts of
// scripts and the page (select, click, edit, drag, ok ...) applied to it, and
// its snapshot.
#include <algorithm>
#include <map>

#include "ui_internal.h"
#include "zkhost/core/console.h"

namespace zkhost::ui::detail {

// Puts a dialog controller's window on the modal stack while it runs. Acts arrive as JSON at
// apply(), which finds the view each one names, refuses hidden or disabled ones, and hands table
// work to TableUser. Snapshots walk the same view tree, with a table's rows either inside the JSON
// or moved into parts of their own. The modal adds no state beyond its reference to the
// controller, so acts and snapshots work on the live views. runWindowModal() ties the modal's life
// to one run of the window.
const std::vector<Modal*>& stackList();

// Appends to out without clearing it, and lists a table before any tables nested inside it. The
// starting view itself is not tested and must not be null. The pointers are borrowed from the view
// tree.
void collectTables(const ZkView* v, std::vector<ZkTableView*>& out) {
  for (const auto& child : v->subviews()) {
    if (auto* t = dynamic_cast<ZkTableView*>(child.get())) out.push_back(t);
    collectTables(child.get(), out);
  }
}

namespace {

// A view counts as hidden when it or any ancestor is, so the walk goes up to the root. A null view
// gives false.
bool hiddenInWindow(const ZkView* v) {
  for (; v; v = v->superview())
    if (v->isHidden()) return true;
  return false;
}

// Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31. Empty text gives no
// bytes, and an odd length is refused before any digit is read, so hex[i + 1] stays in range.
std::vector<std::uint8_t> hexBytes(const std::string& hex, const std::string& what) {
  if (hex.size() % 2) throw UiError(what + " must be hexadecimal digits in pairs");
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    auto digit = [&](char ch) -> int {
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      throw UiError(what + " must be hexadecimal digits in pairs");
    };
    out.push_back(static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return out;
}

// Checks the shape only: order, duplicates and negative numbers pass through unchanged, and an
// empty array gives an empty list.
std::vector<std::int64_t> rowList(const nlohmann::json& v, const std::string& what) {
  if (!v.is_array()) throw UiError(what + " must be an array of rows");
  std::vector<std::int64_t> rows;
  rows.reserve(v.size());
  const std::string each = what + "'s rows";  // once, not per row of a long list
  for (const auto& r : v) rows.push_back(intArg(r, each));
  return rows;
}

// Range is not checked here. The braces evaluate left to right, so when both numbers are bad the
// error names the row.
std::pair<std::int64_t, std::int64_t> cellArg(const nlohmann::json& v, const std::string& what) {
  if (!v.is_array() || v.size() != 2) throw UiError(what + " must be [row, column]");
  return {intArg(v[0], what + "'s row"), intArg(v[1], what + "'s column")};
}

class WindowModal : public Modal {
 public:
  explicit WindowModal(ZkOCModalWindowController& c) : mC(c) {}

  Kind kind() const override { return Kind::Window; }
  std::string name() const override { return ui().name; }
  ZkWindow* window() const { return mC.window(); }

  nlohmann::json snapshot() const override { return describe(nullptr); }

  // The index keeps the parts of stacked dialogs apart when their tables share a name: table
  // "list" at index 1 gives "rows 1 list" and "rowIds 1 list".
  nlohmann::json snapshotApart(std::size_t index, std::vector<RowsPart>& parts) const override {
    Apart apart{parts, "rows " + std::to_string(index) + " ", "rowIds " + std::to_string(index) + " "};
    return describe(&apart);
  }

  // An act that cannot apply throws UiError, while an outcome a user can meet, such as a refused
  // text or a denied edit, comes back as a result. Where a key is read with at() and no contains()
  // check, a missing one raises the JSON library's own exception.
  nlohmann::json apply(const std::string& act, const nlohmann::json& e) override {
    if (act == "ok") {
      // Open edits end before onOK() runs, so the controller does not confirm over a half-typed
      // cell. A refusal returns first and leaves the window open.
      if (!commitAll()) return {{"result", "refused"}, {"reason", "the edited cell refused its text"}};
      ControllerAccess::confirm(mC);
      // onOK() may decide not to close, so the answer comes from isDone() and not from the act.
      return {{"result", isDone() ? "closed" : "open"}};
    }
    if (act == "cancel") {
      abortAll();
      mC.cancel();
      return {{"result", "cancelled"}};
    }
    if (act == "click") return click(e);
    if (act == "radio") {
      auto* m = dynamic_cast<ZkMatrix*>(usable(e.at("radio")));
      if (!m) throw UiError(e.at("radio").dump() + " is not a radio matrix");
      if (!e.contains("tag")) throw UiError("a radio act names the cell's \"tag\"");
      std::int64_t tag = intArg(e.at("tag"), "\"tag\"");
      // The matrix selects by position, so the tag is turned into an index first: with tags 10 and
      // 20, tag 20 selects row 1. Among equal tags the first cell wins.
      for (std::size_t i = 0; i < m->cells.size(); ++i) {
        if (m->cells[i].tag != tag) continue;
        // Read before the selection moves; afterwards the two would compare equal and the result
        // could not tell a change.
        bool moved = m->selectedRow() != static_cast<std::int64_t>(i);
        ZkToolkitAccess::userSelectRow(*m, static_cast<std::int64_t>(i));
        return {{"result", moved ? "changed" : "unchanged"}};
      }
      throw UiError("radio matrix " + e.at("radio").dump() + " has no cell with tag " + std::to_string(tag));
    }
    if (act == "select") {
      ZkTableView& t = table(e);
      // Parsed before the open edit is ended, so a malformed list throws and leaves the edit as it
      // was.
      auto rows = rowList(e.at("select"), "\"select\"");
      if (!TableUser::commitIfEditing(t)) return {{"result", "refused"}, {"reason", "the edited cell refused its text"}};
      TableUser::select(t, rows);
      return {{"result", "selected"}};
    }
    if (act == "begin") {
      auto [row, column] = cellArg(e.at("begin"), "\"begin\"");
      return {{"result", TableUser::begin(table(e), row, column) ? "editing" : "denied"}};
    }
    if (act == "type") {
      TableUser::type(table(e), stringArg(e.at("type"), "\"type\""));
      return {{"result", "typed"}};
    }
    if (act == "end") {
      ZkTableView& t = table(e);
      return {{"result", TableUser::end(t)}};
    }
    if (act == "abort") {
      ZkTableView& t = table(e);
      // A stray abort is an error here, unlike in abortAll(), which calls abortEditing() on each
      // table without asking.
      if (t.editedRow() < 0) throw UiError("no cell is being edited");
      t.abortEditing();
      return {{"result", "aborted"}};
    }
    if (act == "edit") {
      auto [row, column] = cellArg(e.at("edit"), "\"edit\"");
      if (!e.contains("text")) throw UiError("an edit act gives the \"text\" to type");
      const std::string& text = stringArg(e.at("text"), "\"text\"");
      // Checked before begin(), so that a text that cannot be typed does not leave a cell open for
      // editing.
      TableUser::checkTypable(text);
      ZkTableView& t = table(e);
      if (!TableUser::begin(t, row, column)) return {{"result", "denied"}};
      TableUser::type(t, text);
      return {{"result", TableUser::end(t)}};
    }
    if (act == "drag") return drag(e);
    throw UiError("a dialog window is on top: \"" + act + "\" does not apply to it");
  }

  // Finishes with 0 directly, without the controller's cancel() that the "cancel" act calls.
  void cancelForAbort() override {
    abortAll();
    finish(0);
  }

 private:
  // Where a snapshot that keeps rows apart puts them.
  struct Apart {
    std::vector<RowsPart>& parts;
    std::string prefix;  // of the parts' names, before the table's name
    std::string idsPrefix;  // of the row numbers' parts' names
  };

  // A null apart keeps the rows inside the JSON. Menus are keyed by identifier, so a later menu
  // with the same one replaces the earlier.
  nlohmann::json describe(Apart* apart) const {
    nlohmann::json views = nlohmann::json::object();
    snapshotViews(*window()->contentView(), views, apart);
    nlohmann::json menus = nlohmann::json::object();
    for (const auto& m : ui().menus)
      menus[m->identifier] = {{"autoenablesItems", m->autoenablesItems()}, {"items", menuItemsJson(*m)}};
    return {{"kind", "window"},
            {"interface", ui().name},
            {"title", window()->title()},
            {"helpTag", mC.dlgHelpTag()},
            {"frame", frameJson(window()->frame())},
            {"views", std::move(views)},
            {"menus", std::move(menus)}};
  }

  // The interface must be loaded before a modal is made for the controller, since the optional is
  // read unchecked.
  const LoadedInterface& ui() const { return *ZkToolkitAccess::impl(mC).ui; }

  ZkView* find(const nlohmann::json& name) const {
    const std::string& id = stringArg(name, "a view's name");
    if (ZkView* v = window()->viewWithIdentifier(id)) return v;
    throw UiError("no view \"" + id + "\" in " + ui().name);
  }

  // Hiding is inherited from ancestors, but the enabled state is asked of the named view alone. A
  // view that is not a control has no such state and passes.
  ZkView* usable(const nlohmann::json& name) const {
    ZkView* v = find(name);
    if (hiddenInWindow(v)) throw UiError("view " + name.dump() + " is hidden");
    if (auto* c = dynamic_cast<ZkControl*>(v); c && !c->isEnabled()) throw UiError("view " + name.dump() + " is disabled");
    return v;
  }

  ZkTableView& table(const nlohmann::json& e) const {
    // "view" names the table when the window has several (a key that sorts
    // after every act's key, so the act stays a step's first key).
    if (e.contains("view")) {
      auto* t = dynamic_cast<ZkTableView*>(usable(e.at("view")));
      if (!t) throw UiError(e.at("view").dump() + " is not a table");
      return *t;
    }
    std::vector<ZkTableView*> tables;
    collectTables(window()->contentView().get(), tables);
    // Hidden tables count too: with one shown and one hidden, the act must still name its table.
    if (tables.size() != 1)
      throw UiError(ui().name + " has " + std::to_string(tables.size()) + " tables: name one with \"view\"");
    // Called only for its hidden and disabled checks; the view it returns is not needed.
    usable(nlohmann::json(tables[0]->identifier()));
    return *tables[0];
  }

  std::vector<ZkTableView*> tables() const {
    std::vector<ZkTableView*> out;
    collectTables(window()->contentView().get(), out);
    return out;
  }

  // Stops at the first refusal: tables before it have already ended their edits, and those after
  // it are not touched.
  bool commitAll() {
    for (ZkTableView* t : tables())
      if (!TableUser::commitIfEditing(*t)) return false;
    return true;
  }

  void abortAll() {
    for (ZkTableView* t : tables()) t->abortEditing();
  }

  nlohmann::json click(const nlohmann::json& e) {
    ZkView* v = usable(e.at("click"));
    if (auto* s = dynamic_cast<ZkSegmentedControl*>(v)) {
      if (!e.contains("segment")) throw UiError("a click on a segmented control names the \"segment\"");
      std::int64_t seg = intArg(e.at("segment"), "\"segment\"");
      // Comes before isEnabledForSegment(), which then gets a valid index: with 3 segments, 0 to 2
      // pass and 3 throws.
      if (seg < 0 || seg >= s->segmentCount())
        throw UiError("segment " + std::to_string(seg) + " is out of range: " + e.at("click").dump() + " has " +
                      std::to_string(s->segmentCount()));
      if (!s->isEnabledForSegment(seg)) throw UiError("segment " + std::to_string(seg) + " of " + e.at("click").dump() + " is disabled");
      // Set before the action is sent, so that a handler asking for the selected segment finds the
      // new one.
      s->setSelectedSegment(seg);
      touch();
      s->sendAction();
      return {{"result", "clicked"}};
    }
    if (e.contains("segment")) throw UiError(e.at("click").dump() + " is not a segmented control");
    if (auto* b = dynamic_cast<ZkButton*>(v)) {
      // These roles go through apply(), so a click commits or aborts open edits just as the act
      // does. The button's own action is not sent, and the result is that act's, not "clicked".
      if (b->role == "ok") return apply("ok", e);
      if (b->role == "cancel") return apply("cancel", e);
    }
    auto* c = dynamic_cast<ZkControl*>(v);
    if (!c || !c->hasAction()) throw UiError(e.at("click").dump() + " does nothing when clicked");
    c->sendAction();
    return {{"result", "clicked"}};
  }

  nlohmann::json drag(const nlohmann::json& e) {
    ZkTableView& dest = table(e);
    auto rows = rowList(e.at("drag"), "\"drag\"");
    bool to = e.contains("to");
    bool on = e.contains("on");
    // Equal flags mean both keys or neither, so one test refuses both cases.
    if (to == on) throw UiError("a drag drops either \"to\" a row (above it) or \"on\" a row");
    std::int64_t row = intArg(e.at(to ? "to" : "on"), to ? "\"to\"" : "\"on\"");
    int operation = to ? ZkTableViewDropAbove : ZkTableViewDropOn;
    // Without "from", the rows move within the destination table itself.
    ZkTableView* source = &dest;
    bool outside = false;
    if (e.contains("from")) {
      const std::string& from = stringArg(e.at("from"), "\"from\"");
      // "outside" is a reserved word here, so a table with that identifier cannot be named as the
      // source.
      if (from == "outside") {
        source = nullptr;
        outside = true;
      } else {
        source = dynamic_cast<ZkTableView*>(usable(e.at("from")));
        if (!source) throw UiError(e.at("from").dump() + " is not a table");
      }
    }
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pasteboard;
    bool replace = false;
    if (e.contains("pasteboard")) {
      const auto& pb = e.at("pasteboard");
      if (!pb.is_object()) throw UiError("\"pasteboard\" maps types to hexadecimal data");
      for (const auto& [type, hex] : pb.items())
        pasteboard.emplace_back(type, hexBytes(stringArg(hex, "pasteboard data"), "pasteboard data"));
      // Set even for an empty object, which then replaces what the source wrote with nothing.
      replace = true;
    } else if (outside) {
      // Another program of the same kind drags those rows: its payload is
      // well formed, only its source is not this table.
      ZkIndexSet set;
      for (std::int64_t r : rows) {
        // Refused before the cast, which would turn -1 into the largest size_t.
        if (r < 0) throw UiError("a dragged row must not be negative");
        set.addIndex(static_cast<std::size_t>(r));
      }
      // Each type the destination registered gets the same archived rows, so whichever one it
      // reads carries them.
      for (const auto& type : dest.registeredDraggedTypes())
        pasteboard.emplace_back(type, zkArchivedDataWithIndexSet(set));
      replace = true;
    }
    return TableUser::drag(dest, source, rows, row, operation, pasteboard, replace);
  }

  // Builds one flat object keyed by identifier. A view without one is left out, but its children
  // are still visited; of two equal identifiers, the later visited replaces the earlier.
  static void snapshotViews(const ZkView& parent, nlohmann::json& out, Apart* apart) {
    for (const auto& child : parent.subviews()) {
      const ZkView& v = *child;
      if (!v.identifier().empty()) out[v.identifier()] = viewJson(v, apart);
      snapshotViews(v, out, apart);
    }
  }

  static nlohmann::json viewJson(const ZkView& v, Apart* apart) {
    nlohmann::json j = {{"frame", frameJson(v.frame())}, {"hidden", v.isHidden()}};
    if (auto* c = dynamic_cast<const ZkControl*>(&v)) j["enabled"] = c->isEnabled();
    // The first cast that matches decides the class, so a type derived from another in this chain
    // must be tested before it.
    if (auto* t = dynamic_cast<const ZkTableView*>(&v)) {
      j["class"] = "ZkTableView";
      nlohmann::json table = TableUser::snapshot(*t, !apart);
      for (auto& [key, value] : table.items()) j[key] = std::move(value);
      if (apart) {
        RowsPart part{apart->prefix + v.identifier(), {}, {}};
        RowsPart ids{apart->idsPrefix + v.identifier(), {}, {}};
        TableUser::writeRows(*t, part, ids);
        // The name is copied into the JSON before the part is moved away on the next line.
        j["rowsPart"] = part.name;
        apart->parts.push_back(std::move(part));
        j["rowIdsPart"] = ids.name;
        apart->parts.push_back(std::move(ids));
      }
    } else if (auto* s = dynamic_cast<const ZkSegmentedControl*>(&v)) {
      j["class"] = "ZkSegmentedControl";
      nlohmann::json segs = nlohmann::json::array();
      for (const auto& seg : s->segments)
        segs.push_back({{"label", seg.label},
                        {"width", seg.width},
                        {"enabled", seg.enabled},
                        {"menu", seg.menu ? nlohmann::json(seg.menu->identifier) : nlohmann::json(nullptr)}});
      j["segments"] = segs;
      j["selectedSegment"] = s->selectedSegment();
    } else if (auto* m = dynamic_cast<const ZkMatrix*>(&v)) {
      j["class"] = "ZkMatrix";
      nlohmann::json cells = nlohmann::json::array();
      for (const auto& cell : m->cells) cells.push_back({{"tag", cell.tag}, {"title", cell.title}});
      j["cells"] = cells;
      j["selectedTag"] = m->selectedTag();
    } else if (auto* b = dynamic_cast<const ZkButton*>(&v)) {
      j["class"] = "ZkButton";
      j["title"] = b->title;
      j["role"] = b->role;
    } else if (auto* l = dynamic_cast<const ZkTextLabel*>(&v)) {
      j["class"] = "ZkTextLabel";
      j["text"] = l->text;
    } else if (dynamic_cast<const ZkScrollView*>(&v)) {
      j["class"] = "ZkScrollView";
    } else {
      j["class"] = "ZkView";
    }
    return j;
  }

  // Not owned; the controller must outlive the modal.
  ZkOCModalWindowController& mC;
};

}  // namespace

// Other kinds of modal are skipped but still take up an index: with window 7, an alert and window
// 9 on the stack, number 9 gives 2.
std::int64_t stackIndexOfWindowNumber(std::int64_t windowNumber) {
  const auto& stack = stackList();
  for (std::size_t i = 0; i < stack.size(); ++i)
    if (auto* w = dynamic_cast<WindowModal*>(stack[i]); w && w->window() && w->window()->windowNumber() == windowNumber)
      return static_cast<std::int64_t>(i);
  return -1;
}

std::int64_t runWindowModal(ZkOCModalWindowController& c) {
  WindowModal modal(c);
  ZkToolkitAccess::impl(c).modal = &modal;
  // Resets the pointer even when runModal() throws. Being declared after modal, it is destroyed
  // first, so the controller does not keep a pointer to a dead modal.
  struct Clear {
    ZkOCModalWindowController& c;
    ~Clear() { ZkToolkitAccess::impl(c).modal = nullptr; }
  } clear{c};
  return runModal(modal);
}

// A key may have several tables, and binding the same one twice lists it twice. Only the pointer
// is kept, so the table must outlive its binding.
void bindTable(const ZkOCModalWindowController* c, const std::string& key, ZkTableView* table) {
  ZkToolkitAccess::impl(*c).bindings[key].push_back(table);
}

void unbindController(const ZkOCModalWindowController* c) { ZkToolkitAccess::impl(*c).bindings.clear(); }

}  // namespace zkhost::ui::detail
