/*
 * Turns the JSON text of a drawing into a Database and back. The reader takes the sections in a
 * fixed order, so layers and scales are in the database before anything names them, and it adds
 * most objects as soon as each is read. Blocks are the exception: they are gathered first and
 * added together, because they may name blocks that come later. The code after a call to one of
 * the JsonReader's fail methods relies on that call not returning. The writer puts out the same
 * sections in the same order, into a string or into the buffer of an atomic file writer.
 */
#include "zkhost/files/drawing_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

#include "json_reader.h"
#include "json_writer.h"

namespace zkhost::files {

using db::Database;
using db::EntitySpec;
using db::Kind;
using db::kNoIndex;
using db::parseHandleText;
using db::Record;
using zkhost::findVariable;
using zkhost::VariableDefinition;
using zkhost::VarScope;
using zkhost::VarType;

namespace {

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string handleText(std::uint64_t h) { return ZkDbHandle(h).text(); }

// Fields an entity (or attribute) object may hold; bits of a mask.
enum Field : int {
  // Each value is a bit number in the masks, a place in kFieldNames and a place in fieldAt, so the
  // names must keep this order. fType is 1, so its bit has the value 2.
  fHandle, fType, fLayer, fPosition, fText, fAnnotative, fScales, fErased, fBlock, fAttributes, fTag, fConstant,
  fFieldCount
};
const char* const kFieldNames[fFieldCount] = {"handle", "type",   "layer",      "position", "text", "annotative",
                                              "scales", "erased", "block",      "attributes", "tag",  "constant"};

// Gives the field's place in kFieldNames, or -1 for an unknown name. Entities and attributes share
// it, so readAttributes has to turn away the fields that only entities have.
int fieldOf(std::string_view key) {
  for (int i = 0; i < fFieldCount; ++i)
    if (key == kFieldNames[i]) return i;
  return -1;
}

// Holds an attribute until its block reference is in the database, since addAttribute needs the
// reference's id. Layer and scales are already record indexes here.
struct AttributeTemp {
  std::uint64_t handle = 0;
  const char* at = nullptr;
  std::uint32_t layer = kNoIndex;
  double x = 0, y = 0;
  std::string text, tag;
  bool annotative = false, erased = false;
  std::vector<std::uint32_t> scales;
};

// Gathers a whole entity before it is added. The fields of an object may come in any order, so
// checks that need two of them, such as scales and annotative, wait until its end.
struct EntityTemp {
  std::uint64_t handle = 0;
  const char* at = nullptr;  // start of the object
  Kind kind = Kind::Text;
  std::uint32_t layer = kNoIndex;
  double x = 0, y = 0;
  std::string text, tag;
  bool annotative = false, erased = false, constant = false;
  std::vector<std::uint32_t> scales;
  // Kept as a handle, not a record index, because inside the blocks section the block it names may
  // not have been read yet. 0 means none, as readHandle refuses 0.
  std::uint64_t blockHandle = 0;
  const char* blockAt = nullptr;
  std::vector<AttributeTemp> attributes;
  std::size_t attributeCount = 0;  // attributes in use (the vector keeps spare ones)
  std::string path;                // entities of blocks: where they are, for later checks
};

// A block and its entities as read, kept until the whole section is known. The positions and paths
// let later checks still point at the right place in the text.
struct BlockTemp {
  std::uint64_t handle = 0;
  const char* at = nullptr;
  std::string name;
  std::string path;
  std::vector<EntityTemp> entities;
  std::uint32_t index = kNoIndex;  // the block's record once made
};

// Reads one text, once: read() moves the database out at its end.
class DrawingReader {
 public:
  DrawingReader(std::string_view text, const std::string& fileName)
      : r(text, fileName), db(std::make_unique<Database>()) {}

