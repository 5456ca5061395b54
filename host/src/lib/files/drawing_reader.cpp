// Reading drawing files: one pass over the text with every rule of the
// format checked where it is broken, then the drawing built in one go.
#include "zkhost/files/drawing_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "drawing_fields.h"
#include "drawing_reader.h"
#include "json_reader.h"
#include "quick_json_reader.h"

namespace zkhost::files {

using db::Database;
using db::Kind;
using db::kNoIndex;
using db::parseHandleText;
using db::Record;
using zkhost::findVariable;
using zkhost::VariableDefinition;
using zkhost::VarScope;
using zkhost::VarType;

namespace {

using namespace drawing_fields;

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string handleText(std::uint64_t h) { return ZkDbHandle(h).text(); }

// Reads the fields of one object: read(field) reads the value of each; an
// unknown field or one given twice is refused. Returns the fields seen.
template <class Reader, std::size_t N, class Read>
unsigned readFields(Reader& r, const FieldTable<N>& table, Read&& read) {
  r.beginObject();
  unsigned seen = 0;
  std::string_view key;
  int f = -1;
  while (r.nextKey(key, table.names, f)) {
    if (f < 0) f = table.find(key);
    if (f < 0) r.failKey("unknown field " + inQuotes(key) + table.unknownSuffix);
    if (seen & bit(f)) r.failKey("the field " + inQuotes(key) + " is given twice");
    seen |= bit(f);
    read(f);
  }
  return seen;
}

// Refuses an object (starting at `at`) that lacks one of the fields of `required`.
template <class Reader, std::size_t N>
void requireFields(const Reader& r, const FieldTable<N>& table, unsigned seen, unsigned required, const char* at) {
  if ((seen & required) == required) return;
  for (std::size_t f = 0; f < N; ++f)
    if ((required & bit(static_cast<int>(f))) && !(seen & bit(static_cast<int>(f))))
      r.failAt(at, r.path(), "missing field " + inQuotes(table.names[f]));
}

using Checked = Database::CheckedEntity;

// An attribute as read: the record it becomes, and the start of the object.
struct AttributeTemp {
  Checked record;
  const char* at = nullptr;
};

struct EntityTemp {
  Checked record;            // owner and shown are set when it is added
  const char* at = nullptr;  // start of the object
  std::uint64_t blockHandle = 0;
  const char* blockAt = nullptr;
  std::vector<AttributeTemp> attributes;
  std::size_t attributeCount = 0;  // attributes in use (the vector keeps spare ones)
};

struct BlockTemp {
  std::uint64_t handle = 0;
  std::string name;
  std::vector<EntityTemp> entities;
  std::uint32_t index = kNoIndex;  // the block's record once made
};

// The handles of the entity being read and its attributes, which the
// database does not hold yet.
class LocalHandles {
 public:
  void clear() {
    mFew.clear();
    if (!mMany.empty()) std::unordered_set<std::uint64_t>().swap(mMany);
  }
  // False when h is there already.
  bool insert(std::uint64_t h) {
    if (!mMany.empty()) return mMany.insert(h).second;
    if (std::find(mFew.begin(), mFew.end(), h) != mFew.end()) return false;
    mFew.push_back(h);
    if (mFew.size() > 16) mMany.insert(mFew.begin(), mFew.end());
    return true;
  }

 private:
  std::vector<std::uint64_t> mFew;
  std::unordered_set<std::uint64_t> mMany;
};

// Reader: JsonReader, or QuickJsonReader for a first try that gives up on
// every fault.
template <class Reader>
class DrawingReader {
 public:
  template <class Text>
  DrawingReader(const Text& text, const std::string& fileName)
      : r(text, fileName, "entities"), db(std::make_unique<Database>()) {
    // Every object is one JSON object in the text: room for as many records.
    db->reserve(r.objectCount());
  }

