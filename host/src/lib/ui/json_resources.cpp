// Resource JSON read once (json_resources.h): what keepJsonResources read,
// by path, with the identity of the file it came from.
#include "zkhost/ui/json_resources.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "zkhost/ui/json_input.h"

namespace zkhost::ui {

namespace {

namespace fs = std::filesystem;

// What tells that a file is still the one that was read.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

bool stampOf(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return true;
}

struct Kept {
  FileStamp stamp;
  std::shared_ptr<const nlohmann::json> json;
};

std::map<std::string, Kept>& kept() {
  static auto* files = new std::map<std::string, Kept>();
  return *files;
}

std::shared_ptr<const nlohmann::json> readNow(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  return std::make_shared<const nlohmann::json>(parseJsonInput(in));
}

// Keeps one file's JSON; one that cannot be read or parsed is not kept.
void keep(const std::string& path) {
  FileStamp stamp;
  if (!stampOf(path, stamp)) return;
  try {
    if (auto json = readNow(path)) kept()[path] = {stamp, std::move(json)};
  } catch (const std::exception&) {
  }
}

}  // namespace

std::shared_ptr<const nlohmann::json> readJsonResource(const std::string& path) {
  auto it = kept().find(path);
  FileStamp stamp;
  if (it != kept().end() && stampOf(path, stamp) && stamp == it->second.stamp) return it->second.json;
  return readNow(path);
}

void keepJsonResources(const std::string& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json" && it->is_regular_file(ec)) keep(it->path().string());
}

}  // namespace zkhost::ui
