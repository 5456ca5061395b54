// Annotation scales: the collection and its contexts, the protocol
// extensions, referenced scales and the unit scale.
#include <gtest/gtest.h>

#include "current_drawing.h"
#include "zk/zkdbanno.h"
#include "zkhost/core/faults.h"

using namespace zkhost;

namespace {

// Every test works on its own floorplan drawing, so scales it adds, renames or erases are gone
// with it. The handles in the tests, such as 0x101, belong to that drawing. The collection pointer
// is not owned here and is good only while the drawing lives.
class AnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drawing = CurrentDrawing::floorplan();
    collection = drawing->db().objectContextManager()->contextCollection(zkdbAnnotationScaleCollectionName());
    // A fatal failure in SetUp() keeps the test body from running with a null collection.
    ASSERT_NE(nullptr, collection);
  }
  // The object holders in a test body are destroyed before this runs, so a count above zero points
  // to an object that was opened and not closed again.
  void TearDown() override { EXPECT_EQ(0u, drawing->db().openObjectCount()); }
  ZkDbObjectId id(std::uint64_t handle) const { return drawing->id(handle); }
  // Gives null for a name the drawing does not have; check the result before using it where the
  // name may be absent.
  ZkDbObjectContext* context(const wchar_t* name) const { return collection->getContext(ZkString(name)); }
  // Needs a context that is not null. It asks for the name anew on each call, which the renaming
  // test relies on.
  static std::string nameOf(const ZkDbObjectContext* c) {
    ZkString name;
    c->getName(name);
    return wcharToNSString(name.kwszPtr());
  }

  std::unique_ptr<CurrentDrawing> drawing;
  ZkDbObjectContextCollection* collection = nullptr;
};

TEST_F(AnnotationTest, CollectionGivesContextsByNameAndInListOrder) {
  EXPECT_EQ(nullptr, drawing->db().objectContextManager()->contextCollection(L"OTHER"));
  EXPECT_EQ(nullptr, drawing->db().objectContextManager()->contextCollection(nullptr));
  EXPECT_STREQ(zkdbAnnotationScaleCollectionName(), collection->name());
  ASSERT_NE(nullptr, context(L"1:50"));
  // 1:5 is the beginning of 1:50, so a lookup that accepted beginnings would find something here.
  EXPECT_EQ(nullptr, context(L"1:5")) << "names are compared exactly";
  EXPECT_TRUE(collection->hasContext(ZkString(L"Site|1:500")));

  // The caller owns the iterator, so it goes straight into a unique_ptr.
  std::unique_ptr<ZkDbObjectContextCollectionIterator> it(collection->newIterator());
  std::vector<std::string> names, xrefs;
  for (it->start(); !it->done(); it->next()) {
    ZkDbObjectContext* c = nullptr;
    ASSERT_EQ(Zenk::eOk, it->getContext(c));
    auto* scale = ZkDbAnnotationScale::cast(c);
    ASSERT_NE(nullptr, scale);
    names.push_back(nameOf(scale));
    bool xref = false;
    scale->getIsFromExternalReference(xref);
    if (xref) xrefs.push_back(names.back());
  }
  // Compares order as well as content: the iterator has to follow the drawing's own scale list.
  EXPECT_EQ(drawing->scaleNames(), names);
  EXPECT_EQ((std::vector<std::string>{"Site|1:500", "Site|1:1000"}), xrefs);
  // The iterator is past its end here. Starting from a non-null pointer shows that getContext()
  // clears the result when it fails; the made-up address is only compared, never followed.
  ZkDbObjectContext* none = reinterpret_cast<ZkDbObjectContext*>(1);
  EXPECT_EQ(Zenk::eInvalidIndex, it->getContext(none));
  EXPECT_EQ(nullptr, none);
}

