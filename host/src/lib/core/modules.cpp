// The dynamic linker: loads module bundles as shared libraries and talks to
// them through their entry point.
#include <dlfcn.h>
#include <limits.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

#include "zkhost/core/bundle.h"
#include "zkhost/core/modules.h"

namespace zkhost {

namespace fs = std::filesystem;

namespace {

// One loaded module. Its address doubles as the handle given to the module, so it must not move
// while loaded; the list therefore holds packages by unique_ptr.
struct Package {
  LoadedModuleInfo info;
  void* handle = nullptr;  // dlopen handle
  ZkRxEntryPointFn entry = nullptr;
  const void* base = nullptr;  // load address of the library, to recognise its code
};

// Gives the load address of the library that contains addr, or null when addr is null or lies in
// no loaded object.
const void* baseOf(const void* addr) {
  Dl_info info{};
  if (!addr || dladdr(addr, &info) == 0) return nullptr;
  return info.dli_fbase;
}

// Calls the entry point; an exception counts as a failure.
int send(const Package& p, int message) {
  try {
    // The second argument is the handle the module passes back to lockApplication and
    // registerApplication, where find matches it against the listed packages.
    return p.entry(message, const_cast<Package*>(&p));
  } catch (...) {
    // Any nonzero result makes loadModule fail; on unloading the result is ignored.
    return -1;
  }
}

class HostDynamicLinker : public DynamicLinker {
 public:
  bool lockApplication(void* packageHandle) override {
    Package* p = find(packageHandle);
    if (!p) return false;
    p->info.locked = true;
    p->info.packageCalls.push_back("lockApplication");
    return true;
  }
  bool registerApplication(void* packageHandle) override {
    Package* p = find(packageHandle);
    if (!p) return false;
    p->info.registered = true;
    p->info.packageCalls.push_back("registerApplication");
    return true;
  }

  ModuleResult loadModule(const std::string& path) override {
    ModuleResult r;
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) return fail(r, "no such module bundle: " + path);
    std::string bundle = resolvedPath(path);
    std::string library;
    fs::path bp(bundle);
    if (fs::is_directory(bp, ec)) {
      std::string stem = bp.stem().string();
      // A bundle directory Foo.bundle must contain Foo.so, and the module is then named Foo. A
      // path to a plain file is taken as the library itself, with its parent directory as the
      // bundle.
      library = (bp / (stem + ".so")).string();
      if (!fs::is_regular_file(library, ec)) return fail(r, "module bundle " + bundle + " has no library " + library);
      r.name = stem;
    } else {
      library = bundle;
      bundle = bp.parent_path().string();
      r.name = bp.stem().string();
    }
    // This has to come before dlopen, which would return the existing handle for a library already
    // open. Names must be unique too, because unloadModule looks modules up by name.
    for (const auto& p : mPackages) {
      if (p->info.libraryPath == library) return fail(r, "module " + library + " is already loaded");
      if (p->info.name == r.name)
        return fail(r, "cannot load " + library + ": a module named " + r.name + " is already loaded from " +
                           p->info.libraryPath);
    }

    // Clears any older error, so that the text read after a failed dlopen belongs to that call.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a command;
    // RTLD_LOCAL keeps one module's symbols from satisfying another's.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      return fail(r, "not a loadable library: " + library + (why ? std::string(" (") + why + ")" : ""));
    }
    auto entry = reinterpret_cast<ZkRxEntryPointFn>(dlsym(handle, "zkrxEntryPoint"));
    if (!entry) {
      dlclose(handle);
      return fail(r, "library " + library + " has no entry point zkrxEntryPoint");
    }
    auto pkg = std::make_unique<Package>();
    pkg->info = {r.name, bundle, library, false, false, {}};
    pkg->handle = handle;
    pkg->entry = entry;
    pkg->base = baseOf(reinterpret_cast<const void*>(entry));
    Package& p = *pkg;
    // The package must be listed before kInitAppMsg is sent, since the module may call
    // lockApplication or registerApplication from its entry point and find searches this list.
    mPackages.push_back(std::move(pkg));

