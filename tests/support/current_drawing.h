// A drawing opened as the current document for a test's lifetime, with ids
// and names by handle; the floor plan built by the database alone, for tests
// of the layers below the files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "floorplan_drawing.h"
#include "zkhost/core/application.h"
#include "zkhost/core/documents.h"
#include "zkhost/db/db.h"

// A drawing opened as the current document until the object goes.
class CurrentDrawing {
 public:
  explicit CurrentDrawing(std::unique_ptr<zkhost::db::Database> db, std::string path = {})
      : mDb(db.get()), mScope(std::move(db), std::move(path)) {}
  // The example floor plan, as the file gives it, with no path.
  static std::unique_ptr<CurrentDrawing> floorplan() { return std::make_unique<CurrentDrawing>(floorplanDrawing()); }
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
