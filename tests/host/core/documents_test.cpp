/*
 * Covers the document manager, the locks on its documents and the product name of the host.
 * Documents are opened through scope objects, and the tests follow which one is current and how
 * many locks it holds as scopes begin and end. The manager is shared by the whole process, so a
 * test that left a document open would break the first one, which needs none.
 */
#include <gtest/gtest.h>

#include "test_database.h"
#include "zk/zkdocs.h"
#include "zkhost/core/application.h"
#include "zkhost/core/documents.h"

namespace {

TEST(Documents, NoDocumentMeansNoLock) {
  // A precondition and not the point of the test: with a document open, the lock below would
  // succeed.
  ASSERT_EQ(zkDocManagerPtr()->curDocument(), nullptr);
  ZkAxDocLock lock;
  EXPECT_EQ(lock.status(), Zenk::eNoDatabase);
}

TEST(Documents, LocksNestAndEndWithTheirScope) {
  zkhost::DocumentScope scope(std::make_unique<EmptyTestDatabase>(), "/tmp/plan.zkd");
  ZkApDocument* doc = zkDocManagerPtr()->curDocument();
  ASSERT_EQ(doc, scope.document());
  EXPECT_NE(doc->database(), nullptr);
  EXPECT_STREQ(doc->fileName(), L"/tmp/plan.zkd");
  EXPECT_FALSE(doc->isLocked());
  {
    ZkAxDocLock outer;
    EXPECT_EQ(outer.status(), Zenk::eOk);
    {
      // The outer lock took the current document by default and this one names it; both add to the
      // same count, which reaches 2.
      ZkAxDocLock inner(doc);
      EXPECT_EQ(doc->lockCount(), 2);
      // A locked document cannot be closed under its locks.
      EXPECT_EQ(zkhost::documentManager().closeDocument(doc), Zenk::eLockViolation);
    }
    EXPECT_EQ(doc->lockCount(), 1);
    EXPECT_TRUE(doc->isLocked());
  }
  EXPECT_FALSE(doc->isLocked());
  // The count is already zero, so an extra unlock is refused and cannot push it below zero.
  EXPECT_EQ(zkDocManagerPtr()->unlockDocument(doc), Zenk::eNotApplicable);  // nothing to unlock
}

TEST(Documents, TheLastOpenedIsCurrentUntilClosed) {
  auto& manager = zkhost::documentManager();
  zkhost::DocumentScope first(std::make_unique<EmptyTestDatabase>());
  {
    zkhost::DocumentScope second(std::make_unique<EmptyTestDatabase>(), "b.zkd");
    EXPECT_EQ(manager.currentDocument(), second.document());
    // Being current can be changed by hand, without closing the document that was opened last.
    EXPECT_EQ(manager.setCurDocument(first.document()), Zenk::eOk);
    EXPECT_EQ(manager.curDocument(), first.document());
    EXPECT_EQ(manager.documents().size(), 2u);
    EXPECT_STREQ(first.document()->fileName(), L"");
  }
  EXPECT_EQ(manager.curDocument(), first.document());
  EXPECT_EQ(manager.openDocument(nullptr, "x"), nullptr);
  EXPECT_EQ(manager.lockDocument(nullptr), Zenk::eNoDatabase);
  // A document the manager does not know is refused everywhere.
  zkhost::Document stranger(std::make_unique<EmptyTestDatabase>(), "");
  // The stranger was constructed directly and never opened through the manager, so it is a valid
  // object that the manager has no entry for.
  EXPECT_EQ(manager.lockDocument(&stranger), Zenk::eKeyNotFound);
  EXPECT_EQ(manager.setCurDocument(&stranger), Zenk::eKeyNotFound);
  EXPECT_EQ(manager.closeDocument(&stranger), Zenk::eKeyNotFound);
}

// A database that keeps the document's variables itself.
class HoldingDatabase : public EmptyTestDatabase, public zkhost::VariableHolder {
 public:
  zkhost::VariableStore& variables() override { return mVars; }
  // Public so that the test can compare its address with the store the document hands out.
  zkhost::VariableStore mVars{zkhost::VarScope::kDrawing};
};

TEST(Documents, VariablesLiveWithADatabaseThatHoldsThem) {
  auto db = std::make_unique<HoldingDatabase>();
  // Taken before the move, which leaves db null. It stays usable because the scope holds the
  // database until the end of the test.
  HoldingDatabase* raw = db.get();
  zkhost::DocumentScope scope(std::move(db));
  EXPECT_EQ(&scope.document()->variables(), &raw->mVars);
  zkhost::DocumentScope plain(std::make_unique<EmptyTestDatabase>());
  EXPECT_NE(&plain.document()->variables(), &raw->mVars);
}

TEST(Application, ProductNameIsAHostSetting) {
  EXPECT_STREQ(zkdbHostApplicationServices()->product(), L"Zenkor");
  zkhost::setProductName("Zenkor Maß");
  EXPECT_STREQ(zkdbHostApplicationServices()->product(), L"Zenkor Maß");
  // The name outlives the test, so it is put back for tests that expect the default.
  zkhost::setProductName("Zenkor");
}

}  // namespace