    int result = send(p, kInitAppMsg);
    if (result != 0) {
      // A module that failed to initialise still gets the unload message while its code is mapped,
      // before finish closes the library.
      send(p, kUnloadAppMsg);
      finish(p);
      return fail(r, "module " + library + " failed to initialise (result " + std::to_string(result) + ")");
    }
    r.ok = true;
    return r;
  }

  ModuleResult unloadModule(const std::string& name) override {
    ModuleResult r;
    r.name = name;
    auto it = std::find_if(mPackages.begin(), mPackages.end(),
                           [&](const auto& p) { return p->info.name == name || p->info.bundlePath == name; });
    if (it == mPackages.end()) return fail(r, "no module " + name + " is loaded");
    Package& p = **it;
    // Closing the library under a running command would unmap the code it has to return to.
    if (auto running = commandStack().runningCommand(); running && ownsCode(p, running->function))
      return fail(r, "module " + name + " cannot be unloaded while its command runs");
    // The module gets its chance to remove its own commands first; what finish still has to remove
    // is reported as leftovers.
    send(p, kUnloadAppMsg);
    r.leftovers = finish(p);
    r.ok = true;
    return r;
  }

  void unloadAll() override {
    // Unloads the newest module first. finish erases the package, so each pass shortens the list.
    while (!mPackages.empty()) {
      Package& p = *mPackages.back();
      send(p, kUnloadAppMsg);
      finish(p);
    }
  }

  std::vector<LoadedModuleInfo> loadedModules() const override {
    std::vector<LoadedModuleInfo> out;
    for (const auto& p : mPackages) out.push_back(p->info);
    return out;
  }

 private:
  static ModuleResult& fail(ModuleResult& r, std::string error) {
    r.ok = false;
    r.error = std::move(error);
    return r;
  }

  Package* find(void* handle) const {
    for (const auto& p : mPackages)
      if (p.get() == handle) return p.get();
    return nullptr;
  }

  static bool ownsCode(const Package& p, ZkRxFunctionPtr fn) {
    // Without the check on p.base, a package with no known base would match every function whose
    // library is unknown, as null equals null.
    return p.base && baseOf(reinterpret_cast<const void*>(fn)) == p.base;
  }

  // Removes the commands whose code lies in the package's library (they
  // would dangle), closes the library and forgets the package.
  std::vector<CommandInfo> finish(Package& p) {
    auto leftovers = commandStack().removeCommandsIf([&](const CommandInfo& c) { return ownsCode(p, c.function); });
    // Erasing the list entry destroys p, so the handle is copied out first. The commands go before
    // that, because ownsCode still reads p.
    void* handle = p.handle;
    std::erase_if(mPackages, [&](const auto& q) { return q.get() == &p; });
    dlclose(handle);
    return leftovers;
  }

  std::vector<std::unique_ptr<Package>> mPackages;
};

}  // namespace

ZkRxObject* newDynamicLinker() { return new HostDynamicLinker(); }

DynamicLinker& dynamicLinker() {
  return *static_cast<DynamicLinker*>(ZkRxDynamicLinker::cast(zkrxSysRegistry()->at(L"DynamicLinker")));
}

ModuleScope::ModuleScope(const std::string& path) : mLoad(dynamicLinker().loadModule(path)), mLoaded(mLoad.ok) {}

// The result is dropped here, so a refused unload goes unnoticed; call unload() to see it.
ModuleScope::~ModuleScope() {
  if (mLoaded) dynamicLinker().unloadModule(mLoad.name);
}

ModuleResult ModuleScope::unload() {
  if (!mLoaded) {
    ModuleResult r;
    r.name = mLoad.name;
    r.error = "module " + mLoad.name + " is not loaded";
    return r;
  }
  // Cleared before the attempt, so the destructor does not try again even if this unload fails.
  mLoaded = false;
  return dynamicLinker().unloadModule(mLoad.name);
}

}  // namespace zkhost
