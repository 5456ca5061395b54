// Documents, their locks, and the application's services.
#include "zkhost/core/documents.h"

#include <algorithm>

#include "zkhost/core/application.h"
#include "zkhost/core/faults.h"
#include "zkhost/core/strings.h"

namespace zkhost {

// Owns the open documents, tracks which one is current, and counts the locks taken on them.
// openDocument stores a document and makes it current; closeDocument refuses while it is locked
// and otherwise destroys it. Two guards wrap these calls: DocumentScope opens and closes a
// document, and ZkAxDocLock locks and unlocks one. The free functions at the end give modules the
// same manager and application services that the host uses.
Document::Document(std::unique_ptr<ZkDbDatabase> database, std::string path)
    : mDatabase(std::move(database)), mVariables(nullptr) {
  // A database that holds variables shares its store with the document, so both see the same
  // values; mVariables then points into the database this document owns. Any other database gets a
  // separate store kept by the document.
  if (auto* holder = dynamic_cast<VariableHolder*>(mDatabase.get())) {
    mVariables = &holder->variables();
  } else {
    mOwnVariables = std::make_unique<VariableStore>(VarScope::kDrawing);
    mVariables = mOwnVariables.get();
  }
  setPath(std::move(path));
}

Document::~Document() = default;

void Document::setPath(std::string path) {
  mPath = std::move(path);
  // The wide copy has to change together with mPath.
  mFileName = utf8ToWide(mPath);
}

class HostDocManager : public DocumentManager {
 public:
  ZkApDocument* curDocument() const override { return mCurrent; }
  Document* currentDocument() const override { return mCurrent; }

  Zenk::ErrorStatus lockDocument(ZkApDocument* doc) override {
    Document* d = find(doc);
    // Null and unknown documents get different errors: eNoDatabase for no document at all,
    // eKeyNotFound for one that isn't open here.
    if (!d) return doc ? Zenk::eKeyNotFound : Zenk::eNoDatabase;
    // Locks are counted, so nested locks each need their own unlock; an unlock at zero is refused,
    // which keeps the count from going below it.
    ++d->mLocks;
    return Zenk::eOk;
  }

  Zenk::ErrorStatus unlockDocument(ZkApDocument* doc) override {
    Document* d = find(doc);
    if (!d) return doc ? Zenk::eKeyNotFound : Zenk::eNoDatabase;
    if (d->mLocks == 0) return Zenk::eNotApplicable;
    --d->mLocks;
    return Zenk::eOk;
  }

  Document* openDocument(std::unique_ptr<ZkDbDatabase> database, std::string path) override {
    if (!database) return nullptr;
    mDocuments.push_back(std::make_unique<Document>(std::move(database), std::move(path)));
    // The vector holds pointers, so a document keeps its address when the vector grows or others
    // close.
    mCurrent = mDocuments.back().get();
    return mCurrent;
  }

  Zenk::ErrorStatus closeDocument(ZkApDocument* doc) override {
    Document* d = find(doc);
    if (!d) return Zenk::eKeyNotFound;
    if (d->isLocked()) return Zenk::eLockViolation;
    std::erase_if(mDocuments, [&](const auto& p) { return p.get() == d; });
    // d has been destroyed by now and serves only as an address to compare. The most recently
    // opened of the remaining documents becomes current.
    if (mCurrent == d) mCurrent = mDocuments.empty() ? nullptr : mDocuments.back().get();
    return Zenk::eOk;
  }

  Zenk::ErrorStatus setCurDocument(ZkApDocument* doc) override {
    Document* d = find(doc);
    if (!d) return Zenk::eKeyNotFound;
    mCurrent = d;
    return Zenk::eOk;
  }

  std::vector<Document*> documents() const override {
    std::vector<Document*> out;
    for (const auto& d : mDocuments) out.push_back(d.get());
    return out;
  }

 private:
  Document* find(ZkApDocument* doc) const {
    // The pointer is compared and not dereferenced, so a document that has since been closed is
    // simply not found.
    for (const auto& d : mDocuments)
      if (d.get() == doc) return d.get();
    return nullptr;
  }

  std::vector<std::unique_ptr<Document>> mDocuments;
  Document* mCurrent = nullptr;
};

DocumentManager& documentManager() {
  static auto* manager = new HostDocManager();
  return *manager;
}

DocumentScope::DocumentScope(std::unique_ptr<ZkDbDatabase> database, std::string path)
    : mDoc(documentManager().openDocument(std::move(database), std::move(path))) {}

DocumentScope::~DocumentScope() {
  // The result is dropped: a document that is still locked stays open after the scope ends.
  if (mDoc) documentManager().closeDocument(mDoc);
}

// --- Application ------------------------------------------------------------------

namespace {
class HostApplicationServices : public ZkDbHostApplicationServices {
 public:
  const wchar_t* product() const override { return mProduct.c_str(); }
  std::wstring mProduct = L"Zenkor";
};

HostApplicationServices& services() {
  static auto* s = new HostApplicationServices();
  return *s;
}
}  // namespace

// Replacing the string may invalidate a pointer that product() returned earlier.
void setProductName(const std::string& name) { services().mProduct = utf8ToWide(name); }
std::string productName() { return wideToUtf8(services().mProduct); }

}  // namespace zkhost

ZkApDocManager* zkDocManagerPtr() { return &zkhost::documentManager(); }

ZkDbHostApplicationServices* zkdbHostApplicationServices() { return &zkhost::services(); }

ZkAxDocLock::ZkAxDocLock() : ZkAxDocLock(zkhost::documentManager().curDocument()) {}

ZkAxDocLock::ZkAxDocLock(ZkApDocument* doc) {
  if (!doc) return;  // no document: eNoDatabase, nothing to unlock later
  if (zkhost::faults::injectedFault("ZkAxDocLock")) {
    mStatus = Zenk::eLockViolation;
    return;
  }
  mStatus = zkhost::documentManager().lockDocument(doc);
  // mDoc is set only after a successful lock, so the destructor doesn't undo a lock this object
  // failed to take.
  if (mStatus == Zenk::eOk) mDoc = doc;
}

ZkAxDocLock::~ZkAxDocLock() {
  if (mDoc) zkhost::documentManager().unlockDocument(mDoc);
}
