// The host's side of documents: opening a drawing's database as a document,
// making it current, closing it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zk/zkdb.h"
#include "zk/zkdocs.h"
#include "zkhost/core/variables.h"

namespace zkhost {

// A database that keeps the drawing-scoped system variables itself (the
// drawing database does, so that its file holds them). A document on a
// database without it keeps them in a store of its own.
class VariableHolder {
 public:
  virtual ~VariableHolder() = default;
  virtual VariableStore& variables() = 0;
};

class Document : public ZkApDocument {
 public:
  Document(std::unique_ptr<ZkDbDatabase> database, std::string path);
  ~Document() override;

  ZkDbDatabase* database() const override { return mDatabase.get(); }
  const wchar_t* fileName() const override { return mFileName.c_str(); }
  bool isLocked() const override { return mLocks > 0; }
  int lockCount() const override { return mLocks; }

  const std::string& path() const { return mPath; }
  void setPath(std::string path);
  // The drawing-scoped system variables of this document.
  VariableStore& variables() const { return *mVariables; }

 private:
  friend class HostDocManager;
  std::unique_ptr<ZkDbDatabase> mDatabase;
  std::string mPath;
  std::wstring mFileName;
  std::unique_ptr<VariableStore> mOwnVariables;
  VariableStore* mVariables;
  int mLocks = 0;
};

class DocumentManager : public ZkApDocManager {
 public:
  // Opens a document on database (never null) and makes it current; the
  // manager owns it until closeDocument. path may be empty (unsaved).
  virtual Document* openDocument(std::unique_ptr<ZkDbDatabase> database, std::string path) = 0;
  // Closes a document. eLockViolation while it is locked, eKeyNotFound when
  // the manager does not know it. The next open document (if any) becomes current.
  virtual Zenk::ErrorStatus closeDocument(ZkApDocument* doc) = 0;
  // eKeyNotFound when the manager does not know doc.
  virtual Zenk::ErrorStatus setCurDocument(ZkApDocument* doc) = 0;
  virtual std::vector<Document*> documents() const = 0;
  // The current document as the host's own class; null when none.
  virtual Document* currentDocument() const = 0;
};

// The manager zkDocManagerPtr() returns.
DocumentManager& documentManager();

// Opens a document for the lifetime of the guard and closes it after.
class DocumentScope {
 public:
  DocumentScope(std::unique_ptr<ZkDbDatabase> database, std::string path = {});
  ~DocumentScope();
  DocumentScope(const DocumentScope&) = delete;
  DocumentScope& operator=(const DocumentScope&) = delete;
  Document* document() const { return mDoc; }

 private:
  Document* mDoc;
};

}  // namespace zkhost
