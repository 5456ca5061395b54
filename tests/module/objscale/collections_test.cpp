// The insertion-ordered dictionary and the name list behind the object scale dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/ZkOCOrderedCollections.h"

namespace {

// The iterator and keys() must give the same order, so a test that calls this checks both.
std::vector<std::string> keysOf(const ZkOCOrderedDictionary<int>& d) {
  std::vector<std::string> out;
  for (const auto& slot : d) out.push_back(slot.key);
  EXPECT_EQ(out, d.keys());
  return out;
}

TEST(OrderedDictionary, EnumeratesInFirstStoredOrderAndReplacesInPlace) {
  ZkOCOrderedDictionary<int> d;
  for (const char* k : {"1:50", "1:1", "1:100", "1:2"}) d.set(k, 1);
  d.set("1:1", 7);  // replacing keeps the place
  EXPECT_EQ(keysOf(d), (std::vector<std::string>{"1:50", "1:1", "1:100", "1:2"}));
  ASSERT_NE(d.find("1:1"), nullptr);
  EXPECT_EQ(*d.find("1:1"), 7);

  EXPECT_TRUE(d.remove("1:1"));
  EXPECT_FALSE(d.remove("1:1"));
  d.set("1:1", 3);  // stored again after removal: goes last
  EXPECT_EQ(keysOf(d), (std::vector<std::string>{"1:50", "1:100", "1:2", "1:1"}));
  EXPECT_EQ(d.size(), 4u);
}

TEST(OrderedDictionary, ComparesNamesExactly) {
  ZkOCOrderedDictionary<int> d;
  d.set("Detail", 1);
  d.set("DETAIL", 2);
  d.set("Detail ", 3);
  // Case and a trailing space both make a different key, so nothing was replaced.
  EXPECT_EQ(d.size(), 3u);
  EXPECT_FALSE(d.contains("detail"));
  EXPECT_EQ(*d.find("DETAIL"), 2);
}

TEST(OrderedDictionary, SurvivesRemovalWhileWalkingASnapshotAndMoves) {
  ZkOCOrderedDictionary<int> d;
  for (int i = 0; i < 100; ++i) d.set("s" + std::to_string(i), i);
  // The walk goes over the names from keys() and not over d, whose slots change as entries are
  // removed.
  for (const std::string& k : d.keys())
    if (*d.find(k) % 3 != 0) d.remove(k);
  // The multiples of 3 from 0 to 99 remain, 99 / 3 + 1 = 34 of them. So s99 is kept and s98 is
  // gone.
  EXPECT_EQ(d.size(), 34u);
  ZkOCOrderedDictionary<int> moved = std::move(d);
  EXPECT_TRUE(moved.contains("s99"));
  EXPECT_FALSE(moved.contains("s98"));
  EXPECT_EQ(moved.begin()->key, "s0");
}

TEST(OrderedDictionary, RetainsOnlyTheNamesGivenInItsOwnOrder) {
  ZkOCOrderedDictionary<int> d;
  for (const char* k : {"A", "B", "C", "D"}) d.set(k, 1);
  // Names may repeat, may be absent from the dictionary, and compare exactly.
  d.retainOnly(std::vector<std::string>{"D", "b", "X", "D", "A"});
  // "b" and "X" match nothing and the second "D" adds nothing. A comes before D because the
  // dictionary's order decides, not the order of the names given.
  EXPECT_EQ(keysOf(d), (std::vector<std::string>{"A", "D"}));
  EXPECT_FALSE(d.contains("B"));
  d.retainOnly(std::vector<std::string>{"A"});  // a second round does not see the first one's marks
  EXPECT_EQ(keysOf(d), (std::vector<std::string>{"A"}));
  d.retainOnly(std::vector<std::string>{});
  EXPECT_TRUE(d.empty());
  d.set("D", 2);  // removed keys can be stored again
  EXPECT_EQ(keysOf(d), (std::vector<std::string>{"D"}));
}

TEST(NameList, KeepsOrderDuplicatesOnlyWhenAskedAndAnswersMembership) {
  ZkOCNameList names;
  EXPECT_TRUE(names.appendIfAbsent("B"));
  EXPECT_TRUE(names.appendIfAbsent("A"));
  EXPECT_FALSE(names.appendIfAbsent("B"));
  // append does not look for an existing name, so A now stands twice, while the second B was
  // refused above.
  names.append("A");
  EXPECT_EQ(names.names(), (std::vector<std::string>{"B", "A", "A"}));
  EXPECT_TRUE(names.contains("A"));
  EXPECT_FALSE(names.contains("a"));
  names.clear();
  EXPECT_TRUE(names.empty());
  // Clearing must reset the membership answer together with the list, or appendIfAbsent would
  // refuse names that are no longer there.
  EXPECT_FALSE(names.contains("A"));
}

}  // namespace
