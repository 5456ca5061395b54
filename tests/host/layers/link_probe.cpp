// A database-layer library calling the toolkit: must not link against the
// database layer and what it declares beneath it.
#include <cstddef>

namespace zkhost::ui {
std::size_t depth();
}

std::size_t layerProbeDepth() { return zkhost::ui::depth(); }
