// Annotation scales: the object context manager, its collections, scale
// contexts, and the protocol extensions that tell whether an object is
// annotative and which scales it carries.
#pragma once

#include "zk/zkarray.h"
#include "zk/zkdb.h"
#include "zk/zkrx.h"
#include "zk/zkstring.h"

// Name of the collection of annotation scales.
const wchar_t* zkdbAnnotationScaleCollectionName();

// A context an object can carry. Context objects handed out by a collection
// or its iterator belong to the host; do not delete them.
class ZkDbObjectContext : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(ZkDbObjectContext)
 public:
  virtual Zenk::ErrorStatus getName(ZkString& name) const = 0;
  virtual Zenk::ErrorStatus setName(const ZkString& name) = 0;
  virtual std::int64_t uniqueIdentifier() const = 0;
  virtual const wchar_t* collectionName() const = 0;
};

// An annotation scale of a drawing, as a context.
class ZkDbAnnotationScale : public ZkDbObjectContext {
  ZKRX_DECLARE_MEMBERS(ZkDbAnnotationScale)
 public:
  virtual Zenk::ErrorStatus getPaperUnits(double& paperUnits) const = 0;
  virtual Zenk::ErrorStatus getDrawingUnits(double& drawingUnits) const = 0;
  // paper units / drawing units
  virtual Zenk::ErrorStatus getScale(double& scale) const = 0;
  virtual Zenk::ErrorStatus getIsFromExternalReference(bool& fromXref) const = 0;
  // The scale's database object (a ZkDbScale).
  virtual ZkDbObjectId scaleId() const = 0;
};

class ZkDbObjectContextCollectionIterator {
 public:
  virtual ~ZkDbObjectContextCollectionIterator() = default;
  virtual Zenk::ErrorStatus start() = 0;
  virtual Zenk::ErrorStatus next() = 0;
  virtual bool done() const = 0;
  // The current context (host-owned), or eInvalidIndex and null when done.
  virtual Zenk::ErrorStatus getContext(ZkDbObjectContext*& context) const = 0;
};

class ZkDbObjectContextCollection : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(ZkDbObjectContextCollection)
 public:
  virtual const wchar_t* name() const = 0;
  // The context of that name (compared exactly), host-owned; null when none.
  virtual ZkDbObjectContext* getContext(const ZkString& name) const = 0;
  virtual bool hasContext(const ZkString& name) const = 0;
  // The drawing's current context of this collection (the current scale).
  virtual ZkDbObjectContext* currentContext() const = 0;
  // A new iterator in list order; the caller deletes it.
  virtual ZkDbObjectContextCollectionIterator* newIterator() const = 0;
};

class ZkDbObjectContextManager {
 public:
  virtual ~ZkDbObjectContextManager() = default;
  // The collection of that name, owned by the manager; null when none.
  virtual ZkDbObjectContextCollection* contextCollection(const wchar_t* name) const = 0;
};

// The scale database object behind an annotation scale.
class ZkDbScale : public ZkDbObject {
  ZKRX_DECLARE_MEMBERS(ZkDbScale)
 public:
  Zenk::ErrorStatus scaleName(ZkString& name) const;
  Zenk::ErrorStatus getPaperUnits(double& paperUnits) const;
  Zenk::ErrorStatus getDrawingUnits(double& drawingUnits) const;
  bool isFromExternalReference() const;
  bool isUnitScale() const;
 protected:
  using ZkDbObject::ZkDbObject;
};

// Protocol extension of annotative object classes, got with
// obj->queryX(ZkDbAnnotativeObjectPE::desc()).
class ZkDbAnnotativeObjectPE : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(ZkDbAnnotativeObjectPE)
 public:
  virtual bool annotative(const ZkDbObject* obj) const = 0;
  virtual Zenk::ErrorStatus setAnnotative(ZkDbObject* obj, bool annotative) = 0;
};

// Protocol extension that reads and changes the contexts an object carries.
class ZkDbObjectContextPE : public ZkRxObject {
  ZKRX_DECLARE_MEMBERS(ZkDbObjectContextPE)
 public:
  // The extension of obj's class; null when the object has none.
  static ZkDbObjectContextPE* getObjectContextPE(const ZkDbObject* obj);

