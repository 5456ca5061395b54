// Drawings for tests above the database: the example files, and a drawing
// read from one opened as the current document for a test's lifetime.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "current_drawing.h"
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
class OpenDrawing : public CurrentDrawing {
 public:
  using CurrentDrawing::CurrentDrawing;
  // An example drawing read from its file, which is its path.
  static std::unique_ptr<OpenDrawing> example(const std::string& name = "floorplan.zkd") {
    return std::make_unique<OpenDrawing>(zkhost::files::loadDrawing(examplePath(name)), examplePath(name));
  }
};
