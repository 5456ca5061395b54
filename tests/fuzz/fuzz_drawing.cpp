// The drawing reader: any text is read or refused with a FileError, a
// drawing it reads is written and read back to the very same text, and its
// quick pass takes no text the strict pass refuses and reads what it takes
// to the same drawing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zkhost/db/db.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/files/drawing_file.h"
#include "../../host/src/lib/files/drawing_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto quick = zkhost::files::parseDrawingQuickly(text, "fuzz.zkd");
  std::unique_ptr<zkhost::db::Database> db;
  try {
    db = zkhost::files::parseDrawingStrictly(text, "fuzz.zkd");
  } catch (const zkhost::files::FileError&) {
    if (quick) std::abort();  // taken by the quick pass alone
    return 0;
  }
  const std::string written = zkhost::files::drawingText(*db);
  if (quick && zkhost::files::drawingText(*quick) != written) std::abort();
  auto again = zkhost::files::parseDrawing(written, "written.zkd");  // a refusal here is a fault: it escapes
  if (zkhost::files::drawingText(*again) != written) std::abort();
  return 0;
}
