// The host's in-memory drawing database: the concrete ZkDbDatabase behind
// the SDK. Objects live as compact records in one table; the SDK's object
// classes are transient views of a record, created by zkdbOpenObject and
// destroyed by close(). This header is the host-internal side: building a
// drawing (files, tests, generators), reading it whole (zkhost show, the
// browser) and counting open views.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zk/zkdb.h"
#include "zk/zkdbanno.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/variables.h"

namespace zkhost::db {

constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// A handle as files, scripts and the page write it: 1 to 16 hexadecimal
// digits, not 0. Returns 0 for anything else. (Inline: a drawing's reader
// reads one for every object and reference.)
inline std::uint64_t parseHandleText(std::string_view s) {
  if (s.empty() || s.size() > 16) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return 0;
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}

enum class Kind : std::uint8_t {
  Layer,
  Scale,
  Block,  // a block definition
  Text,
  MText,
  Dimension,
  Leader,
  Hatch,
  Proxy,  // an entity of an unknown application: annotative, but without a context extension
  BlockReference,
  Attribute,
  AttributeDefinition,
};

inline bool isEntity(Kind kind) { return kind >= Kind::Text; }
// Entities that may be annotative and carry scales (every entity; a proxy may
// be annotative but carries none).
inline bool canCarryScales(Kind kind) { return isEntity(kind) && kind != Kind::Proxy; }
// The type name used in drawing files and messages ("text", "insert", ...).
const char* kindName(Kind kind);
std::optional<Kind> entityKindFromName(std::string_view name);
// The kind as messages name it, with its article ("a layer", "an attribute").
const char* describeKind(Kind kind);

// The scales an object carries: record indexes of scales, in the order they
// were added. Up to four live inline, which is what most objects carry; more
// move to the heap.
class ScaleSet {
 public:
  ScaleSet() = default;
  ScaleSet(const ScaleSet& other);
  ScaleSet(ScaleSet&& other) noexcept;
  ScaleSet& operator=(ScaleSet other) noexcept;
  ~ScaleSet();
  std::uint32_t size() const {
    if (onHeap()) return mWords[1];
    std::uint32_t n = 0;
    while (n < kInline && mWords[n] != kUnused) ++n;
    return n;
  }
  bool empty() const { return mWords[0] == kUnused; }
  const std::uint32_t* begin() const { return onHeap() ? heap() : mWords; }
  const std::uint32_t* end() const { return begin() + size(); }
  std::uint32_t operator[](std::uint32_t i) const { return begin()[i]; }
  bool contains(std::uint32_t v) const {
    if (onHeap()) return std::find(heap(), heap() + mWords[1], v) != heap() + mWords[1];
    // Unused words hold a mark that no record index equals.
    return v < kOnHeap && (mWords[0] == v || mWords[1] == v || mWords[2] == v || mWords[3] == v);
  }
  // False (and nothing changes) when v is there already. v is a record index
  // (kNoIndex is refused: std::invalid_argument).
  bool add(std::uint32_t v);
  // False when v is not there.
  bool remove(std::uint32_t v);
  // Holds the values given instead, distinct record indexes in their order,
  // with one allocation at most.
  void assign(const std::uint32_t* first, const std::uint32_t* last);
  void clear();

