// Which selections of the scale list editor allow Delete and Edit Name: one
// table that the in-process suite and the zkhost run suite both play, each on
// its own drawing (a driver maps each kind of row to its row there).
#pragma once

#include <vector>

namespace editor_cases {

enum class Row {
  Normal,
  OtherNormal,
  Used,  // referenced: an object carries it
  Unit,  // referenced: the unit scale
  Xref,  // from an external reference
};

struct SelectionCase {
  std::vector<Row> rows;
  bool canDelete, canEdit;
};

inline const std::vector<SelectionCase> kSelectionCases = {
    {{Row::Normal}, true, true},
    {{Row::Used}, false, true},
    {{Row::Unit}, false, true},
    {{Row::Xref}, false, false},
    {{Row::Normal, Row::Used, Row::OtherNormal}, true, false},
    {{Row::Normal, Row::Xref}, false, false},
    {{Row::Used, Row::Xref}, false, false},
    {{Row::Normal, Row::OtherNormal}, true, false},
    {{}, false, false},
};

}  // namespace editor_cases
