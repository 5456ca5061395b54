// Objects of the drawing database: ids, opening as a class, write access,
// the RAII wrappers, iterators over attributes and block entities, layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "current_drawing.h"
#include "zk/zkdb.h"
#include "zk/zkvars.h"

using namespace zkhost;
using zkhost::db::Database;

namespace {

// Each test gets a floor plan of its own, so edits in one do not reach the next.
class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { drawing = CurrentDrawing::floorplan(); }
  // TearDown runs after the locals of the test body are destroyed, so wrappers have closed their
  // objects by now. What is still counted is an object opened by hand and not closed.
  void TearDown() override { EXPECT_EQ(0u, drawing->db().openObjectCount()) << "every object opened was closed"; }
  ZkDbObjectId id(std::uint64_t handle) const { return drawing->id(handle); }
  std::unique_ptr<CurrentDrawing> drawing;
};

TEST_F(ObjectsTest, IdsAndHandles) {
  ZkDbObjectId kitchen = id(0x101);
  EXPECT_TRUE(kitchen.isValid());
  EXPECT_FALSE(kitchen.isNull());
  EXPECT_FALSE(kitchen.isErased());
  // The text of a handle is upper-case hexadecimal without a prefix, so 0x10a gives 10A.
  EXPECT_EQ("101", kitchen.handle().text());
  EXPECT_TRUE(id(0x114).isErased());
  EXPECT_TRUE(ZkDbObjectId::kNull.isNull());
  EXPECT_FALSE(ZkDbObjectId::kNull.isValid());
  EXPECT_EQ("10A", ZkDbHandle(0x10a).text());
  ZkDbObjectId found;
  EXPECT_EQ(Zenk::eOk, drawing->db().getObjectId(found, ZkDbHandle(0x10A)));
  EXPECT_EQ(id(0x10A), found);
  // found still holds the id of 10A from the call before. The null check after this line shows
  // that a failed lookup resets the result and does not leave the old id in it.
  EXPECT_EQ(Zenk::eKeyNotFound, drawing->db().getObjectId(found, ZkDbHandle(0xFFFF)));
  EXPECT_TRUE(found.isNull());
  // An id past the end of the table is not valid.
  EXPECT_FALSE(ZkDbObjectId(&drawing->db(), drawing->db().recordCount()).isValid());
}

