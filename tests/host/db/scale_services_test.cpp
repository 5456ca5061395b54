// The scale-list services: default lists, the drawing's list, its update and its reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <limits>

#include "current_drawing.h"
#include "drawing_dump.h"
#include "scoped_env.h"
#include "zk/zkscalelist.h"
#include "zk/zkvars.h"
#include "zkhost/core/console.h"
#include "zkhost/core/faults.h"
#include "zkhost/core/strings.h"

using namespace zkhost;

namespace {

// Equality is defaulted, so it compares the name and both doubles exactly. That works here because
// the expected values are written as the same literals that go through the services unchanged.
struct Scale {
  std::string name;
  double paper, drawing;
  bool operator==(const Scale&) const = default;
};
// Found by gtest through argument-dependent lookup, so a failed comparison of scale lists prints
// names and ratios instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Scale& s) {
  return os << "{" << s.name << " " << s.paper << ":" << s.drawing << "}";
}

// Builds a host array the way the module does.
ZkScaleEntry* hostArray(const std::vector<Scale>& scales) {
  // The block comes from calloc and each name from new[], the pairing that zkedFreeScaleList has
  // to undo. At least one element is requested because calloc of zero bytes may return null, so an
  // empty list still yields a real pointer.
  auto* a = static_cast<ZkScaleEntry*>(std::calloc(std::max<std::size_t>(1, scales.size()), sizeof(ZkScaleEntry)));
  for (std::size_t i = 0; i < scales.size(); ++i) {
    std::wstring w = NSStringToWstring(scales[i].name);
    a[i].name = new wchar_t[w.size() + 1];
    // The count is size plus one so that the terminating null is copied too; the reader of the
    // array gets no separate length.
    std::wmemcpy(a[i].name, w.c_str(), w.size() + 1);
    a[i].paperUnits = scales[i].paper;
    a[i].drawingUnits = scales[i].drawing;
  }
  return a;
}

// Copies a delivered array into plain values and then frees it, so the caller must not touch the
// pointer afterwards. The count has to be the one the service returned, since the release uses it
// as well.
std::vector<Scale> take(ZkScaleEntry* a, std::int32_t n) {
  std::vector<Scale> out;
  for (std::int32_t i = 0; i < n; ++i) out.push_back({wcharToNSString(a[i].name), a[i].paperUnits, a[i].drawingUnits});
  zkedFreeScaleList(a, n);
  return out;
}

std::vector<std::string> names(const std::vector<Scale>& scales) {
  std::vector<std::string> out;
  for (const Scale& s : scales) out.push_back(s.name);
  return out;
}

class ScaleServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drawing = CurrentDrawing::floorplan();
    console().clear();
  }
  void TearDown() override { EXPECT_EQ(0u, drawing->db().openObjectCount()); }

  std::vector<Scale> drawingList() {
    ZkScaleEntry* a = nullptr;
    std::int32_t n = -1;
    EXPECT_EQ(ZKRTNORM, zkedLoadScaleList(a, n, nullptr));
    return take(a, n);
  }
  // Calls the update with pairs (old name, new record), in its text form when textNames is set.
  int update(const std::vector<std::pair<std::string, Scale>>& pairs, ZkString* reason = nullptr) {
    std::vector<Scale> olds, news;
    for (const auto& [o, n] : pairs) {
      olds.push_back({o, 0, 0});
      news.push_back(n);
    }
    if (textNames) {
      std::vector<std::string_view> oldNames, newNames;
      std::vector<double> paper, units;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        oldNames.push_back(olds[i].name);
        newNames.push_back(news[i].name);
        paper.push_back(news[i].paper);
        units.push_back(news[i].drawing);
      }
      return zkedUpdateScaleList(oldNames.data(), newNames.data(), paper.data(), units.data(),
                                 static_cast<std::int32_t>(pairs.size()), nullptr, reason);
    }
    ZkScaleEntry* oldArray = hostArray(olds);
    ZkScaleEntry* newArray = hostArray(news);
    int status = zkedUpdateScaleList(oldArray, newArray, static_cast<std::int32_t>(pairs.size()), nullptr, reason);
    zkedFreeScaleList(oldArray, static_cast<std::int32_t>(olds.size()));
    zkedFreeScaleList(newArray, static_cast<std::int32_t>(news.size()));
    return status;
  }
  // The drawing's list as pairs that change nothing.
  std::vector<std::pair<std::string, Scale>> unchanged() {
    std::vector<std::pair<std::string, Scale>> out;
    for (const Scale& s : drawingList()) out.push_back({s.name, s});
    return out;
  }

  FactorySettings factory;
  std::unique_ptr<CurrentDrawing> drawing;
  bool textNames = false;
};