 private:
  // Inline, the words hold the values and kUnused after them. On the heap,
  // word 0 is kOnHeap, word 1 the count and words 2 and 3 the pointer, to
  // room for at least 8 values and for a power of two at least the count.
  // Record indexes never reach either mark.
  static constexpr std::uint32_t kInline = 4;
  static constexpr std::uint32_t kUnused = 0xFFFFFFFFu, kOnHeap = 0xFFFFFFFEu;
  static std::uint32_t roomFor(std::uint32_t n);
  bool onHeap() const { return mWords[0] == kOnHeap; }
  std::uint32_t* heap() const {
    std::uint32_t* values;
    std::memcpy(&values, mWords + 2, sizeof values);
    return values;
  }
  void setHeap(std::uint32_t* values, std::uint32_t count);
  std::uint32_t mWords[kInline] = {kUnused, kUnused, kUnused, kUnused};
};

enum RecordFlag : std::uint8_t {
  kErased = 1,
  kAnnotative = 2,
  kLocked = 4,    // layers
  kFrozen = 8,    // layers
  kXref = 16,     // scales from an external reference
  kConstant = 32, // attribute definitions
};

// One object of the drawing. Which fields mean what depends on the kind.
// A point of the drawing.
struct Position {
  double x = 0, y = 0;
  bool operator==(const Position&) const = default;
  Position operator+(Position o) const { return {x + o.x, y + o.y}; }
};

struct Record {
  std::uint64_t handle = 0;
  std::string text;                   // entities: display text; layers, scales, blocks: the name
  std::uint32_t owner = kNoIndex;     // entities of a block: the block; attributes: the block reference
  std::uint32_t layer = kNoIndex;     // entities: their layer record
  std::uint32_t aux = kNoIndex;       // references: reference table; attributes, definitions: tag; scales: context
  Kind kind = Kind::Text;
  std::uint8_t flags = 0;
  ScaleSet scales;                    // annotative entities: the scales they carry

  bool erased() const { return flags & kErased; }
  bool has(RecordFlag f) const { return flags & f; }

  // Scales: so many paper units show so many drawing units.
  double paperUnits() const { return mFirst; }
  double drawingUnits() const { return mSecond; }
  void setUnits(double paper, double drawing) {
    mFirst = paper;
    mSecond = drawing;
  }
  // Entities: where they are (attribute definitions: relative to their block's base).
  Position position() const { return {mFirst, mSecond}; }
  void setPosition(Position p) {
    mFirst = p.x;
    mSecond = p.y;
  }
  // Whether the numbers above are the same in both records, whatever the kind.
  bool sameMeasures(const Record& o) const { return mFirst == o.mFirst && mSecond == o.mSecond; }

 private:
  double mFirst = 0, mSecond = 0;  // scales: paper and drawing units; entities: position
};

// What an entity is made of, for adding one.
struct EntityFields {
  Kind kind = Kind::Text;
  ZkDbObjectId layer;          // null: the current layer
  double x = 0, y = 0;
  std::string text;
  bool annotative = false;
  std::vector<ZkDbObjectId> scales;
  std::string tag;             // attribute definitions
  bool constant = false;       // attribute definitions
  ZkDbObjectId block;          // block references: the block shown
  bool erased = false;
};

class Database;
class FlatIndex;
class Change;
class StepRecorder;

// Open-object accounting and the write state of each object that has views.
struct OpenState {
  std::uint32_t views = 0;
  bool writable = false;
};

class Database : public ZkDbDatabase, public VariableHolder {
 public:
  // A drawing with nothing in it: no layer, no scale. Use newDrawing() for a usable one.
  Database();
  ~Database() override;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // A fresh drawing: layer "0" (current) and the scale "1:1" as unit scale.
  static std::unique_ptr<Database> newDrawing();
  // The database behind an id or a ZkDbDatabase pointer; null when it is not one of ours.
  static Database* of(const ZkDbDatabase* db);
  static Database* of(const ZkDbObjectId& id) { return of(id.database()); }
  // The database of the current document, or null.
  static Database* current();

  // --- ZkDbDatabase ---
  ZkDbObjectId clayer() const override;
  ZkDbObjectContextManager* objectContextManager() const override;
  Zenk::ErrorStatus getObjectId(ZkDbObjectId& id, const ZkDbHandle& handle) const override;