TEST_F(AnnotationTest, ScaleContextAndScaleObjectTellTheSame) {
  auto* scale = ZkDbAnnotationScale::cast(context(L"1:50"));
  ASSERT_NE(nullptr, scale);
  double paper = 0, drawingUnits = 0, ratio = 0;
  scale->getPaperUnits(paper);
  scale->getDrawingUnits(drawingUnits);
  scale->getScale(ratio);
  EXPECT_EQ(1, paper);
  EXPECT_EQ(50, drawingUnits);
  // One paper unit over 50 drawing units gives 1 / 50 = 0.02. That has no exact binary form, so
  // the comparison allows for rounding.
  EXPECT_DOUBLE_EQ(0.02, ratio);
  // The identifier of the context is the handle of its scale object, the same 0x23 that the table
  // in the next test opens.
  EXPECT_EQ(0x23, scale->uniqueIdentifier());
  // Goes from the context to the scale object behind it; both have to report the same name.
  ReadableZkDbObject<ZkDbScale> object(scale->scaleId());
  ASSERT_TRUE(object);
  ZkString name;
  EXPECT_EQ(Zenk::eOk, object->scaleName(name));
  EXPECT_EQ(L"1:50", name.wstr());
  EXPECT_FALSE(object->isUnitScale());
  EXPECT_FALSE(object->isFromExternalReference());
}