// The update's tests run for both forms of the call: names in wide arrays and
// names as UTF-8 text.
class ScaleListUpdate : public ScaleServicesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ScaleServicesTest::SetUp();
    textNames = GetParam();
  }
};
INSTANTIATE_TEST_SUITE_P(BothForms, ScaleListUpdate, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Text" : "Wide"; });

// An array the module has the host build: names converted, units where given,
// a name put in place of one of the host's freed on its own.
TEST(ScaleListArrays, BuiltInOneStepAndFreedLikeTheHostsOwn) {
  const std::string_view names[] = {"1:50", "Maßstab 1:5", ""};
  const double paper[] = {1, 1, 2}, drawing[] = {50, 5, 1};
  ZkScaleEntry* built = zkNewScaleList(names, paper, drawing, 3);
  ASSERT_NE(nullptr, built);
  EXPECT_EQ(std::wstring(L"Maßstab 1:5"), built[1].name);
  EXPECT_EQ(std::wstring(), built[2].name);
  EXPECT_EQ(5, built[1].drawingUnits);
  built[0].name = zkNewScaleNameFromText("1:20");
  EXPECT_EQ((std::vector<Scale>{{"1:20", 1, 50}, {"Maßstab 1:5", 1, 5}, {"", 2, 1}}), take(built, 3));
  ZkScaleEntry* bare = zkNewScaleList(names, nullptr, nullptr, 1);
  EXPECT_EQ((std::vector<Scale>{{"1:50", 0, 0}}), take(bare, 1));
  EXPECT_EQ(nullptr, zkNewScaleList(names, nullptr, nullptr, 0));
}

TEST_F(ScaleServicesTest, FactoryListsAreOrderedByRatioWithTheUnitScale) {
  for (int m : {0, 1}) {
    SCOPED_TRACE(m);
    ZkScaleEntry* a = nullptr;
    // The unit index starts at a wrong value: in the metric list 1:1 stands at index 6 and index 7
    // is 1:2, so a call that left it unset would fail the name check below.
    std::int32_t n = 0, unit = 7;
    ASSERT_EQ(Zenk::eOk, zkdbGetDefaultScaleList(a, n, unit, m, true, nullptr));
    std::vector<Scale> list = take(a, n);
    ASSERT_GE(unit, 0);
    EXPECT_EQ("1:1", list[static_cast<std::size_t>(unit)].name);
    // Ratios are compared as quotients and must not rise from one entry to the next: 1:2.5 gives
    // 0.4 and stands before 1:4 with 0.25.
    for (std::size_t i = 1; i < list.size(); ++i)
      EXPECT_GE(list[i - 1].paper / list[i - 1].drawing, list[i].paper / list[i].drawing) << list[i].name;
  }
  ZkScaleEntry* a = nullptr;
  std::int32_t n = 0, unit = 0;
  zkdbGetDefaultScaleList(a, n, unit, 1, true, nullptr);
  std::vector<std::string> metric = names(take(a, n));
  EXPECT_EQ((std::vector<std::string>{"100:1", "50:1", "20:1", "10:1", "5:1", "2:1", "1:1", "1:2", "1:2.5", "1:4",
                                      "1:5", "1:8", "1:10", "1:16", "1:20", "1:25", "1:50", "1:100", "1:200", "1:250",
                                      "1:500", "1:1000"}),
            metric);
  zkdbGetDefaultScaleList(a, n, unit, 0, true, nullptr);
  std::vector<Scale> imperial = take(a, n);
  // The name's fraction is stored as a decimal: 1/128 is 0.0078125 paper units to 12 drawing
  // units, about 0.00065. That is less than 1/1200, about 0.00083, so this entry comes after 1" =
  // 100'.
  EXPECT_EQ((Scale{"1/128\" = 1'-0\"", 0.0078125, 12}), imperial.back());
  EXPECT_EQ((Scale{"1\" = 100'", 1, 1200}), imperial[imperial.size() - 2]);
  // The pointer still holds the array that take has just freed. A refused call has to overwrite it
  // with null and set the count to 0, so that a caller who frees afterwards does no harm.
  EXPECT_EQ(Zenk::eInvalidInput, zkdbGetDefaultScaleList(a, n, unit, 2, false, nullptr));
  EXPECT_EQ(nullptr, a);
  EXPECT_EQ(0, n);
}

TEST_F(ScaleServicesTest, SettingDefaultListsReadsTheFlagsOrRefusesTheWholeCall) {
  const std::vector<Scale> scales = {{"1:1", 1, 1}, {"1:2", 1, 2}, {"A", 1, 4}, {"B", 2, 1}};
  ZkArray<std::int32_t> flags;
  // Flags 2 and 3 put a scale in list 0, flags 4 and 5 in list 1; the odd one of each pair also
  // marks that list's unit scale. Thus 1:2 with flag 3 becomes the unit of list 0, and B with flag
  // 5 the unit of list 1.
  for (int f : {2, 3, 4, 5}) flags.append(f);
  ZkScaleEntry* a = hostArray(scales);
  ASSERT_EQ(ZKRTNORM, zkedSetDefaultScaleList(a, 4, flags));
  zkedFreeScaleList(a, 4);
  EXPECT_TRUE(appSettings().modified());
  // Reads one default list back as names. With reset false it gives the list that was set, with
  // reset true the factory one; reading the factory list does not replace the set one, as the
  // later checks rely on.
  auto list = [](int m, bool reset, std::int32_t* unitOut = nullptr) {
    ZkScaleEntry* out = nullptr;
    std::int32_t n = 0, unit = 0;
    zkdbGetDefaultScaleList(out, n, unit, m, reset, nullptr);
    if (unitOut) *unitOut = unit;
    return names(take(out, n));
  };
  std::int32_t unit = 0;
  EXPECT_EQ((std::vector<std::string>{"1:1", "1:2"}), list(0, false, &unit));
  // The unit index counts within its own list, not within the array passed in: B is the fourth
  // scale given but has index 1 in list 1.
  EXPECT_EQ(1, unit);
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), list(1, false, &unit));
  EXPECT_EQ(1, unit);
  EXPECT_EQ(24u, list(0, true).size()) << "the reset flag gives the factory list";

  struct Refusal {
    const char* what;
    std::vector<Scale> scales;
    std::vector<int> flags;
  };
  const Refusal refusals[] = {
      {"fewer flags than scales", {{"X", 1, 1}, {"Y", 1, 2}}, {2}},
      {"a flag of no list", {{"X", 1, 1}}, {6}},
      {"a flag below 2", {{"X", 1, 1}}, {1}},
      {"an empty name", {{"", 1, 1}}, {2}},
      {"a ratio of 0", {{"X", 0, 1}}, {2}},
      {"an infinite ratio", {{"X", 1, std::numeric_limits<double>::infinity()}}, {2}},
      {"a ratio that is no number", {{"X", std::nan(""), 1}}, {2}},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    ZkArray<std::int32_t> f;
    for (int v : r.flags) f.append(v);
    ZkScaleEntry* arr = hostArray(r.scales);
    // Cleared for each case so that the count of one line below belongs to this call alone.
    console().clear();
    EXPECT_EQ(ZKRTREJ, zkedSetDefaultScaleList(arr, static_cast<std::int32_t>(r.scales.size()), f));
    zkedFreeScaleList(arr, static_cast<std::int32_t>(r.scales.size()));
    EXPECT_EQ(1u, console().lines().size()) << "the host says why";
    EXPECT_EQ((std::vector<std::string>{"1:1", "1:2"}), list(0, false)) << "nothing changed";
  }
  // An empty list still reaches the host and empties both lists.
  ZkArray<std::int32_t> none;
  EXPECT_EQ(ZKRTNORM, zkedSetDefaultScaleList(nullptr, 0, none));
  EXPECT_TRUE(list(0, false).empty());
  // The comma operator runs the call first and reads the variable after it. An empty list has no
  // unit scale, which is reported as -1.
  EXPECT_EQ(-1, (list(1, false, &unit), unit));
}