  // Walks the top-level fields, with last as the place of the latest section seen, or -1 before
  // the first. Each section is checked against last before its own method runs, so that method can
  // count on the order.
  std::unique_ptr<Database> read() {
    enum Section { sFormat, sVariables, sLayers, sCurrentLayer, sScales, sBlocks, sEntities, sPickfirst, sCount };
    static const char* const names[sCount] = {"format", "variables", "layers",   "currentLayer",
                                              "scales", "blocks",    "entities", "pickfirst"};
    const char* start = (r.peek(), r.valueStart());
    r.beginObject();
    int last = -1;
    std::string_view key;
    while (r.nextKey(key)) {
      int s = -1;
      for (int i = 0; i < sCount; ++i)
        if (key == names[i]) s = i;
      if (s < 0) r.failKey("unknown field " + inQuotes(key));
      // Only a repeat straight after the first is reported here. In layers, currentLayer, layers
      // the second layers has s = 2 and last = 3, so it is reported as out of place below.
      if (s == last) r.failKey("the field " + inQuotes(key) + " is given twice");
      if (last < 0 && s != sFormat) r.failKey("the first field must be \"format\"");
      if (s < last)
        r.failKey("the field " + inQuotes(key) +
               " is out of place: the fields come in the order format, variables, layers, currentLayer, scales, "
               "blocks, entities, pickfirst");
      // Reports a skipped section where a later one begins. When scales (4) follow variables (1),
      // layers are named as missing; when they follow layers (2), currentLayer is.
      if (s > sCurrentLayer && last < sCurrentLayer) {
        if (last < sLayers) r.failKey("the field \"layers\" must come before " + inQuotes(key));
        r.failKey("the field \"currentLayer\" must come before " + inQuotes(key));
      }
      if (s > sScales && last < sScales) r.failKey("the field \"scales\" must come before " + inQuotes(key));
      last = s;
      switch (s) {
        case sFormat: readFormat(); break;
        case sVariables: readVariables(); break;
        case sLayers: readLayers(); break;
        case sCurrentLayer: readCurrentLayer(); break;
        case sScales: readScales(); break;
        case sBlocks: readBlocks(); break;
        case sEntities: readEntities(); break;
        case sPickfirst: readPickfirst(); break;
      }
    }
    // The text may end right after the scales: blocks, entities and pickfirst may be left out, as
    // may variables. The first required section that is missing is named, so an object with no
    // fields reports "format".
    if (last < sScales) {
      const char* missing = last < sFormat ? "format" : last < sLayers ? "layers" : last < sCurrentLayer ? "currentLayer" : "scales";
      r.failAt(start, "", std::string("missing field \"") + missing + "\"");
    }
    r.finish();
    db->setModified(false);
    return std::move(db);
  }

 private:
  // --- Small pieces ---

  void markField(unsigned& seen, int field, std::string_view key) {
    // One bit for each field of the object being read. With seen = 5 (fields 0 and 2), a second
    // field 2 finds its bit, 4, already set and is refused.
    if (seen & (1u << field)) r.failKey("the field " + inQuotes(key) + " is given twice");
    seen |= 1u << field;
  }

  // parseHandleText gives 0 for text that is not a handle, so 0 can serve elsewhere as "no
  // handle".
  std::uint64_t readHandle() {
    std::string_view s = r.readString();
    std::uint64_t h = parseHandleText(s);
    if (!h) r.fail("a handle is 1 to 16 hexadecimal digits other than 0, not " + inQuotes(s));
    return h;
  }

  // A handle not used before in the drawing (nor among the handles of blocks being read).
  std::uint64_t readNewHandle() {
    // Looks first among the records already made, then among the handles read but not yet in the
    // database. Both are needed, or two objects not yet added could share a handle.
    std::uint64_t h = readHandle();
    std::uint32_t other = db->indexOfHandle(h);
    if (other != kNoIndex) {
      const Record& o = db->record(other);
      std::string what = db::describeKind(o.kind);
      if (o.kind == Kind::Layer || o.kind == Kind::Scale || o.kind == Kind::Block) what += " " + inQuotes(o.text);
      r.fail("the handle " + handleText(h) + " is used twice: it is also the handle of " + what);
    }
    bool fresh;
    // No block or block entity reaches the database before the whole section is read, so handles
    // from all of it have to be remembered.
    if (mInBlocks) {
      fresh = mPendingHandles.emplace(h, r.valueStart()).second;
    } else {
      // Outside blocks only the object being read, with its attributes, is not yet in the
      // database. The callers clear this list for each object, so it stays short enough for a
      // linear search.
      fresh = std::find(mLocalHandles.begin(), mLocalHandles.end(), h) == mLocalHandles.end();
      mLocalHandles.push_back(h);
    }
    if (!fresh) r.fail("the handle " + handleText(h) + " is used twice");
    return h;
  }

  // The record a handle names, which must be of the kind given.
  std::uint32_t readReference(Kind kind) {
    // Finds only objects already in the database, which is why layers and scales must come before
    // what uses them. The kind is checked because all kinds of object share one set of handles.
    std::uint64_t h = readHandle();
    std::uint32_t i = db->indexOfHandle(h);
    const char* what = db::kindName(kind);
    if (i == kNoIndex) r.fail(std::string("no ") + what + " has the handle " + handleText(h));
    if (db->record(i).kind != kind)
      r.fail("the handle " + handleText(h) + " names " + db::describeKind(db->record(i).kind) + ", not " +
             db::describeKind(kind));
    return i;
  }

  void readPosition(double& x, double& y) {
    r.beginArray();
    int n = 0;
    while (r.nextElement()) {
      // Refuses a third element before reading it; a list that is too short is caught after the
      // loop.
      if (n >= 2) r.fail("a position is two numbers [x, y]");
      (n == 0 ? x : y) = r.readNumber();
      ++n;
    }
    if (n != 2) r.fail("a position is two numbers [x, y]");
  }

