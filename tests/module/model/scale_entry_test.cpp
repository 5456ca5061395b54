/*
 * Checks the scale entry from its making to its last holder. Entries come from plain values, host
 * records or a marked text list, are changed through setters or by key, and keep a case-folded
 * name and its hash in step with the name. They are shared objects, so identity, copies and
 * lifetime are tested apart from values. The name counts, which take the same hash, and the list
 * that joins entries with a unit scale name are checked after them.
 */
#include <gtest/gtest.h>

#include "model/ZkOCFoldedNames.h"
#include "model/ZkOCScaleEntry.h"
#include "zk/zkfoundation.h"

namespace {

void expectEntry(const ZkOCScaleEntry& e, const std::optional<std::string>& name, double paper, double drawing) {
  EXPECT_EQ(e.scaleName(), name);
  EXPECT_EQ(e.paperUnits(), paper);
  EXPECT_EQ(e.drawingUnits(), drawing);
  EXPECT_EQ(e.equalMark(), "=");
}

TEST(ScaleEntry, EveryInitialiserSetsTheEqualMark) {
  expectEntry(ZkOCScaleEntry(), "Scale 1", 1.0, 1.0);
  expectEntry(ZkOCScaleEntry(std::string("1:50"), 1, 50), "1:50", 1, 50);
  // The host record points into this string instead of copying it, so the string has to be alive
  // while the entry is made.
  std::wstring name = L"Maßstab 1:20";
  expectEntry(ZkOCScaleEntry(ZkScaleEntry{name.data(), 1, 20}), "Maßstab 1:20", 1, 20);
  std::wstring empty;
  expectEntry(ZkOCScaleEntry(ZkScaleEntry{empty.data(), 2, 1}), "", 2, 1);
  // A null name pointer gives an empty name, not an absent one.
  expectEntry(ZkOCScaleEntry(ZkScaleEntry{nullptr, 2, 1}), "", 2, 1);
  expectEntry(*ZkOCScaleEntry(std::string("x"), 3, 4).copy(), "x", 3, 4);
}

TEST(ScaleEntry, StoresAnyValueUnchanged) {
  expectEntry(ZkOCScaleEntry(std::nullopt, 0, -5), std::nullopt, 0, -5);
  ZkOCScaleEntry e;
  e.setScaleName(std::string(""));
  e.setPaperUnits(-1);
  e.setDrawingUnits(0);
  expectEntry(e, "", -1, 0);
  e.setScaleName(std::nullopt);
  EXPECT_FALSE(e.scaleName().has_value());
}

TEST(ScaleEntry, ACopyIsIndependentAndEntriesHaveNoValueEquality) {
  auto original = std::make_shared<ZkOCScaleEntry>(std::string("1:100"), 1, 100);
  ZkOCScaleEntryRef copy = original->copy();
  EXPECT_NE(copy.get(), original.get());
  expectEntry(*copy, "1:100", 1, 100);
  original->setScaleName(std::string("renamed"));
  original->setPaperUnits(7);
  original->setDrawingUnits(8);
  expectEntry(*copy, "1:100", 1, 100);
  auto twin = std::make_shared<ZkOCScaleEntry>(std::string("renamed"), 7, 8);
  EXPECT_NE(twin, original);  // same values, different objects
}

TEST(ScaleEntry, KeysReadAndWriteTheProperties) {
  ZkOCScaleEntry e(std::string("1:2"), 1, 2);
  EXPECT_EQ(e.valueForKey("scaleName"), ZkValue(std::string("1:2")));
  EXPECT_EQ(e.valueForKey("paperUnits"), ZkValue(1.0));
  EXPECT_EQ(e.valueForKey("drawingUnits"), ZkValue(2.0));
  EXPECT_EQ(e.valueForKey("equalMark"), ZkValue(std::string("=")));
  EXPECT_EQ(e.valueForKey("unknown"), ZkValue());

  EXPECT_TRUE(e.setValueForKey("scaleName", std::string("1:5")));
  EXPECT_TRUE(e.setValueForKey("paperUnits", 2.5));
  EXPECT_TRUE(e.setValueForKey("drawingUnits", std::int64_t{10}));
  expectEntry(e, "1:5", 2.5, 10);
  // The equal mark can be read by key but not written, text is not parsed into units, and a number
  // is no name. The check after these calls makes sure a refusal changed nothing.
  EXPECT_FALSE(e.setValueForKey("equalMark", std::string("≠")));
  EXPECT_FALSE(e.setValueForKey("paperUnits", std::string("3")));
  EXPECT_FALSE(e.setValueForKey("scaleName", 1.0));
  EXPECT_FALSE(e.setValueForKey("unknown", 1.0));
  expectEntry(e, "1:5", 2.5, 10);
  // An empty value is valid for the name and makes it absent.
  EXPECT_TRUE(e.setValueForKey("scaleName", ZkValue()));
  EXPECT_EQ(e.valueForKey("scaleName"), ZkValue());
}

TEST(ScaleEntry, TheFoldedNameFollowsEveryChangeOfTheName) {
  ZkOCScaleEntry e(std::string("Maßstab A"), 1, 2);
  // The hash has to be that of the folded text, or a lookup by folded name in the counts would
  // miss the entry.
  const auto expectFolded = [&e](const std::string& name) {
    ASSERT_NE(e.foldedName(), nullptr);
    EXPECT_EQ(*e.foldedName(), zkFoldCase(name));
    EXPECT_EQ(e.foldedHash(), ZkOCFoldedNameCounts::hashOf(zkFoldCase(name)));
  };
  expectFolded("Maßstab A");
  e.setScaleName(std::string("Second"));
  expectFolded("Second");
  EXPECT_TRUE(e.setValueForKey("scaleName", std::string("THIRD")));
  expectFolded("THIRD");
  // An absent name has no folded form at all, while the empty name below has one, the empty text.
  e.setScaleName(std::nullopt);
  EXPECT_EQ(e.foldedName(), nullptr);
  EXPECT_TRUE(e.setValueForKey("scaleName", std::string("")));
  expectFolded("");
}

TEST(ScaleEntry, EntriesMadeFromOneHostArrayLiveAsLongAsAnyHolderEach) {
  std::wstring a = L"1:1", b = L"Maßstab 1:2", c;
  const ZkScaleEntry records[] = {{a.data(), 1, 1}, {b.data(), 1, 2}, {c.data(), 3, 1}};
  ZkOCScaleEntryArray list{std::make_shared<ZkOCScaleEntry>()};
  appendScaleEntries(list, records, 3);
  appendScaleEntries(list, records, 0);
  ASSERT_EQ(list.size(), 4u);
  expectEntry(*list[2], "Maßstab 1:2", 1, 2);
  expectEntry(*list[3], "", 3, 1);
  EXPECT_EQ(list[1]->weak_from_this().lock(), list[1]);
  ZkOCScaleEntryRef kept = list[2];
  list.clear();
  // Written after the list is emptied: one kept entry must stay usable without its neighbours.
  kept->setScaleName(std::string("still here"));
  expectEntry(*kept, "still here", 1, 2);
}

// From a text list only the scales with all the marks asked for, in order.
TEST(ScaleEntry, EntriesMadeFromATextListTakeTheMarkedScalesAndLiveOnTheirOwn) {
  ZkScaleTextList text;
  // The names run together without separators, and each scale gives a start and a length in bytes:
  // Maßstab starts at 3 + 8 = 11 and takes 8 bytes for its 7 letters, as ß is two bytes in UTF-8.
  text.names = "1:1Site|1:2Maßstab";
  text.scales = {{0, 3, 1, 1, ZkScaleTextList::kShown},
                 {3, 8, 1, 2, ZkScaleTextList::kFromXref},
                 {11, 8, 3, 1, ZkScaleTextList::kShown | ZkScaleTextList::kUsed}};
  ZkOCScaleEntryArray list{std::make_shared<ZkOCScaleEntry>()};
  // The third scale is marked used as well and still counts, so extra marks do no harm. Asking for
  // shown and from-xref together finds none, since no scale has both.
  EXPECT_EQ(appendScaleEntries(list, text, ZkScaleTextList::kShown), 2u);
  EXPECT_EQ(appendScaleEntries(list, text, ZkScaleTextList::kShown | ZkScaleTextList::kFromXref), 0u);
  ASSERT_EQ(list.size(), 3u);
  expectEntry(*list[1], "1:1", 1, 1);
  expectEntry(*list[2], "Maßstab", 3, 1);
  EXPECT_EQ(list[2]->weak_from_this().lock(), list[2]);
  ZkOCScaleEntryRef kept = list[2];
  text = ZkScaleTextList();
  list.clear();
  kept->setScaleName(std::string("still here"));
  expectEntry(*kept, "still here", 3, 1);
}

TEST(FoldedNameCounts, CountsEachNameAcrossGrowthAndRemoval) {
  ZkOCFoldedNameCounts names;
  EXPECT_EQ(names.count("a"), 0);
  EXPECT_FALSE(names.remove("a", ZkOCFoldedNameCounts::hashOf("a")));
  for (int i = 0; i < 1000; ++i) names.add("n" + std::to_string(i));
  names.add("n7");
  names.add("maßstab");
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(names.count("n" + std::to_string(i)), i == 7 ? 2 : 1) << i;
  EXPECT_EQ(names.count("maßstab"), 1);
  EXPECT_EQ(names.count("n1000"), 0);
  // Each removal takes one from the count and tells whether there was one to take: n7 goes from 2
  // to 1 to 0, and the third removal fails.
  EXPECT_TRUE(names.remove("n7", ZkOCFoldedNameCounts::hashOf("n7")));
  EXPECT_EQ(names.count("n7"), 1);
  EXPECT_TRUE(names.remove("n7", ZkOCFoldedNameCounts::hashOf("n7")));
  EXPECT_EQ(names.count("n7"), 0);
  EXPECT_FALSE(names.remove("n7", ZkOCFoldedNameCounts::hashOf("n7")));
  names.add("n7");
  EXPECT_EQ(names.count("n7"), 1);
  names.clear();
  EXPECT_EQ(names.count("n1"), 0);
  names.reserve(10);
  names.add("n3");
  EXPECT_EQ(names.count("n3"), 1);
}

// Names whose hashes collide in the table's slots are still told apart.
TEST(FoldedNameCounts, SameSlotDifferentNames) {
  ZkOCFoldedNameCounts names;
  names.add("a", 16);
  names.add("b", 32);
  // Shares its whole hash with a, so comparing the text has to tell them apart; d, never added,
  // must count 0 with the same hash.
  names.add("c", 16);
  EXPECT_EQ(names.count("a", 16), 1);
  EXPECT_EQ(names.count("b", 32), 1);
  EXPECT_EQ(names.count("c", 16), 1);
  EXPECT_EQ(names.count("d", 16), 0);
}

TEST(ScaleList, StartsEmptyWithAnEmptyUnitScaleName) {
  ZkOCScaleList list;
  ASSERT_NE(list.scales(), nullptr);
  EXPECT_TRUE(list.scales()->empty());
  EXPECT_EQ(list.unitScaleName(), std::optional<std::string>(""));
  auto entry = std::make_shared<ZkOCScaleEntry>();
  auto scales = std::make_shared<ZkOCScaleEntryArray>(ZkOCScaleEntryArray{entry});
  list.setScales(scales);
  list.setUnitScaleName(std::string("1:1"));
  EXPECT_EQ(list.scales(), scales);  // kept, not copied
  EXPECT_EQ(list.scales()->front(), entry);
  EXPECT_EQ(list.unitScaleName(), "1:1");
}

}  // namespace