TEST_F(ScaleServicesTest, FilteredReadHidesExternalReferenceScalesUnlessKept) {
  // Stays empty on purpose; the last check passes it to show that keeping depends on the ids given
  // and not on what the drawing uses.
  ZkArray<ZkDbObjectId> referenced;
  ZkDbObjectIdArray used;
  zkdbGetReferencedScales(nullptr, used);
  auto filtered = [&](bool hide, bool keep, const ZkArray<ZkDbObjectId>& ids) {
    ZkScaleEntry* a = nullptr;
    std::int32_t n = 0;
    EXPECT_EQ(ZKRTNORM, zkedLoadAndFilterRefScaleList(a, n, hide, keep, ids, nullptr));
    return names(take(a, n));
  };
  std::vector<std::string> all = names(drawingList());
  // Without hiding, the external-reference scales come through whatever the other arguments say.
  EXPECT_EQ(all, filtered(false, true, used));
  std::vector<std::string> local = {"1:1", "1:10", "1:20", "1:50", "1:100", "1:200"};
  EXPECT_EQ(local, filtered(true, false, used));
  // Site|1:1000 stays hidden because no object uses it, so its id is not among those collected
  // above.
  local.push_back("Site|1:500");  // used by the north arrow
  EXPECT_EQ(local, filtered(true, true, used));
  local.pop_back();
  EXPECT_EQ(local, filtered(true, true, referenced)) << "no ids given: nothing kept";
}

