// The command-line input services: the keyword rule (local and global words,
// beginnings, whole words), each question through its hook (an answer the
// check refuses never reaches the command), cancels, the refusal of an answer
// as the driver decides it, the cancel of a running command, and the fault
// point of each service.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "zk/zkedinput.h"
#include "zk/zkstatus.h"
#include "zkhost/core/commands.h"
#include "zkhost/core/driver.h"
#include "zkhost/core/faults.h"
#include "zkhost/core/input.h"
#include "scoped_env.h"

using namespace zkhost;

namespace {

// Answers questions from a list, as a user at the page would: a refused
// answer is noted and the next one is tried. Runs out: cancelled.
struct Answers {
  explicit Answers(std::deque<std::string> answers) : left(std::move(answers)) {}
  std::deque<std::string> left;
  std::vector<std::string> refusals;
  std::vector<std::string> prompts;
  InputPromptScope scope{[this](const InputRequest& request) -> std::optional<std::string> {
    prompts.push_back(request.prompt);
    while (!left.empty()) {
      std::string a = left.front();
      left.pop_front();
      std::string why = request.check(a);
      if (why.empty()) return a;
      refusals.push_back(why);
    }
    return std::nullopt;
  }};
};

const std::vector<std::string> kEnglish = {"list", "add", "delete", "rename", "units", "reset", "done"};
const std::vector<std::string> kGerman = {"liste", "neu", "löschen", "umbenennen", "einheiten", "zurücksetzen", "fertig"};

TEST(InputTest, KeywordsMatchWholeWordsFirstThenUniqueBeginnings) {
  struct Case {
    const char* answer;
    int expected;
  };
  const Case cases[] = {
      {"list", 0},        {"LIST", 0},  {"  Rename ", 3},  // case and blanks do not count
      {"ren", 3},         {"a", 1},     {"re", -2},        // "re" begins rename and reset
      {"liste", 0},       {"lö", 2},    {"l", -2},         // German: liste and löschen
      {"units", 4},       {"u", 3},     {"e", 4},          // units is whole; u begins umbenennen only
      {"fertig", 6},      {"done", 6},  {"x", -1},
      {"", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, matchKeyword(c.answer, kGerman, kEnglish)) << "\"" << c.answer << "\"";
  // English alone: its own beginnings.
  EXPECT_EQ(4, matchKeyword("u", kEnglish, kEnglish));
  EXPECT_EQ(-2, matchKeyword("d", kEnglish, kEnglish));
}

TEST(InputTest, EachQuestionTakesOnlyAnAnswerItsCheckAccepts) {
  const wchar_t* local[] = {L"metrisch", L"zöllig"};
  const wchar_t* global[] = {L"metric", L"imperial"};
  Answers user({"meter", "imp", "  a text  ", "", "x1", "1e3"});
  std::int32_t chosen = -1;
  EXPECT_EQ(ZKRTNORM, zkedGetKeyword(L"Which?", local, global, 2, 0, &chosen));
  EXPECT_EQ(1, chosen);
  ZkString text;
  EXPECT_EQ(ZKRTNORM, zkedGetString(L"Name:", 0, text));
  EXPECT_EQ(L"a text", text.wstr());
  double value = 0;
  EXPECT_EQ(ZKRTNORM, zkedGetReal(L"Number:", 0, &value));  // "" and "x1" refused first
  EXPECT_EQ(1000.0, value);
  EXPECT_EQ((std::vector<std::string>{"Which?", "Name:", "Number:"}), user.prompts);
  ASSERT_EQ(3u, user.refusals.size());
  EXPECT_NE(std::string::npos, user.refusals[0].find("meter"));
  EXPECT_NE(std::string::npos, user.refusals[2].find("x1"));
}

TEST(InputTest, ANumberIsReadAsTheUsersLanguageWritesIt) {
  ScopedEnv env;
  ScopedEnv::language(env, "de_DE.UTF-8");
  // German: the comma is the decimal separator, a point still reads as one
  // unless it could be a thousands mark.
  Answers user({"2,5", "2.5", "1.000", "1000"});
  double value = 0;
  EXPECT_EQ(ZKRTNORM, zkedGetReal(L"Zahl:", 0, &value));
  EXPECT_EQ(2.5, value);
  EXPECT_EQ(ZKRTNORM, zkedGetReal(L"Zahl:", 0, &value));
  EXPECT_EQ(2.5, value);
  EXPECT_EQ(ZKRTNORM, zkedGetReal(L"Zahl:", 0, &value));
  EXPECT_EQ(1000.0, value);
  ASSERT_EQ(1u, user.refusals.size());
  EXPECT_NE(std::string::npos, user.refusals[0].find("Tausenderpunkt")) << user.refusals[0];
}

TEST(InputTest, AnEmptyAnswerEndsWhenAllowedAndACancelHasItsOwnStatus) {
  Answers user({"", ""});
  ZkString text(L"before");
  EXPECT_EQ(ZKRTNONE, zkedGetString(L"Name:", ZKINPUT_ALLOW_NONE, text));
  EXPECT_TRUE(text.isEmpty());
  const wchar_t* words[] = {L"one"};
  std::int32_t chosen = 7;
  EXPECT_EQ(ZKRTNONE, zkedGetKeyword(L"Word:", words, nullptr, 1, ZKINPUT_ALLOW_NONE, &chosen));
  EXPECT_EQ(7, chosen);
  double value = 0;
  EXPECT_EQ(ZKRTCAN, zkedGetReal(L"Number:", 0, &value));  // no answer left: cancelled
  EXPECT_EQ(ZKRTREJ, zkedGetKeyword(L"Word:", words, nullptr, 0, 0, &chosen));
  EXPECT_EQ(ZKRTREJ, zkedGetReal(nullptr, 0, &value));
}

TEST(InputTest, WithoutAHookEveryQuestionIsCancelled) {
  ZkString text;
  EXPECT_EQ(ZKRTCAN, zkedGetString(L"Name:", 0, text));
}

// A driver that decides refusals as told and counts them.
struct Deciding : Driver {
  Refusal answer;
  std::vector<std::pair<std::string, bool>> heard;
  explicit Deciding(Refusal r) : answer(r) {}
  bool step() override { return false; }
  Refusal answerRefused(const std::string& reason, bool absent) override {
    heard.emplace_back(reason, absent);
    return answer;
  }
};

TEST(InputTest, ARefusedAnswerGoesOnAsTheDriverSays) {
  const std::pair<Driver::Refusal, int> cases[] = {
      {Driver::Refusal::kAskAgain, ZKRTNORM}, {Driver::Refusal::kPass, ZKRTNONE}, {Driver::Refusal::kFail, ZKRTCAN}};
  for (const auto& [refusal, status] : cases) {
    Deciding driver(refusal);
    DriverScope scope(&driver);
    EXPECT_EQ(status, zkedRefuseInput(L"no scale \"1:7\"", ZKINPUT_REFUSED_ABSENT));
    ASSERT_EQ(1u, driver.heard.size());
    EXPECT_EQ("no scale \"1:7\"", driver.heard[0].first);
    EXPECT_TRUE(driver.heard[0].second);
  }
  EXPECT_EQ(ZKRTREJ, zkedRefuseInput(L"why", 9));
  EXPECT_EQ(ZKRTREJ, zkedRefuseInput(nullptr, ZKINPUT_REFUSED));
}

TEST(InputTest, OnlyARunningCommandCanBeCancelled) {
  takeCommandCancelled();
  EXPECT_EQ(ZKRTERROR, zkedCancelCommand());
  EXPECT_FALSE(takeCommandCancelled());
  static int status = 0;
  commandStack().addCommand(L"InputTest", L"CancelMe", L"", 0, [] { status = zkedCancelCommand(); }, nullptr, -1,
                            ZkRxResourceInstance::empty(), nullptr);
  ASSERT_EQ(Zenk::eOk, commandStack().run("CancelMe"));
  commandStack().removeGroup(L"InputTest");
  EXPECT_EQ(ZKRTNORM, status);
  EXPECT_TRUE(takeCommandCancelled());
  EXPECT_FALSE(takeCommandCancelled()) << "taken once";
}

TEST(InputTest, EachServiceFailsAtItsFaultPoint) {
  Answers user({"one", "text", "1"});
  const wchar_t* words[] = {L"one"};
  std::int32_t chosen = 0;
  ZkString text;
  double value = 0;
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"zkedGetKeyword", [&] { return zkedGetKeyword(L"W", words, nullptr, 1, 0, &chosen); }},
      {"zkedGetString", [&] { return zkedGetString(L"T", 0, text); }},
      {"zkedGetReal", [&] { return zkedGetReal(L"N", 0, &value); }},
      {"zkedRefuseInput", [&] { return zkedRefuseInput(L"why", ZKINPUT_REFUSED); }},
  };
  for (const auto& [name, call] : calls) {
    const std::string failing = name;
    faults::HookScope hook([failing](const std::string& op, int) { return op == failing ? 1 : 0; });
    EXPECT_EQ(ZKRTERROR, call()) << name;
  }
  EXPECT_EQ(3u, user.left.size()) << "a failed call asks nothing";
}

}  // namespace