TEST_F(ObjectsTest, OpenStatusesOfEachCase) {
  struct Case {
    const char* what;
    ZkDbObjectId id;
    const ZkRxClass* cls;
    bool openErased;
    Zenk::ErrorStatus expected;
  };
  // The class asked for may be the object's own or one it derives from. A class on another branch
  // gives eNotThatKindOfClass, and an erased object opens when openErased is set.
  const Case cases[] = {
      {"a text as a text", id(0x101), ZkDbText::desc(), false, Zenk::eOk},
      {"a text as a database object", id(0x101), ZkDbObject::desc(), false, Zenk::eOk},
      {"a text as an entity", id(0x101), ZkDbEntity::desc(), false, Zenk::eOk},
      {"an attribute as a text (it derives from it)", id(0x111), ZkDbText::desc(), false, Zenk::eOk},
      {"a text as a block reference", id(0x101), ZkDbBlockReference::desc(), false, Zenk::eNotThatKindOfClass},
      {"a scale as a scale", id(0x23), ZkDbScale::desc(), false, Zenk::eOk},
      {"a layer as a scale", id(0x10), ZkDbScale::desc(), false, Zenk::eNotThatKindOfClass},
      {"an erased attribute", id(0x114), ZkDbAttribute::desc(), false, Zenk::eWasErased},
      {"an erased attribute, erased ones allowed", id(0x114), ZkDbAttribute::desc(), true, Zenk::eOk},
      {"the null id", ZkDbObjectId(), ZkDbObject::desc(), false, Zenk::eNullObjectId},
      {"an id past the end", ZkDbObjectId(&drawing->db(), 1u << 30), ZkDbObject::desc(), false, Zenk::eKeyNotFound},
      {"no class", id(0x101), nullptr, false, Zenk::eInvalidInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A pointer that is neither null nor usable is planted here, so the null check in the failing
    // cases proves that the call wrote to it. It must not be followed before the call has set it.
    ZkDbObject* obj = reinterpret_cast<ZkDbObject*>(1);
    EXPECT_EQ(c.expected, zkdbOpenObject(obj, c.id, c.cls, ZkDb::kForRead, c.openErased));
    if (c.expected == Zenk::eOk) {
      ASSERT_NE(nullptr, obj);
      EXPECT_TRUE(obj->isKindOf(c.cls));
      EXPECT_EQ(c.id, obj->objectId());
      EXPECT_EQ(1u, drawing->db().openObjectCount());
      // A raw pointer has no wrapper to close it, so it is closed by hand before the count is
      // checked again.
      EXPECT_EQ(Zenk::eOk, obj->close());
    } else {
      EXPECT_EQ(nullptr, obj);
    }
    EXPECT_EQ(0u, drawing->db().openObjectCount());
  }
}

TEST_F(ObjectsTest, WriteAccessIsRefusedOnLockedLayersAndWhenAnotherViewWrites) {
  {
    // Opening for reading works on a locked layer; it is write access that is refused.
    ReadableZkDbObject<ZkDbText> sofa(id(0x10A));  // on the locked layer "Furniture"
    ASSERT_TRUE(sofa);
    WritableZkDbObject writer;
    // The writer asks for write access to the object sofa already has open. Refusal leaves the
    // writer empty and sofa as a plain reader.
    EXPECT_EQ(Zenk::eOnLockedLayer, writer.replaceObject(sofa.object(), true));
    EXPECT_EQ(nullptr, writer.object());
    EXPECT_FALSE(sofa->isWriteEnabled());
  }
  ZkDbObject* direct = nullptr;
  // Opening directly for writing meets the same lock and must leave no object open, which TearDown
  // would count.
  EXPECT_EQ(Zenk::eOnLockedLayer, zkdbOpenObject(direct, id(0x10A), ZkDbObject::desc(), ZkDb::kForWrite));
  EXPECT_EQ(nullptr, direct);

  // Two readers may hold the same record, but one at a time may write. The statuses below depend
  // on the order of the calls: first upgrades, second is refused, first reverts, second succeeds.
  ReadableZkDbObject<ZkDbObject> first(id(0x101));
  ReadableZkDbObject<ZkDbObject> second(id(0x101));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(Zenk::eWasNotOpenForWrite, first->downgradeOpen());
  EXPECT_EQ(Zenk::eOk, first->upgradeOpen());
  EXPECT_EQ(Zenk::eWasOpenForWrite, second->upgradeOpen());
  EXPECT_EQ(Zenk::eOk, first->downgradeOpen());
  EXPECT_EQ(Zenk::eOk, second->upgradeOpen()) << "free again once the first view reverted";
  // Closing a writable view frees the object for writing too.
  second.close();
  // second was still the writer when it was closed, so this upgrade works only if closing gave up
  // its write access as well.
  EXPECT_EQ(Zenk::eOk, first->upgradeOpen());
}

TEST_F(ObjectsTest, WrappersRevertAndCloseWhenAnExceptionPasses) {
  try {
    ReadableZkDbObject<ZkDbObject> text(id(0x101));
    // The writer is declared after the reader and so destroyed before it. During unwinding the
    // write access is given back while the object is still open, and then the object is closed.
    WritableZkDbObject writer;
    ASSERT_EQ(Zenk::eOk, writer.replaceObject(text.object(), true));
    EXPECT_TRUE(text->isWriteEnabled());
    // Still one: the writer raises the access of the open object and does not open it a second
    // time.
    EXPECT_EQ(1u, drawing->db().openObjectCount());
    throw std::runtime_error("passing through");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(0u, drawing->db().openObjectCount());
  ReadableZkDbObject<ZkDbObject> again(id(0x101));
  // A zero open count would not show a write access left behind. That would make this call return
  // eWasOpenForWrite, as it does for a second view in the test above.
  EXPECT_EQ(Zenk::eOk, again->upgradeOpen()) << "the write access went with the exception";
  again->downgradeOpen();
}

TEST_F(ObjectsTest, WhatTheViewsShow) {
  ReadableZkDbObject<ZkDbText> text(id(0x101));
  EXPECT_EQ("Kitchen", text->textString());
  EXPECT_EQ("Annotation", text->layer());
  EXPECT_EQ(id(0x12), text->layerId());
  ReadableZkDbObject<ZkDbAttributeDefinition> constant(id(0x33));
  ReadableZkDbObject<ZkDbAttributeDefinition> variable(id(0x31));
  EXPECT_TRUE(constant->isConstant());
  EXPECT_FALSE(variable->isConstant());
  EXPECT_EQ("FLOOR", constant->tag());
  ReadableZkDbObject<ZkDbAttribute> attribute(id(0x111));
  EXPECT_EQ("NAME", attribute->tag());
  // The reference leads to its definition by id: 110 gives block record 30, which opens as a block
  // and is named ROOMTAG.
  ReadableZkDbObject<ZkDbBlockReference> reference(id(0x110));
  EXPECT_EQ(id(0x30), reference->blockTableRecord());
  ReadableZkDbObject<ZkDbBlockTableRecord> block(reference->blockTableRecord());
  EXPECT_EQ("ROOMTAG", block->name());
}

TEST_F(ObjectsTest, AttributeIteratorStartsOnErasedOnesAndStepsPastThem) {
  ReadableZkDbObject<ZkDbBlockReference> reference(id(0x113));  // attributes 114 (erased), 115, 116
  // The iterator comes as a raw pointer that the caller must delete. Declared after the reference,
  // it is destroyed before the reference closes.
  std::unique_ptr<ZkDbObjectIterator> it(reference->attributeIterator());
  ASSERT_NE(nullptr, it);
  ASSERT_FALSE(it->done());
  EXPECT_EQ(id(0x114), it->objectId()) << "the start sits on the erased first attribute";
  EXPECT_TRUE(it->objectId().isErased());
  std::vector<ZkDbObjectId> seen;
  // The first argument of step chooses backwards, the second skips erased attributes. Skipping
  // applies to steps and not to the start, so 114 is still the first one collected.
  for (; !it->done(); it->step(false, true)) seen.push_back(it->objectId());
  EXPECT_EQ((std::vector<ZkDbObjectId>{id(0x114), id(0x115), id(0x116)}), seen);
  // Without skipping, every attribute; backwards from the end as well.
  seen.clear();
  // start(true) sets the iterator on the last attribute, so the same iterator can be used for a
  // second pass after it was done.
  for (it->start(true); !it->done(); it->step(true, false)) seen.push_back(it->objectId());
  EXPECT_EQ((std::vector<ZkDbObjectId>{id(0x116), id(0x115), id(0x114)}), seen);
  EXPECT_TRUE(it->objectId().isNull()) << "done gives the null id";

  ReadableZkDbObject<ZkDbBlockReference> none(id(0x110));
  std::unique_ptr<ZkDbObjectIterator> some(none->attributeIterator());
  EXPECT_NE(nullptr, some);
}

TEST_F(ObjectsTest, BlockIteratorGivesTheDefinitionsEntities) {
  ReadableZkDbObject<ZkDbBlockTableRecord> block(id(0x30));
  ZkDbBlockTableRecordIterator* raw = nullptr;
  // newIterator hands the iterator over through its first argument; the unique_ptr takes it at
  // once so that a failing ASSERT further down does not leak it.
  ASSERT_EQ(Zenk::eOk, block->newIterator(raw, true, true));
  std::unique_ptr<ZkDbBlockTableRecordIterator> it(raw);
  std::vector<ZkDbObjectId> seen;
  // Here true as the first argument steps forwards, as the order 31, 32, 33 shows. In the
  // attribute iterator above, true goes backwards, so the two calls cannot be swapped for each
  // other.
  for (; !it->done(); it->step(true, true)) {
    ZkDbObjectId e;
    ASSERT_EQ(Zenk::eOk, it->getEntityId(e));
    seen.push_back(e);
  }
  EXPECT_EQ((std::vector<ZkDbObjectId>{id(0x31), id(0x32), id(0x33)}), seen);
  ZkDbObjectId past;
  // Past the end getEntityId reports an error and leaves the id null, where the attribute iterator
  // just returns the null id.
  EXPECT_EQ(Zenk::eInvalidIndex, it->getEntityId(past));
  EXPECT_TRUE(past.isNull());
}

TEST_F(ObjectsTest, LayersAndTheCurrentLayer) {
  EXPECT_EQ(id(0x12), drawing->db().clayer());
  struct Case {
    std::uint64_t handle;
    bool locked, frozen;
  };
  // Locked and frozen are separate flags: 13 has the first alone, 14 the second alone, 12 neither.
  for (Case c : {Case{0x12, false, false}, Case{0x13, true, false}, Case{0x14, false, true}}) {
    ReadableZkDbObject<ZkDbLayerTableRecord> layer(id(c.handle));
    ASSERT_TRUE(layer);
    EXPECT_EQ(c.locked, layer->isLocked()) << layer->name();
    EXPECT_EQ(c.frozen, layer->isFrozen()) << layer->name();
  }
  // CLAYER reads and sets the current layer by name.
  resbuf rb;
  ASSERT_EQ(ZKRTNORM, zkedGetVar(L"CLAYER", &rb));
  EXPECT_EQ(ZKRTSTR, rb.restype);
  EXPECT_STREQ(L"Annotation", rb.resval.rstring);
  // The string in rb came from zkedGetVar and has to be released by the caller. The strings put
  // into set below are local arrays and must not be released this way.
  zkutRelRbText(&rb);
  resbuf set;
  set.restype = ZKRTSTR;
  wchar_t furniture[] = L"furniture";
  set.resval.rstring = furniture;
  EXPECT_EQ(ZKRTNORM, zkedSetVar(L"CLAYER", &set));
  // The name was given in lower case and still finds layer 13, Furniture. That this layer is
  // locked does not keep it from being made current.
  EXPECT_EQ(id(0x13), drawing->db().clayer());
  wchar_t unknown[] = L"Nowhere";
  set.resval.rstring = unknown;
  EXPECT_NE(ZKRTNORM, zkedSetVar(L"CLAYER", &set));
  // A name that no layer has is refused, and the current layer stays what the last good call made
  // it.
  EXPECT_EQ(id(0x13), drawing->db().clayer());
}

// The changes a step does not record (the journal's test covers those,
// and undo and redo) move the change count too.
TEST_F(ObjectsTest, TheChangeCountMovesWithEveryChange) {
  Database& db = drawing->db();
  // The rows run in turn on one drawing, so each starts from what the earlier ones left. The count
  // is read anew before each row and has to differ after it; by how much is left open.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"the current scale", [&] { db.setCurrentScale(drawing->scale("1:50")); }},
      {"CURRENTSCALE", [&] { ASSERT_EQ(Zenk::eOk, db.variables().set("CURRENTSCALE", VarValue(std::string("1:20")))); }},
      {"the annotation size", [&] { db.setAnnotationSize(3.5); }},
      {"the implied selection", [&] { db.setImpliedSelection({id(0x101)}); }},
      {"marked as saved", [&] { db.setModified(false); }},
      {"a record handed out to be changed", [&] { db.mutableRecord(id(0x101).index()).text = "Hall"; }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    const std::uint64_t before = db.changeCount();
    change();
    EXPECT_NE(before, db.changeCount());
  }
  // Read again after the last change, so that the calls below are judged alone. Opening an object
  // for reading and closing it again must not move the count either.
  const std::uint64_t before = db.changeCount();
  (void)db.scaleUseCounts();
  (void)db.findScale("1:50");
  { ReadableZkDbObject<ZkDbText> text(id(0x101)); }
  EXPECT_EQ(before, db.changeCount()) << "reading changes nothing";
}

TEST(Database, BuildingRefusesWhatNoDrawingMayHold) {
  auto db = Database::newDrawing();
  ZkDbObjectId layer = db->addLayer("Doors");
  ZkDbObjectId scale = db->addScale("1:50", 1, 50);
  ZkDbObjectId block = db->addBlock("A");
  ZkDbObjectId inner = db->addBlock("B");
  db::EntityFields ref;
  ref.kind = db::Kind::BlockReference;
  ref.block = inner;
  db->addEntity(ref, block);  // A shows B
  // A copy of ref, so still a block reference, pointed at A instead of B. Put into B it would
  // close the circle A, B, A.
  db::EntityFields back = ref;
  back.block = block;
  db::EntityFields annotated;
  annotated.scales = {scale};
  db::EntityFields proxy;
  proxy.kind = db::Kind::Proxy;
  // Marked annotative so that the flag cannot be the reason for the refusal; what is left is the
  // kind of object.
  proxy.annotative = true;
  proxy.scales = {scale};
  db::EntityFields attdef;
  attdef.kind = db::Kind::AttributeDefinition;
  db::EntityFields nulText;
  // The length is given because the constructor would otherwise stop at the zero character and
  // make the harmless text "a".
  nulText.text = std::string("a\0b", 3);
  const std::string nulName("1:\0", 3);
  // Each call must fail before it adds anything, since they all run on the same database and later
  // ones count on the records set up above.
  const std::function<void()> refused[] = {
      [&] { db->addLayer("Doors"); },
      [&] { db->addScale("1:50", 1, 20); },
      [&] { db->addScale("1:X", 1, 0); },
      [&] { db->addScale("", 1, 1); },
      [&] { db->addEntity(back, inner); },        // B would show A, which shows B
      [&] { db->addEntity(ref, inner); },         // B would show itself
      [&] { db->addEntity(annotated); },          // scales on a non-annotative object
      [&] { db->addEntity(proxy); },              // scales on an object without context extension
      [&] { db->addEntity(attdef); },             // an attribute definition outside a block
      [&] { db->addLayer("Other", false, false, layer.handle().value()); },  // a handle in use
      // U+0000 cannot be written to a drawing file and read back
      [&] { db->addEntity(nulText); },
      [&] { db->addScale(nulName, 1, 5); },
      [&] { db->addLayer(nulName); },
      [&] { db->addBlock(nulName); },
  };
  // Taken after the set-up, so it counts the blocks and the reference that were accepted.
  std::uint32_t records = db->recordCount();
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    // The entries have no names; the number in a failure message is the position in refused,
    // counted from zero.
    SCOPED_TRACE(i);
    EXPECT_THROW(refused[i](), std::invalid_argument);
    EXPECT_EQ(records, db->recordCount()) << "nothing was added";
  }
}

TEST(Database, ScalesAreFoundByNameWithoutRegardToCaseThroughRenamesAndErasures) {
  auto db = Database::newDrawing();
  const std::uint32_t a = db->addScale("Maßstab 1:5", 1, 5).index();
  const std::uint32_t b = db->addScale("Été 1:10", 1, 10).index();
  const std::uint32_t c = db->addScale("1:20", 1, 20).index();
  // Between this call and the next, a and b have the same name, so setScale must allow the
  // duplicate and the lookup by name must survive it. Afterwards a answers to "Été 1:10" and b to
  // "Maßstab 1:5".
  db->setScale(a, "Été 1:10", 1, 5);  // a swap of names, as a list update makes it
  db->setScale(b, "Maßstab 1:5", 1, 10);
  db->setScale(c, "1:25", 1, 25);
  db->erase(db->idOf(db->findScale("1:1")));
  // Case is folded beyond ASCII: ß matches SS and É matches é. A renamed scale is no longer found
  // under its old name, an erased one not at all, and the start of a name does not match.
  struct Case {
    const char* name;
    std::uint32_t found;
  } cases[] = {
      {"MASSSTAB 1:5", b}, {"maßstab 1:5", b}, {"ÉTÉ 1:10", a}, {"1:25", c}, {"1:20", db::kNoIndex},
      {"1:1", db::kNoIndex}, {"Maßstab", db::kNoIndex},
  };
  for (const Case& k : cases) EXPECT_EQ(k.found, db->findScale(k.name)) << k.name;
  EXPECT_EQ(db->recordCount(), db->addScale("1:1", 1, 1).index() + 1) << "an erased scale's name is free again";
  // The name belongs to a since the swap, and the check for duplicates ignores case just as the
  // lookup does.
  EXPECT_THROW(db->addScale("été 1:10", 1, 10), std::invalid_argument);
}

TEST(Database, ScalesAreFoundByNameAfterMostOfTheListGoesAtOnce) {
  auto db = Database::newDrawing();
  std::vector<std::uint32_t> staying;
  for (int i = 0; i < 300; ++i) {
    const std::uint32_t s = db->addScale("Scale " + std::to_string(i), 1, i + 1).index();
    // One in three stays: 100 of the 300 scales, with Scale 6 at staying[2].
    if (i % 3 == 0) staying.push_back(s);
  }
  // Scales missing from the new list are erased, so this single call drops the other 200 as well
  // as any scale the new drawing came with.
  db->setScaleList(staying);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(db->findScale("SCALE " + std::to_string(i)), i % 3 == 0 ? staying[i / 3] : db::kNoIndex) << i;
  EXPECT_NO_THROW(db->addScale("Scale 1", 1, 1)) << "an erased scale's name is free again";
  // Three is divisible by three, so Scale 3 stayed and still holds its name in any case.
  EXPECT_THROW(db->addScale("scale 3", 1, 1), std::invalid_argument);
}

TEST(Database, NewHandlesNeverRepeatOnesInUse) {
  // An empty database and not newDrawing(), which already has a layer "0" and would refuse the one
  // added next.
  auto db = std::make_unique<Database>();
  db->addLayer("0", false, false, 0x20);
  ZkDbObjectId next = db->addLayer("1");
  EXPECT_EQ(0x21u, next.handle().value());
  // A handle given by hand below the highest one must not pull the numbering back: the next is
  // 0x22 and not 0x6.
  db->addLayer("2", false, false, 0x5);
  EXPECT_EQ(0x22u, db->addLayer("3").handle().value());
}

TEST(Database, ClaimedHandlesWaitForTheirRecords) {
  auto db = Database::newDrawing();
  const std::uint32_t layer = db->findLayer("0");
  const std::uint64_t layerHandle = db->record(layer).handle;
  // Records are appended, so this is the index the next one will get. A claim ties a handle to
  // such a future index, which lets it be referred to before the record exists.
  const std::uint32_t next = db->recordCount();
  // kNoIndex here means that the claim was granted. If the handle is taken already, the result is
  // the index of the record or claim that holds it, as two calls below show.
  EXPECT_EQ(db::kNoIndex, db->claimHandle(0x40, next));
  EXPECT_EQ(db::kNoIndex, db->claimHandle(0x41, next + 1));
  EXPECT_EQ(db::kNoIndex, db->indexOfHandle(0x40)) << "a claim is no record yet";
  EXPECT_EQ(next + 1, db->claimHandle(0x41, next + 2)) << "claimed already";
  EXPECT_EQ(layer, db->claimHandle(layerHandle, next + 2)) << "a record has it";
  EXPECT_THROW(db->claimHandle(0x42, next), std::invalid_argument) << "the index is claimed";
  // The next record would get index next, but 0x41 waits for next + 1. The refusal must add
  // nothing, or layer A below would not land on next.
  EXPECT_THROW(db->addLayer("A", false, false, 0x41), std::invalid_argument) << "claimed for another record";

  EXPECT_EQ(next, db->addLayer("A", false, false, 0x40).index());
  EXPECT_EQ(next, db->indexOfHandle(0x40));
  // The record the second claim waited for comes with another handle: 0x41 is free again.
  EXPECT_EQ(next + 1, db->addLayer("B", false, false, 0x50).index());
  EXPECT_EQ(db::kNoIndex, db->indexOfHandle(0x41));
  EXPECT_EQ(next + 2, db->addLayer("C", false, false, 0x41).index());
  EXPECT_EQ(next + 2, db->indexOfHandle(0x41));
}

// Scale sets keep up to four scales inline and more on the heap; every way
// across that line keeps the values and their order.
TEST(Database, ScaleSetsKeepTheirOrderInlineAndOnTheHeap) {
  // Four and five lie on either side of the inline limit; the larger sizes go well past it, and
  // zero runs the same steps on an empty set.
  for (std::uint32_t n : {0u, 1u, 4u, 5u, 8u, 9u, 17u}) {
    SCOPED_TRACE(n);
    db::ScaleSet set;
    std::vector<std::uint32_t> model;
    // The vector is held by reference, so it has to be brought up to date before each call.
    auto same = [&](const db::ScaleSet& s) {
      EXPECT_EQ(model, std::vector<std::uint32_t>(s.begin(), s.end()));
      EXPECT_EQ(model.size(), s.size());
      EXPECT_EQ(model.empty(), s.empty());
    };
    for (std::uint32_t k = 0; k < n; ++k) {
      // The values are 1, 4, 7 and so on, at most 49 for 17 of them. That leaves 2 and 1000 as
      // values that are surely not in the set further down.
      EXPECT_TRUE(set.add(3 * k + 1));
      model.push_back(3 * k + 1);
    }
    if (n > 0) {
      EXPECT_FALSE(set.add(1)) << "a scale is there once";
    }
    EXPECT_FALSE(set.contains(db::kNoIndex));
    // kNoIndex means no scale and may not be stored. The check that follows shows that the refused
    // add left the set as it was.
    EXPECT_THROW(set.add(db::kNoIndex), std::invalid_argument);
    same(set);
    // The removals below work on the copy. The size of the original is checked at the end, which
    // would fail if the two shared their storage.
    db::ScaleSet copy = set;
    same(copy);
    // Remove every other value from the front, then the last, adding one back in between.
    for (std::uint32_t k = 0; k < n; k += 2) {
      // With n = 5 this takes out 1, 7 and 13 and leaves 4 and 10, so the set shrinks back past
      // the inline limit while the order of the rest must hold.
      EXPECT_TRUE(copy.remove(3 * k + 1));
      model.erase(std::find(model.begin(), model.end(), 3 * k + 1));
      same(copy);
    }
    EXPECT_FALSE(copy.remove(2));
    EXPECT_TRUE(copy.add(1000));
    model.push_back(1000);
    same(copy);
    while (!model.empty()) {
      EXPECT_TRUE(copy.remove(model.back()));
      model.pop_back();
      same(copy);
    }
    // The values must come along whether they were inline or on the heap. The set moved from is
    // not read again.
    db::ScaleSet moved = std::move(set);
    EXPECT_EQ(n, moved.size());
    moved.clear();
    EXPECT_TRUE(moved.empty());
  }
}

}  // namespace