  // --- Building. Handles: 0 takes the next free one; a handle in use throws std::invalid_argument.
  // Ids given must be of this database and of the right kind (std::invalid_argument otherwise).
  ZkDbObjectId addLayer(std::string name, bool locked = false, bool frozen = false, std::uint64_t handle = 0);
  // Appends a scale to the scale list.
  ZkDbObjectId addScale(std::string name, double paperUnits, double drawingUnits, bool xref = false,
                        std::uint64_t handle = 0);
  ZkDbObjectId addBlock(std::string name, std::uint64_t handle = 0);
  // Adds an entity to model space, or to a block definition when block is given.
  ZkDbObjectId addEntity(const EntityFields& fields, ZkDbObjectId block = {}, std::uint64_t handle = 0);
  // Adds an attribute (fields.kind is ignored) to a block reference.
  ZkDbObjectId addAttribute(ZkDbObjectId blockReference, const EntityFields& fields, std::uint64_t handle = 0);
  // An entity or attribute as a loader has read it and checked every rule
  // that addEntity and addAttribute check: records by index, texts and
  // scales ready to be taken over.
  struct CheckedEntity {
    Kind kind = Kind::Text;
    std::uint64_t handle = 0;
    std::uint32_t owner = kNoIndex;  // its block, or none for model space; an attribute's block reference
    std::uint32_t layer = kNoIndex;
    std::uint32_t shown = kNoIndex;  // block references: the block shown
    Position position;
    std::uint8_t flags = 0;
    std::string text, tag;  // tag: attributes and attribute definitions
    ScaleSet scales;
  };
  // Adds it as it is, taking over its texts and scales; only the handle is
  // checked (as by addEntity). Returns the record's index.
  std::uint32_t addChecked(CheckedEntity& entity);
  void setCurrentLayer(ZkDbObjectId layer);
  // The current annotation scale of model space; null: the unit scale.
  void setCurrentScale(ZkDbObjectId scale);
  // The size on paper of annotative objects (a text's height), in paper
  // units; greater than 0 and finite (std::invalid_argument otherwise).
  void setAnnotationSize(double size);
  // The unit scale; null for none.
  void setUnitScale(ZkDbObjectId scale);
  // Marks an object erased (it stays in the database; its id reports erased).
  // An erased scale leaves the scale list and every object that carried it.
  void erase(ZkDbObjectId id);
  // Reserves room for about n more records, and for as many in model space,
  // where most entities are: growing that list would briefly hold it twice.
  void reserve(std::size_t n);
  // For loaders, which check a handle where they read it and add its record
  // later: the record that has the handle, or kNoIndex when none has. Then the
  // handle is kept for the record that will get the index given (one of the
  // next to be added), and adding that record takes no second look into the
  // handle table. A handle claimed already gives the index it was claimed for
  // (at least recordCount()). A claim ends when a record gets its index; when
  // that record has another handle, the claimed handle is free again.
  std::uint32_t claimHandle(std::uint64_t handle, std::uint32_t index);
  // Why n more objects with handles of their own cannot be added (no free
  // handle is left above the largest in use, or the drawing is full); empty
  // when they can. Handles never wrap around to small ones.
  std::string roomFor(std::size_t n) const;

  // --- Reading ---
  std::uint32_t recordCount() const { return static_cast<std::uint32_t>(mRecords.size()); }
  const Record& record(std::uint32_t index) const { return mRecords[index]; }
  const Record& record(const ZkDbObjectId& id) const { return mRecords[id.index()]; }
  ZkDbObjectId idOf(std::uint32_t index) const { return ZkDbObjectId(const_cast<Database*>(this), index); }
  // The record of a handle, or kNoIndex.
  std::uint32_t indexOfHandle(std::uint64_t handle) const;
  const std::vector<std::uint32_t>& layers() const { return mLayers; }
  // Live scales in list order.
  const std::vector<std::uint32_t>& scaleList() const { return mScaleList; }
  const std::vector<std::uint32_t>& blocks() const { return mBlocks; }
  const std::vector<std::uint32_t>& modelSpace() const { return mModelSpace; }
  const std::vector<std::uint32_t>& blockEntities(std::uint32_t block) const;
  const std::vector<std::uint32_t>& attributes(std::uint32_t blockReference) const;
  // The block a reference shows.
  std::uint32_t referencedBlock(std::uint32_t blockReference) const;
  // Tag of an attribute or attribute definition.
  const std::string& tag(std::uint32_t index) const;
  std::uint32_t currentLayer() const { return mCurrentLayer; }
  std::uint32_t unitScale() const { return mUnitScale; }
  // The current annotation scale: the one set, else the unit scale (kNoIndex when neither).
  std::uint32_t currentScale() const { return mCurrentScale != kNoIndex ? mCurrentScale : mUnitScale; }
  // Whether a current scale other than the unit scale was set (files write it only then).
  bool currentScaleSet() const { return mCurrentScale != kNoIndex && mCurrentScale != mUnitScale; }
  double annotationSize() const { return mAnnotationSize; }
  static constexpr double kDefaultAnnotationSize = 2.5;
  // The scale of a name (without regard to case) among live scales, or kNoIndex.
  std::uint32_t findScale(std::string_view name) const;
  // The layer or block of a name (exactly), or kNoIndex.
  std::uint32_t findLayer(std::string_view name) const;
  std::uint32_t findBlock(std::string_view name) const;
  // Number of live objects that carry each scale (indexed by record index; 0 for non-scales).
  std::vector<std::uint32_t> scaleUseCounts() const;
  // The same, and the records that carry scales without counting (erased
  // objects, attributes of erased references) appended to deadCarriers.
  std::vector<std::uint32_t> scaleUseCounts(std::vector<std::uint32_t>& deadCarriers) const;

