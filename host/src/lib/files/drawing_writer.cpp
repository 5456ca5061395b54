// Writing drawing files in their one canonical layout, so that a drawing
// read and written again gives the same text.
#include "zkhost/files/drawing_file.h"

#include <functional>

#include "json_writer.h"

namespace zkhost::files {

using db::Database;
using db::Kind;
using db::kNoIndex;
using db::Record;

namespace {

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
      appendJsonNumber(o, r.paperUnits());
      o += ", \"drawingUnits\": ";
      appendJsonNumber(o, r.drawingUnits());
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
    appendJsonNumber(o, r.position().x);
    o += ", ";
    appendJsonNumber(o, r.position().y);
    o += ']';
  }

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

std::string drawingText(const Database& db) {
  std::string out;
  std::function<void()> none = [] {};
  DrawingWriter(db, out, none).write();
  return out;
}

void saveDrawing(Database& db, const std::string& path) {
  AtomicFileWriter file(path);
  std::function<void()> flush = [&file] { file.flushIfFull(); };
  DrawingWriter(db, file.buffer(), flush).write();
  file.commit();
  db.setModified(false);
}

}  // namespace zkhost::files
