// Writing drawing files in their one canonical layout, so that a drawing
// read and written again gives the same text.
#include "zkhost/files/drawing_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "drawing_fields.h"
#include "text_out.h"
#include "zkhost/core/bundle.h"

namespace zkhost::files {

using db::Database;
using db::Kind;
using db::kNoIndex;
using db::Record;

namespace {

using namespace drawing_fields;
using namespace std::string_view_literals;


// One ready-made piece of text and its length. The buffer has the fixed size kShort, the same room
// that key() reserves before copying a piece, whatever its length.
struct KeyText {
  char text[TextOut::kShort] = {};
  std::size_t size = 0;
};
// Each field's key as written: {"handle": or , "layer": (the names are
// short). Made when the program is compiled, so that loading the library
// runs nothing for them.
template <std::size_t N>
constexpr std::array<KeyText, N> keyTextsOf(const FieldTable<N>& table) {
  // The opening brace belongs to the key of field 0, so an object has to start with that field,
  // and the code that writes the object adds only the closing brace. Field 0 named handle gives
  // {"handle": with its trailing space, 2 + 6 + 3 = 11 characters; a later field named layer gives
  // a comma, a space and "layer": , which is 3 + 5 + 3 = 11.
  std::array<KeyText, N> out{};
  for (std::size_t f = 0; f < N; ++f) {
    std::size_t n = 0;
    auto put = [&](std::string_view part) {
      // The tables below are constexpr, so a name too long for the buffer stops the build here
      // instead of writing past its end.
      for (char c : part) out[f].text[n++] = c;
    };
    put(f == 0 ? "{\"" : ", \"");
    put(table.names[f]);
    put("\": ");
    out[f].size = n;
  }
  return out;
}
constexpr auto kLayerKeys = keyTextsOf(kLayerFields);
constexpr auto kScaleKeys = keyTextsOf(kScaleFields);
constexpr auto kBlockKeys = keyTextsOf(kBlockFields);
constexpr auto kEntityKeys = keyTextsOf(kEntityFields);
constexpr auto kAttributeKeys = keyTextsOf(kAttributeFields);

// Walks the database once and appends the text to a TextOut, which the caller must flush
// afterwards. Pieces of bounded length are written in place: reserve() gives a pointer, the static
// ...At functions each return the position after what they wrote, and done() hands the final
// position back. Text of any length, such as names and tags, goes through the output itself, so a
// reserved stretch has to be closed with done() before that.
class DrawingWriter {
 public:
  DrawingWriter(const Database& db, TextOut& out) : db(db), o(out) {}