  // The implied selection (the objects selected before a command), in order.
  const std::vector<std::uint32_t>& impliedSelection() const { return mImplied; }
  // Ids must be live entities of model space (std::invalid_argument otherwise).
  void setImpliedSelection(const std::vector<ZkDbObjectId>& ids);

  // The drawing's system variables (MEASUREMENT and the others of drawing
  // scope; CLAYER reads and sets the current layer, CURRENTSCALE the current
  // annotation scale by name).
  VariableStore& variables() override { return mVariables; }
  const VariableStore& variables() const { return mVariables; }

  // --- Open objects ---
  // Views open now (every zkdbOpenObject not yet closed).
  std::uint32_t openObjectCount() const { return mOpenViews; }
  // Number of times zkdbOpenObject succeeded since the database was made (for tests).
  std::uint64_t openCallCount() const { return mOpenCalls; }

  // --- For the host's implementation ---
  Record& mutableRecord(std::uint32_t index) {
    ++mChangeCount;
    return mRecords[index];
  }
  OpenState& openState(std::uint32_t index);
  // Whether a view has the object open for write.
  bool isOpenForWrite(std::uint32_t index) const;
  void viewOpened(std::uint32_t index);
  void viewClosed(std::uint32_t index);
  // The host's context of a scale (lives as long as the database).
  ZkDbAnnotationScale* scaleContext(std::uint32_t scaleIndex) const;
  // Puts scales in a new list order (ids of live scales, each once) and erases
  // the live scales the order leaves out.
  void setScaleList(const std::vector<std::uint32_t>& order);
  // The same when no live object carries a scale the order leaves out: only
  // deadCarriers (erased objects, attributes of erased references) are
  // looked at for the scales to drop, not every record.
  void setScaleList(const std::vector<std::uint32_t>& order, const std::vector<std::uint32_t>& deadCarriers);
  // Renames a scale and sets its units (the caller checks the rules).
  void setScale(std::uint32_t index, std::string name, double paperUnits, double drawingUnits);
  // A serial number unique among the databases of this process.
  std::uint64_t serial() const { return mSerial; }
  static Database* bySerial(std::uint64_t serial);
  // Moves with every change: a record added, changed or handed out to be
  // changed (an object open for write changes its record so), the lists,
  // the current layer and scales, the implied selection, the saved state,
  // an undo or a redo; not with an object opened. What shows the drawing
  // need not look again while it stands still.
  std::uint64_t changeCount() const { return mChangeCount; }
  // Changes since the drawing was loaded or last saved.
  bool modified() const { return mModified; }
  void setModified(bool modified) {
    ++mChangeCount;
    mModified = modified;
    if (!modified) ++mCleanMarks;
  }
  // Told before a record changes, so that a step being recorded keeps it as it was.
  void willChange(std::uint32_t index) {
    ++mChangeCount;
    if (mRecorder) noteChange(index);
  }

