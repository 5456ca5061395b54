// The drawing as the browser page draws it, and the selection prompt of the
// host answered through the modal stack (so the page, like a script, picks).
#pragma once

#include <nlohmann/json.hpp>

#include "zkhost/db/db.h"

namespace zkhost::app {

// Every live entity of model space with its position, text, layer and
// scales; block references with their attributes (numbered as a selection
// pick counts them) and the constant attribute definitions of their block;
// the layers, the scale list and the implied selection.
nlohmann::json describeDrawing(const db::Database& database);

}  // namespace zkhost::app
