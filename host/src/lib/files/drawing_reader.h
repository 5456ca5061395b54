// The drawing reader's two passes: a quick one for well-formed files, which
// gives up on anything unusual and on every fault, and the strict one, which
// reads every file it takes alike and names the place and rule of a fault.
// parseDrawing and loadDrawing try the first, then the second.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zkhost/db/db.h"

namespace zkhost::files {

// The drawing, or null where the quick pass gives up.
std::unique_ptr<db::Database> parseDrawingQuickly(std::string_view text, const std::string& fileName);
// The drawing, or FileError naming file, place and rule.
std::unique_ptr<db::Database> parseDrawingStrictly(std::string_view text, const std::string& fileName);

}  // namespace zkhost::files
