// The history of the user's steps: a step holds the drawing's change and the
// default lists', undo and redo move between them, and it stays bounded.
#include <gtest/gtest.h>

#include "drawing_fixture.h"
#include "zkhost/script/history.h"

using namespace zkhost;

namespace {

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { History::instance().clear(); }
  void TearDown() override { History::instance().clear(); }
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
      d->db().setScale(d->scale(i % 2 ? "Odd" : "1:20").index(), i % 2 ? "1:20" : "Odd", 1, 20);
    }
    EXPECT_EQ(History::kMaxSteps, h.undoCount());
    EXPECT_LT(h.bytes(), History::kMaxSteps * 2048);
  }
  auto other = OpenDrawing::example();
  EXPECT_EQ(nullptr, h.undo());
  EXPECT_EQ(0u, h.undoCount());
}

}  // namespace