// The text read gives every scale in list order with the marks the wide
// reads and zkdbGetReferencedScales give, the shown ones those the
// filtered wide read delivers with the used scales as referenced.
TEST_F(ScaleServicesTest, TextReadMarksEveryScaleAsTheWideReadsShowIt) {
  ZkDbObjectIdArray used;
  zkdbGetReferencedScales(nullptr, used);
  std::vector<std::string> usedNames;
  for (int i = 0; i < used.length(); ++i) usedNames.push_back(drawing->db().record(used[i].index()).text);
  const std::vector<Scale> all = drawingList();
  for (const bool hide : {false, true})
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(std::string(hide ? "hidden" : "shown") + (keep ? ", kept" : ""));
      ZkScaleEntry* a = nullptr;
      std::int32_t n = 0;
      ASSERT_EQ(ZKRTNORM, zkedLoadAndFilterRefScaleList(a, n, hide, keep, used, nullptr));
      const std::vector<std::string> wide = names(take(a, n));
      ZkScaleTextList list;
      list.names = "left over";
      ASSERT_EQ(ZKRTNORM, zkedLoadAndFilterRefScaleList(list, hide, keep, nullptr));
      ASSERT_EQ(all.size(), list.scales.size());
      std::vector<std::string> shown, xref, marked;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const ZkScaleTextList::Scale& s = list.scales[i];
        const std::string name(list.nameOf(s));
        EXPECT_EQ(all[i], (Scale{name, s.paperUnits, s.drawingUnits}));
        if (s.marks & ZkScaleTextList::kShown) shown.push_back(name);
        if (s.marks & ZkScaleTextList::kFromXref) xref.push_back(name);
        if (s.marks & ZkScaleTextList::kUsed) marked.push_back(name);
      }
      EXPECT_EQ(wide, shown);
      EXPECT_EQ((std::vector<std::string>{"Site|1:500", "Site|1:1000"}), xref);
      EXPECT_EQ(usedNames, marked);
    }
  // A name that is not UTF-8 reads as the wide arrays carry it.
  const std::string odd = "Ma\xC3\x9F\xFFstab";
  drawing->db().addScale(odd, 1, 3);
  ZkScaleTextList list;
  ASSERT_EQ(ZKRTNORM, zkedLoadAndFilterRefScaleList(list, false, true, nullptr));
  EXPECT_EQ(wcharToNSString(NSStringToWstring(odd).c_str()), list.nameOf(list.scales.back()));
  // When the host fails, the list is left empty.
  list.names = "left over";
  {
    faults::HookScope fail([](const std::string& op, int) { return op == "zkedLoadAndFilterRefScaleList" ? 1 : 0; });
    EXPECT_EQ(ZKRTERROR, zkedLoadAndFilterRefScaleList(list, false, true, nullptr));
  }
  EXPECT_TRUE(list.names.empty());
  EXPECT_TRUE(list.scales.empty());
}