  std::unique_ptr<Database> read() {
    enum Section {
      sFormat, sVariables, sLayers, sCurrentLayer, sScales, sCurrentScale, sAnnotationSize, sBlocks, sEntities,
      sPickfirst, sCount
    };
    static const char* const names[sCount] = {"format",         "variables", "layers",   "currentLayer",
                                              "scales",         "currentScale", "annotationSize", "blocks",
                                              "entities",       "pickfirst"};
    const char* start = (r.peek(), r.valueStart());
    r.beginObject();
    int last = -1;
    std::string_view key;
    while (r.nextKey(key)) {
      int s = -1;
      for (int i = 0; i < sCount; ++i)
        if (key == names[i]) s = i;
      if (s < 0) r.failKey("unknown field " + inQuotes(key));
      if (s == last) r.failKey("the field " + inQuotes(key) + " is given twice");
      if (last < 0 && s != sFormat) r.failKey("the first field must be \"format\"");
      if (s < last)
        r.failKey("the field " + inQuotes(key) +
                  " is out of place: the fields come in the order format, variables, layers, currentLayer, scales, "
                  "currentScale, annotationSize, blocks, entities, pickfirst");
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
        case sCurrentScale: readCurrentScale(); break;
        case sAnnotationSize: readAnnotationSize(); break;
        case sBlocks: readBlocks(); break;
        case sEntities: readEntities(); break;
        case sPickfirst: readPickfirst(); break;
      }
    }
    if (last < sScales) {
      const char* missing = last < sFormat        ? "format"
                            : last < sLayers       ? "layers"
                            : last < sCurrentLayer ? "currentLayer"
                                                   : "scales";
      r.failAt(start, "", std::string("missing field \"") + missing + "\"");
    }
    r.finish();
    db->setModified(false);
    return std::move(db);
  }

 private:
  // --- Small pieces ---

  std::uint64_t readHandle() {
    if constexpr (requires { r.readHexDigits(); })
      if (std::uint64_t h = r.readHexDigits()) return h;
    std::string_view s = r.readString();
    std::uint64_t h = parseHandleText(s);
    if (!h) r.fail("a handle is 1 to 16 hexadecimal digits other than 0, not " + inQuotes(s));
    return h;
  }

  // A handle not used before in the drawing (nor among the handles of blocks
  // being read). index: the record it will go to, when that is known (the
  // entities of model space and their attributes); the database then keeps the
  // handle for it in the same look.
  std::uint64_t readNewHandle(std::uint32_t index = kNoIndex) {
    std::uint64_t h = readHandle();
    std::uint32_t other = index == kNoIndex ? db->indexOfHandle(h) : db->claimHandle(h, index);
    if (other != kNoIndex && other >= db->recordCount()) r.fail("the handle " + handleText(h) + " is used twice");
    if (other != kNoIndex) {
      const Record& o = db->record(other);
      std::string what = db::describeKind(o.kind);
      if (o.kind == Kind::Layer || o.kind == Kind::Scale || o.kind == Kind::Block) what += " " + inQuotes(o.text);
      r.fail("the handle " + handleText(h) + " is used twice: it is also the handle of " + what);
    }
    if (index != kNoIndex) return h;
    bool fresh = mInBlocks ? mPendingHandles.insert(h).second : mLocalHandles.insert(h);
    if (!fresh) r.fail("the handle " + handleText(h) + " is used twice");
    return h;
  }

  // The record a handle names, which must be of the kind given. Objects name
  // few layers and scales, so the last ones found are kept at hand.
  std::uint32_t readReference(Kind kind) {
    std::uint64_t h = readHandle();
    Reference& cached = mReferences[h % mReferences.size()];
    if (cached.handle == h && cached.kind == kind) return cached.index;
    std::uint32_t i = db->indexOfHandle(h);
    if (i == kNoIndex) r.fail(std::string("no ") + db::kindName(kind) + " has the handle " + handleText(h));
    if (db->record(i).kind != kind)
      r.fail("the handle " + handleText(h) + " names " + db::describeKind(db->record(i).kind) + ", not " +
             db::describeKind(kind));
    cached = {h, i, kind};
    return i;
  }

