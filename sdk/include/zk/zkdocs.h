// Documents, document locks and the host application's services.
#pragma once

#include "zk/zkstatus.h"

class ZkDbDatabase;

// An open drawing.
class ZkApDocument {
 public:
  virtual ~ZkApDocument() = default;
  // The drawing's database; never null for an open document.
  virtual ZkDbDatabase* database() const = 0;
  // File name of the drawing, empty for an unsaved one.
  virtual const wchar_t* fileName() const = 0;
  // Whether some ZkAxDocLock holds the document now.
  virtual bool isLocked() const = 0;
  // Number of locks held (nested locks count).
  virtual int lockCount() const = 0;
};

class ZkApDocManager {
 public:
  virtual ~ZkApDocManager() = default;
  // The document the user works in; null when no drawing is open.
  virtual ZkApDocument* curDocument() const = 0;
  virtual Zenk::ErrorStatus lockDocument(ZkApDocument* doc) = 0;
  virtual Zenk::ErrorStatus unlockDocument(ZkApDocument* doc) = 0;
};

ZkApDocManager* zkDocManagerPtr();

// Locks the current document (or the one given) for as long as it lives.
// When there is no document, status() is eNoDatabase and nothing is unlocked later.
class ZkAxDocLock {
 public:
  ZkAxDocLock();
  explicit ZkAxDocLock(ZkApDocument* doc);
  ~ZkAxDocLock();
  ZkAxDocLock(const ZkAxDocLock&) = delete;
  ZkAxDocLock& operator=(const ZkAxDocLock&) = delete;
  Zenk::ErrorStatus status() const { return mStatus; }

 private:
  ZkApDocument* mDoc = nullptr;
  Zenk::ErrorStatus mStatus = Zenk::eNoDatabase;
};

// Application-wide services.
class ZkDbHostApplicationServices {
 public:
  virtual ~ZkDbHostApplicationServices() = default;
  // The product name, shown as the title of every alert.
  virtual const wchar_t* product() const = 0;
};

ZkDbHostApplicationServices* zkdbHostApplicationServices();