  // Replaces what the list held and keeps the order of the file. Scales are compared by record
  // index.
  void readScaleList(std::vector<std::uint32_t>& scales) {
    scales.clear();
    r.beginArray();
    while (r.nextElement()) {
      std::uint32_t s = readReference(Kind::Scale);
      if (std::find(scales.begin(), scales.end(), s) != scales.end())
        r.fail("the scale " + handleText(db->record(s).handle) + " is listed twice");
      scales.push_back(s);
    }
  }

  // --- Sections ---

  void readFormat() {
    std::string_view f = r.readString();
    if (f == kDrawingFormat) return;
    // The prefix is 11 characters long. Text that has it is a drawing in a format this host does
    // not read; other text is reported as no drawing at all.
    if (f.substr(0, 11) == "zk-drawing/")
      r.fail("the format " + inQuotes(f) + " is not supported: this host reads " + kDrawingFormat);
    r.fail("not a drawing file: the format is " + inQuotes(f) + ", not " + kDrawingFormat);
  }

  // The drawing's 16-bit system variables. Any 16-bit value is taken (a
  // drawing may hold one that a user could not type); the current layer is
  // "currentLayer", not CLAYER.
  void readVariables() {
    r.beginObject();
    std::vector<std::string> seen;
    std::string_view key;
    while (r.nextKey(key)) {
      const VariableDefinition* def = findVariable(key);
      if (def && def->name == "CLAYER") r.failKey("the current layer is the field \"currentLayer\", not a variable");
      // The name must be spelled exactly as in the definition, even if findVariable accepts
      // another spelling.
      if (!def || def->name != key || def->scope != VarScope::kDrawing || def->type != VarType::kShort)
        r.failKey("unknown variable " + inQuotes(key));
      if (std::find(seen.begin(), seen.end(), def->name) != seen.end())
        r.failKey("the variable " + inQuotes(key) + " is given twice");
      seen.push_back(def->name);
      std::int64_t value = r.readInteger();
      // Checked before the cast to 16 bits, which would otherwise turn 40000 into -25536.
      if (value < -32768 || value > 32767) r.fail("a variable holds a whole number from -32768 to 32767");
      db->variables().setUnchecked(def->name, static_cast<std::int16_t>(value));
    }
  }

  void readLayers() {
    r.beginArray();
    while (r.nextElement()) {
      // The layer before this one is in the database by now, so its handle is found there.
      mLocalHandles.clear();
      const char* at = (r.peek(), r.valueStart());
      r.beginObject();
      unsigned seen = 0;
      std::uint64_t handle = 0;
      std::string name;
      bool locked = false, frozen = false;
      std::string_view key;
      while (r.nextKey(key)) {
        if (key == "handle") {
          markField(seen, 0, key);
          handle = readNewHandle();
        } else if (key == "name") {
          markField(seen, 1, key);
          r.readString(name);
          if (name.empty()) r.fail("a layer needs a name");
          if (db->findLayer(name) != kNoIndex) r.fail("the layer name " + inQuotes(name) + " is used twice");
        } else if (key == "locked") {
          markField(seen, 2, key);
          locked = r.readBool();
        } else if (key == "frozen") {
          markField(seen, 3, key);
          frozen = r.readBool();
        } else {
          r.failKey("unknown field " + inQuotes(key));
        }
      }
      // 3 is bits 0 and 1, the ones given to handle and name above. The names must be listed in
      // the order of their bits.
      requireFields(seen, 3, {"handle", "name"}, at);
      db->addLayer(std::move(name), locked, frozen, handle);
    }
  }

  // Tests the bits of required from 0 upwards, one for each name. With required = 3 and seen = 6
  // (name and locked), bit 0 is missing and "handle" is reported.
  void requireFields(unsigned seen, unsigned required, std::initializer_list<const char*> names, const char* at) {
    unsigned bit = 0;
    for (const char* n : names) {
      if ((required & (1u << bit)) && !(seen & (1u << bit))) r.failAt(at, r.path(), "missing field " + inQuotes(n));
      ++bit;
    }
  }

  void readCurrentLayer() { db->setCurrentLayer(db->idOf(readReference(Kind::Layer))); }