  void readPosition(double& x, double& y) {
    r.beginArray();
    int n = 0;
    while (r.nextElement()) {
      if (n >= 2) r.fail("a position is two numbers [x, y]");
      (n == 0 ? x : y) = r.readNumber();
      ++n;
    }
    if (n != 2) r.fail("a position is two numbers [x, y]");
  }

  void readScaleList(db::ScaleSet& scales) {
    r.beginArray();
    while (r.nextElement()) {
      std::uint32_t s = readReference(Kind::Scale);
      if (!scales.add(s)) r.fail("the scale " + handleText(db->record(s).handle) + " is listed twice");
    }
  }

  // A record to be read afresh.
  static void restart(Checked& c, Kind kind) {
    c.kind = kind;
    c.flags = 0;
    c.text.clear();
    c.tag.clear();
    c.scales.clear();
  }

  // The fields entities and attributes share (at the same places of their
  // tables); false for another field.
  bool readShared(int f, Checked& c) {
    switch (f) {
      case fLayer: c.layer = readReference(Kind::Layer); return true;
      case fPosition: readPosition(c.position.x, c.position.y); return true;
      case fText: r.readString(c.text); return true;
      case fAnnotative:
        if (r.readBool()) c.flags |= db::kAnnotative;
        return true;
      case fScales: readScaleList(c.scales); return true;
      case fErased:
        if (r.readBool()) c.flags |= db::kErased;
        return true;
    }
    return false;
  }

  // Scales carried by an object that may not carry them (scalesAt: where
  // they start); path names the object.
  void checkScales(const Checked& c, const char* scalesAt) {
    if (c.scales.empty()) return;
    if (!(c.flags & db::kAnnotative))
      r.failAt(scalesAt, r.path() + ".scales", "a non-annotative object cannot carry scales");
    if (!db::canCarryScales(c.kind))
      r.failAt(scalesAt, r.path() + ".scales", "a proxy entity has no context extension and cannot carry scales");
  }

  // --- Sections ---

  void readFormat() {
    std::string_view f = r.readString();
    if (f == kDrawingFormat) return;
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
      if (def && def->name == "CURRENTSCALE")
        r.failKey("the current scale is the field \"currentScale\", not a variable");
      if (!def || def->name != key || def->scope != VarScope::kDrawing || def->type != VarType::kShort)
        r.failKey("unknown variable " + inQuotes(key));
      if (std::find(seen.begin(), seen.end(), def->name) != seen.end())
        r.failKey("the variable " + inQuotes(key) + " is given twice");
      seen.push_back(def->name);
      std::int64_t value = r.readInteger();
      if (value < -32768 || value > 32767) r.fail("a variable holds a whole number from -32768 to 32767");
      db->variables().setUnchecked(def->name, static_cast<std::int16_t>(value));
    }
  }

  void readLayers() {
    r.beginArray();
    while (r.nextElement()) {
      mLocalHandles.clear();
      const char* at = (r.peek(), r.valueStart());
      std::uint64_t handle = 0;
      std::string name;
      bool locked = false, frozen = false;
      unsigned seen = readFields(r, kLayerFields, [&](int f) {
        switch (f) {
          case lHandle: handle = readNewHandle(); break;
          case lName:
            r.readString(name);
            if (name.empty()) r.fail("a layer needs a name");
            if (db->findLayer(name) != kNoIndex) r.fail("the layer name " + inQuotes(name) + " is used twice");
            break;
          case lLocked: locked = r.readBool(); break;
          case lFrozen: frozen = r.readBool(); break;
        }
      });
      requireFields(r, kLayerFields, seen, bit(lHandle) | bit(lName), at);
      db->addLayer(std::move(name), locked, frozen, handle);
    }
  }

