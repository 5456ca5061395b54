// The fields of each kind of object in a drawing file, shared by its reader
// and writer: their names in the order the writer puts them and the bit
// order of the reader's masks of fields seen.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zkhost::files::drawing_fields {

constexpr unsigned bit(int field) { return 1u << field; }

template <std::size_t N>
struct FieldTable {
  std::array<std::string_view, N> names;
  const char* unknownSuffix = "";  // after "unknown field "x""

  int find(std::string_view key) const {
    for (std::size_t i = 0; i < N; ++i)
      if (key == names[i]) return static_cast<int>(i);
    return -1;
  }
};

enum LayerField { lHandle, lName, lLocked, lFrozen };
inline constexpr FieldTable<4> kLayerFields{{"handle", "name", "locked", "frozen"}};

enum ScaleField { sHandle, sName, sPaperUnits, sDrawingUnits, sUnit, sXref };
inline constexpr FieldTable<6> kScaleFields{{"handle", "name", "paperUnits", "drawingUnits", "unit", "xref"}};

enum BlockField { bHandle, bName, bEntities };
inline constexpr FieldTable<3> kBlockFields{{"handle", "name", "entities"}};

enum EntityField {
  fHandle, fType, fLayer, fPosition, fText, fAnnotative, fScales, fErased, fBlock, fAttributes, fTag, fConstant
};
inline constexpr FieldTable<12> kEntityFields{{"handle", "type", "layer", "position", "text", "annotative", "scales",
                                               "erased", "block", "attributes", "tag", "constant"}};

// Attributes share the places of the fields they have in common with entities.
enum AttributeField { aHandle, aTag, aLayer, aPosition, aText, aAnnotative, aScales, aErased };
inline constexpr FieldTable<8> kAttributeFields{
    {"handle", "tag", "layer", "position", "text", "annotative", "scales", "erased"}, " of an attribute"};
static_assert(+aLayer == +fLayer && +aPosition == +fPosition && +aText == +fText && +aAnnotative == +fAnnotative &&
              +aScales == +fScales && +aErased == +fErased);

}  // namespace zkhost::files::drawing_fields
