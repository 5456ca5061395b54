// Drawing texts of extreme shapes, for the reader's tests and benchmarks:
// blocks nested in a long chain, and many layers, blocks or attributes.
#pragma once

#include <cstddef>
#include <string>

namespace drawing_shapes {

inline std::string hex(std::size_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), digits[v % 16]);
    v /= 16;
  } while (v);
  return out;
}

// The text of a drawing with layer "0" (handle 1) and the scale "1:1"
// (handle 2); `blocks` and `entities` go in as given (without brackets).
inline std::string drawing(const std::string& layers, const std::string& blocks, const std::string& entities) {
  return "{\n  \"format\": \"zk-drawing/1\",\n  \"variables\": {},\n  \"layers\": [{\"handle\": \"1\", \"name\": \"0\"}" +
         layers + "],\n  \"currentLayer\": \"1\",\n  \"scales\": [{\"handle\": \"2\", \"name\": \"1:1\", \"paperUnits\": 1, "
         "\"drawingUnits\": 1, \"unit\": true}],\n  \"blocks\": [" + blocks + "],\n  \"entities\": [" + entities +
         "],\n  \"pickfirst\": []\n}\n";
}

inline std::string reference(std::size_t handle, std::size_t block) {
  return "{\"handle\": \"" + hex(handle) + "\", \"type\": \"insert\", \"layer\": \"1\", \"position\": [0, 0], \"block\": \"" +
         hex(block) + "\"}";
}

// n blocks, each showing the next; block k has handle 0x100000 + k. In file
// order the first shows the second; reversed, the last written shows the one
// before it. Model space shows the outermost block.
inline std::string nestedBlocks(std::size_t n, bool reversed) {
  std::string blocks;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t k = reversed ? n - 1 - i : i;
    if (i) blocks += ",\n    ";
    blocks += "{\"handle\": \"" + hex(0x100000 + k) + "\", \"name\": \"B" + std::to_string(k) + "\", \"entities\": [";
    if (k + 1 < n) blocks += reference(0x200000 + k, 0x100000 + k + 1);
    blocks += "]}";
  }
  return drawing("", blocks, reference(0x300000, 0x100000));
}

inline std::string manyLayers(std::size_t n) {
  std::string layers;
  for (std::size_t i = 0; i < n; ++i)
    layers += ",\n    {\"handle\": \"" + hex(0x100000 + i) + "\", \"name\": \"L" + std::to_string(i) + "\"}";
  return drawing(layers, "", "");
}

inline std::string manyBlocks(std::size_t n) {
  std::string blocks;
  for (std::size_t i = 0; i < n; ++i)
    blocks += std::string(i ? ",\n    " : "") + "{\"handle\": \"" + hex(0x100000 + i) + "\", \"name\": \"B" +
              std::to_string(i) + "\", \"entities\": []}";
  return drawing("", blocks, "");
}

// One block reference with n annotative attributes carrying the scale "1:1".
inline std::string manyAttributes(std::size_t n) {
  std::string attributes;
  for (std::size_t i = 0; i < n; ++i)
    attributes += std::string(i ? ",\n      " : "") + "{\"handle\": \"" + hex(0x100000 + i) + "\", \"tag\": \"T" +
                  std::to_string(i) + "\", \"layer\": \"1\", \"position\": [0, 0], \"annotative\": true, \"scales\": [\"2\"]}";
  return drawing("", "{\"handle\": \"10\", \"name\": \"TAG\", \"entities\": []}",
                 "{\"handle\": \"20\", \"type\": \"insert\", \"layer\": \"1\", \"position\": [0, 0], \"block\": \"10\", "
                 "\"attributes\": [" + attributes + "]}");
}

}  // namespace drawing_shapes