  void readCurrentLayer() { db->setCurrentLayer(db->idOf(readReference(Kind::Layer))); }

  // The current annotation scale; a scale of the list (erased ones have left it).
  void readCurrentScale() { db->setCurrentScale(db->idOf(readReference(Kind::Scale))); }

  void readAnnotationSize() {
    const double size = r.readNumber();
    if (!(size > 0) || size > std::numeric_limits<double>::max())
      r.fail("the annotation size is a number greater than 0");
    db->setAnnotationSize(size);
  }

  void readScales() {
    r.beginArray();
    const char* unitAt = nullptr;
    while (r.nextElement()) {
      mLocalHandles.clear();
      const char* at = (r.peek(), r.valueStart());
      std::uint64_t handle = 0;
      std::string name;
      double paper = 0, drawing = 0;
      bool unit = false, xref = false;
      unsigned seen = readFields(r, kScaleFields, [&](int f) {
        switch (f) {
          case sHandle: handle = readNewHandle(); break;
          case sName: {
            r.readString(name);
            if (name.empty()) r.fail("a scale needs a name");
            std::uint32_t other = db->findScale(name);
            if (other != kNoIndex)
              r.fail("the scale name " + inQuotes(name) + " is used twice (the other is " +
                     inQuotes(db->record(other).text) + "; scale names are compared without regard to case)");
            break;
          }
          case sPaperUnits:
          case sDrawingUnits: {
            double v = r.readNumber();
            if (!(v > 0)) r.fail(std::string(kScaleFields.names[f]) + " must be greater than 0");
            (f == sPaperUnits ? paper : drawing) = v;
            break;
          }
          case sUnit:
            unit = r.readBool();
            if (unit && unitAt) r.fail("only one scale can be the unit scale");
            if (unit) unitAt = r.valueStart();
            break;
          case sXref: xref = r.readBool(); break;
        }
      });
      requireFields(r, kScaleFields, seen, bit(sHandle) | bit(sName) | bit(sPaperUnits) | bit(sDrawingUnits), at);
      double ratio = paper / drawing;
      if (!(ratio > 0) || ratio > std::numeric_limits<double>::max())
        r.failAt(at, r.path(), "the ratio of paper units to drawing units must be a finite number greater than 0");
      ZkDbObjectId id = db->addScale(std::move(name), paper, drawing, xref, handle);
      if (unit) db->setUnitScale(id);
    }
  }

