#include "shell/ScaleListApp.h"

std::int32_t zkrxEntryPoint(std::int32_t message, void* packageHandle) {
  (void)message;
  (void)packageHandle;
  return 0;
}