// The two properties are independent. A hatch has the context extension without being annotative,
// the proxy is annotative without the extension, and a layer has neither.
TEST_F(AnnotationTest, AnnotativeTestAndContextExtensionPerKind) {
  struct Case {
    const char* what;
    std::uint64_t handle;
    bool annotative;
    bool hasContextExtension;
  };
  const Case cases[] = {
      {"annotative text", 0x101, true, true},
      {"plain text", 0x109, false, true},
      {"annotative dimension", 0x105, true, true},
      {"hatch", 0x100, false, true},
      {"non-annotative block reference", 0x110, false, true},
      {"annotative attribute", 0x111, true, true},
      {"constant attribute definition", 0x33, true, true},
      {"proxy entity: annotative without context extension", 0x10C, true, false},
      {"layer", 0x12, false, false},
      {"scale", 0x23, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadableZkDbObject<ZkDbObject> obj(id(c.handle));
    ASSERT_TRUE(obj);
    auto* pe = ZkDbAnnotativeObjectPE::cast(obj->queryX(ZkDbAnnotativeObjectPE::desc()));
    // A null pe counts as not annotative, so kinds without that extension need no special row.
    EXPECT_EQ(c.annotative, pe && pe->annotative(obj.object()));
    EXPECT_EQ(c.hasContextExtension, ZkDbObjectContextPE::getObjectContextPE(obj.object()) != nullptr);
  }
  EXPECT_EQ(nullptr, ZkDbObjectContextPE::getObjectContextPE(nullptr));
}

// The steps build on each other: the object starts with 1:50 and 1:100, gains 1:20, then loses the
// first two until 1:20 is the last one left.
TEST_F(AnnotationTest, ContextsAreReadAddedAndRemovedUnderTheHostsRules) {
  ReadableZkDbObject<ZkDbObject> kitchen(id(0x101));  // carries 1:50 and 1:100
  ZkDbObjectContextPE* pe = ZkDbObjectContextPE::getObjectContextPE(kitchen.object());
  ASSERT_NE(nullptr, pe);
  ZkArray<ZkDbObjectContext*> contexts;
  EXPECT_EQ(Zenk::eOk, pe->getContexts(kitchen.object(), zkdbAnnotationScaleCollectionName(), contexts));
  ASSERT_EQ(2, contexts.length());
  EXPECT_EQ("1:50", nameOf(contexts[0]));
  EXPECT_EQ("1:100", nameOf(contexts[1]));
  EXPECT_EQ(Zenk::eKeyNotFound, pe->getContexts(kitchen.object(), L"OTHER", contexts));
  EXPECT_TRUE(pe->hasContext(kitchen.object(), *context(L"1:50")));
  EXPECT_FALSE(pe->hasContext(kitchen.object(), *context(L"1:20")));

  // Changes need write access.
  EXPECT_EQ(Zenk::eWasNotOpenForWrite, pe->addContext(kitchen.object(), *context(L"1:20")));
  // The object is open for reading only, so even a scale it does carry cannot be removed.
  EXPECT_EQ(Zenk::eWasNotOpenForWrite, pe->removeContext(kitchen.object(), *context(L"1:50")));
  {
    WritableZkDbObject writer;
    // Raises the object that kitchen already holds to write access, so the calls below can go on
    // using the same pointer.
    ASSERT_EQ(Zenk::eOk, writer.replaceObject(kitchen.object(), true));
    EXPECT_EQ(Zenk::eOk, pe->addContext(kitchen.object(), *context(L"1:20")));
    EXPECT_EQ(Zenk::eOk, pe->addContext(kitchen.object(), *context(L"1:20"))) << "adding twice changes nothing";
    // A new scale goes to the end of the list, and the second add has not put in another entry.
    EXPECT_EQ((std::vector<std::string>{"1:50", "1:100", "1:20"}), drawing->scalesOf(0x101));
    EXPECT_EQ(Zenk::eOk, pe->removeContext(kitchen.object(), *context(L"1:50")));
    // Removing a scale the object no longer has is told apart from trying to remove its last one,
    // which gives eLastScale below.
    EXPECT_EQ(Zenk::eKeyNotFound, pe->removeContext(kitchen.object(), *context(L"1:50")));
    EXPECT_EQ(Zenk::eOk, pe->removeContext(kitchen.object(), *context(L"1:100")));
    EXPECT_EQ(Zenk::eLastScale, pe->removeContext(kitchen.object(), *context(L"1:20")));
    EXPECT_EQ((std::vector<std::string>{"1:20"}), drawing->scalesOf(0x101)) << "the last scale stays";
  }
  // A non-annotative object takes no scale; a context of another drawing is not one of ours.
  ReadableZkDbObject<ZkDbObject> plain(id(0x109));
  WritableZkDbObject writer;
  ASSERT_EQ(Zenk::eOk, writer.replaceObject(plain.object(), true));
  EXPECT_EQ(Zenk::eNotApplicable, pe->addContext(plain.object(), *context(L"1:20")));
  EXPECT_TRUE(drawing->scalesOf(0x109).empty());
  // Has to stay alive while foreign is used, because the context belongs to this second drawing.
  // The floorplan has a 1:1 of its own, so the refusal goes by the drawing a context comes from,
  // not by its name.
  auto other = db::Database::newDrawing();
  ZkDbObjectContext* foreign = other->objectContextManager()
                                   ->contextCollection(zkdbAnnotationScaleCollectionName())
                                   ->getContext(ZkString(L"1:1"));
  ASSERT_NE(nullptr, foreign);
  writer.revert();
  WritableZkDbObject again;
  ASSERT_EQ(Zenk::eOk, again.replaceObject(kitchen.object(), true));
  EXPECT_EQ(Zenk::eInvalidInput, pe->addContext(kitchen.object(), *foreign));
  EXPECT_FALSE(pe->hasContext(kitchen.object(), *foreign));
}

// Turning the property off clears every scale, the last one included, which removeContext()
// refuses to do. Turning it on gives the object the current scale, so it does not start with an
// empty list.
TEST_F(AnnotationTest, SetAnnotativeGivesTheCurrentScaleOrDropsAllScales) {
  ReadableZkDbObject<ZkDbObject> plain(id(0x109));
  auto* pe = ZkDbAnnotativeObjectPE::cast(plain->queryX(ZkDbAnnotativeObjectPE::desc()));
  ASSERT_NE(nullptr, pe);
  EXPECT_EQ(Zenk::eWasNotOpenForWrite, pe->setAnnotative(plain.object(), true));
  WritableZkDbObject writer;
  ASSERT_EQ(Zenk::eOk, writer.replaceObject(plain.object(), true));
  EXPECT_EQ(Zenk::eOk, pe->setAnnotative(plain.object(), true));
  EXPECT_TRUE(pe->annotative(plain.object()));
  EXPECT_EQ((std::vector<std::string>{"1:1"}), drawing->scalesOf(0x109)) << "the unit scale is the current one";
  EXPECT_EQ(Zenk::eOk, pe->setAnnotative(plain.object(), false));
  EXPECT_TRUE(drawing->scalesOf(0x109).empty());
}

TEST_F(AnnotationTest, ReferencedScalesAreThoseLiveObjectsCarry) {
  ZkDbObjectIdArray ids;
  // A null id put in beforehand: had the service appended instead of starting afresh, it would
  // appear in front of the names.
  ids.append(ZkDbObjectId());  // emptied first
  ASSERT_EQ(Zenk::eOk, zkdbGetReferencedScales(&drawing->db(), ids));
  std::vector<std::string> names;
  for (const ZkDbObjectId& s : ids) names.push_back(drawing->db().record(s).text);
  // 1:20 is carried only by a text on the frozen layer: still used. 1:10 and
  // the second external-reference scale are carried by nothing.
  EXPECT_EQ((std::vector<std::string>{"1:20", "1:50", "1:100", "1:200", "Site|1:500"}), names);
  // The current drawing when no database is given.
  ZkDbObjectIdArray current;
  EXPECT_EQ(Zenk::eOk, zkdbGetReferencedScales(nullptr, current));
  EXPECT_EQ(ids.length(), current.length());
}

TEST_F(AnnotationTest, UnitScaleContextIsACopyTheCallerOwns) {
  std::unique_ptr<ZkDbAnnotationScale> unit(zkdbGetUnitScaleContext(&drawing->db()));
  ASSERT_NE(nullptr, unit);
  EXPECT_EQ("1:1", nameOf(unit.get()));
  EXPECT_NE(context(L"1:1"), unit.get()) << "not the host's own context";
  EXPECT_EQ(Zenk::eOk, unit->setName(ZkString(L"renamed copy")));
  EXPECT_NE(nullptr, context(L"1:1")) << "renaming the copy leaves the drawing alone";
  // Without a unit scale there is nothing to copy and the result is null, so callers have to check
  // it.
  drawing->db().setUnitScale(ZkDbObjectId());
  EXPECT_EQ(nullptr, zkdbGetUnitScaleContext(&drawing->db()));
}

TEST_F(AnnotationTest, RenamingAContextKeepsNamesUnique) {
  // The same context pointer is used throughout: a rename changes what it reports, not which
  // object it is.
  ZkDbObjectContext* c = context(L"1:10");
  EXPECT_EQ("1:10", nameOf(c));
  EXPECT_EQ(Zenk::eDuplicateKey, c->setName(ZkString(L"1:50")));
  // Site|1:500 already exists and differs only in case, which is enough for a clash.
  EXPECT_EQ(Zenk::eDuplicateKey, c->setName(ZkString(L"SITE|1:500"))) << "without regard to case";
  EXPECT_EQ(Zenk::eInvalidInput, c->setName(ZkString(L"")));
  EXPECT_EQ(Zenk::eOk, c->setName(ZkString(L"1:10 detail")));
  EXPECT_EQ(c, context(L"1:10 detail"));
  EXPECT_EQ("1:10 detail", nameOf(c)) << "the name read before is not kept";
  // Renames the scale through the database, past the context. The context must still report the
  // new name, so it cannot answer from a copy taken earlier.
  drawing->db().setScale(drawing->db().findScale("1:10 detail"), "1:10 plan", 1, 10);
  EXPECT_EQ("1:10 plan", nameOf(c));
}

TEST_F(AnnotationTest, ErasingAScaleTakesItFromEveryObject) {
  // The text 0x101 carried 1:50 and 1:100 and is left with 1:50; nobody has to visit the objects
  // separately.
  drawing->db().erase(drawing->scale("1:100"));
  EXPECT_EQ(nullptr, context(L"1:100"));
  EXPECT_EQ((std::vector<std::string>{"1:50"}), drawing->scalesOf(0x101));
  // 0x24 is the handle of the erased 1:100. The id can still be asked, but opening it fails with
  // eWasErased.
  EXPECT_TRUE(id(0x24).isErased());
  ReadableZkDbObject<ZkDbScale> gone(id(0x24));
  EXPECT_EQ(Zenk::eWasErased, gone.openStatus());
}

// --- The objects that carry a scale ------------------------------------------------

std::vector<std::pair<std::string, std::string>> carriersOf(const CurrentDrawing& d, const std::string& scale) {
  // Turns each carrier into a pair of handle texts, the object first and its holder second, with
  // "-" where the holder is null.
  ZkArray<ZkDbScaleCarrier> carriers;
  EXPECT_EQ(Zenk::eOk, zkdbGetScaleCarriers(&d.db(), d.scale(scale), carriers));
  std::vector<std::pair<std::string, std::string>> out;
  for (int k = 0; k < carriers.length(); ++k)
    out.emplace_back(carriers[k].object.handle().text(),
                     carriers[k].holder.isNull() ? "-" : carriers[k].holder.handle().text());
  return out;
}

// There is one row for each object and holder together. A text in model space is its own holder,
// an attribute is held by its block reference, and definition 33 appears twice because two
// references show its block.
TEST_F(AnnotationTest, CarriersNameTheBlockReferenceThatShowsThem) {
  // 1:100: texts of model space, attributes of references, and the constant
  // attribute definition 33 of the block that references 110 and 113 show.
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"33", "110"},
                                                              {"33", "113"},
                                                              {"101", "101"},
                                                              {"103", "103"},
                                                              {"104", "104"},
                                                              {"106", "106"},
                                                              {"107", "107"},
                                                              {"112", "110"},
                                                              {"116", "113"},
                                                              {"118", "117"}}),
            carriersOf(*drawing, "1:100"));
  EXPECT_TRUE(carriersOf(*drawing, "1:10").empty());
  ZkDbObjectIdArray ids;
  for (const char* name : {"1:50", "1:100", "1:10", "Site|1:500"}) ids.append(drawing->scale(name));
  // The counts run parallel to the ids, so an id that is no scale still takes a place, with the
  // count 0. Asking for the carriers of that same id is an error instead.
  ids.append(id(0x101));  // a text, not a scale
  ZkArray<std::int32_t> counts;
  ASSERT_EQ(Zenk::eOk, zkdbCountScaleCarriers(&drawing->db(), ids, counts));
  std::vector<std::int32_t> got;
  for (int k = 0; k < counts.length(); ++k) got.push_back(counts[k]);
  // 1:100 counts 9 although its list above has 10 rows: the count is of distinct objects, and 33
  // is one object shown by two references.
  EXPECT_EQ((std::vector<std::int32_t>{14, 9, 0, 1, 0}), got)
      << "the counts zkhost show gives";
  ZkArray<ZkDbScaleCarrier> carriers;
  EXPECT_EQ(Zenk::eInvalidInput, zkdbGetScaleCarriers(&drawing->db(), id(0x101), carriers));
}