  void write() {
    // Checked before the first byte goes out, since the current layer's handle is written without
    // a further test.
    if (db.currentLayer() == kNoIndex) throw FileError("the drawing has no current layer");
    o += "{\n  \"format\": ";
    o.string(kDrawingFormat);
    o += ",\n  \"variables\": {";
    // A flag rather than an index, because skipped variables would otherwise leave a stray comma
    // in front of the first one written.
    bool first = true;
    for (const auto& [name, value] : db.variables().values()) {
      const auto* v = std::get_if<std::int16_t>(&value);
      if (!v) continue;  // CLAYER, CURRENTSCALE: written as the current layer and scale
      if (!first) o += ", ";
      first = false;
      o.string(name);
      o += ": ";
      o.integer(*v);
    }
    o += "},\n  \"layers\": [";
    list(db.layers(), [&](std::uint32_t i) {
      const Record& r = db.record(i);
      named(kLayerFields, r);
      flag(kLayerFields, lLocked, r.has(db::kLocked));
      flag(kLayerFields, lFrozen, r.has(db::kFrozen));
      o += '}';
    });
    o += ",\n  \"currentLayer\": ";
    o.handle(db.record(db.currentLayer()).handle);
    o += ",\n  \"scales\": [";
    list(db.scaleList(), [&](std::uint32_t i) {
      const Record& r = db.record(i);
      named(kScaleFields, r);
      key(kScaleFields, sPaperUnits);
      o.number(r.paperUnits());
      key(kScaleFields, sDrawingUnits);
      o.number(r.drawingUnits());
      // The unit scale is a property of the drawing, kept as an index; in the text it becomes a
      // mark on the one scale with that index.
      flag(kScaleFields, sUnit, db.unitScale() == i);
      flag(kScaleFields, sXref, r.has(db::kXref));
      o += '}';
    });
    // Left out while the unit scale is current, and at the default size, so
    // that drawings that never set them keep their text.
    if (db.currentScaleSet()) {
      o += ",\n  \"currentScale\": ";
      o.handle(db.record(db.currentScale()).handle);
    }
    if (db.annotationSize() != Database::kDefaultAnnotationSize) {
      o += ",\n  \"annotationSize\": ";
      o.number(db.annotationSize());
    }
    o += ",\n  \"blocks\": [";
    list(db.blocks(), [&](std::uint32_t b) {
      named(kBlockFields, db.record(b));
      key(kBlockFields, bEntities);
      o += '[';
      const auto& entities = db.blockEntities(b);
      for (std::size_t k = 0; k < entities.size(); ++k) {
        // Entities of a block sit one level deeper than those of model space, so they have their
        // own separators and a six-space indent where model space passes four.
        o += k ? ",\n      "sv : "\n      "sv;
        entity(entities[k], "      ");
      }
      // This closes both the list and the block's object. An empty block stays on one line as []}.
      o += entities.empty() ? "]}"sv : "\n    ]}"sv;
    });
    o += ",\n  \"entities\": [";
    list(db.modelSpace(), [&](std::uint32_t i) { entity(i, "    "); });
    o += ",\n  \"pickfirst\": [";
    for (std::size_t k = 0; k < db.impliedSelection().size(); ++k) {
      if (k) o += ", ";
      o.handle(db.record(db.impliedSelection()[k]).handle);
    }
    o += "]\n}\n";
  }

 private:
  // The key of field f of an object, after the field before it ("{" before the first).
  template <std::size_t N>
  void key(const FieldTable<N>& table, int f) {
    o.done(keyAt(o.reserve(TextOut::kShort), table, f));
  }
  template <std::size_t N>
  static char* keyAt(char* q, const FieldTable<N>& table, int f) {
    // The table serves only to choose the matching key texts; f must be a field of that same
    // table.
    const KeyText& k = keyTexts(table)[static_cast<std::size_t>(f)];
    return TextOut::shortAt(q, k.text, k.size);
  }
  // Room enough for the parts written in place: a few keys, handles and
  // numbers, the last key copied whole.
  static constexpr std::size_t kPartRoom = 4 * TextOut::kShort + 4 * 20 + 2 * TextOut::kNumber + 32;
  // The key texts of a table (each table has a size of its own).
  template <std::size_t N>
  static const std::array<KeyText, N>& keyTexts(const FieldTable<N>&) {
    // The key texts are chosen by the number of fields alone, as that is all the table's type
    // tells. This assertion refuses a table of another size, and the one below keeps the five
    // sizes distinct, so giving a table a field that makes it as long as another one fails to
    // compile instead of writing the wrong keys.
    static_assert(N == kLayerFields.names.size() || N == kScaleFields.names.size() || N == kBlockFields.names.size() ||
                  N == kEntityFields.names.size() || N == kAttributeFields.names.size());
    if constexpr (N == kLayerFields.names.size()) return kLayerKeys;
    else if constexpr (N == kScaleFields.names.size()) return kScaleKeys;
    else if constexpr (N == kBlockFields.names.size()) return kBlockKeys;
    else if constexpr (N == kEntityFields.names.size()) return kEntityKeys;
    else return kAttributeKeys;
  }
  static_assert(kLayerFields.names.size() != kScaleFields.names.size() &&
                kLayerFields.names.size() != kBlockFields.names.size() &&
                kLayerFields.names.size() != kEntityFields.names.size() &&
                kLayerFields.names.size() != kAttributeFields.names.size() &&
                kScaleFields.names.size() != kBlockFields.names.size() &&
                kScaleFields.names.size() != kEntityFields.names.size() &&
                kScaleFields.names.size() != kAttributeFields.names.size() &&
                kBlockFields.names.size() != kEntityFields.names.size() &&
                kBlockFields.names.size() != kAttributeFields.names.size() &&
                kEntityFields.names.size() != kAttributeFields.names.size());
  // The names of the kinds of entities, as written (quoted; the names are short).
  static std::array<KeyText, 256> kindTextsOf() {
    // One entry for each value a byte can hold, so looking up a kind cast to std::uint8_t stays
    // inside the array.
    std::array<KeyText, 256> out{};
    for (std::size_t k = 0; k < out.size(); ++k) {
      const std::string text = '"' + std::string(db::kindName(static_cast<Kind>(k))) + '"';
      std::memcpy(out[k].text, text.data(), std::min(text.size(), TextOut::kShort));
      out[k].size = std::min(text.size(), TextOut::kShort);
    }
    return out;
  }
  // Made the first time a drawing is written, not as the library loads.
  static const std::array<KeyText, 256>& kindTexts() {
    static const auto texts = kindTextsOf();
    return texts;
  }
  // A field that is written only when true.
  template <std::size_t N>
  void flag(const FieldTable<N>& table, int f, bool on) {
    if (!on) return;
    key(table, f);
    o += "true";
  }
  // The handle and name that layers, scales and blocks start with.
  template <std::size_t N>
  void named(const FieldTable<N>& table, const Record& r) {
    // The keys are taken by the numbers 0 and 1 for all three tables, which holds only while
    // handle and name come first in each. The unary plus turns the enumerators into plain integers
    // for the comparison.
    static_assert(+lHandle == 0 && +sHandle == 0 && +bHandle == 0 && +lName == 1 && +sName == 1 && +bName == 1);
    key(table, 0);
    o.handle(r.handle);
    key(table, 1);
    o.string(r.text);
  }
  template <class F>
  void list(const std::vector<std::uint32_t>& items, F each) {
    // The caller has written the opening bracket; each item starts on a new line, and the callback
    // writes the item alone, without separators. An empty list closes at once as [].
    for (std::size_t k = 0; k < items.size(); ++k) {
      o += k ? ",\n    "sv : "\n    "sv;
      each(items[k]);
    }
    o += items.empty() ? "]"sv : "\n  ]"sv;
  }