TEST_P(ScaleListUpdate, UpdateRenamesReordersAddsAndErasesAsOneStep) {
  // Swap 1:10 and 1:20 by name, change 1:200's units, add a new scale, move
  // the unit scale last, and leave out 1:50 (used), 1:100 (used) and the two
  // external-reference scales, which all stay.
  ASSERT_EQ(ZKRTNORM, update({{"1:20", {"1:10", 1, 10}},
                              {"1:10", {"1:20", 1, 20}},
                              {"1:200", {"1:250", 1, 250}},
                              {"Detail", {"Detail", 2, 1}},
                              {"1:1", {"1:1", 1, 1}}}));
  EXPECT_EQ((std::vector<Scale>{{"1:10", 1, 10},
                                {"1:20", 1, 20},
                                {"1:250", 1, 250},
                                {"Detail", 2, 1},
                                {"1:1", 1, 1},
                                {"1:50", 1, 50},
                                {"1:100", 1, 100},
                                {"Site|1:500", 1, 500},
                                {"Site|1:1000", 1, 1000}}),
            drawingList());
  // The swap moved the scale objects, not just names: the text on the frozen
  // layer carried "1:20" and now carries the object named "1:10".
  EXPECT_EQ((std::vector<std::string>{"1:10"}), drawing->scalesOf(0x10D));
  EXPECT_EQ((std::vector<std::string>{"1:100", "1:250"}), drawing->scalesOf(0x103));
  EXPECT_EQ("1:1", drawing->db().record(drawing->db().unitScale()).text);
}

TEST_P(ScaleListUpdate, UpdateMatchesOldNamesWithoutRegardToCaseAndErasesTheUnused) {
  ASSERT_EQ(ZKRTNORM, update({{"SITE|1:1000", {"Site|1:1000", 1, 1000}}, {"1:1", {"1:1", 1, 1}}}));
  // 1:10 was used by nothing and is gone; used, unit and external-reference scales stay.
  EXPECT_EQ((std::vector<std::string>{"Site|1:1000", "1:1", "1:20", "1:50", "1:100", "1:200", "Site|1:500"}),
            names(drawingList()));
  EXPECT_TRUE(drawing->id(0x21).isErased());
}

// A scale erased because no live object carries it leaves the erased objects
// that still did too (an erased text, an attribute of an erased reference),
// so that bringing them back brings no erased scale with them.
TEST_P(ScaleListUpdate, UpdateTakesTheErasedScalesFromErasedObjects) {
  db::Database& d = drawing->db();
  db::EntityFields fields;
  fields.annotative = true;
  fields.scales = {d.addScale("1:75", 1, 75), drawing->scale("1:50")};
  const ZkDbObjectId text = d.addEntity(fields);
  db::EntityFields reference;
  reference.kind = db::Kind::BlockReference;
  reference.block = d.addBlock("Tag");
  const ZkDbObjectId ref = d.addEntity(reference);
  fields.kind = db::Kind::Attribute;
  fields.scales = {d.addScale("1:30", 1, 30), drawing->scale("1:50")};
  const ZkDbObjectId attribute = d.addAttribute(ref, fields);
  d.erase(text);
  d.erase(ref);
  auto pairs = unchanged();
  std::erase_if(pairs, [](const auto& p) { return p.first == "1:75" || p.first == "1:30"; });
  ASSERT_EQ(ZKRTNORM, update(pairs));
  EXPECT_EQ(db::kNoIndex, d.findScale("1:75"));
  EXPECT_EQ(db::kNoIndex, d.findScale("1:30"));
  EXPECT_EQ((std::vector<std::string>{"1:50"}), drawing->scalesOf(text.handle().value()));
  EXPECT_EQ((std::vector<std::string>{"1:50"}), drawing->scalesOf(attribute.handle().value()));
}