TEST_F(AnnotationTest, MovingCarriersPutsTheKeptScaleOnEachObjectOnce) {
  ZkDbObjectIdArray from, to;
  from.append(drawing->scale("1:100"));
  from.append(drawing->scale("1:200"));
  to.append(drawing->scale("1:50"));
  // The lists are read in pairs, entry k of the first going into entry k of the second, so merging
  // two scales into one names the target twice.
  to.append(drawing->scale("1:50"));
  std::int32_t moved = 0;
  ASSERT_EQ(Zenk::eOk, zkdbMoveScaleCarriers(&drawing->db(), from, to, moved));
  // Counts objects, not replaced scales: the nine carriers of 1:100 include 103, which also gave
  // up 1:200 but counts once.
  EXPECT_EQ(9, moved) << "103 carried both";
  // The object already had the target scale, so 1:100 simply goes and 1:50 is not entered a second
  // time.
  EXPECT_EQ((std::vector<std::string>{"1:50"}), drawing->scalesOf(0x101)) << "carried 1:50 and 1:100";
  EXPECT_EQ((std::vector<std::string>{"1:50"}), drawing->scalesOf(0x104)) << "carried 1:100 only";
  EXPECT_EQ((std::vector<std::string>{"1:50"}), drawing->scalesOf(0x33)) << "a definition inside a block";
  EXPECT_TRUE(carriersOf(*drawing, "1:100").empty());
  EXPECT_TRUE(carriersOf(*drawing, "1:200").empty());
  EXPECT_NE(nullptr, context(L"1:100")) << "the merged scales stay in the list";
  EXPECT_TRUE(drawing->db().modified());

  // Bad input changes nothing.
  const auto before = drawing->scalesOf(0x102);
  const auto ids = [&](std::initializer_list<ZkDbObjectId> list) {
    ZkDbObjectIdArray a;
    for (const auto& i : list) a.append(i);
    return a;
  };
  const ZkDbObjectId s20 = drawing->scale("1:20"), s50 = drawing->scale("1:50"), s10 = drawing->scale("1:10");
  // The lists are checked as a whole before anything moves. In the second row 1:20 into 1:50 would
  // be fine alone, but the text beside it refuses the call. In a chain, 1:20 would go into 1:50
  // while 1:50 goes into 1:10, so the outcome would hang on the order.
  for (const auto& [from, to] : std::vector<std::pair<ZkDbObjectIdArray, ZkDbObjectIdArray>>{
           {ids({s50}), ids({s50})},                  // into itself
           {ids({s20, id(0x101)}), ids({s50, s50})},  // a text is no scale
           {ids({s20}), ids({s50, s10})},             // lengths differ
           {ids({s20, s20}), ids({s50, s10})},        // one scale into two
           {ids({s20, s50}), ids({s50, s10})},        // a chain
       })
    EXPECT_EQ(Zenk::eInvalidInput, zkdbMoveScaleCarriers(&drawing->db(), from, to, moved));
  // A refused call sets the count back; it still held 9 from the move above.
  EXPECT_EQ(0, moved);
  EXPECT_EQ(before, drawing->scalesOf(0x102));
  EXPECT_EQ(1u, carriersOf(*drawing, "1:20").size());
}