  // The fields entities and attributes share (in the same places of their tables).
  template <std::size_t N>
  char* common(char* q, const FieldTable<N>& table, const Record& r) {
    // Writes into room the caller has reserved and returns the new end, so nothing may be appended
    // to the output between that reserve and its done(). Layers are held as record indexes but
    // written as handles.
    q = keyAt(q, table, fLayer);
    q = TextOut::handleAt(q, db.record(r.layer).handle);
    q = keyAt(q, table, fPosition);
    *q++ = '[';
    q = TextOut::numberAt(q, r.position().x);
    q = TextOut::literalAt(q, ", ");
    q = TextOut::numberAt(q, r.position().y);
    *q++ = ']';
    return q;
  }

  template <std::size_t N>
  void text(const FieldTable<N>& table, const Record& r) {
    // Empty text is left out altogether, key included.
    if (r.text.empty()) return;
    key(table, fText);
    o.string(r.text);
  }

  template <std::size_t N>
  void tail(const FieldTable<N>& table, const Record& r) {
    const std::uint32_t scales = r.scales.size();
    // The number of scales has no fixed bound, so their room is added to the fixed part: 22 bytes
    // each, being the 20 that kPartRoom counts for a handle and 2 for the comma and space. Three
    // scales add 66 bytes.
    char* q = o.reserve(kPartRoom + 22 * std::size_t{scales});
    if (r.has(db::kAnnotative)) q = TextOut::literalAt(keyAt(q, table, fAnnotative), "true");
    if (scales) {
      q = keyAt(q, table, fScales);
      *q++ = '[';
      const std::uint32_t* s = r.scales.begin();
      for (std::uint32_t k = 0; k < scales; ++k) {
        if (k) q = TextOut::literalAt(q, ", ");
        q = TextOut::handleAt(q, db.record(s[k]).handle);
      }
      *q++ = ']';
    }
    if (r.erased()) q = TextOut::literalAt(keyAt(q, table, fErased), "true");
    o.done(q);
  }

