// The settings reader: any file is read or reported (the factory lists then
// serve), and settings it reads are written and read back to the same text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "zkhost/files/settings.h"

namespace {

// A file in memory that the reader opens by its path.
class MemoryFile {
 public:
  MemoryFile() : mFd(memfd_create("settings", 0)), mPath("/proc/self/fd/" + std::to_string(mFd)) {}
  const std::string& hold(const void* data, std::size_t size) {
    if (ftruncate(mFd, 0) != 0 || pwrite(mFd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return mPath;
  }

 private:
  int mFd;
  std::string mPath;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  zkhost::Settings settings;
  if (zkhost::loadSettings(settings, file.hold(data, size))) return 0;
  const std::string written = zkhost::settingsText(settings);
  zkhost::Settings again;
  if (zkhost::loadSettings(again, file.hold(written.data(), written.size()))) std::abort();
  if (zkhost::settingsText(again) != written) std::abort();
  return 0;
}
