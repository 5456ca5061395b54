// Selection sets: the implied selection, the prompt through its hook, entries
// and sub-entity picks, freeing, and entity names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "current_drawing.h"
#include "zk/zkdbanno.h"
#include "zk/zkedss.h"
#include "zkhost/core/console.h"
#include "zkhost/core/faults.h"
#include "zkhost/db/selection.h"

using namespace zkhost;

namespace {

// Makes the floor plan the current drawing for each test. TearDown compares the number of live
// selection sets with the count taken in SetUp, so a test must free each set it gets, and a call
// expected to fail must not leave one behind. It also fails when an object is still open.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drawing = CurrentDrawing::floorplan();
    sets = liveSelectionSetCount();
  }
  void TearDown() override {
    EXPECT_EQ(sets, liveSelectionSetCount()) << "every set made was freed";
    EXPECT_EQ(0u, drawing->db().openObjectCount());
  }
  ZkDbObjectId id(std::uint64_t handle) const { return drawing->id(handle); }

  // The ids of a set's whole entries and its sub-entity picks, as the module reads them.
  struct Read {
    std::vector<ZkDbObjectId> entities;
    std::vector<std::vector<std::int64_t>> subents;
  };
  // Goes through the set by index with the module's own calls, turning each entry's name back into
  // an id. entities[i] and subents[i] belong to the same entry, and an empty inner list means a
  // pick of the whole entity. It checks with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  Read read(const zkds_name ss) {
    Read out;
    std::int32_t n = 0;
    EXPECT_EQ(ZKRTNORM, zkedSSLength(ss, &n));
    for (std::int32_t i = 0; i < n; ++i) {
      zkds_name name;
      EXPECT_EQ(ZKRTNORM, zkedSSName(ss, i, name));
      ZkDbObjectId e;
      EXPECT_EQ(Zenk::eOk, zkdbGetObjectId(e, name));
      out.entities.push_back(e);
      std::int32_t m = -1;
      EXPECT_EQ(ZKRTNORM, zkedSSSubentLength(ss, i, &m));
      std::vector<std::int64_t> picks;
      for (std::int32_t j = 0; j < m; ++j) {
        ZkDbFullSubentPath path;
        EXPECT_EQ(ZKRTNORM, zkedSSSubentName(ss, i, j, path));
        EXPECT_EQ(1, path.objectIds().length());
        EXPECT_EQ(e, path.objectIds()[0]) << "the first id is the block reference";
        EXPECT_EQ(ZkDbSubentId::kAttributeSubentType, path.subentId().type());
        picks.push_back(path.subentId().index());
      }
      out.subents.push_back(picks);
    }
    return out;
  }

  std::unique_ptr<CurrentDrawing> drawing;
  std::size_t sets = 0;
  const wchar_t* prompts[2] = {L"Select annotative objects:", L""};
};

TEST_F(SelectionTest, ImpliedSelectionIsNormalOnlyWhenItHoldsSomething) {
  // Starts non-zero so that the check for 0 after the failing call shows the call itself cleared
  // the name.
  zkds_name ss = {7, 7};
  EXPECT_EQ(ZKRTERROR, zkedSSGet(L"_I", nullptr, nullptr, nullptr, ss));
  EXPECT_EQ(0, ss[0]);
  drawing->db().setImpliedSelection({id(0x101), id(0x110)});
  ASSERT_EQ(ZKRTNORM, zkedSSGet(L"_I", nullptr, nullptr, nullptr, ss));
  Read r = read(ss);
  EXPECT_EQ((std::vector<ZkDbObjectId>{id(0x101), id(0x110)}), r.entities);
  EXPECT_EQ((std::vector<std::vector<std::int64_t>>{{}, {}}), r.subents);
  // Clearing the implied selection leaves the set as it was.
  EXPECT_EQ(ZKRTNORM, zkedSSSetFirst(nullptr, nullptr));
  EXPECT_TRUE(drawing->db().impliedSelection().empty());
  // The set holds its own entries: emptying the implied selection must not shrink it from 2 to 0.
  EXPECT_EQ(2u, read(ss).entities.size());
  // A set given back as implied selection.
  EXPECT_EQ(ZKRTNORM, zkedSSSetFirst(ss, nullptr));
  EXPECT_EQ(2u, drawing->db().impliedSelection().size());
  EXPECT_EQ(ZKRTNORM, zkedSSFree(ss));
}

