// Writes a generated drawing for trying the browser page (and its benchmark)
// with many objects: make_large_drawing OBJECTS FILE. The objects are
// annotative texts, dimensions, leaders and multiline texts spread over
// 100 m, a fifth of them attributes of block references, two scales each.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "zkhost/files/drawing_file.h"
#include "zkhost/db/synthetic_drawing.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long objects = argc == 3 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc != 3 || *end != '\0' || objects == 0) {
    std::fprintf(stderr, "usage: make_large_drawing OBJECTS FILE\n");
    return 2;
  }
  try {
    zkhost::db::SyntheticDrawingOptions options;
    options.annotativeObjects = objects;
    auto drawing = zkhost::db::makeSyntheticDrawing(options);
    zkhost::files::saveDrawing(*drawing, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_large_drawing: %s\n", e.what());
    return 1;
  }
  return 0;
}