  void readScales() {
    r.beginArray();
    // Set at the first scale marked as the unit scale. Only whether it is null matters, so "unit":
    // false may be given on several scales.
    const char* unitAt = nullptr;
    while (r.nextElement()) {
      mLocalHandles.clear();
      const char* at = (r.peek(), r.valueStart());
      r.beginObject();
      unsigned seen = 0;
      std::uint64_t handle = 0;
      std::string name;
      double paper = 0, drawing = 0;
      bool unit = false, xref = false;
      std::string_view key;
      while (r.nextKey(key)) {
        if (key == "handle") {
          markField(seen, 0, key);
          handle = readNewHandle();
        } else if (key == "name") {
          markField(seen, 1, key);
          r.readString(name);
          if (name.empty()) r.fail("a scale needs a name");
          std::uint32_t other = db->findScale(name);
          if (other != kNoIndex)
            r.fail("the scale name " + inQuotes(name) + " is used twice (the other is " + inQuotes(db->record(other).text) +
                   "; scale names are compared without regard to case)");
        } else if (key == "paperUnits" || key == "drawingUnits") {
          bool isPaper = key == "paperUnits";
          markField(seen, isPaper ? 2 : 3, key);
          double v = r.readNumber();
          // Written as a negated comparison so that a NaN would be refused as well.
          if (!(v > 0)) r.fail(std::string(isPaper ? "paperUnits" : "drawingUnits") + " must be greater than 0");
          (isPaper ? paper : drawing) = v;
        } else if (key == "unit") {
          markField(seen, 4, key);
          unit = r.readBool();
          if (unit && unitAt) r.fail("only one scale can be the unit scale");
          if (unit) unitAt = r.valueStart();
        } else if (key == "xref") {
          markField(seen, 5, key);
          xref = r.readBool();
        } else {
          r.failKey("unknown field " + inQuotes(key));
        }
      }
      requireFields(seen, 15, {"handle", "name", "paperUnits", "drawingUnits"}, at);
      // Two valid numbers can still have a ratio that is not: 1e300 / 1e-300 overflows to infinity
      // and 1e-300 / 1e300 becomes 0.
      double ratio = paper / drawing;
      if (!(ratio > 0) || ratio > std::numeric_limits<double>::max())
        r.failAt(at, r.path(), "the ratio of paper units to drawing units must be a finite number greater than 0");
      ZkDbObjectId id = db->addScale(std::move(name), paper, drawing, xref, handle);
      if (unit) db->setUnitScale(id);
    }
  }

  // One entity object into t. inBlock: attribute definitions are allowed.
  void readEntity(EntityTemp& t, bool inBlock) {
    // Reads and checks the object but adds nothing. The caller resolves the block it shows and
    // then passes it to addEntity.
    t.at = (r.peek(), r.valueStart());
    // Where each field's value starts, for errors that can only be found once the object has
    // ended.
    const char* fieldAt[fFieldCount] = {};
    r.beginObject();
    unsigned seen = 0;
    // readEntities passes the same t each time, so optional fields must be reset here or they
    // would carry over from the entity before. Handle, kind, layer and position need no reset,
    // since an object without them is refused below.
    t.text.clear();
    t.tag.clear();
    t.annotative = t.erased = t.constant = false;
    t.scales.clear();
    t.blockHandle = 0;
    // Only the count goes back to 0; the old elements stay so that their strings and lists can be
    // used again.
    t.attributeCount = 0;
    std::string_view key;
    std::string_view type;
    std::string typeCopy;
    while (r.nextKey(key)) {
      int f = fieldOf(key);
      if (f < 0) r.failKey("unknown field " + inQuotes(key));
      markField(seen, f, key);
      fieldAt[f] = r.valueStart();
      switch (f) {
        case fHandle: t.handle = readNewHandle(); break;
        case fType: {
          r.readString(typeCopy);
          type = typeCopy;
          auto k = db::entityKindFromName(type);
          if (!k) r.fail("unknown entity type " + inQuotes(type));
          if (*k == Kind::Attribute) r.fail("attributes belong in the \"attributes\" of a block reference");
          if (*k == Kind::AttributeDefinition && !inBlock)
            r.fail("attribute definitions belong in the entities of a block");
          t.kind = *k;
          break;
        }
        case fLayer: t.layer = readReference(Kind::Layer); break;
        case fPosition: readPosition(t.x, t.y); break;
        case fText: r.readString(t.text); break;
        case fAnnotative: t.annotative = r.readBool(); break;
        case fScales: readScaleList(t.scales); break;
        case fErased: t.erased = r.readBool(); break;
        case fBlock: t.blockHandle = readHandle(); t.blockAt = r.valueStart(); break;
        case fTag: r.readString(t.tag); break;
        case fConstant: t.constant = r.readBool(); break;
        // The type may not be known yet. Attributes on something other than a block reference are
        // refused after the loop.
        case fAttributes: readAttributes(t); break;
      }
    }
    for (int f : {fHandle, fType, fLayer, fPosition})
      if (!(seen & (1u << f))) r.failAt(t.at, r.path(), std::string("missing field \"") + kFieldNames[f] + "\"");
    // Fields that belong to one type only.
    auto only = [&](int f, Kind k, const char* owner) {
      // Can only be tested now, because the type may come after the field. The kind is sure to be
      // set, as a missing type has already failed above.
      if ((seen & (1u << f)) && t.kind != k)
        r.failAt(fieldAt[f], r.path() + "." + kFieldNames[f],
                 std::string("the field \"") + kFieldNames[f] + "\" belongs to " + owner + ", not to " +
                     db::describeKind(t.kind));
    };
    only(fBlock, Kind::BlockReference, "block references");
    only(fAttributes, Kind::BlockReference, "block references");
    only(fTag, Kind::AttributeDefinition, "attribute definitions");
    only(fConstant, Kind::AttributeDefinition, "attribute definitions");
    if (t.kind == Kind::BlockReference && !(seen & (1u << fBlock)))
      r.failAt(t.at, r.path(), "missing field \"block\"");
    if (t.kind == Kind::AttributeDefinition && !(seen & (1u << fTag)))
      r.failAt(t.at, r.path(), "missing field \"tag\"");
    // Waits for the end because "annotative" may follow "scales". An empty list passes on any kind
    // of entity.
    checkScales(t.kind, t.annotative, !t.scales.empty(), fieldAt[fScales], r.path());
  }

