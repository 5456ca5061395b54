// The interface-file loader: any file opens its dialog (cancelled at once,
// since no one drives it) or is refused with a message naming the file.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "ui_test_controller.h"
#include "zkhost/core/console.h"

namespace {

// The interface file of the fuzzed dialog, in the Resources folder beside
// the program (where the dialog's bundle finds it).
std::filesystem::path dialogFile() {
  std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Resources";
  std::filesystem::create_directories(dir);
  return dir / "FuzzDialog.json";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file = dialogFile();
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto controller = std::make_shared<UiTestController>("FuzzDialog");
  controller->showModalWindow();
  zkhost::console().clear();
  return 0;
}