// Many objects in one call: each gains what it lacks, then loses what it
// carries then, never its last scale; each says why it could not change.
TEST_F(AnnotationTest, ChangingManyObjectsAddsThenRemovesWithAStatusEach) {
  // Names have to exist in the floorplan, since a missing one would put a null pointer in the
  // list.
  const auto contexts = [&](std::initializer_list<const wchar_t*> names) {
    ZkArray<const ZkDbObjectContext*> out;
    for (const wchar_t* n : names) out.append(context(n));
    return out;
  };
  const auto objects = [&](std::initializer_list<std::uint64_t> handles) {
    ZkDbObjectIdArray out;
    for (std::uint64_t h : handles) out.append(id(h));
    return out;
  };
  using Names = std::vector<std::string>;
  // Read before the call, as the expected result for an object on a locked layer is whatever it
  // had.
  const Names locked = drawing->scalesOf(0x10A);
  ZkArray<Zenk::ErrorStatus> statuses;
  // The third argument lists the scales to add, the fourth those to remove. Adding comes first for
  // a reason: 0x104 carries only 1:100, which could not go as the last scale had 1:20 not been
  // added before it.
  ASSERT_EQ(Zenk::eOk, zkdbChangeObjectContexts(objects({0x101, 0x104, 0x109, 0x10A, 0x10C}), contexts({L"1:20"}),
                                                contexts({L"1:100", L"1:50"}), statuses));
  // Fatal, because the loop below reads five entries by index. They come in the order of the ids
  // passed in.
  ASSERT_EQ(5, statuses.length());
  const struct {
    std::uint64_t handle;
    Zenk::ErrorStatus status;
    Names after;
  } expected[] = {
      {0x101, Zenk::eOk, {"1:20"}},                  // carried 1:50 and 1:100
      {0x104, Zenk::eOk, {"1:20"}},                  // carried 1:100
      {0x109, Zenk::eNotApplicable, {}},             // not annotative
      {0x10A, Zenk::eOnLockedLayer, locked},
      {0x10C, Zenk::eNotApplicable, {}},             // a proxy has no context extension
  };
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(expected[k].status, statuses[k]) << std::hex << expected[k].handle;
    EXPECT_EQ(expected[k].after, drawing->scalesOf(expected[k].handle)) << std::hex << expected[k].handle;
  }
  // The call opens the objects itself and has to close them again, those it could not change
  // included.
  EXPECT_EQ(0u, drawing->db().openObjectCount());

  // The last scale stays; a scale gained is lost again in the same call.
  ASSERT_EQ(Zenk::eOk, zkdbChangeObjectContexts(objects({0x104}), contexts({L"1:200"}), contexts({L"1:200", L"1:20"}),
                                                statuses));
  // 0x104 holds 1:20, gains 1:200 and loses it again; then 1:20 is kept as the last one. Unlike
  // removeContext(), which reports eLastScale, this call counts a kept last scale as success.
  EXPECT_EQ(Zenk::eOk, statuses[0]);
  EXPECT_EQ((Names{"1:20"}), drawing->scalesOf(0x104)) << "1:200 gained and lost again; 1:20, the last one, stays";
  // With nothing to add, the proxy succeeds; it was the scale to add that gave eNotApplicable
  // above.
  ASSERT_EQ(Zenk::eOk, zkdbChangeObjectContexts(objects({0x10C}), contexts({}), contexts({L"1:20"}), statuses));
  EXPECT_EQ(Zenk::eOk, statuses[0]) << "a proxy has nothing to lose";

  // A context of another drawing changes nothing.
  auto other = db::Database::newDrawing();
  ZkArray<const ZkDbObjectContext*> foreign;
  foreign.append(other->objectContextManager()->contextCollection(zkdbAnnotationScaleCollectionName())->getContext(
      ZkString(L"1:1")));
  EXPECT_EQ(Zenk::eInvalidInput, zkdbChangeObjectContexts(objects({0x104}), foreign, contexts({}), statuses));
  // An invalid context refuses the whole call, so there are no statuses for single objects. Check
  // the returned status before indexing the array.
  EXPECT_EQ(0, statuses.length());
  EXPECT_EQ((Names{"1:20"}), drawing->scalesOf(0x104));
}