  void checkScales(Kind kind, bool annotative, bool hasScales, const char* at, const std::string& path) {
    if (!hasScales) return;
    if (!annotative) r.failAt(at, path + ".scales", "a non-annotative object cannot carry scales");
    if (!db::canCarryScales(kind))
      r.failAt(at, path + ".scales", "a proxy entity has no context extension and cannot carry scales");
  }

  void readAttributes(EntityTemp& t) {
    r.beginArray();
    while (r.nextElement()) {
      // Takes a spare element left by an earlier reference if there is one. The reference a stays
      // valid for this pass, since the vector grows only here.
      if (t.attributeCount == t.attributes.size()) t.attributes.emplace_back();
      AttributeTemp& a = t.attributes[t.attributeCount++];
      a.at = (r.peek(), r.valueStart());
      const char* scalesAt = nullptr;
      r.beginObject();
      unsigned seen = 0;
      a.text.clear();
      a.tag.clear();
      a.annotative = a.erased = false;
      a.scales.clear();
      std::string_view key;
      while (r.nextKey(key)) {
        int f = fieldOf(key);
        // These fields belong to entities only, so they count as unknown here. An attribute has no
        // type of its own in the file.
        if (f < 0 || f == fType || f == fBlock || f == fAttributes || f == fConstant)
          r.failKey("unknown field " + inQuotes(key) + " of an attribute");
        markField(seen, f, key);
        switch (f) {
          // The owner's handle, if read already, is still remembered, so an attribute cannot
          // repeat it or that of another attribute.
          case fHandle: a.handle = readNewHandle(); break;
          case fLayer: a.layer = readReference(Kind::Layer); break;
          case fPosition: readPosition(a.x, a.y); break;
          case fText: r.readString(a.text); break;
          case fAnnotative: a.annotative = r.readBool(); break;
          // The start is taken first, because reading the list moves the reader on.
          case fScales: scalesAt = r.valueStart(); readScaleList(a.scales); break;
          case fErased: a.erased = r.readBool(); break;
          case fTag: r.readString(a.tag); break;
          default: break;
        }
      }
      for (int f : {fHandle, fTag, fLayer, fPosition})
        if (!(seen & (1u << f))) r.failAt(a.at, r.path(), std::string("missing field \"") + kFieldNames[f] + "\"");
      checkScales(Kind::Attribute, a.annotative, !a.scales.empty(), scalesAt, r.path());
    }
  }

  // Adds a read entity (and its attributes) to model space or a block.
  void addEntity(const EntityTemp& t, std::uint32_t shownBlock, ZkDbObjectId block, const std::string& path) {
    // mSpec is used again for each object. A field not set here would keep the value of the one
    // before, which is also why the scales are cleared.
    mSpec.kind = t.kind;
    mSpec.layer = db->idOf(t.layer);
    mSpec.x = t.x;
    mSpec.y = t.y;
    mSpec.text = t.text;
    mSpec.annotative = t.annotative;
    mSpec.erased = t.erased;
    mSpec.tag = t.tag;
    mSpec.constant = t.constant;
    mSpec.block = shownBlock == kNoIndex ? ZkDbObjectId() : db->idOf(shownBlock);
    mSpec.scales.clear();
    for (std::uint32_t s : t.scales) mSpec.scales.push_back(db->idOf(s));
    ZkDbObjectId id;
    try {
      id = db->addEntity(mSpec, block, t.handle);
    } catch (const std::invalid_argument& e) {
      r.failAt(t.at, path, e.what());
    }
    // Goes up to attributeCount, not the vector's size: elements beyond it are left over from an
    // earlier reference.
    for (std::size_t i = 0; i < t.attributeCount; ++i) {
      const AttributeTemp& a = t.attributes[i];
      mSpec.layer = db->idOf(a.layer);
      mSpec.x = a.x;
      mSpec.y = a.y;
      mSpec.text = a.text;
      mSpec.tag = a.tag;
      mSpec.annotative = a.annotative;
      mSpec.erased = a.erased;
      mSpec.scales.clear();
      for (std::uint32_t s : a.scales) mSpec.scales.push_back(db->idOf(s));
      try {
        db->addAttribute(id, mSpec, a.handle);
      } catch (const std::invalid_argument& e) {
        r.failAt(a.at, path + ".attributes[" + std::to_string(i) + "]", e.what());
      }
    }
  }

