// Annotation scales: the collection and its contexts, the protocol
// extensions, referenced scales and the unit scale.
#include <gtest/gtest.h>

#include "current_drawing.h"
#include "zk/zkdbanno.h"

using namespace zkhost;

namespace {

class AnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drawing = CurrentDrawing::floorplan();
    collection = drawing->db().objectContextManager()->contextCollection(zkdbAnnotationScaleCollectionName());
    ASSERT_NE(nullptr, collection);
  }
  void TearDown() override { EXPECT_EQ(0u, drawing->db().openObjectCount()); }
  ZkDbObjectId id(std::uint64_t handle) const { return drawing->id(handle); }
  ZkDbObjectContext* context(const wchar_t* name) const { return collection->getContext(ZkString(name)); }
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
  EXPECT_EQ(nullptr, context(L"1:5")) << "names are compared exactly";
  EXPECT_TRUE(collection->hasContext(ZkString(L"Site|1:500")));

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
  EXPECT_EQ(drawing->scaleNames(), names);
  EXPECT_EQ((std::vector<std::string>{"Site|1:500", "Site|1:1000"}), xrefs);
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
  EXPECT_DOUBLE_EQ(0.02, ratio);
  EXPECT_EQ(0x23, scale->uniqueIdentifier());
  ReadableZkDbObject<ZkDbScale> object(scale->scaleId());
  ASSERT_TRUE(object);
  ZkString name;
  EXPECT_EQ(Zenk::eOk, object->scaleName(name));
  EXPECT_EQ(L"1:50", name.wstr());
  EXPECT_FALSE(object->isUnitScale());
  EXPECT_FALSE(object->isFromExternalReference());
}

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
    EXPECT_EQ(c.annotative, pe && pe->annotative(obj.object()));
    EXPECT_EQ(c.hasContextExtension, ZkDbObjectContextPE::getObjectContextPE(obj.object()) != nullptr);
  }
  EXPECT_EQ(nullptr, ZkDbObjectContextPE::getObjectContextPE(nullptr));
}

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
  EXPECT_EQ(Zenk::eWasNotOpenForWrite, pe->removeContext(kitchen.object(), *context(L"1:50")));
  {
    WritableZkDbObject writer;
    ASSERT_EQ(Zenk::eOk, writer.replaceObject(kitchen.object(), true));
    EXPECT_EQ(Zenk::eOk, pe->addContext(kitchen.object(), *context(L"1:20")));
    EXPECT_EQ(Zenk::eOk, pe->addContext(kitchen.object(), *context(L"1:20"))) << "adding twice changes nothing";
    EXPECT_EQ((std::vector<std::string>{"1:50", "1:100", "1:20"}), drawing->scalesOf(0x101));
    EXPECT_EQ(Zenk::eOk, pe->removeContext(kitchen.object(), *context(L"1:50")));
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
  drawing->db().setUnitScale(ZkDbObjectId());
  EXPECT_EQ(nullptr, zkdbGetUnitScaleContext(&drawing->db()));
}

TEST_F(AnnotationTest, RenamingAContextKeepsNamesUnique) {
  ZkDbObjectContext* c = context(L"1:10");
  EXPECT_EQ("1:10", nameOf(c));
  EXPECT_EQ(Zenk::eDuplicateKey, c->setName(ZkString(L"1:50")));
  EXPECT_EQ(Zenk::eDuplicateKey, c->setName(ZkString(L"SITE|1:500"))) << "without regard to case";
  EXPECT_EQ(Zenk::eInvalidInput, c->setName(ZkString(L"")));
  EXPECT_EQ(Zenk::eOk, c->setName(ZkString(L"1:10 detail")));
  EXPECT_EQ(c, context(L"1:10 detail"));
  EXPECT_EQ("1:10 detail", nameOf(c)) << "the name read before is not kept";
  drawing->db().setScale(drawing->db().findScale("1:10 detail"), "1:10 plan", 1, 10);
  EXPECT_EQ("1:10 plan", nameOf(c));
}

TEST_F(AnnotationTest, ErasingAScaleTakesItFromEveryObject) {
  drawing->db().erase(drawing->scale("1:100"));
  EXPECT_EQ(nullptr, context(L"1:100"));
  EXPECT_EQ((std::vector<std::string>{"1:50"}), drawing->scalesOf(0x101));
  EXPECT_TRUE(id(0x24).isErased());
  ReadableZkDbObject<ZkDbScale> gone(id(0x24));
  EXPECT_EQ(Zenk::eWasErased, gone.openStatus());
}

}  // namespace