// The call fails as a whole on entry, and then for each object about to change.
TEST_F(AnnotationTest, ChangingManyObjectsFailsWholeOrObjectByObject) {
  // The order matters: the second part lets the fault hit the first object, 0x101, and expects
  // 0x104 to be changed all the same.
  ZkDbObjectIdArray ids;
  ids.append(id(0x101));
  ids.append(id(0x104));
  ZkArray<const ZkDbObjectContext*> add, none;
  add.append(context(L"1:20"));
  ZkArray<Zenk::ErrorStatus> statuses;
  {
    // n counts how often the fault point has been reached under this hook. The first time is the
    // entry of the call, so the whole call fails.
    faults::HookScope hook([](const std::string& op, int n) { return op == "zkdbChangeObjectContexts" && n == 1; });
    EXPECT_EQ(Zenk::eNoDatabase, zkdbChangeObjectContexts(ids, add, none, statuses));
  }
  EXPECT_EQ((std::vector<std::string>{"1:50", "1:100"}), drawing->scalesOf(0x101)) << "nothing changed";
  {
    // A new hook counts from one again: entry is 1, the first object 2. Only that object is
    // refused, and the call itself still returns eOk.
    faults::HookScope hook([](const std::string& op, int n) { return op == "zkdbChangeObjectContexts" && n == 2; });
    ASSERT_EQ(Zenk::eOk, zkdbChangeObjectContexts(ids, add, none, statuses));
  }
  ASSERT_EQ(2, statuses.length());
  EXPECT_EQ(Zenk::eWasNotOpenForWrite, statuses[0]);
  EXPECT_EQ((std::vector<std::string>{"1:50", "1:100"}), drawing->scalesOf(0x101)) << "the refused one keeps its scales";
  EXPECT_EQ(Zenk::eOk, statuses[1]);
  // 0x104 started with 1:100 and gained 1:20, so a failure on one object does not stop those after
  // it.
  EXPECT_EQ((std::vector<std::string>{"1:100", "1:20"}), drawing->scalesOf(0x104));
}

