// The drawing reader: any text is read or refused with a FileError, and a
// drawing it reads is written and read back to the very same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zkhost/db/db.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/files/drawing_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<zkhost::db::Database> db;
  try {
    db = zkhost::files::parseDrawing(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.zkd");
  } catch (const zkhost::files::FileError&) {
    return 0;
  }
  const std::string written = zkhost::files::drawingText(*db);
  auto again = zkhost::files::parseDrawing(written, "written.zkd");  // a refusal here is a fault: it escapes
  if (zkhost::files::drawingText(*again) != written) std::abort();
  return 0;
}