  // One entity object into t. inBlock: attribute definitions are allowed.
  void readEntity(EntityTemp& t, bool inBlock) {
    t.at = (r.peek(), r.valueStart());
    const char* fieldAt[kEntityFields.names.size()] = {};
    Checked& c = t.record;
    restart(c, Kind::Text);
    t.blockHandle = 0;
    t.attributeCount = 0;
    unsigned seen = readFields(r, kEntityFields, [&](int f) {
      fieldAt[f] = r.valueStart();
      if (readShared(f, c)) return;
      switch (f) {
        case fHandle: c.handle = readNewHandle(inBlock ? kNoIndex : db->recordCount()); break;
        case fType: {
          std::string_view type = r.readString();
          auto k = db::entityKindFromName(type);
          if (!k) r.fail("unknown entity type " + inQuotes(type));
          if (*k == Kind::Attribute) r.fail("attributes belong in the \"attributes\" of a block reference");
          if (*k == Kind::AttributeDefinition && !inBlock) r.fail("attribute definitions belong in the entities of a block");
          c.kind = *k;
          break;
        }
        case fBlock:
          t.blockHandle = readHandle();
          t.blockAt = r.valueStart();
          break;
        case fTag: r.readString(c.tag); break;
        case fConstant:
          if (r.readBool()) c.flags |= db::kConstant;
          break;
        case fAttributes: readAttributes(t); break;
      }
    });
    requireFields(r, kEntityFields, seen, bit(fHandle) | bit(fType) | bit(fLayer) | bit(fPosition), t.at);
    // Fields that belong to one type only.
    auto only = [&](int f, Kind k, const char* owner) {
      if ((seen & bit(f)) && c.kind != k)
        r.failAt(fieldAt[f], r.path() + "." + std::string(kEntityFields.names[f]),
                 "the field " + inQuotes(kEntityFields.names[f]) + " belongs to " + owner + ", not to " +
                     db::describeKind(c.kind));
    };
    const unsigned ownFields = c.kind == Kind::BlockReference        ? bit(fBlock) | bit(fAttributes)
                               : c.kind == Kind::AttributeDefinition ? bit(fTag) | bit(fConstant)
                                                                     : 0;
    if (seen & (bit(fBlock) | bit(fAttributes) | bit(fTag) | bit(fConstant)) & ~ownFields) {
      only(fBlock, Kind::BlockReference, "block references");
      only(fAttributes, Kind::BlockReference, "block references");
      only(fTag, Kind::AttributeDefinition, "attribute definitions");
      only(fConstant, Kind::AttributeDefinition, "attribute definitions");
    }
    if (c.kind == Kind::BlockReference && !(seen & bit(fBlock))) r.failAt(t.at, r.path(), "missing field \"block\"");
    if (c.kind == Kind::AttributeDefinition && !(seen & bit(fTag))) r.failAt(t.at, r.path(), "missing field \"tag\"");
    checkScales(c, fieldAt[fScales]);
  }

  void readAttributes(EntityTemp& t) {
    r.beginArray();
    while (r.nextElement()) {
      if (t.attributeCount == t.attributes.size()) t.attributes.emplace_back();
      AttributeTemp& a = t.attributes[t.attributeCount++];
      a.at = (r.peek(), r.valueStart());
      Checked& c = a.record;
      restart(c, Kind::Attribute);
      const char* scalesAt = nullptr;
      unsigned seen = readFields(r, kAttributeFields, [&](int f) {
        if (f == aScales) scalesAt = r.valueStart();
        if (readShared(f, c)) return;
        switch (f) {
          case aHandle:
            c.handle = readNewHandle(mInBlocks ? kNoIndex
                                               : db->recordCount() + static_cast<std::uint32_t>(t.attributeCount));
            break;
          case aTag: r.readString(c.tag); break;
        }
      });
      requireFields(r, kAttributeFields, seen, bit(aHandle) | bit(aTag) | bit(aLayer) | bit(aPosition), a.at);
      checkScales(c, scalesAt);
    }
  }

  // Adds a read entity (and its attributes) to model space or a block. path
  // gives the entity's path in the file, for messages.
  // Every rule is checked by now, so records are built as read, their texts
  // and scales taken over.
  template <class Path>
  void addEntity(EntityTemp& t, std::uint32_t shownBlock, std::uint32_t block, Path&& path) {
    t.record.owner = block;
    t.record.shown = shownBlock;
    std::uint32_t reference = kNoIndex;
    try {
      reference = db->addChecked(t.record);
    } catch (const std::invalid_argument& e) {
      r.failAt(t.at, path(), e.what());
    }
    for (std::size_t i = 0; i < t.attributeCount; ++i) {
      AttributeTemp& a = t.attributes[i];
      a.record.owner = reference;
      try {
        db->addChecked(a.record);
      } catch (const std::invalid_argument& e) {
        r.failAt(a.at, path() + ".attributes[" + std::to_string(i) + "]", e.what());
      }
    }
  }

