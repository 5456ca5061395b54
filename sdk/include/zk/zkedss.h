// Selection sets. A set is named by two 64-bit integers and stays valid
// until zkedSSFree.
#pragma once

#include <cstdint>

#include "zk/zkdb.h"

struct resbuf;
class ZkDbAnnotationScale;

using zkds_name = std::int64_t[2];

// A sub-entity of a nested object: the path of object ids from the outer
// object inwards, and the sub-entity's type and index. For an attribute
// picked in a block reference the first id is the block reference and the
// index counts its attributes from 1, skipping erased ones.
class ZkDbSubentId {
 public:
  enum Type : int { kNullSubentType = 0, kAttributeSubentType = 10 };
  ZkDbSubentId() = default;
  ZkDbSubentId(Type type, std::int64_t index) : mType(type), mIndex(index) {}
  Type type() const { return mType; }
  std::int64_t index() const { return mIndex; }

 private:
  Type mType = kNullSubentType;
  std::int64_t mIndex = 0;
};

class ZkDbFullSubentPath {
 public:
  ZkDbFullSubentPath() = default;
  ZkDbFullSubentPath(const ZkDbObjectIdArray& ids, const ZkDbSubentId& subent) : mIds(ids), mSubent(subent) {}
  ZkDbObjectIdArray& objectIds() { return mIds; }
  const ZkDbObjectIdArray& objectIds() const { return mIds; }
  ZkDbSubentId& subentId() { return mSubent; }
  const ZkDbSubentId& subentId() const { return mSubent; }

 private:
  ZkDbObjectIdArray mIds;
  ZkDbSubentId mSubent;
};

// Fills a new selection set.
// mode "_I": the implied selection (objects selected before the command);
//   ZKRTNORM only when it holds at least one object, else ZKRTERROR.
// mode "_:$:U:C:L": asks the user; arg1 is `const wchar_t* const prompts[2]`
//   (prompt text, second text unused). The user picks whole objects and, as
//   sub-entities, attributes of block references. ZKRTNORM when the user
//   completed the selection (possibly empty), ZKRTCAN when cancelled.
// Any other mode: ZKRTREJ. arg2 and filter are unused and must be null.
int zkedSSGet(const wchar_t* mode, const void* arg1, const void* arg2, const resbuf* filter, zkds_name ss);
// Number of entries; ZKRTERROR for an unknown or freed set (length 0).
int zkedSSLength(const zkds_name ss, std::int32_t* length);
// Entity name of entry i; ZKRTERROR for an unknown set or an index out of range.
int zkedSSName(const zkds_name ss, std::int32_t i, zkds_name entityName);
// Number of sub-entity picks of entry i (0 for an object picked whole).
int zkedSSSubentLength(const zkds_name ss, std::int32_t i, std::int32_t* length);
// Sub-entity path of pick j of entry i; ZKRTERROR when out of range.
int zkedSSSubentName(const zkds_name ss, std::int32_t i, std::int32_t j, ZkDbFullSubentPath& path);
// The annotative objects of a selection set and what the scales they carry
// have in common, read in one call.
struct ZkDbAnnotativeObjectScales {
  ZkDbObjectIdArray ids;                 // the annotative objects, in the order found
  ZkArray<ZkDbAnnotationScale*> scales;  // each scale they carry, once, in the order first met (host-owned)
  ZkArray<std::int32_t> firstScales;     // the scales of the first object that carries any: indexes into scales
  ZkArray<std::int32_t> carriers;        // per scale: how many objects after that one carry it
  std::int32_t laterCarriers = 0;        // how many objects after that one carry any scale
};

// Fills found (after emptying it) with what opening the objects of ss one by
// one finds. For each entry in order, the candidates are the entity, or for
// an entry of sub-entity picks, the attributes picked (the n-th attribute of
// the block reference that is not erased, n the low 32 bits of the index);
// for each candidate, the candidate when it is annotative, then, when it is a
// block reference, its annotative attributes, then the annotative constant
// attribute definitions of its block. An object can be found more than once;
// erased objects are passed over. Scales are told apart by their identity,
// without reading their names. ZKRTERROR (nothing found) for an unknown or
// freed set, or when the objects could not be read.
int zkedSSAnnotativeObjectScales(const zkds_name ss, ZkDbAnnotativeObjectScales& found);

// Fills a new selection set with the objects of ids, in order, each once:
// live entities of model space of the current drawing. ZKRTREJ (no set)
// when an id is none of them; ZKRTERROR without a drawing.
int zkedSSFromObjects(const ZkDbObjectIdArray& ids, zkds_name ss);

// Sets the implied selection to pickSet (null: clears it). unused must be null.
int zkedSSSetFirst(const zkds_name pickSet, const zkds_name unused);
// Frees a set; ZKRTERROR for an unknown or already freed set.
int zkedSSFree(const zkds_name ss);
