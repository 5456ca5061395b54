// The fault facility: which operation a FailNth fails and what it reports,
// hooks that nest, and host calls that fail without changing anything.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drawing_fixture.h"
#include "zk/zkdbanno.h"
#include "zk/zkdocs.h"
#include "zk/zkedss.h"
#include "zk/zkscalelist.h"
#include "zk/zkvars.h"
#include "zkhost/core/faults.h"
#include "zkhost/db/selection.h"
#include "zkhost/files/settings.h"

namespace {

using zkhost::faults::FailNth;
using zkhost::faults::HookScope;

// Each call makes one host call that can fail, so the tests can count operations by counting
// calls. A failed read gives -1, which differs from the 0 and 1 these variables hold here.
int readShort(const wchar_t* name) {
  resbuf rb;
  return zkedGetVar(name, &rb) == ZKRTNORM ? rb.resval.rint : -1;
}

// Each block has its own FailNth, which counts from 1 and stops acting at the end of the block.
// The three blocks cover one failure, a number that is not reached, and failure from the second
// call on.
TEST(FaultFacility, FailNthFailsThatOperationOnceAndTellsWhichItWas) {
  auto drawing = OpenDrawing::example();
  {
    FailNth fault(3);
    EXPECT_EQ(readShort(L"MEASUREMENT"), 1);
    EXPECT_EQ(readShort(L"HIDEXREFSCALES"), 1);
    EXPECT_FALSE(fault.fired());
    EXPECT_EQ(readShort(L"MEASUREMENT"), -1) << "the third call fails";
    EXPECT_EQ(readShort(L"MEASUREMENT"), 1) << "and only that one";
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(fault.failedOperation(), "zkedGetVar");
    EXPECT_EQ(fault.failedNumber(), 3);
    // The count covers calls that pass as well as the one that fails, and it goes on after the
    // fault.
    EXPECT_EQ(fault.operations(), 4);
  }
  {
    // One call is made and 100 is never reached. The empty name and the number 0 are how a run
    // without a fault reports itself.
    FailNth fault(100);
    EXPECT_EQ(readShort(L"MEASUREMENT"), 1);
    EXPECT_FALSE(fault.fired());
    EXPECT_EQ(fault.failedOperation(), "");
    EXPECT_EQ(fault.failedNumber(), 0);
  }
  {
    FailNth fault(2, FailNth::Mode::kPersistent);
    EXPECT_EQ(readShort(L"MEASUREMENT"), 1);
    EXPECT_EQ(readShort(L"MEASUREMENT"), -1);
    resbuf one;
    // The type tells the host which member of the value to read, so it has to be set along with
    // the number.
    one.restype = ZKRTSHORT;
    one.resval.rint = 1;
    EXPECT_EQ(zkedSetVar(L"ANNOALLVISIBLE", &one), ZKRTERROR) << "every call after the second fails too";
    EXPECT_EQ(fault.failedOperation(), "zkedGetVar") << "the first one failed is reported";
    EXPECT_EQ(fault.failedNumber(), 2);
    // The counts are kept by operation name and include the calls that failed after the first,
    // which the two checks above do not show.
    EXPECT_EQ(fault.failedOperations(), (std::map<std::string, int>{{"zkedGetVar", 1}, {"zkedSetVar", 1}}));
  }
  // The value is still 0, so the refused write above did not get through.
  EXPECT_EQ(readShort(L"ANNOALLVISIBLE"), 0);
  EXPECT_EQ(readShort(L"MEASUREMENT"), 1) << "nothing fails once the scope is gone";
}

// Three reads are made, but the outer hook sees two: while the inner one is in place it takes the
// calls alone. The outer numbers then go from 1 to 2, without a gap for the read it did not see.
TEST(FaultFacility, AnInnerHookComesAndGoesWithoutDisturbingTheOuterOne) {
  auto drawing = OpenDrawing::example();
  std::vector<std::string> outer;
  HookScope outerHook([&](const std::string& op, int n) {
    outer.push_back(op + " " + std::to_string(n));
    // Returning 0 lets the call go on as usual; the hook just records it.
    return 0;
  });
  readShort(L"MEASUREMENT");
  {
    FailNth inner(1);
    EXPECT_EQ(readShort(L"MEASUREMENT"), -1);
  }
  readShort(L"MEASUREMENT");
  EXPECT_EQ(outer, (std::vector<std::string>{"zkedGetVar 1", "zkedGetVar 2"})) << "counts go on where they were";
}

// A call the module makes that changes the drawing, the settings or the
// host's state, and the status it gives when it fails.
struct ChangingCall {
  // This has to be exactly the operation name the host reports, because the hook picks the call to
  // fail by comparing the two.
  const char* name;
  // The result is a plain int so that the ZKRT codes and the Zenk error statuses fit in one table.
  std::function<int(OpenDrawing&)> call;
  int failure;
};

// The entry points to a buffer allocated here, with one place more for the terminator. The caller
// must free it with delete[] once the host call is over; copies of the entry share the same
// buffer.
ZkScaleEntry record(const wchar_t* name, double drawing) {
  auto* buf = new wchar_t[std::wcslen(name) + 1];
  std::wcscpy(buf, name);
  return ZkScaleEntry{buf, 1, drawing};
}

// Opens an object for read, makes it writable and applies f to it and its context extension.
int onWritable(OpenDrawing& d, const char* hex,
               const std::function<int(ZkDbObject*, ZkDbObjectContextPE*, ZkDbObjectContextCollection*)>& f) {
  ReadableZkDbObject<ZkDbObject> obj(d.id(zkhost::db::parseHandleText(hex)));
  WritableZkDbObject write;
  // A result of -1 means the object could not be made writable and f did not run. The write
  // wrapper is declared after the read wrapper, so it is destroyed first, while the object is
  // still open.
  if (write.replaceObject(obj.object(), true) != Zenk::eOk) return -1;
  auto* collection = d.db().objectContextManager()->contextCollection(zkdbAnnotationScaleCollectionName());
  return f(obj.object(), ZkDbObjectContextPE::getObjectContextPE(obj.object()), collection);
}

// The state is recorded, one named operation is made to fail, and then the drawing, the default
// lists, the selection sets, the open objects and the document locks are compared with what they
// were.
TEST(FaultFacility, AFailedCallReturnsItsErrorAndChangesNothing) {
  FactorySettings settings;
  const std::vector<ChangingCall> calls = {
      {"zkedSetVar",
       [](OpenDrawing&) {
         resbuf rb;
         rb.restype = ZKRTSHORT;
         rb.resval.rint = 1;
         return zkedSetVar(L"ANNOALLVISIBLE", &rb);
       },
       ZKRTERROR},
      {"zkedSSGet",
       [](OpenDrawing&) {
         // The set name starts as zeros and is not freed here: a failed call must not create a
         // set, and the count of live sets below would show one.
         zkds_name ss = {0, 0};
         return zkedSSGet(L"_I", nullptr, nullptr, nullptr, ss);
       },
       ZKRTERROR},
      {"zkedSSSetFirst", [](OpenDrawing&) { return zkedSSSetFirst(nullptr, nullptr); }, ZKRTERROR},
      {"zkedUpdateScaleList",
       [](OpenDrawing&) {
         ZkScaleEntry old = record(L"1:10", 10), renamed = record(L"Detail", 10);
         int status = zkedUpdateScaleList(&old, &renamed, 1, nullptr);
         // The names are freed after the call has returned, since both entries point into these
         // buffers during it.
         delete[] old.name;
         delete[] renamed.name;
         return status;
       },
       ZKRTERROR},
      {"zkedResetAndEraseScaleList",
       [](OpenDrawing&) {
         ZkArray<ZkDbObjectId> ids;
         return zkedResetAndEraseScaleList(true, false, true, 2, ids, nullptr);
       },
       ZKRTERROR},
      {"zkedSetDefaultScaleList",
       [](OpenDrawing&) {
         ZkScaleEntry only = record(L"1:1", 1);
         ZkArray<std::int32_t> flags;
         flags.append(3);
         int status = zkedSetDefaultScaleList(&only, 1, flags);
         delete[] only.name;
         return status;
       },
       ZKRTERROR},
      {"ZkDbObjectContextPE::addContext",
       [](OpenDrawing& d) {
         return onWritable(d, "102", [](ZkDbObject* o, ZkDbObjectContextPE* pe, ZkDbObjectContextCollection* c) {
           // The result of getContext is dereferenced, so the example drawing has to contain the
           // scale 1:20.
           return static_cast<int>(pe->addContext(o, *c->getContext(ZkString(L"1:20"))));
         });
       },
       Zenk::eWasNotOpenForWrite},
      {"ZkDbObjectContextPE::removeContext",
       [](OpenDrawing& d) {
         return onWritable(d, "101", [](ZkDbObject* o, ZkDbObjectContextPE* pe, ZkDbObjectContextCollection* c) {
           return static_cast<int>(pe->removeContext(o, *c->getContext(ZkString(L"1:50"))));
         });
       },
       Zenk::eWasNotOpenForWrite},
      {"ZkDbObject::upgradeOpen",
       [](OpenDrawing& d) {
         ReadableZkDbObject<ZkDbObject> obj(d.id(0x101));
         int status = obj->upgradeOpen();
         // The status by its name could suggest an object already open for writing. This check
         // shows that it is still open for reading alone.
         EXPECT_FALSE(obj->isWriteEnabled());
         return status;
       },
       Zenk::eWasOpenForWrite},
      {"ZkAxDocLock",
       [](OpenDrawing&) {
         ZkAxDocLock lock;
         // The constructor tries to take the lock and reports failure through its status. The
         // count is read while the object still exists, so a lock that was taken would show.
         EXPECT_EQ(zkDocManagerPtr()->curDocument()->lockCount(), 0);
         return static_cast<int>(lock.status());
       },
       Zenk::eLockViolation},
  };
  for (const ChangingCall& c : calls) {
    SCOPED_TRACE(c.name);
    auto drawing = OpenDrawing::example();
    // With an object preselected, the zkedSSSetFirst call that passes two nulls has a selection to
    // lose. It is set before the text is recorded, so both texts are taken with it.
    drawing->db().setImpliedSelection({drawing->id(0x101)});
    const std::string text = zkhost::files::drawingText(drawing->db());
    const zkhost::Settings settingsBefore = zkhost::appSettings();
    const std::size_t sets = zkhost::liveSelectionSetCount();
    {
      // The call is reached after the few it needs to get there: fail exactly it.
      HookScope hook([&](const std::string& op, int) { return op == c.name ? 1 : 0; });
      // The hook ends with this block, so the comparisons below run without it.
      EXPECT_EQ(c.call(*drawing), c.failure);
    }
    EXPECT_EQ(zkhost::files::drawingText(drawing->db()), text);
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(0), settingsBefore.defaultScaleList(0));
    EXPECT_EQ(zkhost::appSettings().defaultScaleList(1), settingsBefore.defaultScaleList(1));
    EXPECT_EQ(zkhost::liveSelectionSetCount(), sets);
    // The read and write wrappers must have closed their objects on the failing path as well.
    EXPECT_EQ(drawing->db().openObjectCount(), 0u);
    EXPECT_EQ(zkDocManagerPtr()->curDocument()->lockCount(), 0);
  }
}

}  // namespace
