// Writing drawing files in their one canonical layout, so that a drawing
// read and written again gives the same text.
#include "zkhost/files/drawing_file.h"

#include <functional>

#include "drawing_fields.h"
#include "json_writer.h"
#include "zkhost/core/bundle.h"

namespace zkhost::files {

using db::Database;
using db::Kind;
using db::kNoIndex;
using db::Record;

namespace {

using namespace drawing_fields;

class DrawingWriter {
 public:
  DrawingWriter(const Database& db, std::string& out, const std::function<void()>& flush)
      : db(db), o(out), flush(flush) {}

  void write() {
    if (db.currentLayer() == kNoIndex) throw FileError("the drawing has no current layer");
    o += "{\n  \"format\": ";
    appendJsonString(o, kDrawingFormat);
    o += ",\n  \"variables\": {";
    bool first = true;
    for (const auto& [name, value] : db.variables().values()) {
      const auto* v = std::get_if<std::int16_t>(&value);
      if (!v) continue;  // CLAYER, CURRENTSCALE: written as the current layer and scale
      if (!first) o += ", ";
      first = false;
      appendJsonString(o, name);
      o += ": ";
      appendJsonInteger(o, *v);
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
    appendJsonHandle(o, db.record(db.currentLayer()).handle);
    o += ",\n  \"scales\": [";
    list(db.scaleList(), [&](std::uint32_t i) {
      const Record& r = db.record(i);
      named(kScaleFields, r);
      key(kScaleFields, sPaperUnits);
      appendJsonNumber(o, r.paperUnits());
      key(kScaleFields, sDrawingUnits);
      appendJsonNumber(o, r.drawingUnits());
      flag(kScaleFields, sUnit, db.unitScale() == i);
      flag(kScaleFields, sXref, r.has(db::kXref));
      o += '}';
    });
    // Left out while the unit scale is current, and at the default size, so
    // that drawings that never set them keep their text.
    if (db.currentScaleSet()) {
      o += ",\n  \"currentScale\": ";
      appendJsonHandle(o, db.record(db.currentScale()).handle);
    }
    if (db.annotationSize() != Database::kDefaultAnnotationSize) {
      o += ",\n  \"annotationSize\": ";
      appendJsonNumber(o, db.annotationSize());
    }
    o += ",\n  \"blocks\": [";
    list(db.blocks(), [&](std::uint32_t b) {
      named(kBlockFields, db.record(b));
      key(kBlockFields, bEntities);
      o += '[';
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
  // The key of field f of an object, after the field before it ("{" before the first).
  template <std::size_t N>
  void key(const FieldTable<N>& table, int f) {
    o += f == 0 ? "{\"" : ", \"";
    o += table.names[static_cast<std::size_t>(f)];
    o += "\": ";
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
    static_assert(+lHandle == 0 && +sHandle == 0 && +bHandle == 0 && +lName == 1 && +sName == 1 && +bName == 1);
    key(table, 0);
    appendJsonHandle(o, r.handle);
    key(table, 1);
    appendJsonString(o, r.text);
  }
  // The handle of an entity or attribute.
  template <std::size_t N>
  void handle(const FieldTable<N>& table, const Record& r) {
    key(table, 0);
    appendJsonHandle(o, r.handle);
  }
  template <class F>
  void list(const std::vector<std::uint32_t>& items, F each) {
    for (std::size_t k = 0; k < items.size(); ++k) {
      o += k ? ",\n    " : "\n    ";
      each(items[k]);
      flush();
    }
    o += items.empty() ? "]" : "\n  ]";
  }

  // The fields entities and attributes share (in the same places of their tables).
  template <std::size_t N>
  void common(const FieldTable<N>& table, const Record& r) {
    key(table, fLayer);
    appendJsonHandle(o, db.record(r.layer).handle);
    key(table, fPosition);
    o += '[';
    appendJsonNumber(o, r.position().x);
    o += ", ";
    appendJsonNumber(o, r.position().y);
    o += ']';
  }

  template <std::size_t N>
  void text(const FieldTable<N>& table, const Record& r) {
    if (r.text.empty()) return;
    key(table, fText);
    appendJsonString(o, r.text);
  }

  template <std::size_t N>
  void tail(const FieldTable<N>& table, const Record& r) {
    flag(table, fAnnotative, r.has(db::kAnnotative));
    if (!r.scales.empty()) {
      key(table, fScales);
      o += '[';
      for (std::uint32_t k = 0; k < r.scales.size(); ++k) {
        if (k) o += ", ";
        appendJsonHandle(o, db.record(r.scales[k]).handle);
      }
      o += ']';
    }
    flag(table, fErased, r.erased());
  }

  void entity(std::uint32_t i, const char* indent) {
    const Record& r = db.record(i);
    handle(kEntityFields, r);
    key(kEntityFields, fType);
    o += '"';
    o += db::kindName(r.kind);
    o += '"';
    common(kEntityFields, r);
    if (r.kind == Kind::BlockReference) {
      key(kEntityFields, fBlock);
      appendJsonHandle(o, db.record(db.referencedBlock(i)).handle);
    }
    if (r.kind == Kind::AttributeDefinition) {
      key(kEntityFields, fTag);
      appendJsonString(o, db.tag(i));
    }
    text(kEntityFields, r);
    flag(kEntityFields, fConstant, r.has(db::kConstant));
    tail(kEntityFields, r);
    const auto& attributes = db.attributes(i);
    if (attributes.empty()) {
      o += '}';
      return;
    }
    key(kEntityFields, fAttributes);
    o += '[';
    for (std::size_t k = 0; k < attributes.size(); ++k) {
      o += k ? ",\n  " : "\n  ";
      o += indent;
      const Record& a = db.record(attributes[k]);
      handle(kAttributeFields, a);
      key(kAttributeFields, aTag);
      appendJsonString(o, db.tag(attributes[k]));
      common(kAttributeFields, a);
      text(kAttributeFields, a);
      tail(kAttributeFields, a);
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

std::string drawingText(const Database& db) {
  std::string out;
  std::function<void()> none = [] {};
  DrawingWriter(db, out, none).write();
  return out;
}

void checkUnchangedOnDisk(const std::string& path, const FileIdentity& identity) {
  if (identity.known && !identity.matchesDisk(path))
    throw ChangedOnDiskError(hostFormattedString("IDS_ZKHOST_CHANGED_ON_DISK", {path}));
}

void saveDrawing(Database& db, const std::string& path, FileIdentity* identity) {
  if (identity) checkUnchangedOnDisk(path, *identity);
  AtomicFileWriter file(path);
  std::function<void()> flush = [&file] { file.flushIfFull(); };
  DrawingWriter(db, file.buffer(), flush).write();
  file.commit();
  if (identity) *identity = file.written();
  db.setModified(false);
}

}  // namespace zkhost::files