  void readEntities() {
    // One entity is enough for the whole section, as each is added before the next is read.
    EntityTemp t;
    r.beginArray();
    while (r.nextElement()) {
      mLocalHandles.clear();
      readEntity(t, false);
      std::uint32_t shown = kNoIndex;
      if (t.kind == Kind::BlockReference) {
        // The blocks section comes earlier, so every block is in the database by now and the
        // handle can be resolved at once.
        shown = db->indexOfHandle(t.blockHandle);
        if (shown == kNoIndex || db->record(shown).kind != Kind::Block)
          r.failAt(t.blockAt, r.path() + ".block", "no block has the handle " + handleText(t.blockHandle));
      }
      addEntity(t, shown, ZkDbObjectId(), r.path());
    }
  }

  // Works in passes: read everything into temporaries, make the blocks, check that each block
  // shown exists, look for cycles, and only then add the entities. Each pass relies on the ones
  // before it.
  void readBlocks() {
    std::vector<BlockTemp> blocks;
    // Handles of blocks and their entities wait here until the blocks are made.
    mInBlocks = true;
    r.beginArray();
    while (r.nextElement()) {
      BlockTemp& b = blocks.emplace_back();
      b.at = (r.peek(), r.valueStart());
      r.beginObject();
      unsigned seen = 0;
      std::string_view key;
      while (r.nextKey(key)) {
        if (key == "handle") {
          markField(seen, 0, key);
          b.handle = readNewHandle();
        } else if (key == "name") {
          markField(seen, 1, key);
          r.readString(b.name);
          if (b.name.empty()) r.fail("a block needs a name");
          // Stops before the last element, which is the block being read.
          for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
            if (blocks[i].name == b.name) r.fail("the block name " + inQuotes(b.name) + " is used twice");
        } else if (key == "entities") {
          markField(seen, 2, key);
          r.beginArray();
          while (r.nextElement()) {
            // A new element each time, unlike in readEntities, because all of them must be kept
            // until the blocks are made.
            EntityTemp& t = b.entities.emplace_back();
            readEntity(t, true);
            // The reader will have moved on when later checks need this path for their messages.
            t.path = r.path();
          }
        } else {
          r.failKey("unknown field " + inQuotes(key));
        }
      }
      requireFields(seen, 3, {"handle", "name"}, b.at);
      b.path = r.path();
    }
    // From here on the block handles are found in the database, or go into it before this method
    // ends.
    mInBlocks = false;
    mPendingHandles.clear();
    // Every block exists before any entity goes in, so blocks may show blocks read later.
    for (BlockTemp& b : blocks) b.index = db->addBlock(b.name, b.handle).index();
    std::unordered_map<std::uint64_t, std::size_t> byHandle;
    for (std::size_t i = 0; i < blocks.size(); ++i) byHandle[blocks[i].handle] = i;
    // Must come before the lookups below: operator[] on the map would silently add an unknown
    // handle with the value 0, the place of the first block.
    for (BlockTemp& b : blocks)
      for (EntityTemp& t : b.entities)
        if (t.kind == Kind::BlockReference && !byHandle.count(t.blockHandle))
          r.failAt(t.blockAt, t.path + ".block", "no block has the handle " + handleText(t.blockHandle));
    // A block may not show itself, directly or through other blocks.
    std::vector<int> state(blocks.size(), 0);  // 0 unvisited, 1 on the path, 2 done
    std::vector<std::size_t> trail;
    // Goes depth first through the blocks that block i shows, with trail as the path to it. If A
    // shows B, B shows C and C shows B, the trail is A, B, C and the message gives "B" > "C" >
    // "B", without A.
    std::function<void(std::size_t)> visit = [&](std::size_t i) {
      state[i] = 1;
      trail.push_back(i);
      for (const EntityTemp& t : blocks[i].entities) {
        if (t.kind != Kind::BlockReference) continue;
        std::size_t j = byHandle[t.blockHandle];
        if (state[j] == 1) {
          std::string chain;
          auto from = std::find(trail.begin(), trail.end(), j);
          for (auto it = from; it != trail.end(); ++it) chain += inQuotes(blocks[*it].name) + " > ";
          chain += inQuotes(blocks[j].name);
          r.failAt(t.at, t.path, "the block " + inQuotes(blocks[j].name) + " contains itself (" + chain + ")");
        }
        // Blocks already done are skipped, so one that is shown in many places is walked only
        // once.
        if (state[j] == 0) visit(j);
      }
      trail.pop_back();
      state[i] = 2;
    };
    // Starts from each block not yet reached, since a cycle may lie among blocks that the first
    // one does not lead to.
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (state[i] == 0) visit(i);
    for (BlockTemp& b : blocks) {
      for (EntityTemp& t : b.entities) {
        // The kind is tested first, as only block references have a handle that the map is sure to
        // hold.
        std::uint32_t shown = t.kind == Kind::BlockReference ? blocks[byHandle[t.blockHandle]].index : kNoIndex;
        addEntity(t, shown, db->idOf(b.index), t.path);
      }
    }
  }

