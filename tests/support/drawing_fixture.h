// Drawings for tests: the example files, a drawing opened as the current
// document for a test's lifetime, and ids by handle.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zkhost/db/db.h"
#include "zkhost/core/documents.h"
#include "zkhost/files/drawing_file.h"
#include "zkhost/files/settings.h"

inline std::string examplePath(const std::string& name) { return std::string(ZK_SOURCE_DIR) + "/examples/" + name; }

// The example drawings that ship with the project.
inline std::vector<std::string> exampleDrawings() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(std::string(ZK_SOURCE_DIR) + "/examples"))
    if (e.path().extension() == ".zkd") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A drawing opened as the current document until the object goes.
class OpenDrawing {
 public:
  explicit OpenDrawing(std::unique_ptr<zkhost::db::Database> db, std::string path = {})
      : mDb(db.get()), mScope(std::move(db), std::move(path)) {}
  static std::unique_ptr<OpenDrawing> example(const std::string& name = "floorplan.zkd") {
    return std::make_unique<OpenDrawing>(zkhost::files::loadDrawing(examplePath(name)), examplePath(name));
  }
  zkhost::db::Database& db() const { return *mDb; }
  ZkDbObjectId id(std::uint64_t handle) const {
    std::uint32_t i = mDb->indexOfHandle(handle);
    return i == zkhost::db::kNoIndex ? ZkDbObjectId() : mDb->idOf(i);
  }
  // The id of the scale of a name (without regard to case), or null.
  ZkDbObjectId scale(const std::string& name) const {
    std::uint32_t i = mDb->findScale(name);
    return i == zkhost::db::kNoIndex ? ZkDbObjectId() : mDb->idOf(i);
  }
  // Names of the drawing's scales in list order.
  std::vector<std::string> scaleNames() const {
    std::vector<std::string> out;
    for (std::uint32_t s : mDb->scaleList()) out.push_back(mDb->record(s).text);
    return out;
  }
  // Names of the scales an object carries, in order.
  std::vector<std::string> scalesOf(std::uint64_t handle) const {
    std::vector<std::string> out;
    for (std::uint32_t s : mDb->record(mDb->indexOfHandle(handle)).scales) out.push_back(mDb->record(s).text);
    return out;
  }

 private:
  zkhost::db::Database* mDb;
  zkhost::DocumentScope mScope;
};

// Keeps the application's default scale lists at the factory lists for a test.
class FactorySettings {
 public:
  FactorySettings() { reset(); }
  ~FactorySettings() { reset(); }
  FactorySettings(const FactorySettings&) = delete;
  FactorySettings& operator=(const FactorySettings&) = delete;

 private:
  static void reset() {
    zkhost::appSettings().resetToFactory();
    zkhost::appSettings().setModified(false);
  }
};
