/*
 * Tests the runtime class system, the system registry and the protocol extensions that attach an
 * object to a class. Three small classes form the material: Circle derives from Shape, and
 * Describer stands apart from both. Casts and extension lookups both follow the chain of parents,
 * and the registry stores base pointers that a cast must turn into the wanted service.
 */
#include <gtest/gtest.h>

#include "zk/zkedcmd.h"
#include "zk/zkrx.h"
#include "zkhost/core/rx.h"

namespace {

class Shape : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(Shape)
};
class Circle : public Shape {
  ZKRX_DECLARE_MEMBERS(Circle)
};
class Describer : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(Describer)
 public:
  explicit Describer(std::string what) : what(std::move(what)) {}
  // Tells the tests which of several registered describers a query has returned.
  std::string what;
};
ZKRX_DEFINE_MEMBERS(Shape, ZkRxObject)
ZKRX_DEFINE_MEMBERS(Circle, Shape)
ZKRX_DEFINE_MEMBERS(Describer, ZkRxObject)

TEST(RuntimeClasses, NamesParentsAndCasts) {
  EXPECT_STREQ(Circle::desc()->name(), L"Circle");
  EXPECT_EQ(Circle::desc()->myParent(), Shape::desc());
  EXPECT_TRUE(Circle::desc()->isDerivedFrom(ZkRxObject::desc()));
  EXPECT_FALSE(Shape::desc()->isDerivedFrom(Circle::desc()));
  Circle circle;
  Shape shape;
  // A cast succeeds towards a parent class and gives null towards a derived or unrelated one; a
  // null object gives null and is not an error.
  EXPECT_EQ(Shape::cast(&circle), &circle);
  EXPECT_EQ(Circle::cast(&shape), nullptr);
  EXPECT_EQ(Describer::cast(&circle), nullptr);
  EXPECT_EQ(Shape::cast(nullptr), nullptr);
}

TEST(SystemRegistry, HoldsTheHostServicesUnderTheirClasses) {
  ZkRxDictionary* reg = zkrxSysRegistry();
  ASSERT_NE(reg, nullptr);
  ZkRxObject* commands = reg->at(L"ZENK_REGISTERED_COMMANDS");
  ZkRxObject* linker = reg->at(L"DynamicLinker");
  // Each entry is cast to its own class and to the other one, so swapped entries would show up.
  EXPECT_NE(ZkEdCommandStack::cast(commands), nullptr);
  EXPECT_EQ(ZkRxDynamicLinker::cast(commands), nullptr);
  EXPECT_NE(ZkRxDynamicLinker::cast(linker), nullptr);
  EXPECT_EQ(ZkEdCommandStack::cast(linker), nullptr);
  EXPECT_EQ(reg->at(L"NoSuchEntry"), nullptr);
  EXPECT_EQ(reg->at(L"dynamiclinker"), nullptr);  // keys are exact
  EXPECT_EQ(reg->at(nullptr), nullptr);
}

TEST(SystemRegistry, OwnEntriesComeAndGoTheHostsStay) {
  ZkRxDictionary* reg = zkrxSysRegistry();
  auto* first = new Shape();
  EXPECT_EQ(reg->atPut(L"TestShape", first), nullptr);
  EXPECT_EQ(reg->at(L"TestShape"), first);
  auto* second = new Circle();
  // atPut hands back the object it displaced and the registry no longer holds it, so the caller
  // has to delete it. The same goes for remove.
  std::unique_ptr<ZkRxObject> old(reg->atPut(L"TestShape", second));
  EXPECT_EQ(old.get(), first);
  std::unique_ptr<ZkRxObject> removed(reg->remove(L"TestShape"));
  EXPECT_EQ(removed.get(), second);
  EXPECT_EQ(reg->remove(L"TestShape"), nullptr);

  ZkRxObject* host = reg->at(L"DynamicLinker");
  Shape intruder;
  // Getting the new object back, and not the old one, is the sign of a refusal. The intruder lives
  // on the stack, so a registry that kept it would be left with a dangling pointer.
  EXPECT_EQ(reg->atPut(L"DynamicLinker", &intruder), &intruder);  // refused: handed back
  EXPECT_EQ(reg->remove(L"ZENK_REGISTERED_COMMANDS"), nullptr);
  EXPECT_EQ(reg->at(L"DynamicLinker"), host);
  EXPECT_EQ(reg->atPut(L"", &intruder), &intruder);
}

TEST(ProtocolExtensions, FoundThroughTheClassChain) {
  Circle circle;
  Shape shape;
  EXPECT_EQ(circle.queryX(Describer::desc()), nullptr);
  {
    zkhost::ProtocolExtensionScope forShapes(Shape::desc(), Describer::desc(), std::make_shared<Describer>("shape"));
    ASSERT_EQ(forShapes.status(), Zenk::eOk);
    // The extension was added for Shape only; the query on a Circle finds it one step up the
    // chain.
    auto* d = Describer::cast(circle.queryX(Describer::desc()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->what, "shape");
    {
      zkhost::ProtocolExtensionScope forCircles(Circle::desc(), Describer::desc(),
                                                std::make_shared<Describer>("circle"));
      // The nearest class wins: Circle's own extension hides the one of Shape, while a plain Shape
      // still gets its own. Once the inner scope ends, the circle falls back to "shape".
      EXPECT_EQ(Describer::cast(circle.queryX(Describer::desc()))->what, "circle");
      EXPECT_EQ(Describer::cast(shape.queryX(Describer::desc()))->what, "shape");
    }
    EXPECT_EQ(Describer::cast(circle.queryX(Describer::desc()))->what, "shape");
    // A query looks for extensions only, so asking a circle for its own class gives null.
    EXPECT_EQ(circle.queryX(Circle::desc()), nullptr);
    EXPECT_EQ(circle.queryX(nullptr), nullptr);
  }
  EXPECT_EQ(circle.queryX(Describer::desc()), nullptr);
}

TEST(ProtocolExtensions, RefusesAnExtensionOfAnotherClass) {
  // A Circle is not a Describer. Accepting it would make the cast after a query give null although
  // an extension had been found.
  EXPECT_EQ(zkhost::addProtocolExtension(Shape::desc(), Describer::desc(), std::make_shared<Circle>()),
            Zenk::eInvalidInput);
  EXPECT_EQ(zkhost::addProtocolExtension(nullptr, Describer::desc(), std::make_shared<Describer>("x")),
            Zenk::eInvalidInput);
  // Nothing to remove, which shows that the refused calls above stored nothing.
  EXPECT_EQ(zkhost::removeProtocolExtension(Shape::desc(), Describer::desc()), Zenk::eKeyNotFound);
  Circle circle;
  EXPECT_EQ(circle.queryX(Describer::desc()), nullptr);
}

}  // namespace
