// Classes known to interface files by name. A name registered again (the
// same module code linked into a program and also loaded as a bundle)
// shadows the earlier registration until the later one ends.
#include <map>
#include <vector>

#include "zk/zkui.h"

namespace {
struct Entry {
  const ZkClassRegistration* owner;
  ZkClassRegistration::Factory factory;
};

// Never destroyed: registrations of modules end during exit, after other statics.
std::map<std::string, std::vector<Entry>>& classes() {
  static auto* all = new std::map<std::string, std::vector<Entry>>();
  return *all;
}
}  // namespace

ZkClassRegistration::ZkClassRegistration(std::string name, Factory factory) : mName(std::move(name)) {
  classes()[mName].push_back({this, std::move(factory)});
}

ZkClassRegistration::~ZkClassRegistration() {
  auto it = classes().find(mName);
  if (it == classes().end()) return;
  std::erase_if(it->second, [this](const Entry& e) { return e.owner == this; });
  if (it->second.empty()) classes().erase(it);
}

ZkObjectRef ZkClassRegistration::instantiate(const std::string& name) {
  auto it = classes().find(name);
  if (it == classes().end() || it->second.empty() || !it->second.back().factory) return nullptr;
  return it->second.back().factory();
}