// A name that changes only in case is a rename all the same.
TEST_P(ScaleListUpdate, UpdateRenamesAScaleWhoseNameChangesOnlyInCase) {
  auto pairs = unchanged();
  ASSERT_EQ("Site|1:500", pairs[6].first);
  pairs[6].second.name = "SITE|1:500";
  ASSERT_EQ(ZKRTNORM, update(pairs));
  EXPECT_EQ("SITE|1:500", names(drawingList())[6]);
  EXPECT_NE(db::kNoIndex, drawing->db().findScale("site|1:500"));
}

// The name of a scale that the update erases is free for another one.
TEST_P(ScaleListUpdate, UpdateGivesAnErasedScalesNameToAnother) {
  ASSERT_EQ(ZKRTNORM, update({{"1:20", {"1:10", 1, 20}}, {"1:1", {"1:1", 1, 1}}}));
  EXPECT_TRUE(drawing->id(0x21).isErased());
  EXPECT_EQ((std::vector<std::string>{"1:10"}), drawing->scalesOf(0x10D));
  EXPECT_EQ((std::vector<std::string>{"1:10", "1:1", "1:50", "1:100", "1:200", "Site|1:500", "Site|1:1000"}),
            names(drawingList()));
}

TEST_P(ScaleListUpdate, RefusedUpdatesChangeNothingAndSayWhy) {
  const std::string before = drawingDump(drawing->db());
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Scale>> pairs;
    const char* said;
  };
  auto with = [&](std::size_t i, Scale s) {
    auto p = unchanged();
    p[i].second = s;
    return p;
  };
  auto plus = [&](std::string old, Scale s) {
    auto p = unchanged();
    p.push_back({std::move(old), std::move(s)});
    return p;
  };
  const Case cases[] = {
      {"a rename onto another listed name", with(1, {"1:20", 1, 10}), "two scales would be named"},
      {"a rename onto a kept scale left out", {{"1:10", {"SITE|1:500", 1, 10}}, {"1:1", {"1:1", 1, 1}}},
       "two scales would be named"},
      {"a new scale named like one that stays", plus("New", {"1:50", 1, 3}), "two scales would be named"},
      {"a new scale whose name differs only in case", plus("", {"site|1:1000", 1, 3}), "two scales would be named"},
      {"two new scales of one name", {{"1:1", {"1:1", 1, 1}}, {"", {"Extra", 1, 3}}, {"", {"EXTRA", 1, 4}}},
       "two scales would be named"},
      {"an empty name", with(2, {"", 1, 20}), "has no name"},
      {"a ratio of 0", with(2, {"1:20", 0, 20}), "not a finite number greater than 0"},
      {"a negative ratio", with(2, {"1:20", -1, 20}), "not a finite number greater than 0"},
      {"an infinite ratio", with(2, {"1:20", 1, std::numeric_limits<double>::infinity()}),
       "not a finite number greater than 0"},
      {"the same old name twice", plus("1:10", {"Other", 1, 3}), "given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console().clear();
    EXPECT_EQ(ZKRTREJ, update(c.pairs));
    ASSERT_EQ(1u, console().lines().size());
    EXPECT_NE(std::string::npos, console().lines()[0].find(c.said)) << console().lines()[0];
    EXPECT_EQ(before, drawingDump(drawing->db()));
  }
}

