/*
 * Checks the commands a module registers with the host, first by calling the entry point linked
 * into this program, then by loading the built bundle, and last by running outside programs on it.
 * The fixture tests send messages to the entry point or the dynamic linker and read the result
 * back from the command stack, which is shared by the whole process and so must be emptied after
 * each test. The Bundle and Zkhost tests need no fixture: they start a child process and take its
 * text output apart into lines and words.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "run_process.h"
#include "scoped_env.h"
#include "shell/ScaleListApp.h"
#include "zkhost/core/commands.h"
#include "zkhost/core/modules.h"

namespace {

struct Expected {
  const wchar_t* global;
  int flags;
  // Compared by address, so it identifies the function linked into this test program.
  ZkRxFunctionPtr function;
};
// Rows stand in registration order, since the tests compare row i with the i-th command of the
// group. The flags are sums of bits: 67 is 64 + 2 + 1, listed by the host tool as USEPICKSET,
// TRANSPARENT and MODAL, and 65 is the same without TRANSPARENT. A new command also needs its
// entry in the local names and in the listing expected further down.
const Expected kExpected[] = {
    {L"DefaultScaleList", 1, defaultScalesCmd},
    {L"ScaleListEdit", 1, scaleListEditCmd},
    {L"ObjectScale", 67, objectScaleCmd},
    {L"ScaleListLine", 1, scaleListLineCmd},
    {L"ObjectScaleLine", 65, objectScaleLineCmd},
    {L"DefaultScaleListLine", 1, defaultScaleListLineCmd},
};
constexpr std::size_t kCommandCount = std::size(kExpected);

// Asks the command stack anew at each call, so a result fetched before a message does not show
// what that message changed.
std::vector<zkhost::CommandInfo> shellCommands() {
  return zkhost::commandStack().commandsOfGroup(L"ScaleListCommands");
}

class ShellTest : public ::testing::Test {
 protected:
  // Local names depend on the language, so it is fixed before any test registers commands.
  void SetUp() override { ScopedEnv::language(mEnv, "en_US.UTF-8"); }
  void TearDown() override {
    zkhost::dynamicLinker().unloadAll();
    // Tests that send message 1 directly register without the linker, so unloading modules does
    // not cover their commands; the group is removed by name as well.
    zkhost::commandStack().removeGroup(L"ScaleListCommands");
  }
  ScopedEnv mEnv;
};

TEST_F(ShellTest, MessageOneRegistersTheCommandTableInOrder) {
  EXPECT_EQ(zkrxEntryPoint(1, nullptr), 0);
  auto commands = shellCommands();
  ASSERT_EQ(commands.size(), kCommandCount);
  const wchar_t* localNames[] = {L"DefaultScaleList", L"ScaleListEdit", L"ObjectScale", L"ScaleListLine", L"ObjectScaleLine",
                                 L"DefaultScaleListLine"};
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    EXPECT_EQ(commands[i].globalName, kExpected[i].global);
    EXPECT_EQ(commands[i].localName, localNames[i]);
    EXPECT_EQ(commands[i].flags, kExpected[i].flags);
    EXPECT_EQ(commands[i].function, kExpected[i].function);
  }
  EXPECT_EQ(zkrxEntryPoint(2, nullptr), 0);
  EXPECT_TRUE(shellCommands().empty());
}

TEST_F(ShellTest, OtherMessagesDoNothing) {
  // These messages are tried twice: here on an empty stack, where they must add nothing, and below
  // after registration, where they must remove nothing.
  for (int message : {0, 3, -1, 100}) {
    EXPECT_EQ(zkrxEntryPoint(message, nullptr), 0) << message;
    EXPECT_TRUE(shellCommands().empty()) << message;
  }
  ASSERT_EQ(zkrxEntryPoint(1, nullptr), 0);
  for (int message : {0, 3, -1}) EXPECT_EQ(zkrxEntryPoint(message, nullptr), 0);
  EXPECT_EQ(shellCommands().size(), kCommandCount);
  // A second message 1 is refused command by command by the host; the first registration stays.
  EXPECT_EQ(zkrxEntryPoint(1, nullptr), 0);
  EXPECT_EQ(shellCommands().size(), kCommandCount);
}

TEST_F(ShellTest, LocalNamesFollowTheLanguage) {
  ScopedEnv::language(mEnv, "de_DE.UTF-8");
  ASSERT_EQ(zkrxEntryPoint(1, nullptr), 0);
  auto commands = shellCommands();
  ASSERT_EQ(commands.size(), kCommandCount);
  // Indices follow the expected table: 2 is ObjectScale and 3 is ScaleListLine.
  EXPECT_EQ(commands[2].localName, L"Objektmaßstab");
  EXPECT_EQ(commands[3].localName, L"Maßstabszeile");
  // The command line finds it however it is typed.
  EXPECT_EQ(zkhost::commandStack().lookup("OBJEKTMASSSTAB")->globalName, L"ObjectScale");
}

TEST_F(ShellTest, TheBundleLoadsThroughTheDynamicLinker) {
  zkhost::ModuleResult r = zkhost::dynamicLinker().loadModule(ZK_BUNDLE_DIR);
  ASSERT_TRUE(r.ok) << r.error;
  auto module = zkhost::dynamicLinker().loadedModules().at(0);
  EXPECT_EQ(module.name, "ScaleList");
  // The operation declared later in the linker's interface comes first.
  EXPECT_EQ(module.packageCalls, (std::vector<std::string>{"registerApplication", "lockApplication"}));
  auto commands = shellCommands();
  ASSERT_EQ(commands.size(), kCommandCount);
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    EXPECT_EQ(commands[i].globalName, kExpected[i].global);
    EXPECT_EQ(commands[i].flags, kExpected[i].flags);
    EXPECT_NE(commands[i].function, kExpected[i].function);  // the bundle's own code, not this program's
  }
  EXPECT_EQ(commands[0].localName, L"DefaultScaleList");  // the bundle found its own string table
  // The name is typed in lower case on purpose, though it was registered as ScaleListEdit.
  EXPECT_EQ(zkhost::commandStack().run("scalelistedit"), Zenk::eOk);
  zkhost::ModuleResult u = zkhost::dynamicLinker().unloadModule("ScaleList");
  ASSERT_TRUE(u.ok) << u.error;
  EXPECT_TRUE(u.leftovers.empty());
  EXPECT_TRUE(shellCommands().empty());
}

// Runs of blanks count as one separator, and a blank line gives an empty vector, so callers test
// for that before taking the first or last word.
std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(Bundle, ExportsExactlyTheEntryPoint) {
  ProcessResult nm = runProcess("nm -D --defined-only " + shellQuote(ZK_BUNDLE_DIR "/ScaleList.so"));
  ASSERT_EQ(nm.exitCode, 0) << nm.output;
  std::vector<std::string> symbols;
  for (const auto& line : linesOf(nm.output)) {
    auto w = wordsOf(line);
    // The symbol name is the last column of an nm line, whatever stands before it.
    if (!w.empty()) symbols.push_back(w.back());
  }
  EXPECT_EQ(symbols, (std::vector<std::string>{"zkrxEntryPoint"}));
}

TEST(Bundle, NeedsOnlyTheHostLibraryAndTheStandardLibraries) {
  ProcessResult elf = runProcess("readelf -d " + shellQuote(ZK_BUNDLE_DIR "/ScaleList.so"));
  ASSERT_EQ(elf.exitCode, 0) << elf.output;
  std::set<std::string> needed;
  for (const auto& line : linesOf(elf.output)) {
    auto open = line.find("Shared library: [");
    if (line.find("(NEEDED)") == std::string::npos || open == std::string::npos) continue;
    // The 17 is the length of "Shared library: [", so the text from there up to the bracket is the
    // library's file name.
    std::string lib = line.substr(open + 17, line.find(']', open) - open - 17);
    // Cutting at ".so" drops the version too: "libc.so.6" becomes "libc".
    needed.insert(lib.substr(0, lib.find(".so")));
  }
  EXPECT_TRUE(needed.count("libzkhost")) << elf.output;
  // The sanitizer runtimes libasan and libubsan are allowed but not required, so instrumented
  // builds pass too.
  const std::set<std::string> allowed = {"libzkhost", "libstdc++", "libm", "libgcc_s", "libc", "libasan", "libubsan"};
  for (const auto& lib : needed) EXPECT_TRUE(allowed.count(lib)) << lib;
}

TEST(Zkhost, CommandsListsAndUnloads) {
  // LC_ALL takes precedence over the other locale variables, so the child lists the untranslated
  // local names whatever language the tests run in.
  ProcessResult r = runProcess("LC_ALL=C LANG= LC_MESSAGES= " + shellQuote(ZK_ZKHOST) + " commands");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : linesOf(r.output)) {
    auto w = wordsOf(line);
    // Keeps the rows of this group alone, and comparing words instead of whole lines makes column
    // widths irrelevant.
    if (!w.empty() && w[0] == "ScaleListCommands") rows.push_back(w);
  }
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                      {"ScaleListCommands", "DefaultScaleList", "DefaultScaleList", "MODAL"},
                      {"ScaleListCommands", "ScaleListEdit", "ScaleListEdit", "MODAL"},
                      {"ScaleListCommands", "ObjectScale", "ObjectScale", "MODAL|TRANSPARENT|USEPICKSET"},
                      {"ScaleListCommands", "ScaleListLine", "ScaleListLine", "MODAL"},
                      {"ScaleListCommands", "ObjectScaleLine", "ObjectScaleLine", "MODAL|USEPICKSET"},
                      {"ScaleListCommands", "DefaultScaleListLine", "DefaultScaleListLine", "MODAL"},
                  }));
  EXPECT_NE(r.output.find("Unloaded ScaleList\n0 commands left\n"), std::string::npos) << r.output;
}

TEST(Zkhost, CommandsNamesABadBundle) {
  // A bundle that cannot be found ends with exit code 1 and its path in the output, while an
  // unknown option ends with 2 and the usage text.
  ProcessResult missing = runProcess(shellQuote(ZK_ZKHOST) + " commands --bundle /no/such/Thing.bundle");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("/no/such/Thing.bundle"), std::string::npos) << missing.output;
  ProcessResult usage = runProcess(shellQuote(ZK_ZKHOST) + " commands --frobnicate");
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.output.find("usage"), std::string::npos) << usage.output;
}

}  // namespace
