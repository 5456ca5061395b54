// The history of the user's steps: a step holds the drawing's change and the
// default lists', undo and redo move between them, and it stays bounded.
#include <gtest/gtest.h>

#include "drawing_fixture.h"
#include "zkhost/script/history.h"

#include <algorithm>

#include "zkhost/core/console.h"

using namespace zkhost;

namespace {

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { History::instance().clear(); }
  void TearDown() override {
    History::instance().clear();
    History::instance().setLimits(History::kMaxSteps, History::kMaxBytes);
  }
  FactorySettings settings;
};

TEST_F(HistoryTest, StepsOfDrawingAndDefaultListsGoBackAndForth) {
  auto d = OpenDrawing::example();
  History& h = History::instance();
  const DefaultScaleList factory = appSettings().defaultScaleList(1);
  {
    History::StepScope step("LISTS");
    DefaultScaleList shorter = factory;
    shorter.scales.pop_back();
    appSettings().setDefaultScaleLists(appSettings().defaultScaleList(0), shorter);
    History::StepScope inner("INNER");  // part of the outer step
    d->db().setScale(d->scale("1:20").index(), "Twenty", 1, 20);
  }
  // A step that changed nothing is no step: undo passes it by.
  { History::StepScope idle("IDLE"); }
  ASSERT_EQ(1u, h.undoCount());
  EXPECT_EQ("IDLE: nothing changed", h.takeLine());
  const History::Step* undone = h.undo();
  ASSERT_NE(nullptr, undone);
  EXPECT_EQ("LISTS", undone->label);
  EXPECT_EQ(factory, appSettings().defaultScaleList(1));
  EXPECT_NE(db::kNoIndex, d->db().findScale("1:20"));
  EXPECT_EQ(nullptr, h.undo());
  ASSERT_NE(nullptr, h.redo());
  EXPECT_EQ(factory.scales.size() - 1, appSettings().defaultScaleList(1).scales.size());
  EXPECT_NE(db::kNoIndex, d->db().findScale("Twenty"));
  h.undo();
  // A step that changed nothing keeps what could be redone; a new change drops it.
  { History::StepScope idle("IDLE"); }
  EXPECT_EQ(1u, h.redoCount());
  {
    History::StepScope next("NEXT");
    d->db().setScale(d->scale("1:20").index(), "Twenty", 1, 20);
  }
  EXPECT_EQ(0u, h.redoCount());
  EXPECT_EQ(nullptr, h.redo());
}

TEST_F(HistoryTest, IsBoundedAndForgetsAnotherDrawing) {
  History& h = History::instance();
  {
    auto d = OpenDrawing::example();
    for (std::size_t i = 0; i < History::kMaxSteps + 20; ++i) {
      History::StepScope step("RENAME");
      // Even rounds rename 1:20 to Odd and odd rounds rename it back, so each step holds a real
      // change and finds the scale under the name the round before gave it.
      d->db().setScale(d->scale(i % 2 ? "Odd" : "1:20").index(), i % 2 ? "1:20" : "Odd", 1, 20);
    }
    EXPECT_EQ(History::kMaxSteps, h.undoCount());
    EXPECT_LT(h.bytes(), History::kMaxSteps * 2048);
  }
  auto other = OpenDrawing::example();
  // The steps belong to the drawing closed above. Undo must refuse them instead of applying them
  // to this one, and the count is 0 afterwards.
  EXPECT_EQ(nullptr, h.undo());
  EXPECT_EQ(0u, h.undoCount());
}

// At either limit the oldest steps go, and the command line says so once for
// each step that drops any, naming the limit that applied.
TEST_F(HistoryTest, SaysWhichLimitDroppedOlderSteps) {
  History& h = History::instance();
  auto d = OpenDrawing::example();
  int renames = 0;
  auto rename = [&] {
    History::StepScope step("RENAME");
    const bool odd = renames++ % 2;
    d->db().setScale(d->scale(odd ? "Odd" : "1:20").index(), odd ? "1:20" : "Odd", 1, 20);
  };
  auto notices = [] {
    const auto& lines = console().lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("older steps can no longer be undone"); });
  };
  struct Case {
    const char* what;
    std::size_t maxSteps, maxBytes;
    std::string notice;
  };
  const Case cases[] = {
      {"steps", 3, History::kMaxBytes, "older steps can no longer be undone: the history keeps 3 steps"},
      {"bytes", 1000000, std::size_t{1} << 20, "older steps can no longer be undone: the history keeps 1 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.clear();
    h.setLimits(c.maxSteps, c.maxBytes);
    console().clear();
    std::size_t steps = 0;
    while (notices() == 0 && steps < 100000) {
      EXPECT_EQ(steps, h.undoCount()) << "a step dropped without a word";
      rename();
      ++steps;
    }
    ASSERT_EQ(1, notices());
    EXPECT_EQ(c.notice, console().lines().back());
    EXPECT_LE(h.undoCount(), c.maxSteps);
    EXPECT_LE(h.bytes(), c.maxBytes);
    rename();
    EXPECT_EQ(2, notices()) << "once for each step that drops any";
  }
}

}  // namespace
