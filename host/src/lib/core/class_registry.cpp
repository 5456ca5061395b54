// Classes known to interface files by name (formatters and the like).
#include <algorithm>
#include <map>
#include <vector>

#include "zk/zkui.h"

namespace {
// Several registrations of one name may live at once (a module loaded
// twice); the latest one serves until it ends.
using Entry = std::pair<const ZkClassRegistration*, ZkClassRegistration::Factory>;
std::map<std::string, std::vector<Entry>>& registry() {
  static std::map<std::string, std::vector<Entry>> all;
  return all;
}
}  // namespace

ZkClassRegistration::ZkClassRegistration(std::string name, Factory factory) : mName(std::move(name)) {
  registry()[mName].emplace_back(this, std::move(factory));
}

ZkClassRegistration::~ZkClassRegistration() {
  auto it = registry().find(mName);
  if (it == registry().end()) return;
  auto& entries = it->second;
  entries.erase(std::remove_if(entries.begin(), entries.end(), [this](const Entry& e) { return e.first == this; }),
                entries.end());
  if (entries.empty()) registry().erase(it);
}

ZkObjectRef ZkClassRegistration::instantiate(const std::string& name) {
  auto it = registry().find(name);
  if (it == registry().end() || it->second.empty() || !it->second.back().second) return nullptr;
  return it->second.back().second();
}