  void readPickfirst() {
    std::vector<ZkDbObjectId> ids;
    r.beginArray();
    while (r.nextElement()) {
      std::uint64_t h = readHandle();
      std::uint32_t i = db->indexOfHandle(h);
      if (i == kNoIndex) r.fail("no object has the handle " + handleText(h));
      const Record& rec = db->record(i);
      // An entity with an owner lies inside a block, so it cannot be selected in the drawing.
      if (!db::isEntity(rec.kind) || rec.owner != kNoIndex || rec.kind == Kind::Attribute)
        r.fail("the handle " + handleText(h) + " names " + db::describeKind(rec.kind) +
               ", not an entity of the drawing");
      if (rec.erased()) r.fail("the entity " + handleText(h) + " is erased");
      for (const ZkDbObjectId& id : ids)
        if (id.index() == i) r.fail("the entity " + handleText(h) + " is listed twice");
      ids.push_back(db->idOf(i));
    }
    db->setImpliedSelection(ids);
  }

  JsonReader r;
  std::unique_ptr<Database> db;
  EntitySpec mSpec;
  // Handles from the blocks section that the database does not hold yet. Only the keys are looked
  // up.
  std::unordered_map<std::uint64_t, const char*> mPendingHandles;
  std::vector<std::uint64_t> mLocalHandles;  // handles of the top-level entity being read
  bool mInBlocks = false;
};

// --- Writing ------------------------------------------------------------------------

class DrawingWriter {
 public:
  // Keeps references to all three arguments, so they must outlive the writer.
  DrawingWriter(const Database& db, std::string& out, const std::function<void()>& flush)
      : db(db), o(out), flush(flush) {}

  void write() {
    // The reader demands a current layer, so a drawing without one is refused before any text is
    // written.
    if (db.currentLayer() == kNoIndex) throw FileError("the drawing has no current layer");
    o += "{\n  \"format\": ";
    appendJsonString(o, kDrawingFormat);
    o += ",\n  \"variables\": {";
    bool first = true;
    for (const auto& [name, value] : db.variables().values()) {
      const auto* v = std::get_if<std::int16_t>(&value);
      if (!v) continue;  // CLAYER: the current layer is written as such
      if (!first) o += ", ";
      first = false;
      appendJsonString(o, name);
      o += ": ";
      appendJsonInteger(o, *v);
    }
    o += "},\n  \"layers\": [";
    list(db.layers(), [&](std::uint32_t i) {
      const Record& r = db.record(i);
      o += "{\"handle\": ";
      appendJsonHandle(o, r.handle);
      o += ", \"name\": ";
      appendJsonString(o, r.text);
      // Flags are written only when set; the reader takes a missing one as false.
      if (r.has(db::kLocked)) o += ", \"locked\": true";
      if (r.has(db::kFrozen)) o += ", \"frozen\": true";
      o += '}';
    });
    o += ",\n  \"currentLayer\": ";
    appendJsonHandle(o, db.record(db.currentLayer()).handle);
    o += ",\n  \"scales\": [";
    list(db.scaleList(), [&](std::uint32_t i) {
      const Record& r = db.record(i);
      o += "{\"handle\": ";
      appendJsonHandle(o, r.handle);
      o += ", \"name\": ";
      appendJsonString(o, r.text);
      o += ", \"paperUnits\": ";
      // A scale's record keeps its paper units in x and its drawing units in y.
      appendJsonNumber(o, r.x);
      o += ", \"drawingUnits\": ";
      appendJsonNumber(o, r.y);
      if (db.unitScale() == i) o += ", \"unit\": true";
      if (r.has(db::kXref)) o += ", \"xref\": true";
      o += '}';
    });
    o += ",\n  \"blocks\": [";
    list(db.blocks(), [&](std::uint32_t b) {
      const Record& r = db.record(b);
      o += "{\"handle\": ";
      appendJsonHandle(o, r.handle);
      o += ", \"name\": ";
      appendJsonString(o, r.text);
      o += ", \"entities\": [";
      const auto& entities = db.blockEntities(b);
      for (std::size_t k = 0; k < entities.size(); ++k) {
        o += k ? ",\n      " : "\n      ";
        entity(entities[k], "      ");
      }
      o += entities.empty() ? "]}" : "\n    ]}";
    });
    o += ",\n  \"entities\": [";
    list(db.modelSpace(), [&](std::uint32_t i) { entity(i, "    "); });
    o += ",\n  \"pickfirst\": [";
    for (std::size_t k = 0; k < db.impliedSelection().size(); ++k) {
      if (k) o += ", ";
      appendJsonHandle(o, db.record(db.impliedSelection()[k]).handle);
    }
    o += "]\n}\n";
  }

