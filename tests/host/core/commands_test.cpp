/*
 * Checks the stack of named commands: registering them in groups, finding them by name, running
 * them and removing a group. All tests work on the one stack that commandStack() returns, so the
 * fixture empties its two groups before and after each test. The registered functions leave their
 * trace in a shared counter, which shows what ran. The flag names at the end are checked without
 * the stack.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "zkhost/core/commands.h"
#include "zkhost/core/console.h"

namespace {

// The two functions add different amounts, so the sum tells which of them ran: 2 means countRun
// twice and otherRun not at all.
int gRuns = 0;
void countRun() { ++gRuns; }
void otherRun() { gRuns += 100; }
void throwingRun() { throw std::runtime_error("boom"); }

// Every test starts and ends with the test groups gone.
class CommandStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRuns = 0;
    clear();
  }
  void TearDown() override { clear(); }
  // The status is ignored, because a group that a test didn't use is simply not found.
  static void clear() {
    for (const wchar_t* g : {L"GroupA", L"GroupB"}) zkhost::commandStack().removeGroup(g);
  }
  // Passes on what the tests vary and fills the other parameters with neutral values. The status
  // is returned, so a test can check a refusal.
  static Zenk::ErrorStatus add(const wchar_t* group, const wchar_t* global, const wchar_t* local, int flags,
                               ZkRxFunctionPtr fn) {
    return zkhost::commandStack().addCommand(group, global, local, flags, fn, nullptr, -1,
                                             ZkRxResourceInstance::empty(), nullptr);
  }
  static std::vector<std::wstring> globals(const wchar_t* group) {
    std::vector<std::wstring> out;
    for (const auto& c : zkhost::commandStack().commandsOfGroup(group)) out.push_back(c.globalName);
    return out;
  }
};

// Names are compared without regard to case, and within one group. The refused calls bring another
// local name, other flags and another function, so the checks on the first command would notice if
// a refusal had still overwritten it.
TEST_F(CommandStackTest, KeepsRegistrationOrderAndRefusesDuplicates) {
  EXPECT_EQ(add(L"GroupA", L"Zeta", L"Zeta", 1, countRun), Zenk::eOk);
  EXPECT_EQ(add(L"GroupA", L"Alpha", L"Alpha", 1, countRun), Zenk::eOk);
  EXPECT_EQ(add(L"GroupA", L"Zeta", L"Other", 2, otherRun), Zenk::eDuplicateKey);
  EXPECT_EQ(add(L"GroupA", L"ZETA", L"Other", 2, otherRun), Zenk::eDuplicateKey);
  EXPECT_EQ(add(L"GroupB", L"Zeta", L"Zeta", 1, otherRun), Zenk::eOk);  // another group may
  EXPECT_EQ(globals(L"GroupA"), (std::vector<std::wstring>{L"Zeta", L"Alpha"}));
  auto first = zkhost::commandStack().commandsOfGroup(L"GroupA").front();
  EXPECT_EQ(first.localName, L"Zeta");
  EXPECT_EQ(first.flags, 1);
  EXPECT_EQ(first.function, &countRun);
}

// Group, global name and function are required; a missing local name is accepted and stored as
// empty text. The size of 1 shows that the refused calls left nothing behind in GroupA.
TEST_F(CommandStackTest, RefusesIncompleteCommands) {
  EXPECT_EQ(add(nullptr, L"X", L"X", 1, countRun), Zenk::eInvalidInput);
  EXPECT_EQ(add(L"", L"X", L"X", 1, countRun), Zenk::eInvalidInput);
  EXPECT_EQ(add(L"GroupA", L"", L"X", 1, countRun), Zenk::eInvalidInput);
  EXPECT_EQ(add(L"GroupA", L"X", L"X", 1, nullptr), Zenk::eInvalidInput);
  EXPECT_EQ(add(L"GroupA", L"NoLocal", nullptr, 1, countRun), Zenk::eOk);
  EXPECT_EQ(zkhost::commandStack().commandsOfGroup(L"GroupA").size(), 1u);
  EXPECT_EQ(zkhost::commandStack().commandsOfGroup(L"GroupA")[0].localName, L"");
}

// The commands of the two groups are registered in turns, so removal has to pick them out of the
// middle and leave the other group alone. An emptied group is then unknown, hence eKeyNotFound for
// the second removal.
TEST_F(CommandStackTest, RemovesAWholeGroupOnly) {
  add(L"GroupA", L"One", L"Eins", 1, countRun);
  add(L"GroupB", L"Two", L"Zwei", 1, countRun);
  add(L"GroupA", L"Three", L"Drei", 1, countRun);
  EXPECT_EQ(zkhost::commandStack().removeGroup(L"GroupA"), Zenk::eOk);
  EXPECT_TRUE(globals(L"GroupA").empty());
  EXPECT_EQ(globals(L"GroupB"), (std::vector<std::wstring>{L"Two"}));
  EXPECT_EQ(zkhost::commandStack().removeGroup(L"GroupA"), Zenk::eKeyNotFound);
  EXPECT_EQ(zkhost::commandStack().removeGroup(nullptr), Zenk::eInvalidInput);
}

// "OBJEKTMASSSTAB" fits two commands, as ß folds to ss: the local name of ObjectScale and the
// global name in GroupB. ObjectScale was registered first, so the expected result depends on
// global names being searched before local ones. Part of a name, such as "Object", finds nothing.
TEST_F(CommandStackTest, LookupByGlobalThenLocalNameWithoutRegardToCase) {
  add(L"GroupA", L"ObjectScale", L"Objektmaßstab", 67, countRun);
  add(L"GroupB", L"Objektmaßstab", L"Something", 1, otherRun);  // a global name wins over a local one
  add(L"GroupB", L"Strasse", L"Straße", 1, otherRun);
  struct Case {
    const char* name;
    const wchar_t* global;
  } cases[] = {
      {"ObjectScale", L"ObjectScale"}, {"OBJECTSCALE", L"ObjectScale"}, {"objectscale", L"ObjectScale"},
      {"OBJEKTMASSSTAB", L"Objektmaßstab"}, {"something", L"Objektmaßstab"}, {"STRASSE", L"Strasse"},
  };
  for (const auto& c : cases) {
    auto found = zkhost::commandStack().lookup(c.name);
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(found->globalName, c.global) << c.name;
  }
  EXPECT_FALSE(zkhost::commandStack().lookup("Object").has_value());
  EXPECT_FALSE(zkhost::commandStack().lookup("").has_value());
}

TEST_F(CommandStackTest, RunsCommandsOneAtATime) {
  // It is static because the lambda is passed as a plain function pointer and so can't capture a
  // local variable.
  static int nestedStatus = -1;
  add(L"GroupA", L"Count", L"Zählen", 1, countRun);
  add(L"GroupA", L"Peek", L"Peek", ZKRX_CMD_MODAL | ZKRX_CMD_TRANSPARENT, countRun);
  add(L"GroupA", L"Outer", L"Outer", 1, [] {
    // Both results go into one number, the status of Count times ten plus that of Peek. Which of
    // the two runs first is left open by the language, but doesn't matter to the sum.
    nestedStatus = zkhost::commandStack().run("Count") * 10 + zkhost::commandStack().run("Peek");
    // The nested Peek has ended here, and Outer must again be known as the running command.
    EXPECT_EQ(zkhost::commandStack().runningCommand()->globalName, L"Outer");
  });
  EXPECT_EQ(zkhost::commandStack().run("zählen"), Zenk::eOk);
  EXPECT_EQ(gRuns, 1);
  EXPECT_EQ(zkhost::commandStack().run("Outer"), Zenk::eOk);
  EXPECT_EQ(nestedStatus, Zenk::eNotApplicable * 10 + Zenk::eOk);  // only the transparent one ran
  EXPECT_EQ(gRuns, 2);
  EXPECT_FALSE(zkhost::commandStack().runningCommand().has_value());
  EXPECT_EQ(zkhost::commandStack().run("Nothing"), Zenk::eKeyNotFound);
}

// The command's entry is gone before its function returns, so run() must not depend on that entry
// afterwards.
TEST_F(CommandStackTest, ACommandMayRemoveItsOwnGroup) {
  add(L"GroupA", L"SelfRemove", L"SelfRemove", 1, [] { zkhost::commandStack().removeGroup(L"GroupA"); });
  EXPECT_EQ(zkhost::commandStack().run("SelfRemove"), Zenk::eOk);
  EXPECT_TRUE(globals(L"GroupA").empty());
}

TEST_F(CommandStackTest, AnExceptionIsReportedNotPropagated) {
  add(L"GroupA", L"Throws", L"Throws", 1, throwingRun);
  // The console is shared and the test expects exactly one line, so older lines have to go first.
  zkhost::console().clear();
  EXPECT_EQ(zkhost::commandStack().run("Throws"), Zenk::eNotApplicable);
  ASSERT_EQ(zkhost::console().lines().size(), 1u);
  EXPECT_NE(zkhost::console().lines()[0].find("boom"), std::string::npos);
  // The running command must be cleared on this path too, or later commands would be refused as
  // nested.
  EXPECT_FALSE(zkhost::commandStack().runningCommand().has_value());
}

}  // namespace

// Named bits are joined with a bar, and a bit without a name follows in hexadecimal, as in
// "TRANSPARENT|0x100". No bits at all give "none" instead of empty text.
TEST(CommandFlagNames, NamesEachBitAndShowsTheRestAsANumber) {
  const struct {
    int flags;
    const char* names;
  } cases[] = {
      {0, "none"},
      {ZKRX_CMD_MODAL, "MODAL"},
      {ZKRX_CMD_MODAL | ZKRX_CMD_USEPICKSET, "MODAL|USEPICKSET"},
      {ZKRX_CMD_TRANSPARENT | 0x100, "TRANSPARENT|0x100"},
      {0x80, "0x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(zkhost::commandFlagNames(c.flags), c.names) << c.flags;
}