// In German the reason (which the module puts in a sentence of its own) and
// the command line's line are German, each naming the scale at fault.
TEST_P(ScaleListUpdate, RefusalReasonsInTheProcesssLanguage) {
  ScopedEnv env;
  ScopedEnv::language(env, "de_DE.UTF-8");
  auto with = [&](std::size_t i, Scale s) {
    auto p = unchanged();
    p[i].second = s;
    return p;
  };
  const struct {
    std::vector<std::pair<std::string, Scale>> pairs;
    const char* reason;
  } cases[] = {
      {with(1, {"1:20", 1, 10}), "Zwei Maßstäbe hießen „1:20“."},
      {with(2, {"", 1, 20}), "Maßstab 3 hat keinen Namen."},
      {with(2, {"1:20", 0, 20}), "Der Maßstab „1:20“ hat ein Verhältnis, das keine endliche Zahl größer als 0 ist."},
  };
  for (const auto& c : cases) {
    console().clear();
    ZkString reason;
    EXPECT_EQ(ZKRTREJ, update(c.pairs, &reason));
    EXPECT_EQ(c.reason, zkhost::wideToUtf8(reason.kwszPtr()));
    EXPECT_EQ((std::vector<std::string>{std::string("Die Maßstabsliste wurde nicht geändert: ") + c.reason}),
              console().lines());
  }
}

// A drawing whose largest handle is the last 64-bit value is valid, but no
// object can be added to it: both services refuse before changing anything
// (a rename next to an added scale stays undone), and handles never wrap.
TEST_P(ScaleListUpdate, WithoutFreeHandlesBothServicesChangeNothing) {
  db::Database& d = drawing->db();
  d.addLayer("Penultimate", false, false, std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_EQ("", d.roomFor(1));
  d.addLayer("Last");  // takes FFFFFFFFFFFFFFFF, the last free handle
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), d.record(d.layers().back()).handle);
  EXPECT_THROW(d.addLayer("None left"), std::length_error);
  const std::string before = drawingDump(d);

  console().clear();
  auto pairs = unchanged();
  pairs[1].second.name = "Renamed";
  pairs.push_back({"", {"1:25", 1, 25}});
  EXPECT_EQ(ZKRTREJ, update(pairs));
  ZkArray<ZkDbObjectId> ids;
  EXPECT_EQ(ZKRTREJ, zkedResetAndEraseScaleList(true, false, true, 1, ids, nullptr));
  ASSERT_EQ(2u, console().lines().size());
  for (const std::string& line : console().lines()) EXPECT_NE(std::string::npos, line.find("no free handle")) << line;
  EXPECT_EQ(before, drawingDump(d));
  // What needs no new handle still applies.
  EXPECT_EQ(ZKRTNORM, update(unchanged()));
}

// A name is stored as it reads through the wide arrays: up to a NUL, bytes
// that are not UTF-8 as the conversion reads them; a plain name as it is.
TEST_P(ScaleListUpdate, NamesAreStoredAsTheWideArraysCarryThem) {
  const std::string odd = "Ma\xC3\x9F\xFFstab";
  const std::string expected = wcharToNSString(NSStringToWstring(odd).c_str());
  ASSERT_NE(odd, expected);
  auto pairs = unchanged();
  pairs[1].second.name = odd;
  pairs[2].second.name = std::string("Cut\0off", 7);
  ASSERT_EQ(ZKRTNORM, update(pairs));
  std::vector<std::string> stored;  // as the drawing holds them, not as a read converts them
  for (std::uint32_t k : drawing->db().scaleList()) stored.push_back(drawing->db().record(k).text);
  EXPECT_EQ(expected, stored[1]);
  EXPECT_EQ("Cut", stored[2]);
  EXPECT_EQ("1:1", stored[0]);
}

