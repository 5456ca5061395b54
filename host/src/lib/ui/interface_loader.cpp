// Interface files (docs/interface-files.md): JSON in the bundle's Resources/
// that describes a dialog's window, its views, menus and connections. The
// loader builds everything and checks every name first, then connects the
// controller, so a faulty file leaves the controller as it was.
#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "ui_internal.h"
#include "zkhost/ui/json_input.h"
#include "zkhost/ui/json_resources.h"

namespace zkhost::ui::detail {

// The cast back only works if the caller passed the address of a std::type_info, as &typeid(x)
// gives. __cxa_demangle returns a malloc'ed buffer or null, hence the std::free, which accepts
// null; if demangling fails, the raw name from name() is returned instead.
std::string className(const void* typeInfo) {
  const auto* ti = static_cast<const std::type_info*>(typeInfo);
  int status = 0;
  char* demangled = abi::__cxa_demangle(ti->name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : ti->name();
  std::free(demangled);
  return name;
}

namespace {

constexpr const char* kFormat = "zk-interface/1";

struct LoadError {
  std::string message;
};

// Collects what the controller offers by name when Loader's constructor calls connectOutlets. The
// loader checks the file's "outlet" and "action" names against these two maps. Registering a name
// a second time replaces the earlier entry.
class Registry : public ZkOutletRegistry {
 public:
  void addOutlet(const std::string& name, std::function<bool(const ZkObjectRef&)> setter) override {
    outlets[name] = std::move(setter);
  }
  void addAction(const std::string& selector, ZkControl::Action action) override {
    actions[selector] = std::move(action);
  }
  std::map<std::string, std::function<bool(const ZkObjectRef&)>> outlets;
  std::map<std::string, ZkControl::Action> actions;
};

// One JSON object of the file; every field read is marked so that unknown
// (misspelt) fields are refused instead of silently ignored.
class Node {
 public:
  // Keeps a reference to the JSON value, not a copy, so the parsed document must outlive the Node.
  // The position text goes in front of each error message.
  Node(const nlohmann::json& j, std::string where) : mJ(j), mWhere(std::move(where)) {
    if (!j.is_object()) fail("must be an object");
  }
  const std::string& where() const { return mWhere; }
  [[noreturn]] void fail(const std::string& what) const { throw LoadError{mWhere + ": " + what}; }

  const nlohmann::json* opt(const std::string& key) {
    // The key is marked before the lookup, so asking for a field counts as knowing it, whether or
    // not the file gives it.
    mUsed.insert(key);
    auto it = mJ.find(key);
    return it == mJ.end() ? nullptr : &*it;
  }
  const nlohmann::json& req(const std::string& key) {
    const nlohmann::json* v = opt(key);
    if (!v) fail("field \"" + key + "\" is missing");
    return *v;
  }
  std::string str(const std::string& key) {
    const auto& v = req(key);
    if (!v.is_string()) fail("field \"" + key + "\" must be a text");
    return v.get<std::string>();
  }
  std::optional<std::string> optStr(const std::string& key) {
    const auto* v = opt(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail("field \"" + key + "\" must be a text");
    return v->get<std::string>();
  }
  bool optBool(const std::string& key, bool fallback) {
    const auto* v = opt(key);
    // The fallback covers only an absent field. A field that is present with another type, null
    // included, is an error.
    if (!v) return fallback;
    if (!v->is_boolean()) fail("field \"" + key + "\" must be true or false");
    return v->get<bool>();
  }
  std::optional<std::int64_t> optInt(const std::string& key) {
    const auto* v = opt(key);
    if (!v) return std::nullopt;
    // A number written with a fraction is refused even when it is whole: 3 passes, 3.0 does not,
    // because the parser stores it as floating point.
    if (!v->is_number_integer()) fail("field \"" + key + "\" must be an integer");
    return v->get<std::int64_t>();
  }
  std::optional<double> optNumber(const std::string& key) {
    const auto* v = opt(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail("field \"" + key + "\" must be a number");
    return v->get<double>();
  }
  const nlohmann::json& array(const std::string& key) {
    const auto& v = req(key);
    if (!v.is_array()) fail("field \"" + key + "\" must be an array");
    return v;
  }
  ZkRect frame() {
    const auto& v = req("frame");
    if (!v.is_array() || v.size() != 4) fail("field \"frame\" must be [x, y, width, height]");
    for (const auto& n : v)
      if (!n.is_number()) fail("field \"frame\" must be [x, y, width, height]");
    // Zero sizes pass, and x and y may be negative; [-10, 0, 0, 20] is a valid frame.
    if (v[2].get<double>() < 0 || v[3].get<double>() < 0) fail("a frame's width and height must not be negative");
    return {{v[0].get<double>(), v[1].get<double>()}, {v[2].get<double>(), v[3].get<double>()}};
  }
  // Refuses fields nobody read.
  void done() const {
    // Call this after the last read of the object: a field that is read later would still count as
    // unknown here.
    for (const auto& [key, value] : mJ.items())
      if (!mUsed.count(key)) fail("unknown field \"" + key + "\"");
  }

 private:
  const nlohmann::json& mJ;
  std::string mWhere;
  std::set<std::string> mUsed;
};

// Works in two steps that must run in this order. load() builds the window and menus and only
// records the outlets and bindings; connect() then hands them to the controller. Splitting them
// lets an error in the file surface before any outlet setter has run.
class Loader {
 public:
  Loader(ZkOCModalWindowController& c, std::shared_ptr<ZkBundle> bundle)
      : mC(c), mBundle(std::move(bundle)), mControllerClass(className(&typeid(c))) {
    // The controller's names must be known before load(), which looks up each outlet and action
    // while it builds the views.
    c.connectOutlets(mRegistry);
  }

  LoadedInterface load(const nlohmann::json& doc, const std::string& name) {
    LoadedInterface out;
    out.name = name;
    Node root(doc, "the file");
    std::string format = root.str("format");
    // Checked before the rest, so a file in another format is reported as such and not by some
    // field that happens to differ.
    if (format != kFormat) root.fail("format \"" + format + "\" is not \"" + kFormat + "\"");
    out.window = std::make_shared<ZkWindow>();
    {
      Node w(root.req("window"), "window");
      if (auto title = w.optStr("title")) out.window->setTitle(text(*title));
      ZkRect f = w.frame();
      out.window->setFrame(f);
      // The content view takes the window's size but its own origin: a window frame of [100, 50,
      // 400, 300] gives it [0, 0, 400, 300].
      out.window->contentView()->setFrame({{0, 0}, f.size});
      w.done();
    }
    // Menus first: segments refer to them.
    if (const auto* menus = root.opt("menus")) {
      if (!menus->is_array()) root.fail("field \"menus\" must be an array");
      for (std::size_t i = 0; i < menus->size(); ++i) out.menus.push_back(menu((*menus)[i], i));
    }
    const auto& views = root.array("views");
    for (std::size_t i = 0; i < views.size(); ++i)
      out.window->contentView()->addSubview(view(views[i], "views[" + std::to_string(i) + "]"));
    root.done();
    return out;
  }

  // Connects the outlets and bindings; undoes the outlets on failure.
  void connect() {
    // Pointers to the setters that have run, for undoing them. They point into the registry's map,
    // which does not change during this loop, so they stay valid.
    std::vector<const std::function<bool(const ZkObjectRef&)>*> done;
    for (const auto& [outlet, object, where] : mOutlets) {
      const auto& setter = mRegistry.outlets.at(outlet);
      // A setter returns false when the object does not suit its outlet. Only here does a wrong
      // view class show; load() checked just the name. The setters already run are then called
      // with null to clear their outlets.
      if (!setter(object)) {
        for (const auto* s : done) (*s)(nullptr);
        throw LoadError{where + ": outlet \"" + outlet + "\" of " + mControllerClass + " cannot hold a " +
                        className(&typeid(*object))};
      }
      done.push_back(&setter);
    }
    // The controller works with every outlet it lists: a file that leaves one
    // unconnected would open a dialog without its table or segments.
    for (const auto& [outlet, setter] : mRegistry.outlets) {
      if (mOutletNames.count(outlet)) continue;
      for (const auto* s : done) (*s)(nullptr);
      throw LoadError{"the file connects no view to outlet \"" + outlet + "\", which " + mControllerClass + " needs"};
    }
    // Bindings come after both outlet checks, so a failed check leaves none to take back. Each
    // table is filled at once with the current rows of its key, without waiting for the first
    // change notification.
    for (const auto& [table, key] : mBindings) {
      bindTable(&mC, key, table);
      ZkToolkitAccess::reloadRows(*table, mC.arrayForKey(key).value_or(ZkObjectArray()));
    }
  }

 private:
  // Texts in the file are keys for the bundle's localized strings. Without a bundle the key itself
  // is shown.
  std::string text(const std::string& key) const {
    return mBundle ? mBundle->localizedStringForKey(key, std::string(), std::nullopt) : key;
  }

  // Only records the connection for connect(). mOutletNames refuses a second view for the same
  // outlet and later tells connect() which outlets were left out.
  void outlet(Node& n, const ZkObjectRef& object) {
    if (auto name = n.optStr("outlet")) {
      if (!mRegistry.outlets.count(*name))
        n.fail("unknown outlet \"" + *name + "\": " + mControllerClass + " has no such outlet");
      if (!mOutletNames.insert(*name).second) n.fail("outlet \"" + *name + "\" is connected twice");
      mOutlets.push_back({*name, object, n.where()});
    }
  }

  ZkControl::Action action(Node& n) {
    // No "action" field gives an empty action, while a name the controller did not register is an
    // error.
    auto selector = n.optStr("action");
    if (!selector) return {};
    auto it = mRegistry.actions.find(*selector);
    if (it == mRegistry.actions.end())
      n.fail("unknown action \"" + *selector + "\": " + mControllerClass + " has no such action");
    return it->second;
  }

  template <class Protocol>
  Protocol* owner(Node& n, const std::string& key, const char* protocol) {
    // The only object a file can name as delegate or data source is the controller itself, written
    // "owner". The cast checks at run time that its class implements the protocol. Without the
    // field the result is null, which the caller sets as it is.
    auto who = n.optStr(key);
    if (!who) return nullptr;
    if (*who != "owner") n.fail("field \"" + key + "\" can only be \"owner\", not \"" + *who + "\"");
    auto* p = dynamic_cast<Protocol*>(&mC);
    if (!p) n.fail(key + " \"owner\": " + mControllerClass + " is not a " + protocol);
    return p;
  }

  std::shared_ptr<ZkMenu> menu(const nlohmann::json& j, std::size_t index) {
    // The object is read through two Nodes. The first names it by position, as no id is known yet;
    // once the id is found to be good, the second names it by that id in later errors.
    Node first(j, "menus[" + std::to_string(index) + "]");
    auto m = std::make_shared<ZkMenu>();
    m->identifier = first.str("id");
    if (m->identifier.empty() || !mIds.insert(m->identifier).second)
      first.fail("id \"" + m->identifier + "\" is empty or not unique");
    Node n(j, "menu \"" + m->identifier + "\"");
    // This Node has its own set of read fields, so "id" must be marked here too, or done() would
    // refuse it as unknown.
    n.opt("id");
    m->setAutoenablesItems(n.optBool("autoenablesItems", true));
    const auto& items = n.array("items");
    for (std::size_t i = 0; i < items.size(); ++i) {
      Node in(items[i], n.where() + " item " + std::to_string(i));
      auto item = std::make_shared<ZkMenuItem>();
      item->title = text(in.str("title"));
      item->action = action(in);
      item->setEnabled(in.optBool("enabled", true));
      item->tag = in.optInt("tag").value_or(0);
      in.done();
      m->items.push_back(item);
    }
    outlet(n, m);
    n.done();
    // Segments find their menu here by id, so two segments that name the same id share one menu
    // object.
    mMenus[m->identifier] = m;
    return m;
  }

  std::shared_ptr<ZkView> view(const nlohmann::json& j, const std::string& position) {
    Node first(j, position);
    std::string id = first.str("id");
    // mIds is shared with the menus, so a view cannot reuse a menu's id either. An empty id fails
    // before it is inserted.
    if (id.empty() || !mIds.insert(id).second) first.fail("id \"" + id + "\" is empty or not unique");
    Node n(j, "view \"" + id + "\"");
    n.opt("id");
    // The class decides which further fields are read. The helpers for segments, cells and columns
    // read through this same Node, so the single done() at the end covers them all: "text" on a
    // ZkButton is read by nobody and is refused.
    std::string cls = n.str("class");
    std::shared_ptr<ZkView> v;
    if (cls == "ZkView") {
      v = std::make_shared<ZkView>();
    } else if (cls == "ZkScrollView") {
      v = std::make_shared<ZkScrollView>();
    } else if (cls == "ZkTextLabel") {
      auto label = std::make_shared<ZkTextLabel>();
      label->text = text(n.optStr("text").value_or(""));
      v = label;
    } else if (cls == "ZkButton") {
      auto b = std::make_shared<ZkButton>();
      b->title = text(n.optStr("title").value_or(""));
      b->role = n.optStr("role").value_or("");
      // A missing role becomes the empty text, which passes as a button without a special role.
      if (b->role != "" && b->role != "ok" && b->role != "cancel" && b->role != "help")
        n.fail("role \"" + b->role + "\" is not one of \"ok\", \"cancel\", \"help\"");
      v = b;
    } else if (cls == "ZkSegmentedControl") {
      v = segmented(n);
    } else if (cls == "ZkMatrix") {
      v = matrix(n);
    } else if (cls == "ZkTableView") {
      v = table(n);
    } else {
      n.fail("unknown class \"" + cls + "\"");
    }
    v->setIdentifier(id);
    v->setFrame(n.frame());
    v->setHidden(n.optBool("hidden", false));
    v->setTag(n.optInt("tag").value_or(0));
    // "enabled" and "action" are read only for controls. On a plain ZkView they stay unread, and
    // done() refuses them.
    if (auto* control = dynamic_cast<ZkControl*>(v.get())) {
      control->setEnabled(n.optBool("enabled", true));
      control->setAction(action(n));
    }
    outlet(n, v);
    if (const auto* children = n.opt("views")) {
      if (!children->is_array()) n.fail("field \"views\" must be an array");
      // Children are built by recursion, each one complete before it is added to its parent. Their
      // position text, such as view "a" views[2], serves only until their own id is read.
      for (std::size_t i = 0; i < children->size(); ++i)
        v->addSubview(view((*children)[i], n.where() + " views[" + std::to_string(i) + "]"));
    }
    n.done();
    return v;
  }

  std::shared_ptr<ZkView> segmented(Node& n) {
    auto s = std::make_shared<ZkSegmentedControl>();
    const auto& segments = n.array("segments");
    for (std::size_t i = 0; i < segments.size(); ++i) {
      Node sn(segments[i], n.where() + " segment " + std::to_string(i));
      ZkSegmentedControl::Segment seg;
      seg.label = text(sn.optStr("label").value_or(""));
      // A missing width becomes 0, the smallest value accepted.
      seg.width = sn.optNumber("width").value_or(0);
      if (seg.width < 0) sn.fail("a segment's width must not be negative");
      seg.enabled = sn.optBool("enabled", true);
      if (auto menuId = sn.optStr("menu")) {
        // This works only because load() builds the menus before the views.
        auto it = mMenus.find(*menuId);
        if (it == mMenus.end()) sn.fail("no menu \"" + *menuId + "\" in the file");
        seg.menu = it->second;
      }
      sn.done();
      s->segments.push_back(std::move(seg));
    }
    return s;
  }

  std::shared_ptr<ZkView> matrix(Node& n) {
    auto m = std::make_shared<ZkMatrix>();
    const auto& cells = n.array("cells");
    std::set<std::int64_t> tags;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      Node cn(cells[i], n.where() + " cell " + std::to_string(i));
      ZkMatrix::Cell cell;
      // Read as optional and then checked, which gives both the integer check and the message for
      // a missing field. Tags must be unique within the matrix, since cells are selected by tag.
      auto tag = cn.optInt("tag");
      if (!tag) cn.fail("field \"tag\" is missing");
      cell.tag = *tag;
      if (!tags.insert(cell.tag).second) cn.fail("tag " + std::to_string(cell.tag) + " is given twice");
      cell.title = text(cn.optStr("title").value_or(""));
      cn.done();
      m->cells.push_back(std::move(cell));
    }
    // Must follow the loop, as the selection looks among the cells already added: with tags 1 and
    // 2, a selectedTag of 3 is an error.
    if (auto tag = n.optInt("selectedTag"))
      if (!m->selectCellWithTag(*tag)) n.fail("no cell has the selected tag " + std::to_string(*tag));
    return m;
  }

  std::shared_ptr<ZkView> table(Node& n) {
    auto t = std::make_shared<ZkTableView>();
    const auto& columns = n.array("columns");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      Node cn(columns[i], n.where() + " column " + std::to_string(i));
      auto c = std::make_shared<ZkTableColumn>();
      c->identifier = cn.str("identifier");
      // Identifiers need to differ only within one table; two tables may use the same ones.
      if (!ids.insert(c->identifier).second) cn.fail("column identifier \"" + c->identifier + "\" is given twice");
      c->headerText = text(cn.optStr("header").value_or(""));
      c->boundKey = cn.str("key");
      c->editable = cn.optBool("editable", false);
      c->width = cn.optNumber("width").value_or(80);
      if (auto cls = cn.optStr("formatter")) {
        // The formatter is created from its class name. Null means that the name is not
        // registered; an object of another kind is refused by the cast below. Each column gets an
        // instance from its own call.
        ZkObjectRef obj = ZkClassRegistration::instantiate(*cls);
        if (!obj) cn.fail("unknown class \"" + *cls + "\"");
        c->formatter = std::dynamic_pointer_cast<ZkFormatter>(obj);
        if (!c->formatter) cn.fail("class \"" + *cls + "\" is not a formatter");
      }
      cn.done();
      t->addTableColumn(c);
    }
    t->allowsMultipleSelection = n.optBool("multipleSelection", true);
    if (auto key = n.optStr("rows")) {
      // An empty optional means that the controller does not know the key; a known key with no
      // rows returns an empty array and passes. Checking here keeps the error ahead of connect().
      if (!mC.arrayForKey(*key)) n.fail("rows bound to key \"" + *key + "\": " + mControllerClass + " has no such key");
      mBindings.emplace_back(t.get(), *key);
    }
    // The table keeps plain pointers to the controller, which therefore clears them in its
    // destructor.
    t->setDelegate(owner<ZkTableViewDelegate>(n, "delegate", "table view delegate"));
    t->setDataSource(owner<ZkTableViewDataSource>(n, "dataSource", "table view data source"));
    t->setTextDelegate(owner<ZkControlTextEditingDelegate>(n, "textDelegate", "text editing delegate"));
    if (const auto* types = n.opt("draggedTypes")) {
      if (!types->is_array()) n.fail("field \"draggedTypes\" must be an array of texts");
      std::vector<std::string> list;
      for (const auto& type : *types) {
        if (!type.is_string()) n.fail("field \"draggedTypes\" must be an array of texts");
        list.push_back(type.get<std::string>());
      }
      t->registerForDraggedTypes(list);
    }
    return t;
  }

  struct Outlet {
    std::string name;
    ZkObjectRef object;
    std::string where;
  };

  ZkOCModalWindowController& mC;
  std::shared_ptr<ZkBundle> mBundle;
  std::string mControllerClass;
  Registry mRegistry;
  std::set<std::string> mIds;
  std::set<std::string> mOutletNames;
  std::map<std::string, std::shared_ptr<ZkMenu>> mMenus;
  std::vector<Outlet> mOutlets;
  // Plain pointers: the tables belong to the view tree that load() returns, which has to be alive
  // when connect() runs.
  std::vector<std::pair<ZkTableView*, std::string>> mBindings;
};

}  // namespace

// Finds the file through the controller's bundle, parses it and runs the Loader. On a failure
// reported here the result is empty and error holds a full message that starts with the file's
// name; on success error is left untouched.
std::optional<LoadedInterface> loadInterface(ZkOCModalWindowController& c, std::string& error) {
  std::string name = c.windowNibName();
  std::string file = "interface file \"" + name + ".json\"";
  std::shared_ptr<ZkBundle> bundle = c.bundle();
  if (!bundle) {
    error = file + ": the bundle of " + className(&typeid(c)) + " was not found";
    return std::nullopt;
  }
  auto path = bundle->pathForResource(name, "json");
  if (!path) {
    error = file + " is missing from " + bundle->resourcePath();
    return std::nullopt;
  }
  std::shared_ptr<const nlohmann::json> doc;
  try {
    // Two kinds of failure are kept apart: text that does not parse, or nests too deep, throws,
    // while a file that cannot be opened gives null.
    doc = readJsonResource(*path);
  } catch (const std::exception& e) {
    error = file + " (" + *path + ") is not valid JSON: " + e.what();
    return std::nullopt;
  }
  if (!doc) {
    error = file + " cannot be read (" + *path + ")";
    return std::nullopt;
  }
  try {
    // The loader's Nodes refer into *doc, which this function holds until it returns.
    Loader loader(c, bundle);
    LoadedInterface loaded = loader.load(*doc, name);
    loader.connect();
    return loaded;
  } catch (const LoadError& e) {
    unbindController(&c);
    error = file + " (" + *path + "): " + e.message;
    return std::nullopt;
  }
}

}  // namespace zkhost::ui::detail
