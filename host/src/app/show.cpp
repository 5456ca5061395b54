// zkhost show DRAWING: the drawing's scale list (marking the unit scale,
// external-reference scales and the scales objects use) and a summary of
// its annotative objects, with the drawing's variables and what is selected
// before a command, as text for a person to read.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <variant>

#include "subcommand.h"
#include "zk/zkdbanno.h"
#include "zk/zkfoundation.h"
#include "zkhost/core/bundle.h"
#include "zkhost/db/db.h"
#include "zkhost/files/drawing_file.h"

namespace zkhost::app {

namespace {

// Twelve significant digits without trailing zeros: 50.0 prints as "50", and 0.1 + 0.2 as "0.3"
// because the rounding noise lies beyond the twelfth digit.
std::string number(double value) {
  std::ostringstream out;
  out << std::setprecision(12) << value;
  return out.str();
}

// A scale's paper and drawing units ("1 : 50").
std::string ratio(const db::Record& scale) { return number(scale.paperUnits()) + " : " + number(scale.drawingUnits()); }

// Goes over the list twice, first to measure the columns and then to print. Names are measured in
// characters because they may hold any UTF-8 text; for a ratio, which is plain ASCII, bytes will
// do. With names of 4 and 6 characters the name column is 6 wide, plus 2 spaces.
void printScales(std::ostream& out, const db::Database& d) {
  // Indexed by record index, the same number scaleList() gives, and not by position in the scale
  // list.
  const std::vector<std::uint32_t> uses = d.scaleUseCounts();
  std::size_t nameWidth = 4, ratioWidth = 5;
  for (std::uint32_t s : d.scaleList()) {
    nameWidth = std::max(nameWidth, zkCharacterCount(d.record(s).text));
    ratioWidth = std::max(ratioWidth, ratio(d.record(s)).size());
  }
  out << hostCountString("IDS_ZKHOST_SHOW_SCALES", d.scaleList().size()) << "\n";
  for (std::uint32_t s : d.scaleList()) {
    const db::Record& r = d.record(s);
    std::string marks;
    auto mark = [&marks](const std::string& m) { marks += (marks.empty() ? "" : ", ") + m; };
    if (s == d.unitScale()) mark(hostLocalizedString("IDS_ZKHOST_SHOW_UNIT"));
    if (r.has(db::kXref)) mark(hostLocalizedString("IDS_ZKHOST_SHOW_XREF"));
    if (uses[s]) mark(hostCountString("IDS_ZKHOST_SHOW_USED_BY", uses[s]));
    // The ratio is padded only when marks follow it, so an unmarked line does not end in spaces.
    std::string line = "  " + padded(r.text, nameWidth + 2) + (marks.empty() ? ratio(r) : padded(ratio(r), ratioWidth + 2) + marks);
    out << line << "\n";
  }
}

// Live annotative objects by kind: model space, block definitions and the
// attributes of block references (those of erased references left out).
void printAnnotative(std::ostream& out, const db::Database& d) {
  // A sorted map, so the kinds print in the order of their names, whatever order the records have.
  std::map<std::string, std::uint32_t> byKind;
  std::uint32_t total = 0, withoutScales = 0;
  for (std::uint32_t i = 0; i < d.recordCount(); ++i) {
    const db::Record& r = d.record(i);
    if (!db::isEntity(r.kind) || r.erased() || !r.has(db::kAnnotative)) continue;
    // An attribute's owner is its block reference. The attribute's own erased flag does not tell
    // that the reference is gone, so the owner is looked at too.
    if (r.kind == db::Kind::Attribute && d.record(r.owner).erased()) continue;
    ++total;
    ++byKind[db::kindName(r.kind)];
    // These are counted in total as well: with 5 annotative objects, 2 of them without scales, the
    // first line says 5 and the second 2.
    if (r.scales.empty()) ++withoutScales;
  }
  out << hostCountString("IDS_ZKHOST_SHOW_ANNOTATIVE", total);
  if (total) {
    out << ":";
    const char* sep = " ";
    for (const auto& [kind, n] : byKind) {
      out << sep << kind << " " << n;
      sep = ", ";
    }
  }
  out << "\n";
  if (withoutScales) out << hostCountString("IDS_ZKHOST_SHOW_WITHOUT_SCALES", withoutScales) << "\n";
}

// A value is either a 16-bit integer, printed bare, or a string, printed in quotes. Whatever is
// not an integer is read as a string, and std::get throws if it is neither, so a new type of value
// needs a branch here.
void printVariables(std::ostream& out, const db::Database& d) {
  out << hostLocalizedString("IDS_ZKHOST_SHOW_VARIABLES");
  const char* sep = " ";
  for (const auto& [name, value] : d.variables().values()) {
    out << sep << name << " "
        << (std::holds_alternative<std::int16_t>(value) ? std::to_string(std::get<std::int16_t>(value))
                                                         : "\"" + std::get<std::string>(value) + "\"");
    sep = ", ";
  }
  out << "\n";
}

void printSelection(std::ostream& out, const db::Database& d) {
  out << hostLocalizedString("IDS_ZKHOST_SHOW_SELECTED");
  for (std::uint32_t i : d.impliedSelection()) out << " " << ZkDbHandle(d.record(i).handle).text();
  if (d.impliedSelection().empty()) out << " " << hostLocalizedString("IDS_ZKHOST_SHOW_NOTHING");
  out << "\n";
}

const SubcommandHelp kHelp{"show",
                           {"DRAWING", "DRAWING --scale NAME"},
                           "print a drawing's variables, scale list, annotative objects and selection, or the objects "
                           "that carry one scale",
                           {{"DRAWING", "the drawing (.zkd) to read"},
                            {"--scale NAME", "list the objects that carry the scale NAME (handle, type, layer, and "
                                             "the block reference that shows an attribute or an object of a block)"}}};

// The objects that carry one scale, as the host's carrier service finds
// them: handle, type, layer and the block reference of model space that
// holds an attribute or an object of a block.
int printCarriers(std::ostream& out, const db::Database& d, const std::string& name) {
  const std::uint32_t s = d.findScale(name);
  if (s == db::kNoIndex) {
    std::cerr << "zkhost show: the drawing has no scale named \"" << name << "\"\n";
    return 1;
  }
  ZkArray<ZkDbScaleCarrier> carriers;
  // The service fills one entry for each pair of object and holder, so an object of a block can
  // come up several times, once for each block reference that shows it.
  if (zkdbGetScaleCarriers(&d, d.idOf(s), carriers) != Zenk::eOk) {
    std::cerr << "zkhost show: the objects that carry \"" << name << "\" cannot be read\n";
    return 1;
  }
  std::size_t objects = 0;
  // Counts objects, not entries: an entry counts when its object differs from the one before. This
  // relies on the entries of one object standing together. Objects A, A, B give 1 + 0 + 1 = 2. The
  // test for k == 0 comes first so that entry -1 is not read.
  for (int k = 0; k < carriers.length(); ++k) objects += k == 0 || carriers[k].object != carriers[k - 1].object;
  out << objects << (objects == 1 ? " object carries " : " objects carry ") << d.record(s).text << "\n";
  for (int k = 0; k < carriers.length(); ++k) {
    const db::Record& r = d.record(carriers[k].object);
    const std::string layer = r.layer == db::kNoIndex ? std::string() : d.record(r.layer).text;
    // An object that is its own holder needs no block column, so its layer ends the line and is
    // not padded. An object without a layer prints an empty name.
    out << "  " << padded(ZkDbHandle(r.handle).text(), 8) << padded(db::kindName(r.kind), 12) << "layer "
        << (carriers[k].holder == carriers[k].object ? layer : padded(layer, 12));
    // A null holder means that no block reference shows the object, so the block definition is
    // named instead. An ordinary object is owned by that block directly; an attribute is owned by
    // a block reference, so its block is one owner further up.
    if (carriers[k].holder.isNull())
      out << "in block " << d.record(r.kind == db::Kind::Attribute ? d.record(r.owner).owner : r.owner).text
          << ", shown by no block reference";
    else if (carriers[k].holder != carriers[k].object)
      out << "in block reference " << ZkDbHandle(d.record(carriers[k].holder).handle).text();
    out << "\n";
  }
  return 0;
}

int showDrawing(const std::vector<std::string>& args);
int showCarriers(const std::string& drawing, const std::string& scale);

// Reads the arguments and picks one of two reports: the whole drawing, or the carriers of one
// scale. Bad arguments give 2, before any file is opened.
int runShow(const std::vector<std::string>& args) {
  std::string drawing, scale, error;
  bool bad = false;
  for (std::size_t i = 0; i < args.size() && !bad; ++i) {
    // A --scale that comes last, or a second one after a name was given, fails this test and goes
    // on to takeDrawingArgument, which refuses it as an unknown option.
    if (args[i] == "--scale" && i + 1 < args.size() && scale.empty())
      scale = args[++i];
    else
      bad = !takeDrawingArgument(args[i], drawing, error);
  }
  // The search for "--scale" catches an empty name: with --scale "" the variable scale stays
  // empty, and the whole drawing would be printed as if the option had not been given. In that
  // case, and when no drawing is given, error is empty and only the usage appears.
  if (bad || drawing.empty() || (std::find(args.begin(), args.end(), "--scale") != args.end() && scale.empty())) {
    if (!error.empty()) std::cerr << "zkhost show: " << error << "\n";
    std::cerr << kHelp.usage();
    return 2;
  }
  const std::vector<std::string> drawingOnly{drawing};
  return scale.empty() ? showDrawing(drawingOnly) : showCarriers(drawing, scale);
}

// The drawing's name is printed only after it has loaded, so a failed load leaves standard output
// empty and returns 1.
int showCarriers(const std::string& drawing, const std::string& scale) {
  std::unique_ptr<db::Database> d;
  try {
    d = files::loadDrawing(drawing);
  } catch (const std::exception& e) {
    std::cerr << "zkhost show: " << e.what() << "\n";
    return 1;
  }
  std::cout << drawing << "\n";
  return printCarriers(std::cout, *d, scale);
}

// Needs at least one argument; runShow passes exactly the drawing.
int showDrawing(const std::vector<std::string>& args) {
  std::unique_ptr<db::Database> d;
  try {
    d = files::loadDrawing(args[0]);
  } catch (const std::exception& e) {
    std::cerr << "zkhost show: " << e.what() << "\n";
    return 1;
  }
  std::cout << args[0] << "\n";
  printVariables(std::cout, *d);
  printScales(std::cout, *d);
  printAnnotative(std::cout, *d);
  printSelection(std::cout, *d);
  return 0;
}

const Subcommand kShow(kHelp, runShow);

}  // namespace

}  // namespace zkhost::app