TEST_F(ScaleServicesTest, AnEmptyUpdateKeepsOnlyWhatTheHostMustKeep) {
  // Even with no scales each array is a real block, so both need releasing although the count is
  // 0.
  ZkScaleEntry* none = hostArray({});
  ZkScaleEntry* none2 = hostArray({});
  EXPECT_EQ(ZKRTNORM, zkedUpdateScaleList(none, none2, 0, nullptr));
  zkedFreeScaleList(none, 0);
  zkedFreeScaleList(none2, 0);
  // Only 1:10 disappears: 1:1 stays as the unit scale, the two Site scales as external-reference
  // scales, and the rest because objects use them.
  EXPECT_EQ((std::vector<std::string>{"1:1", "1:20", "1:50", "1:100", "1:200", "Site|1:500", "Site|1:1000"}),
            names(drawingList()));
}

TEST_F(ScaleServicesTest, ResetErasesTheUnusedAndAppendsTheDefaultListOfItsKind) {
  struct Case {
    std::int32_t kind;
    std::int16_t measurement;
    const char* firstAppended;
    std::size_t appended;
  };
  const std::vector<std::string> kept = {"1:1", "1:20", "1:50", "1:100", "1:200", "Site|1:500", "Site|1:1000"};
  // Of the metric list (22 scales) 5 names remain, of the imperial one (24) "1:1" does.
  for (Case c : {Case{1, 0, "100:1", 17}, Case{0, 1, "1'-0\" = 1'-0\"", 23}, Case{2, 1, "100:1", 17},
                 Case{2, 0, "1'-0\" = 1'-0\"", 23}, Case{-1, 1, "100:1", 17 + 23}}) {
    SCOPED_TRACE(c.kind);
    CurrentDrawing d(floorplanDrawing());
    // The example stays open underneath; d is the current document now.
    d.db().variables().set("MEASUREMENT", c.measurement);
    ZkArray<ZkDbObjectId> ids;
    ids.append(ZkDbObjectId());
    ASSERT_EQ(ZKRTNORM, zkedResetAndEraseScaleList(true, false, true, c.kind, ids, nullptr));
    std::vector<std::string> list = d.scaleNames();
    ASSERT_EQ(kept.size() + c.appended, list.size());
    EXPECT_EQ(kept, std::vector<std::string>(list.begin(), list.begin() + static_cast<long>(kept.size())));
    EXPECT_EQ(c.firstAppended, list[kept.size()]);
    std::vector<std::string> usedNames;
    for (const ZkDbObjectId& s : ids) usedNames.push_back(d.db().record(s).text);
    EXPECT_EQ((std::vector<std::string>{"1:20", "1:50", "1:100", "1:200", "Site|1:500"}), usedNames);
  }
  console().clear();
  ZkArray<ZkDbObjectId> ids;
  const std::string before = drawingDump(drawing->db());
  EXPECT_EQ(ZKRTREJ, zkedResetAndEraseScaleList(true, false, true, 3, ids, nullptr));
  EXPECT_EQ(before, drawingDump(drawing->db()));
  EXPECT_EQ(1u, console().lines().size());
}

TEST_F(ScaleServicesTest, FreeingReleasesNamesAndTheBlock) {
  // Under the sanitizers a wrong pairing of allocation and release fails here.
  ZkScaleEntry* a = hostArray({{"x", 1, 1}, {"y", 1, 2}});
  zkedFreeScaleList(a, 2);
  // A null array with a count of 0 is accepted and does nothing.
  zkedFreeScaleList(nullptr, 0);
  ZkScaleEntry* host = nullptr;
  std::int32_t n = 0;
  zkedLoadScaleList(host, n, nullptr);
  // Six local scales and two from the external reference; the plain read hides none of them.
  EXPECT_EQ(8, n);
  zkedFreeScaleList(host, n);
  // A delivered array whose name a caller replaced with a buffer of its own:
  // that buffer is released too, and the host's names with their array.
  zkedLoadScaleList(host, n, nullptr);
  ASSERT_EQ(8, n);
  EXPECT_STREQ(L"1:1", host[0].name);
  // The replacement comes from zkNewScaleName so that its allocation matches the release that
  // zkedFreeScaleList uses for names.
  host[1].name = zkNewScaleName(L"mine");
  // An entry may also have no name at all; the release has to cope with the null pointer.
  host[2].name = nullptr;
  zkedFreeScaleList(host, n);
}

}  // namespace