TEST_F(AnnotationTest, CarrierServicesFailAtTheirFaultPoints) {
  ZkDbObjectIdArray from, into;
  from.append(drawing->scale("1:100"));
  into.append(drawing->scale("1:50"));
  ZkArray<ZkDbScaleCarrier> carriers;
  ZkArray<std::int32_t> counts;
  std::int32_t moved = 0;
  for (const char* name : {"zkdbGetScaleCarriers", "zkdbCountScaleCarriers", "zkdbMoveScaleCarriers"}) {
    const std::string failing = name;
    // The hook lasts for one pass of the loop and fails only the service named in that pass.
    faults::HookScope hook([failing](const std::string& op, int) { return op == failing ? 1 : 0; });
    const std::string n = name;
    // The last branch takes whatever name the first two do not match, so a further name in the
    // list needs a branch of its own.
    const Zenk::ErrorStatus status =
        n == "zkdbGetScaleCarriers"     ? zkdbGetScaleCarriers(&drawing->db(), drawing->scale("1:100"), carriers)
        : n == "zkdbCountScaleCarriers" ? zkdbCountScaleCarriers(&drawing->db(), from, counts)
                                        : zkdbMoveScaleCarriers(&drawing->db(), from, into, moved);
    EXPECT_NE(Zenk::eOk, status) << name;
  }
  // 0x101 carries 1:100, so a move that had gone ahead would have left it with 1:50 alone.
  EXPECT_EQ((std::vector<std::string>{"1:50", "1:100"}), drawing->scalesOf(0x101)) << "nothing moved";
}

}  // namespace