  // Appends the contexts obj carries in the named collection (host-owned
  // context objects; free only the array). eKeyNotFound for an unknown collection.
  virtual Zenk::ErrorStatus getContexts(const ZkDbObject* obj, const wchar_t* collectionName,
                                        ZkArray<ZkDbObjectContext*>& contexts) const = 0;
  virtual bool hasContext(const ZkDbObject* obj, const ZkDbObjectContext& context) const = 0;
  // Needs obj open for write (eWasNotOpenForWrite otherwise). Adding a context
  // the object carries already is eOk and changes nothing.
  virtual Zenk::ErrorStatus addContext(ZkDbObject* obj, const ZkDbObjectContext& context) = 0;
  // Needs obj open for write. eKeyNotFound when the object does not carry it;
  // eLastScale when it is the object's last annotation scale (nothing changes).
  virtual Zenk::ErrorStatus removeContext(ZkDbObject* obj, const ZkDbObjectContext& context) = 0;
};

// Fills ids (after emptying it) with the scales that objects of db carry.
Zenk::ErrorStatus zkdbGetReferencedScales(const ZkDbDatabase* db, ZkDbObjectIdArray& ids);

// One object that carries a scale, and the block reference of model space
// through which a user sees it: the object itself when it lies in model
// space; for an attribute of a reference in model space, that reference; for
// an object of a block definition (or an attribute of a reference inside
// one), each reference of model space that shows the block, directly or
// through nested references, one carrier each; null when none shows it.
struct ZkDbScaleCarrier {
  ZkDbObjectId object;
  ZkDbObjectId holder;
};

// Fills carriers (after emptying it) with the live objects of db that carry
// the scale, in the drawing's order (attributes after their reference).
// eInvalidInput when scale is no live scale of db; eNoDatabase without one.
Zenk::ErrorStatus zkdbGetScaleCarriers(const ZkDbDatabase* db, const ZkDbObjectId& scale,
                                       ZkArray<ZkDbScaleCarrier>& carriers);

// How many live objects carry each scale of scales (the objects that
// zkdbGetScaleCarriers lists, each counted once): counts[k] for scales[k],
// 0 for an id that is no live scale. eNoDatabase without a drawing.
Zenk::ErrorStatus zkdbCountScaleCarriers(const ZkDbDatabase* db, const ZkDbObjectIdArray& scales,
                                         ZkArray<std::int32_t>& counts);

// Makes every live object of db that carries one of the scales in from carry
// the matching scale of to instead (from[k] is replaced by to[k]; both arrays
// of one length): the from scales are taken off it and each matching to
// scale is added where it lacks it (once). One pass, however many pairs. The
// from scales stay in the scale list. moved receives the number of objects
// changed. eInvalidInput (nothing changes) when an id is no live scale of
// db, the lengths differ, a scale is in from twice or a to scale is among
// from; eNoDatabase without one.
Zenk::ErrorStatus zkdbMoveScaleCarriers(ZkDbDatabase* db, const ZkDbObjectIdArray& from, const ZkDbObjectIdArray& to,
                                        std::int32_t& moved);

// Changes the annotation scales of many objects in one call, as opening each
// object of ids for write and calling addContext and removeContext would:
// each context of add that the object lacks is added, in order, then each
// context of remove that it carries then is removed, in order, unless it is
// the object's last annotation scale (kept, no failure). An object is made
// writable only when a change is due. statuses receives one status per
// object (after emptying it): eOk, or the first that stopped a change:
// eWasErased or eKeyNotFound for no live object, eNotApplicable for an object
// without scales to gain (no context extension, or not annotative),
// eOnLockedLayer, eWasOpenForWrite (open for write elsewhere),
// eWasNotOpenForWrite (the host could not change it); an object with any of
// these but eNotApplicable keeps all it carries. eInvalidInput (nothing
// changes, no statuses) when a context is no live scale of the objects'
// drawing; eNoDatabase when ids hold objects of no drawing.
Zenk::ErrorStatus zkdbChangeObjectContexts(const ZkDbObjectIdArray& ids, const ZkArray<const ZkDbObjectContext*>& add,
                                           const ZkArray<const ZkDbObjectContext*>& remove,
                                           ZkArray<Zenk::ErrorStatus>& statuses);

// A new copy of the drawing's unit scale context; the caller deletes it.
// Null when the drawing has none.
ZkDbAnnotationScale* zkdbGetUnitScaleContext(const ZkDbDatabase* db);