 private:
  template <class F>
  void list(const std::vector<std::uint32_t>& items, F each) {
    // flush runs only between whole items, so a block stays in the buffer with all its entities
    // until it is finished.
    for (std::size_t k = 0; k < items.size(); ++k) {
      o += k ? ",\n    " : "\n    ";
      each(items[k]);
      flush();
    }
    o += items.empty() ? "]" : "\n  ]";
  }

  void common(const Record& r) {
    o += ", \"layer\": ";
    appendJsonHandle(o, db.record(r.layer).handle);
    o += ", \"position\": [";
    appendJsonNumber(o, r.x);
    o += ", ";
    appendJsonNumber(o, r.y);
    o += ']';
  }

  // Writes the marks that entities and attributes share. An erased object is written with its
  // mark, so it is still erased when read back.
  void tail(const Record& r) {
    if (r.has(db::kAnnotative)) o += ", \"annotative\": true";
    if (!r.scales.empty()) {
      o += ", \"scales\": [";
      for (std::uint32_t k = 0; k < r.scales.size(); ++k) {
        if (k) o += ", ";
        appendJsonHandle(o, db.record(r.scales[k]).handle);
      }
      o += ']';
    }
    if (r.erased()) o += ", \"erased\": true";
  }

  // indent is the indentation of the entity's own line, which differs between blocks and model
  // space. It is used only to line up the attributes.
  void entity(std::uint32_t i, const char* indent) {
    const Record& r = db.record(i);
    o += "{\"handle\": ";
    appendJsonHandle(o, r.handle);
    o += ", \"type\": \"";
    o += db::kindName(r.kind);
    o += '"';
    common(r);
    if (r.kind == Kind::BlockReference) {
      o += ", \"block\": ";
      appendJsonHandle(o, db.record(db.referencedBlock(i)).handle);
    }
    if (r.kind == Kind::AttributeDefinition) {
      o += ", \"tag\": ";
      appendJsonString(o, db.tag(i));
    }
    // Empty text is left out, and the reader gives the same empty text when the field is missing.
    if (!r.text.empty()) {
      o += ", \"text\": ";
      appendJsonString(o, r.text);
    }
    if (r.has(db::kConstant)) o += ", \"constant\": true";
    tail(r);
    const auto& attributes = db.attributes(i);
    if (attributes.empty()) {
      o += '}';
      return;
    }
    o += ", \"attributes\": [";
    // Attributes are written without a type, which the reader would refuse there.
    for (std::size_t k = 0; k < attributes.size(); ++k) {
      o += k ? ",\n  " : "\n  ";
      o += indent;
      const Record& a = db.record(attributes[k]);
      o += "{\"handle\": ";
      appendJsonHandle(o, a.handle);
      o += ", \"tag\": ";
      appendJsonString(o, db.tag(attributes[k]));
      common(a);
      if (!a.text.empty()) {
        o += ", \"text\": ";
        appendJsonString(o, a.text);
      }
      tail(a);
      o += '}';
    }
    o += '\n';
    o += indent;
    o += "]}";
  }

  const Database& db;
  std::string& o;
  const std::function<void()>& flush;
};

}  // namespace

std::unique_ptr<Database> parseDrawing(std::string_view text, const std::string& fileName) {
  return DrawingReader(text, fileName).read();
}

std::unique_ptr<Database> loadDrawing(const std::string& path) {
  // The reader works on a view of this string, so it has to live until parsing is over.
  std::string text = readWholeFile(path);
  return parseDrawing(text, path);
}

// Gives the same text that saveDrawing puts in the file, held in memory as a whole, so there is
// nothing to flush.
std::string drawingText(const Database& db) {
  std::string out;
  std::function<void()> none = [] {};
  DrawingWriter(db, out, none).write();
  return out;
}

void saveDrawing(Database& db, const std::string& path) {
  // Refuses a read-only or non-regular target before any text is made. If anything below throws
  // before the rename, its destructor removes the temporary file and the old drawing stays as it
  // was.
  AtomicFileWriter file(path);
  // The writer appends straight to the file's buffer, and this lets the buffer be emptied between
  // items so that a large drawing need not fit in it whole.
  std::function<void()> flush = [&file] { file.flushIfFull(); };
  DrawingWriter(db, file.buffer(), flush).write();
  file.commit();
  // Comes after commit, so a save that throws leaves the drawing's modified mark as it was.
  db.setModified(false);
}

}  // namespace zkhost::files