TEST_F(SelectionTest, ASetMadeFromObjectsTakesEntitiesOfModelSpaceOnly) {
  ZkDbObjectIdArray ids;
  // 0x101 comes twice, so three ids must give a set of two entries, the repeat dropped and the
  // first place kept.
  for (std::uint64_t h : {0x101, 0x110, 0x101}) ids.append(id(h));
  zkds_name ss = {0, 0};
  ASSERT_EQ(ZKRTNORM, zkedSSFromObjects(ids, ss));
  EXPECT_EQ((std::vector<ZkDbObjectId>{id(0x101), id(0x110)}), read(ss).entities) << "each once, in order";
  EXPECT_EQ(ZKRTNORM, zkedSSSetFirst(ss, nullptr));
  EXPECT_EQ(2u, drawing->db().impliedSelection().size());
  EXPECT_EQ(ZKRTNORM, zkedSSFree(ss));
  // An attribute (111) or an object of a block definition (33) is no pick.
  for (std::uint64_t h : {0x111, 0x33}) {
    ZkDbObjectIdArray one;
    one.append(id(h));
    EXPECT_EQ(ZKRTREJ, zkedSSFromObjects(one, ss)) << std::hex << h;
    EXPECT_EQ(0, ss[0]);
  }
  // The hook makes the same ids that succeeded above fail. The result is ZKRTERROR, which tells a
  // fault in the call from the ZKRTREJ given for ids that cannot be picked.
  faults::HookScope hook([](const std::string& op, int) { return op == "zkedSSFromObjects" ? 1 : 0; });
  EXPECT_EQ(ZKRTERROR, zkedSSFromObjects(ids, ss));
}

TEST_F(SelectionTest, PromptWithoutAHookOrCancelledGivesCancel) {
  zkds_name ss;
  EXPECT_EQ(ZKRTCAN, zkedSSGet(L"_:$:U:C:L", prompts, nullptr, nullptr, ss));
  std::string asked;
  // The hook answers the prompt while it is in scope. An answer of nullopt means the user
  // cancelled, which differs from an empty list of picks: that is a normal answer giving an empty
  // set.
  SelectionPromptScope hook([&](const SelectionRequest& request) -> std::optional<std::vector<SelectionPick>> {
    asked = request.prompt;
    EXPECT_EQ(&drawing->db(), request.database);
    return std::nullopt;
  });
  EXPECT_EQ(ZKRTCAN, zkedSSGet(L"_:$:U:C:L", prompts, nullptr, nullptr, ss));
  EXPECT_EQ("Select annotative objects:", asked);
}

TEST_F(SelectionTest, PicksBecomeEntriesWithAttributePicksGroupedPerReference) {
  SelectionPromptScope hook([&](const SelectionRequest&) -> std::optional<std::vector<SelectionPick>> {
    return std::vector<SelectionPick>{
        {id(0x101), std::nullopt},  // a text
        {id(0x113), 1},             // attribute picks of one reference share an entry
        {id(0x110), std::nullopt},  // a reference as a whole ...
        {id(0x113), 0},             // index 0 and one past the last pass unchecked
        {id(0x110), 2},             // ... and one of its attributes: another entry
        {id(0x101), std::nullopt},  // twice as a whole counts once
        {id(0x113), 9},
    };
  });
  zkds_name ss;
  ASSERT_EQ(ZKRTNORM, zkedSSGet(L"_:$:U:C:L", prompts, nullptr, nullptr, ss));
  Read r = read(ss);
  // Seven picks give four entries, each at the place where it was first met. The attribute picks
  // 1, 0 and 9 of 0x113 join the second entry in the order picked, though others lie between them.
  // 0x110 gets one entry as a whole and another for its attribute 2, and the second whole pick of
  // 0x101 adds nothing.
  EXPECT_EQ((std::vector<ZkDbObjectId>{id(0x101), id(0x113), id(0x110), id(0x110)}), r.entities);
  EXPECT_EQ((std::vector<std::vector<std::int64_t>>{{}, {1, 0, 9}, {}, {2}}), r.subents);
  EXPECT_EQ(ZKRTNORM, zkedSSFree(ss));
}