 private:
  friend class Change;
  friend class StepRecorder;
  void noteChange(std::uint32_t index);
  // setScaleList, looking only at carriers for the scales to drop when given.
  void setScaleList(const std::vector<std::uint32_t>& order, const std::vector<std::uint32_t>* carriers);
  std::uint32_t newRecord(Kind kind, std::uint64_t handle);
  std::uint32_t checkedIndex(const ZkDbObjectId& id, const char* what) const;
  void requireKind(std::uint32_t index, Kind kind, const char* what) const;
  // The index of a live scale, or none for a null id; throws for anything else.
  std::uint32_t liveScaleOrNone(const ZkDbObjectId& scale, const char* what) const;
  // The live scales an entity being added carries; throws for anything else.
  ScaleSet checkedScales(const std::vector<ZkDbObjectId>& scales) const;

  std::vector<Record> mRecords;
  std::unique_ptr<FlatIndex> mHandles;  // record indexes under their handles' hashes
  // Handles that loaders claimed for records still to come: (record index, handle).
  // Ordered by index; those before mClaimsTaken are over.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> mClaims;
  std::size_t mClaimsTaken = 0;
  // The handle of a record or of a claim; 0 for neither.
  std::uint64_t handleOf(std::uint32_t index) const;
  // Ends the claims up to index, freeing their handles but the one taken.
  void endClaims(std::uint32_t index, bool taken);
  std::uint64_t mNextHandle = 1;  // every handle from it up is free; 0 once none is left
  std::vector<std::uint32_t> mLayers, mScaleList, mBlocks, mModelSpace, mImplied;
  // Layers and blocks by name (they are never renamed nor erased).
  std::unordered_map<std::string, std::uint32_t> mLayerNames, mBlockNames;
  std::vector<std::vector<std::uint32_t>> mBlockEntities;  // per block (record.aux)
  struct Reference {
    std::uint32_t block = kNoIndex;
    std::vector<std::uint32_t> attributes;
  };
  std::vector<Reference> mReferences;  // per block reference (record.aux)
  std::vector<std::string> mTags;      // of attributes and definitions (record.aux)
  // Attributes mostly repeat the tags of their block's definitions, so a tag
  // met lately is shared: the latest index of a tag by its hash.
  std::array<std::uint32_t, 64> mRecentTags = [] {
    std::array<std::uint32_t, 64> none;
    none.fill(kNoIndex);
    return none;
  }();
  std::uint32_t tagIndex(const std::string& tag);
  std::vector<std::unique_ptr<ZkDbAnnotationScale>> mContexts;  // per scale (record.aux)
  std::unique_ptr<ZkDbObjectContextManager> mContextManager;
  // Scales by case-folded name, so that a lookup by name costs one fold and
  // one hash; erased scales stay in it (lookups pass over them) until they
  // outnumber the live ones. A rename that briefly gives two scales one
  // folded name (a swap of names) marks it stale; the next lookup rebuilds
  // it from the list.
  std::unique_ptr<FlatIndex> mScaleNames;
  mutable bool mScaleIndexStale = false;
  void rebuildScaleIndex() const;
  std::uint32_t findFolded(const std::string& folded) const;
  // Takes a live scale's current name out of the index.
  void forgetScaleName(std::uint32_t index);
  std::uint32_t mCurrentLayer = kNoIndex;
  std::uint32_t mUnitScale = kNoIndex;
  std::uint32_t mCurrentScale = kNoIndex;  // kNoIndex: the unit scale
  double mAnnotationSize = kDefaultAnnotationSize;
  VariableStore mVariables{VarScope::kDrawing};
  std::vector<std::pair<std::uint32_t, OpenState>> mOpen;  // few at a time
  std::uint32_t mOpenViews = 0;
  std::uint64_t mOpenCalls = 0;
  std::uint64_t mSerial;
  bool mModified = false;
  std::uint64_t mChangeCount = 0;
  // A change that makes the drawing modified.
  void changed() {
    mModified = true;
    ++mChangeCount;
  }
  std::uint64_t mCleanMarks = 0;  // times the drawing was marked as saved
  StepRecorder* mRecorder = nullptr;
};

}  // namespace zkhost::db
