/*
 * Loads small real module bundles through the dynamic linker and checks what loading, failing and
 * unloading leave behind. Results come back as values with a flag and an error text. The modules
 * print to the console as they receive messages and run, so its lines serve as a trace of the
 * order of events. The linker and command stack are shared by all tests, which is why the fixture
 * unloads everything after each one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "zkhost/core/commands.h"
#include "zkhost/core/console.h"
#include "zkhost/core/modules.h"

namespace fs = std::filesystem;

namespace {

std::string tinyBundle(const std::string& name) { return ZK_BINARY_DIR "/tests/modules/" + name + ".bundle"; }

class LoaderTest : public ::testing::Test {
 protected:
  // The console keeps its lines across tests; without this, the exact comparisons would include
  // earlier output.
  void SetUp() override { zkhost::console().clear(); }
  // Runs even when a failed ASSERT has left the test early with a module still loaded.
  void TearDown() override { zkhost::dynamicLinker().unloadAll(); }
  static std::vector<std::string> consoleLines() { return zkhost::console().lines(); }
};

TEST_F(LoaderTest, LoadsRegistersAndUnloads) {
  auto& linker = zkhost::dynamicLinker();
  zkhost::ModuleResult r = linker.loadModule(tinyBundle("Tiny"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.name, "Tiny");
  auto modules = linker.loadedModules();
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_TRUE(modules[0].registered);
  EXPECT_TRUE(modules[0].locked);
  EXPECT_EQ(modules[0].bundlePath, fs::canonical(tinyBundle("Tiny")).string());
  EXPECT_EQ(modules[0].libraryPath, modules[0].bundlePath + "/Tiny.so");

  ASSERT_EQ(zkhost::commandStack().commandsOfGroup(L"TinyCommands").size(), 1u);
  // The group holds a single command, whose global name is TinyHello, so this call reaches it by
  // its local name and in another case.
  EXPECT_EQ(zkhost::commandStack().run("kleinhallo"), Zenk::eOk);

  zkhost::ModuleResult u = linker.unloadModule("Tiny");
  ASSERT_TRUE(u.ok) << u.error;
  EXPECT_TRUE(u.leftovers.empty());
  EXPECT_TRUE(linker.loadedModules().empty());
  EXPECT_TRUE(zkhost::commandStack().commandsOfGroup(L"TinyCommands").empty());
  // Message 1 comes with loading, the greeting from the command and message 2 with unloading.
  EXPECT_EQ(consoleLines(), (std::vector<std::string>{"tiny: message 1", "tiny: hello", "tiny: message 2"}));
}

TEST_F(LoaderTest, EachBadModuleGetsItsOwnErrorNamingThePath) {
  struct Case {
    std::string path;
    std::string cause;
  } cases[] = {
      {tinyBundle("Missing"), "no such module bundle"},
      {tinyBundle("Empty"), "has no library"},
      {tinyBundle("NotALib"), "not a loadable library"},
      {tinyBundle("NoEntry"), "has no entry point zkrxEntryPoint"},
      {"", "no such module bundle"},
  };
  for (const auto& c : cases) {
    zkhost::ModuleResult r = zkhost::dynamicLinker().loadModule(c.path);
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_NE(r.error.find(c.cause), std::string::npos) << r.error;
    std::string file = fs::path(c.path).filename().string();
    // For the empty path the file name is empty as well, and an empty string is found in any text,
    // so only the cause is really tested there.
    EXPECT_NE(r.error.find(file), std::string::npos) << r.error;
  }
  EXPECT_TRUE(zkhost::dynamicLinker().loadedModules().empty());
  // The host goes on: a good module still loads afterwards.
  zkhost::ModuleScope tiny(tinyBundle("Tiny"));
  EXPECT_TRUE(tiny.ok()) << tiny.loadResult().error;
}

TEST_F(LoaderTest, AFailedInitialisationIsUndone) {
  zkhost::ModuleResult r = zkhost::dynamicLinker().loadModule(tinyBundle("Failing"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("Failing.so failed to initialise (result 1)"), std::string::npos) << r.error;
  EXPECT_TRUE(zkhost::dynamicLinker().loadedModules().empty());
  EXPECT_TRUE(zkhost::commandStack().commandsOfGroup(L"TinyCommands").empty());
  // The module gets message 2 although its start failed, so it has the chance to undo what it did
  // on message 1.
  EXPECT_EQ(consoleLines(), (std::vector<std::string>{"tiny: message 1", "tiny: message 2"}));
}

TEST_F(LoaderTest, CommandsLeftBehindAreRemovedBeforeTheLibraryGoes) {
  zkhost::ModuleScope leaky(tinyBundle("Leaky"));
  ASSERT_TRUE(leaky.ok()) << leaky.loadResult().error;
  // Unloaded by hand and not left to the scope, because the list of leftovers is in the returned
  // result.
  zkhost::ModuleResult u = leaky.unload();
  ASSERT_TRUE(u.ok);
  ASSERT_EQ(u.leftovers.size(), 1u);
  // The unload counts as successful even though the module did not remove its command; the linker
  // removes it and names it here.
  EXPECT_EQ(u.leftovers[0].globalName, L"TinyHello");
  // No command that would call into the unloaded library remains.
  EXPECT_EQ(zkhost::commandStack().run("TinyHello"), Zenk::eKeyNotFound);
}

TEST_F(LoaderTest, RefusesTheSameModuleTwiceAndUnknownNames) {
  zkhost::ModuleScope tiny(tinyBundle("Tiny"));
  ASSERT_TRUE(tiny.ok());
  // The trailing slash spells the path differently, but it still resolves to the same bundle, so
  // this must count as a second load.
  zkhost::ModuleResult again = zkhost::dynamicLinker().loadModule(tinyBundle("Tiny") + "/");
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.error.find("already loaded"), std::string::npos) << again.error;
  // Still one command: the refused load did not register anything again.
  EXPECT_EQ(zkhost::commandStack().commandsOfGroup(L"TinyCommands").size(), 1u);
  EXPECT_FALSE(zkhost::dynamicLinker().unloadModule("Nothing").ok);
}

TEST_F(LoaderTest, AModuleCannotBeUnloadedWhileItsCommandRuns) {
  zkhost::ModuleScope tiny(tinyBundle("Tiny"));
  ASSERT_TRUE(tiny.ok());
  // The module's command prints on the console; the listener tries to unload
  // the module from inside that command.
  zkhost::ModuleResult during;
  // The call is nested: run enters the module, the module prints, and the console calls this
  // listener before the command returns. Unloading at that moment would take away the code that
  // the call has to return to.
  int id = zkhost::console().addListener([&](const std::string& line) {
    if (line == "tiny: hello") during = zkhost::dynamicLinker().unloadModule("Tiny");
  });
  EXPECT_EQ(zkhost::commandStack().run("TinyHello"), Zenk::eOk);
  // The listener refers to the local result, so it must be gone before the test ends and later
  // lines are printed.
  zkhost::console().removeListener(id);
  EXPECT_FALSE(during.ok);
  EXPECT_NE(during.error.find("while its command runs"), std::string::npos) << during.error;
  EXPECT_EQ(zkhost::dynamicLinker().loadedModules().size(), 1u);
}

}  // namespace