TEST_F(SelectionTest, AnEmptyPickIsNormalAndAnImpossiblePickIsRefused) {
  std::vector<SelectionPick> answer;
  // Captures answer by reference, so this one hook gives whatever answer holds when the prompt
  // runs; the loop below only has to assign new picks.
  SelectionPromptScope hook([&](const SelectionRequest&) -> std::optional<std::vector<SelectionPick>> { return answer; });
  zkds_name ss;
  ASSERT_EQ(ZKRTNORM, zkedSSGet(L"_:$:U:C:L", prompts, nullptr, nullptr, ss));
  std::int32_t n = -1;
  EXPECT_EQ(ZKRTNORM, zkedSSLength(ss, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(ZKRTNORM, zkedSSFree(ss));
  const std::vector<SelectionPick> impossible[] = {
      {{id(0x12), std::nullopt}},  // a layer
      {{id(0x111), std::nullopt}},  // an attribute as a whole
      {{id(0x101), 1}},            // an attribute of a text
      {{ZkDbObjectId(), std::nullopt}},
  };
  for (const auto& picks : impossible) {
    answer = picks;
    // Cleared in each round so that the last line read below is the message for this pick and not
    // one left from the round before. The message counts picks from 1, and each list holds just
    // one.
    console().clear();
    EXPECT_EQ(ZKRTREJ, zkedSSGet(L"_:$:U:C:L", prompts, nullptr, nullptr, ss));
    ASSERT_FALSE(console().lines().empty());
    EXPECT_NE(std::string::npos, console().lines().back().find("pick 1"));
  }
}

// What the module would find opening each candidate of a set for read: the
// candidate when annotative, then a block reference's annotative attributes
// and its block's annotative constant definitions; per object the scale
// contexts it carries.
struct OneByOne {
  // Runs in step with scales: take() adds to both, so scales[i] is what ids[i] carries, and it may
  // be an empty list.
  std::vector<ZkDbObjectId> ids;
  std::vector<std::vector<ZkDbObjectContext*>> scales;

  // Asks the object for its annotative extension and passes over an object that lacks one or is
  // not annotative. An annotative object without a context extension is still recorded, with no
  // scales, because the set's result must list it among its ids too.
  void take(const ZkDbObject* object) {
    auto* pe = ZkDbAnnotativeObjectPE::cast(object->queryX(ZkDbAnnotativeObjectPE::desc()));
    if (!pe || !pe->annotative(object)) return;
    ids.push_back(object->objectId());
    ZkArray<ZkDbObjectContext*> carried;
    if (ZkDbObjectContextPE* contexts = ZkDbObjectContextPE::getObjectContextPE(object))
      contexts->getContexts(object, zkdbAnnotationScaleCollectionName(), carried);
    scales.emplace_back(carried.begin(), carried.end());
  }
  // The order of the steps matters: the object itself, then its attributes, then the constant
  // definitions of its block. The test compares the ids gathered here with the library's element
  // by element, so another order would fail even with the same objects. An id that does not open
  // adds nothing.
  void candidate(const ZkDbObjectId& id) {
    ReadableZkDbObject<ZkDbObject> object(id);
    if (!object) return;
    take(object.object());
    const ZkDbBlockReference* ref = ZkDbBlockReference::cast(object.object());
    if (!ref) return;
    std::unique_ptr<ZkDbObjectIterator> attributes(ref->attributeIterator());
    for (; attributes && !attributes->done(); attributes->step(false, true)) {
      ReadableZkDbObject<ZkDbObject> attribute(attributes->objectId());
      if (attribute) take(attribute.object());
    }
    ReadableZkDbObject<ZkDbBlockTableRecord> block(ref->blockTableRecord());
    ZkDbBlockTableRecordIterator* raw = nullptr;
    // The iterator is only handed to its owning pointer once newIterator has succeeded, so the
    // loop below does not run on a null one.
    if (!block || block->newIterator(raw) != Zenk::eOk) return;
    std::unique_ptr<ZkDbBlockTableRecordIterator> entities(raw);
    for (; !entities->done(); entities->step()) {
      ZkDbObjectId entity;
      entities->getEntityId(entity);
      // Tried on each entity of the block; one that does not open as an attribute definition
      // leaves this null and is passed over.
      ReadableZkDbObject<ZkDbAttributeDefinition> definition(entity);
      if (definition && definition->isConstant()) take(definition.object());
    }
  }
  // Attribute n of a reference, counted from 1, an erased first one stepped over.
  void pick(const ZkDbObjectId& refId, std::int64_t n) {
    ReadableZkDbObject<ZkDbBlockReference> ref(refId);
    std::unique_ptr<ZkDbObjectIterator> it(ref ? ref->attributeIterator() : nullptr);
    if (!it) return;
    // step() skips erased attributes only as it moves, so an iterator that begins on an erased one
    // has to be moved on by hand before counting.
    if (!it->done() && it->objectId().isErased()) it->step(false, true);
    // The count begins at 1, so 0 or a number past the last attribute matches nothing and adds
    // nothing. With 0x111 erased, pick 1 of 0x110 gives the attribute after it.
    for (std::int64_t count = 1; !it->done(); it->step(false, true), ++count)
      if (count == n) return candidate(it->objectId());
  }
};

TEST_F(SelectionTest, TheAnnotativeObjectsOfASetAreReadAtOnceAsOneByOne) {
  std::vector<SelectionPick> picks;
  for (std::uint32_t i : drawing->db().modelSpace()) picks.push_back({drawing->db().idOf(i), std::nullopt});
  picks.push_back({id(0x110), 1});  // the first attribute is erased below: the one after it
  picks.push_back({id(0x113), 2});
  picks.push_back({id(0x113), 0});  // none
  SelectionPromptScope hook([&](const SelectionRequest&) { return std::optional(picks); });
  zkds_name ss;
  ASSERT_EQ(ZKRTNORM, zkedSSGet(L"_:$:U:C:L", prompts, nullptr, nullptr, ss));
  // Erased only after the set was made, so the set still has an entry for 0x102 and a pick into
  // 0x110 whose first attribute is gone. Both ways of reading must cope with this alike.
  drawing->db().erase(id(0x102));
  drawing->db().erase(id(0x111));

  OneByOne expected;
  Read r = read(ss);
  for (std::size_t i = 0; i < r.entities.size(); ++i) {
    if (r.subents[i].empty()) expected.candidate(r.entities[i]);
    for (std::int64_t n : r.subents[i]) expected.pick(r.entities[i], n);
  }
  ZkDbAnnotativeObjectScales found;
  ASSERT_EQ(ZKRTNORM, zkedSSAnnotativeObjectScales(ss, found));
  EXPECT_EQ(ZKRTNORM, zkedSSFree(ss));
  EXPECT_EQ(expected.ids, std::vector<ZkDbObjectId>(found.ids.begin(), found.ids.end()));

  // The scales in the order first met, the first carrier's, and per scale
  // the later objects that carry it.
  std::vector<ZkDbObjectContext*> scales;
  std::vector<ZkDbObjectContext*> first;
  std::map<ZkDbObjectContext*, int> carriers;
  int later = 0;
  // Builds the expected summary from the lists of scales. For the lists {}, {A, B}, {B}, {A, B}
  // the scales are A, B and the first carrier's are A, B; then two later carriers follow, with A
  // counted once and B twice. The first carrier is left out of the counts.
  for (const auto& carried : expected.scales) {
    for (ZkDbObjectContext* c : carried)
      if (std::find(scales.begin(), scales.end(), c) == scales.end()) scales.push_back(c);
    // An object with no scales is neither the first carrier nor a later one.
    if (carried.empty()) continue;
    if (first.empty()) {
      first = carried;
      continue;
    }
    ++later;
    for (ZkDbObjectContext* c : carried) ++carriers[c];
  }
  // Makes sure the drawing has enough carriers for the counts compared below to mean something.
  ASSERT_GT(later, 2);
  EXPECT_EQ(scales, std::vector<ZkDbObjectContext*>(found.scales.begin(), found.scales.end()));
  std::vector<ZkDbObjectContext*> foundFirst;
  // firstScales holds positions in found.scales, not the scales themselves, so they are looked up
  // before comparing.
  for (std::int32_t m : found.firstScales) foundFirst.push_back(found.scales[m]);
  EXPECT_EQ(first, foundFirst);
  ASSERT_EQ(found.carriers.length(), found.scales.length());
  // A scale that only the first carrier has is not in the map; the lookup then gives 0, which is
  // the count expected for it.
  for (int m = 0; m < found.scales.length(); ++m) EXPECT_EQ(carriers[found.scales[m]], found.carriers[m]) << m;
  EXPECT_EQ(later, found.laterCarriers);
}

// The scales gathered from the objects of the current drawing's implied selection.
struct Gathered {
  std::vector<ZkDbAnnotationScale*> scales, first;
  std::vector<int> carriers;
  int later = 0;
};
// Makes a set from the implied selection, gathers its scales and frees the set before using the
// result, so the caller has nothing to free. The positions in firstScales are turned into scales
// here.
Gathered gatherImplied() {
  zkds_name ss;
  EXPECT_EQ(ZKRTNORM, zkedSSGet(L"_I", nullptr, nullptr, nullptr, ss));
  ZkDbAnnotativeObjectScales found;
  EXPECT_EQ(ZKRTNORM, zkedSSAnnotativeObjectScales(ss, found));
  EXPECT_EQ(ZKRTNORM, zkedSSFree(ss));
  Gathered out{{found.scales.begin(), found.scales.end()}, {}, {found.carriers.begin(), found.carriers.end()},
               found.laterCarriers};
  for (std::int32_t m : found.firstScales) out.first.push_back(found.scales[m]);
  return out;
}

// A record among an object's scales that is no scale (as a damaged drawing
// may hold) is passed over: an object that carries nothing else is no carrier.
TEST_F(SelectionTest, RecordsCarriedThatAreNoScalesArePassedOver) {
  db::Database& d = drawing->db();
  std::vector<std::uint32_t> annotative;
  for (std::uint32_t i : d.modelSpace())
    if (d.record(i).has(db::kAnnotative) && db::canCarryScales(d.record(i).kind)) annotative.push_back(i);
  ASSERT_GE(annotative.size(), 3u);
  const std::uint32_t scale = d.scaleList()[1], text = annotative[0];
  const std::vector<std::vector<std::uint32_t>> carried = {{scale}, {text}, {text, scale}};
  std::vector<ZkDbObjectId> picked;
  for (std::size_t k = 0; k < carried.size(); ++k) {
    // Writes the indexes straight into the record, which is how the index of a text entity gets
    // among the scales. The first object carries a real scale, the second only the text, the third
    // both. So the first is the first carrier, the second is none, and the third is the single
    // later carrier.
    d.mutableRecord(annotative[k]).scales.assign(carried[k].data(), carried[k].data() + carried[k].size());
    picked.push_back(d.idOf(annotative[k]));
  }
  d.setImpliedSelection(picked);
  const Gathered g = gatherImplied();
  ZkDbAnnotationScale* const context = d.scaleContext(scale);
  EXPECT_EQ(std::vector<ZkDbAnnotationScale*>{context}, g.scales);
  EXPECT_EQ(std::vector<ZkDbAnnotationScale*>{context}, g.first);
  EXPECT_EQ(std::vector<int>{1}, g.carriers);
  EXPECT_EQ(1, g.later) << "only the third carries a scale";
}

// Scales of high record index (made after many objects) and of low index
// keep the order first met when both are new to an object.
TEST_F(SelectionTest, ScalesOfHighAndLowIndexKeepTheOrderFirstMet) {
  // Takes the place of the fixture's floor plan as the current drawing while it is in scope, so
  // the implied selection read below is this one's.
  CurrentDrawing big(db::Database::newDrawing());
  db::Database& d = big.db();
  const ZkDbObjectId low1 = d.addScale("L1", 1, 10), low2 = d.addScale("L2", 1, 20);
  db::EntityFields plain;
  // 70,000 entities push the next record indexes past 65,536, so the two scales made before the
  // loop and the two made after it lie on either side of that bound, as the ASSERT below checks.
  for (int i = 0; i < 70000; ++i) d.addEntity(plain);
  const ZkDbObjectId high1 = d.addScale("H1", 1, 30), high2 = d.addScale("H2", 1, 40);
  ASSERT_GE(high1.index(), 1u << 16);
  db::EntityFields fields;
  fields.annotative = true;
  std::vector<ZkDbObjectId> picked;
  for (const auto& scales : std::vector<std::vector<ZkDbObjectId>>{
           {low1}, {high1, low2}, {low2, high2, low1}, {high1}, {low1, high2}}) {
    fields.scales = scales;
    picked.push_back(d.addEntity(fields));
  }
  d.setImpliedSelection(picked);
  const Gathered g = gatherImplied();
  auto ctx = [&d](const ZkDbObjectId& s) -> ZkDbAnnotationScale* { return d.scaleContext(s.index()); };
  // The second object brings high1 before low2, so high1 comes first in spite of its larger index;
  // the third then adds high2. Among the four later objects, low1 is in the third and fifth, high1
  // in the second and fourth, low2 in the second and third, high2 in the third and fifth: 2 each.
  EXPECT_EQ((std::vector<ZkDbAnnotationScale*>{ctx(low1), ctx(high1), ctx(low2), ctx(high2)}), g.scales);
  EXPECT_EQ(std::vector<ZkDbAnnotationScale*>{ctx(low1)}, g.first);
  EXPECT_EQ((std::vector<int>{2, 2, 2, 2}), g.carriers);
  EXPECT_EQ(4, g.later);
}

TEST_F(SelectionTest, UnknownAndFreedSetsGiveErrorsNotCrashes) {
  drawing->db().setImpliedSelection({id(0x101)});
  zkds_name ss;
  ASSERT_EQ(ZKRTNORM, zkedSSGet(L"_I", nullptr, nullptr, nullptr, ss));
  zkds_name entry;
  EXPECT_EQ(ZKRTERROR, zkedSSName(ss, 1, entry)) << "index out of range";
  EXPECT_EQ(ZKRTERROR, zkedSSName(ss, -1, entry));
  ZkDbFullSubentPath path;
  EXPECT_EQ(ZKRTERROR, zkedSSSubentName(ss, 0, 0, path)) << "a whole pick has no sub-entity";
  EXPECT_EQ(ZKRTNORM, zkedSSFree(ss));
  const zkds_name unknown = {1, 2};
  // Runs the same checks on a set already freed and on a name no set was given. The cast gives
  // both elements of the list one type, without which it would not compile.
  for (const std::int64_t* s : {static_cast<const std::int64_t*>(ss), unknown}) {
    // Starts at 5 so that the 0 checked below must have been written by the failing call.
    std::int32_t n = 5;
    EXPECT_EQ(ZKRTERROR, zkedSSLength(s, &n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(ZKRTERROR, zkedSSName(s, 0, entry));
    EXPECT_EQ(ZKRTERROR, zkedSSSubentLength(s, 0, &n));
    EXPECT_EQ(ZKRTERROR, zkedSSSubentName(s, 0, 0, path));
    EXPECT_EQ(ZKRTERROR, zkedSSSetFirst(s, nullptr));
    ZkDbAnnotativeObjectScales found;
    EXPECT_EQ(ZKRTERROR, zkedSSAnnotativeObjectScales(s, found));
    EXPECT_TRUE(found.ids.isEmpty());
    EXPECT_EQ(ZKRTERROR, zkedSSFree(s));
  }
  EXPECT_EQ(ZKRTREJ, zkedSSGet(L"_X", nullptr, nullptr, nullptr, ss));
}

TEST_F(SelectionTest, EntityNamesOfAnotherDrawingAreNotFound) {
  drawing->db().setImpliedSelection({id(0x101)});
  zkds_name ss, name;
  ASSERT_EQ(ZKRTNORM, zkedSSGet(L"_I", nullptr, nullptr, nullptr, ss));
  ASSERT_EQ(ZKRTNORM, zkedSSName(ss, 0, name));
  ZkDbObjectId found;
  EXPECT_EQ(Zenk::eOk, zkdbGetObjectId(found, name));
  {
    // Names are looked up in the current drawing, which is this new one until the block ends. The
    // id found just before was valid, so the null id shows that a failed lookup clears its result.
    // The set outlives the change of drawing and is still freed normally afterwards.
    CurrentDrawing other(db::Database::newDrawing());
    EXPECT_EQ(Zenk::eKeyNotFound, zkdbGetObjectId(found, name));
    EXPECT_TRUE(found.isNull());
  }
  EXPECT_EQ(ZKRTNORM, zkedSSFree(ss));
}

}  // namespace
