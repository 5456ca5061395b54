// The host's heap policy. A long scale list or a large drawing allocates and
// frees blocks of megabytes at every dialog and command (a list's records,
// its names, a dialog's rows). By default the C library hands such blocks
// back to the system as soon as they are freed and takes them again page by
// page, a fault per page, on the next use; a dialog opened twice then pays
// for its memory twice. The host keeps freed memory for its next use instead.
#include <malloc.h>

namespace {

[[maybe_unused]] const bool gHeapKept = [] {
  // Blocks up to 32 MB (the most the library allows) come from the heap, not
  // from a mapping of their own, and up to 256 MB of free heap stay mapped.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  return true;
}();

}  // namespace
