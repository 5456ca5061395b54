// The index-set archive reader (the payload of a drag): any bytes give a set
// or none, and a set it reads is archived and read back to the same set.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk/zkfoundation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto set = zkUnarchiveIndexSet(std::vector<std::uint8_t>(data, data + size));
  if (!set) return 0;
  auto again = zkUnarchiveIndexSet(zkArchivedDataWithIndexSet(*set));
  if (!again || !(*again == *set)) std::abort();
  return 0;
}