  void readEntities() {
    EntityTemp t;
    r.beginArray();
    while (r.nextElement()) {
      mLocalHandles.clear();
      readEntity(t, false);
      std::uint32_t shown = kNoIndex;
      if (t.record.kind == Kind::BlockReference) {
        shown = db->indexOfHandle(t.blockHandle);
        if (shown == kNoIndex || db->record(shown).kind != Kind::Block)
          r.failAt(t.blockAt, r.path() + ".block", "no block has the handle " + handleText(t.blockHandle));
      }
      addEntity(t, shown, kNoIndex, [&] { return r.path(); });
    }
  }

  void readBlocks() {
    std::vector<BlockTemp> blocks;
    std::unordered_set<std::string> names;
    // Handles of blocks and their entities wait here until the blocks are made.
    mInBlocks = true;
    r.beginArray();
    while (r.nextElement()) {
      BlockTemp& b = blocks.emplace_back();
      const char* at = (r.peek(), r.valueStart());
      unsigned seen = readFields(r, kBlockFields, [&](int f) {
        switch (f) {
          case bHandle: b.handle = readNewHandle(); break;
          case bName:
            r.readString(b.name);
            if (b.name.empty()) r.fail("a block needs a name");
            if (!names.insert(b.name).second) r.fail("the block name " + inQuotes(b.name) + " is used twice");
            break;
          case bEntities:
            r.beginArray();
            while (r.nextElement()) readEntity(b.entities.emplace_back(), true);
            break;
        }
      });
      requireFields(r, kBlockFields, seen, bit(bHandle) | bit(bName), at);
    }
    mInBlocks = false;
    mPendingHandles.clear();
    auto entityPath = [](std::size_t b, std::size_t e) {
      return "blocks[" + std::to_string(b) + "].entities[" + std::to_string(e) + "]";
    };
    // Every block exists before any entity goes in, so blocks may show blocks read later.
    for (BlockTemp& b : blocks) b.index = db->addBlock(b.name, b.handle).index();
    std::unordered_map<std::uint64_t, std::size_t> byHandle;
    for (std::size_t i = 0; i < blocks.size(); ++i) byHandle[blocks[i].handle] = i;
    std::vector<std::vector<std::size_t>> shows(blocks.size());  // per block: the block each entity shows, or none
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      shows[i].assign(blocks[i].entities.size(), kNone);
      for (std::size_t k = 0; k < blocks[i].entities.size(); ++k) {
        const EntityTemp& t = blocks[i].entities[k];
        if (t.record.kind != Kind::BlockReference) continue;
        auto it = byHandle.find(t.blockHandle);
        if (it == byHandle.end())
          r.failAt(t.blockAt, entityPath(i, k) + ".block", "no block has the handle " + handleText(t.blockHandle));
        shows[i][k] = it->second;
      }
    }
    // A block may not show itself, directly or through other blocks: a depth-first
    // walk (without recursion, so nesting of any depth is fine) that also puts the
    // blocks in an order where every block comes before the blocks it shows.
    std::vector<std::size_t> order = showingOrder(blocks, shows, entityPath);
    // Entities go in showing blocks first, so the database's own check that a
    // block does not come to contain itself finds nothing to walk.
    for (std::size_t i : order) {
      BlockTemp& b = blocks[i];
      for (std::size_t k = 0; k < b.entities.size(); ++k) {
        std::uint32_t shown = shows[i][k] == kNone ? kNoIndex : blocks[shows[i][k]].index;
        addEntity(b.entities[k], shown, b.index, [&] { return entityPath(i, k); });
      }
    }
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  template <class EntityPath>
  std::vector<std::size_t> showingOrder(const std::vector<BlockTemp>& blocks,
                                        const std::vector<std::vector<std::size_t>>& shows,
                                        const EntityPath& entityPath) {
    enum : std::uint8_t { kUnvisited, kOnPath, kDone };
    std::vector<std::uint8_t> state(blocks.size(), kUnvisited);
    std::vector<std::size_t> finished;  // blocks after all they show
    finished.reserve(blocks.size());
    struct Step {
      std::size_t block, next;  // the block on the path and its next entity to look at
    };
    std::vector<Step> path;
    for (std::size_t root = 0; root < blocks.size(); ++root) {
      if (state[root] != kUnvisited) continue;
      state[root] = kOnPath;
      path.push_back({root, 0});
      while (!path.empty()) {
        Step& step = path.back();
        if (step.next == shows[step.block].size()) {
          state[step.block] = kDone;
          finished.push_back(step.block);
          path.pop_back();
          continue;
        }
        std::size_t k = step.next++;
        std::size_t j = shows[step.block][k];
        if (j == kNone || state[j] == kDone) continue;
        if (state[j] == kOnPath) {
          std::string chain;
          auto from = std::find_if(path.begin(), path.end(), [&](const Step& s) { return s.block == j; });
          for (auto it = from; it != path.end(); ++it) chain += inQuotes(blocks[it->block].name) + " > ";
          chain += inQuotes(blocks[j].name);
          r.failAt(blocks[step.block].entities[k].at, entityPath(step.block, k),
                   "the block " + inQuotes(blocks[j].name) + " contains itself (" + chain + ")");
        }
        state[j] = kOnPath;
        path.push_back({j, 0});
      }
    }
    std::reverse(finished.begin(), finished.end());
    return finished;
  }

