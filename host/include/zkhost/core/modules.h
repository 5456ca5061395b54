// The dynamic linker's host side: loading and unloading module bundles.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zk/zkrx.h"
#include "zkhost/core/commands.h"

namespace zkhost {

struct LoadedModuleInfo {
  std::string name;         // the bundle's name without ".bundle" ("ScaleList")
  std::string bundlePath;   // absolute
  std::string libraryPath;  // absolute
  bool registered = false;  // the module called registerApplication
  bool locked = false;      // the module called lockApplication
  // The package operations the module called, in order ("registerApplication", "lockApplication").
  std::vector<std::string> packageCalls;
};

struct ModuleResult {
  bool ok = false;
  std::string error;  // names the path and the cause when !ok
  std::string name;   // the module's name
  // On unload: commands the module left registered after message 2; the
  // host removed them before unloading the library.
  std::vector<CommandInfo> leftovers;
};

class DynamicLinker : public ZkRxDynamicLinker {
 public:
  // Loads a bundle (a folder NAME.bundle holding NAME.so) or a library file:
  // dlopen with RTLD_NOW | RTLD_LOCAL, finds zkrxEntryPoint and sends
  // message 1 with the package handle. Errors (naming the path): no such
  // bundle or library, not a loadable library, no entry point, already
  // loaded, initialisation failed (a result other than 0, or an exception).
  // A module whose initialisation failed is sent message 2 and unloaded.
  virtual ModuleResult loadModule(const std::string& path) = 0;
  // Sends message 2, removes what commands of the library remain, then
  // unloads the library. Refused while a command of the module runs.
  virtual ModuleResult unloadModule(const std::string& name) = 0;
  // Unloads every module, the last loaded first.
  virtual void unloadAll() = 0;
  virtual std::vector<LoadedModuleInfo> loadedModules() const = 0;
};

// The linker registered as "DynamicLinker".
DynamicLinker& dynamicLinker();

// Loads a module for the lifetime of the guard.
class ModuleScope {
 public:
  explicit ModuleScope(const std::string& path);
  ~ModuleScope();
  ModuleScope(const ModuleScope&) = delete;
  ModuleScope& operator=(const ModuleScope&) = delete;
  const ModuleResult& loadResult() const { return mLoad; }
  bool ok() const { return mLoad.ok; }
  // Unloads now (the destructor then does nothing); the unload's result.
  ModuleResult unload();

 private:
  ModuleResult mLoad;
  bool mLoaded = false;
};

}  // namespace zkhost
