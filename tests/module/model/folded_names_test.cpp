#include "model/ZkOCFoldedNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts survive the table growing past its first size, names removed to 0
// are found again when added back, and a name never added counts 0.
TEST(FoldedNameCountsTest, CountsThroughGrowthAndRemoval) {
  ZkOCFoldedNameCounts names;
  EXPECT_EQ(0, names.count("1:1"));
  EXPECT_FALSE(names.remove("1:1", ZkOCFoldedNameCounts::hashOf("1:1")));
  for (int i = 0; i < 1000; ++i) names.add("1:" + std::to_string(i));
  names.add("1:7");
  names.add("maßstab");
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(i == 7 ? 2 : 1, names.count("1:" + std::to_string(i))) << i;
  EXPECT_EQ(1, names.count("maßstab"));
  EXPECT_EQ(0, names.count("1:1000"));

  const std::size_t hash = ZkOCFoldedNameCounts::hashOf("1:7");
  EXPECT_TRUE(names.remove("1:7", hash));
  EXPECT_TRUE(names.remove("1:7", hash));
  EXPECT_FALSE(names.remove("1:7", hash));
  EXPECT_EQ(0, names.count("1:7"));
  names.add("1:7");
  EXPECT_EQ(1, names.count("1:7"));

  names.clear();
  EXPECT_EQ(0, names.count("1:3"));
  names.reserve(10);
  names.add("1:3");
  EXPECT_EQ(1, names.count("1:3"));
}

// Names whose hashes collide in the table's slots are still told apart.
TEST(FoldedNameCountsTest, SameSlotDifferentNames) {
  ZkOCFoldedNameCounts names;
  names.add("a", 16);
  names.add("b", 32);
  names.add("c", 16);
  EXPECT_EQ(1, names.count("a", 16));
  EXPECT_EQ(1, names.count("b", 32));
  EXPECT_EQ(1, names.count("c", 16));
  EXPECT_EQ(0, names.count("d", 16));
}

}  // namespace