  void readPickfirst() {
    std::vector<ZkDbObjectId> ids;
    std::vector<bool> listed(db->recordCount(), false);
    r.beginArray();
    while (r.nextElement()) {
      std::uint64_t h = readHandle();
      std::uint32_t i = db->indexOfHandle(h);
      if (i == kNoIndex) r.fail("no object has the handle " + handleText(h));
      const Record& rec = db->record(i);
      if (!db::isEntity(rec.kind) || rec.owner != kNoIndex || rec.kind == Kind::Attribute)
        r.fail("the handle " + handleText(h) + " names " + db::describeKind(rec.kind) + ", not an entity of the drawing");
      if (rec.erased()) r.fail("the entity " + handleText(h) + " is erased");
      if (listed[i]) r.fail("the entity " + handleText(h) + " is listed twice");
      listed[i] = true;
      ids.push_back(db->idOf(i));
    }
    db->setImpliedSelection(ids);
  }

  Reader r;
  std::unique_ptr<Database> db;
  std::unordered_set<std::uint64_t> mPendingHandles;
  LocalHandles mLocalHandles;  // handles of the top-level entity being read
  struct Reference {
    std::uint64_t handle = 0;
    std::uint32_t index = kNoIndex;
    Kind kind = Kind::Text;  // of the record at index
  };
  std::array<Reference, 64> mReferences;
  bool mInBlocks = false;
};

}  // namespace

namespace {

// The quick pass: the drawing, or null where it gives up.
template <class Text>
std::unique_ptr<Database> readQuickly(const Text& text, const std::string& fileName) {
  try {
    return DrawingReader<QuickJsonReader>(text, fileName).read();
  } catch (const QuickJsonReader::GiveUp&) {
  } catch (const std::exception&) {
    // The strict reader meets the same and decides.
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Database> parseDrawingQuickly(std::string_view text, const std::string& fileName) {
  return readQuickly(text, fileName);
}

std::unique_ptr<Database> parseDrawingStrictly(std::string_view text, const std::string& fileName) {
  return DrawingReader<JsonReader>(text, fileName).read();
}

std::unique_ptr<Database> parseDrawing(std::string_view text, const std::string& fileName) {
  if (auto db = readQuickly(text, fileName)) return db;
  return parseDrawingStrictly(text, fileName);
}

std::unique_ptr<Database> loadDrawing(const std::string& path, FileIdentity* identity) {
  FileBytes file = readFileBytes(path, kLargestJsonText, identity);
  if (auto db = readQuickly(file, path)) return db;
  return DrawingReader<JsonReader>(file, path).read();
}

}  // namespace zkhost::files