  void entity(std::uint32_t i, std::string_view indent) {
    const Record& r = db.record(i);
    // Everything up to the block's handle is of bounded length and goes into a single reservation;
    // a further part written in place here has to fit in kPartRoom too.
    char* q = o.reserve(kPartRoom);
    q = TextOut::handleAt(keyAt(q, kEntityFields, fHandle), r.handle);
    q = keyAt(q, kEntityFields, fType);
    const KeyText& kind = kinds[static_cast<std::uint8_t>(r.kind)];
    q = TextOut::shortAt(q, kind.text, kind.size);
    q = common(q, kEntityFields, r);
    if (r.kind == Kind::BlockReference)
      q = TextOut::handleAt(keyAt(q, kEntityFields, fBlock), db.record(db.referencedBlock(i)).handle);
    // Closed here because the tag and text that may follow can be of any length and go through the
    // output directly.
    o.done(q);
    if (r.kind == Kind::AttributeDefinition) {
      key(kEntityFields, fTag);
      o.string(db.tag(i));
    }
    text(kEntityFields, r);
    flag(kEntityFields, fConstant, r.has(db::kConstant));
    tail(kEntityFields, r);
    const auto& attributes = db.attributes(i);
    // Without attributes the key is left out and the entity ends on its own line.
    if (attributes.empty()) {
      o += '}';
      return;
    }
    key(kEntityFields, fAttributes);
    o += '[';
    for (std::size_t k = 0; k < attributes.size(); ++k) {
      const Record& a = db.record(attributes[k]);
      // The indent is copied in place as well, so its length is added to the room. Attributes
      // stand two spaces deeper than their entity: at six in model space, at eight inside a block.
      q = o.reserve(kPartRoom + indent.size());
      q = k ? TextOut::literalAt(q, ",\n  ") : TextOut::literalAt(q, "\n  ");
      std::memcpy(q, indent.data(), indent.size());
      q += indent.size();
      q = TextOut::handleAt(keyAt(q, kAttributeFields, aHandle), a.handle);
      // The key is finished in place, then the reservation ends so that the tag can be written as
      // a string; a new one is taken for the layer and position.
      o.done(keyAt(q, kAttributeFields, aTag));
      o.string(db.tag(attributes[k]));
      o.done(common(o.reserve(kPartRoom), kAttributeFields, a));
      text(kAttributeFields, a);
      tail(kAttributeFields, a);
      o += '}';
    }
    o += '\n';
    // The closing bracket returns to the indent of the entity's own line.
    o += indent;
    o += "]}";
  }

  const Database& db;
  TextOut& o;
  const std::array<KeyText, 256>& kinds = kindTexts();  // looked up once a writer, not once an entity
};

}  // namespace

std::string drawingText(const Database& db) {
  std::string out;
  // The output passes its text on in parts, and the last may still be held back when write()
  // returns, so the flush must come before the string is returned.
  TextOut o([&out](std::string_view part) { out.append(part); });
  DrawingWriter(db, o).write();
  o.flush();
  return out;
}

void checkUnchangedOnDisk(const std::string& path, const FileIdentity& identity) {
  // An identity that is not known has nothing to compare with, so the check passes.
  if (identity.known && !identity.matchesDisk(path))
    throw ChangedOnDiskError(hostFormattedString("IDS_ZKHOST_CHANGED_ON_DISK", {path}));
}

void saveDrawing(Database& db, const std::string& path, FileIdentity* identity) {
  // A null identity skips both this check and the update after the save. The check comes before
  // the writer is made, so a file changed by someone else stops the save before any output.
  if (identity) checkUnchangedOnDisk(path, *identity);
  AtomicFileWriter file(path);
  TextOut o([&file](std::string_view part) { file.writeThrough(part); });
  DrawingWriter(db, o).write();
  // The remaining text has to reach the file before the commit, or the end of the drawing would be
  // missing from it.
  o.flush();
  file.commit();
  // The identity and the modified flag change only after the commit has returned. If anything
  // before throws, the drawing still counts as modified and the caller's identity still describes
  // the earlier file.
  if (identity) *identity = file.written();
  db.setModified(false);
}

}  // namespace zkhost::files
