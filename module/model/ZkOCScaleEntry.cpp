/*
 * Turns host records, annotation scales and text lists into shared entries and gives keyed access
 * to their values. A later name change goes through setScaleName, which drops the cached folded
 * form; fold fills it again on request, even for a const entry. Both appendScaleEntries functions
 * use appendInBlock, which places the entries of one call in one EntryBlock; the block deletes
 * itself once its maker and the last shared or weak reference to its entries have gone.
 */
#include "model/ZkOCScaleEntry.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "model/ZkOCFoldedNames.h"
#include "zk/zkdbanno.h"
#include "zk/zkfoundation.h"
#include "zk/zkstring.h"

ZkOCScaleEntry::ZkOCScaleEntry() : ZkOCScaleEntry(std::string("Scale 1"), 1.0, 1.0) {}

ZkOCScaleEntry::ZkOCScaleEntry(std::optional<std::string> scaleName, double paperUnits, double drawingUnits) {
  setScaleName(std::move(scaleName));
  mPaperUnits = paperUnits;
  mDrawingUnits = drawingUnits;
}

ZkOCScaleEntry::ZkOCScaleEntry(const ZkScaleEntry& record)
    : mScaleName(wcharToNSString(record.name)), mPaperUnits(record.paperUnits), mDrawingUnits(record.drawingUnits) {}

namespace {
struct AnnotationScaleValues {
  std::string name;
  double paperUnits = 0;
  double drawingUnits = 0;
};

// Reads name, paper units and drawing units in that order; a read that
// fails leaves its value empty or 0.
AnnotationScaleValues readAnnotationScale(const ZkDbAnnotationScale* scale) {
  AnnotationScaleValues v;
  if (!scale) return v;
  ZkString name;
  scale->getName(name);
  scale->getPaperUnits(v.paperUnits);
  scale->getDrawingUnits(v.drawingUnits);
  v.name = wcharToNSString(name.kwszPtr());
  return v;
}
}  // namespace

// A null scale gives an entry with units of 0 and an empty name, not an absent one, so foldedName
// still returns a string.
ZkOCScaleEntry::ZkOCScaleEntry(const ZkDbAnnotationScale* scale) {
  AnnotationScaleValues v = readAnnotationScale(scale);
  setScaleName(std::move(v.name));
  mPaperUnits = v.paperUnits;
  mDrawingUnits = v.drawingUnits;
}

const std::string& ZkOCScaleEntry::equalMark() const {
  static const std::string mark = "=";
  return mark;
}

// The copy gets its own allocation even when this entry sits in a block, so keeping it does not
// hold the block. The cached fold and row kind are not taken over.
ZkOCScaleEntryRef ZkOCScaleEntry::copy() const {
  auto entry = std::make_shared<ZkOCScaleEntry>();
  entry->setScaleName(mScaleName);
  entry->setPaperUnits(mPaperUnits);
  entry->setDrawingUnits(mDrawingUnits);
  return entry;
}

bool ZkOCScaleEntry::fold() const {
  if (!mScaleName) return false;
  if (!mFoldedKnown) {
    std::string name = zkFoldCase(*mScaleName);
    mFoldedHash = ZkOCFoldedNameCounts::hashOf(name);
    // A null mFoldedOther with mFoldedKnown set means the name is its own folded form: "1:2"
    // stores no second string.
    if (name != *mScaleName) mFoldedOther = std::make_unique<std::string>(std::move(name));
    mFoldedKnown = true;
  }
  return true;
}

const std::string* ZkOCScaleEntry::foldedName() const {
  if (!fold()) return nullptr;
  // Points into this entry, so it holds only until the name is set again or the entry goes.
  return mFoldedOther ? mFoldedOther.get() : &*mScaleName;
}

std::size_t ZkOCScaleEntry::foldedHash() const { return fold() ? mFoldedHash : 0; }

ZkValue ZkOCScaleEntry::valueForKey(std::string_view key) const {
  if (key == "scaleName") return mScaleName ? ZkValue(*mScaleName) : ZkValue();
  if (key == "paperUnits") return mPaperUnits;
  if (key == "drawingUnits") return mDrawingUnits;
  if (key == "equalMark") return equalMark();
  return {};
}

namespace {
// Text is not parsed, so a unit given as "2" is refused, while the integer 2 becomes 2.0.
std::optional<double> numberOf(const ZkValue& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  return std::nullopt;
}
}  // namespace

bool ZkOCScaleEntry::setValueForKey(std::string_view key, const ZkValue& value) {
  if (key == "scaleName") {
    if (const auto* s = std::get_if<std::string>(&value)) {
      setScaleName(*s);
      return true;
    }
    // The empty value that valueForKey gives for an absent name is taken back as one.
    if (std::holds_alternative<std::monostate>(value)) {
      setScaleName(std::nullopt);
      return true;
    }
    return false;
  }
  if (key == "paperUnits" || key == "drawingUnits") {
    auto number = numberOf(value);
    if (!number) return false;
    (key == "paperUnits" ? mPaperUnits : mDrawingUnits) = *number;
    return true;
  }
  return false;
}

ZkOCScaleList::ZkOCScaleList() : mScales(std::make_shared<ZkOCScaleEntryArray>()), mUnitScaleName(std::string()) {}

namespace {

// The memory of the entries made from one host array, as many equal slots.
// It lives while the maker or any entry made in it lives.
class EntryBlock {
 public:
  // The extra one stands for the maker. With 3 slots the count starts at 4; if 2 are handed out,
  // releaseMaker drops 3 - 2 + 1 = 2, and the releases of the two entries take it to 0.
  explicit EntryBlock(std::size_t slots) : mSlots(slots), mLive(slots + 1) {}
  EntryBlock(const EntryBlock&) = delete;
  EntryBlock& operator=(const EntryBlock&) = delete;
  ~EntryBlock() { ::operator delete(mBuffer); }

  // Every slot counts as live from the start, so that handing one out costs
  // no atomic step (a full barrier, once per entry of a long list).
  void* take(std::size_t bytes) {
    // The slot size is known only now: allocate_shared asks for the entry and its reference counts
    // in one piece, sized by the library.
    if (!mBuffer) {
      mSlotSize = bytes;
      mBuffer = static_cast<char*>(::operator new(mSlots * bytes));
    }
    if (bytes != mSlotSize || mUsed == mSlots) throw std::bad_alloc();  // more than the block was made for
    return mBuffer + mSlotSize * mUsed++;
  }
  void release() noexcept { drop(1); }
  // The maker is done: it and the slots never handed out go.
  void releaseMaker() noexcept { drop(mSlots - mUsed + 1); }

 private:
  void drop(std::size_t n) noexcept {
    // fetch_sub returns the count before the drop, so equality marks the one call that reaches 0;
    // nothing may touch the block afterwards.
    if (mLive.fetch_sub(n) == n) delete this;
  }

  std::size_t mSlots;
  std::size_t mSlotSize = 0;
  std::size_t mUsed = 0;
  std::atomic<std::size_t> mLive;  // the maker, and every slot not yet handed out or not yet freed
  char* mBuffer = nullptr;
};

template <class T>
struct BlockAllocator {
  using value_type = T;
  explicit BlockAllocator(EntryBlock* b) noexcept : block(b) {}
  template <class U>
  BlockAllocator(const BlockAllocator<U>& other) noexcept : block(other.block) {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return static_cast<T*>(block->take(n * sizeof(T)));
  }
  void deallocate(T*, std::size_t) noexcept { block->release(); }
  template <class U>
  bool operator==(const BlockAllocator<U>& other) const noexcept {
    return block == other.block;
  }
  EntryBlock* block;
};

}  // namespace

namespace {

// Appends count entries made by make(allocator) into one new block.
template <class Make>
void appendInBlock(ZkOCScaleEntryArray& list, std::size_t count, Make&& make) {
  if (count == 0) return;
  auto* block = new EntryBlock(count);
  // Its destructor runs also when reserve or make throws, so the slots left over are still given
  // up and the block goes with its last entry.
  struct Maker {
    EntryBlock* block;
    ~Maker() { block->releaseMaker(); }
  } maker{block};
  list.reserve(list.size() + count);
  make(BlockAllocator<ZkOCScaleEntry>(block));
}

}  // namespace

void appendScaleEntries(ZkOCScaleEntryArray& list, const ZkScaleEntry* records, std::int32_t count) {
  if (count <= 0 || !records) return;
  appendInBlock(list, static_cast<std::size_t>(count), [&](const BlockAllocator<ZkOCScaleEntry>& allocator) {
    for (std::int32_t i = 0; i < count; ++i)
      list.push_back(std::allocate_shared<ZkOCScaleEntry>(allocator, records[i]));
  });
}

// A scale needs every asked bit: for marks 3, one with 7 is taken and one with 1 is not; marks 0
// takes every scale.
std::size_t appendScaleEntries(ZkOCScaleEntryArray& list, const ZkScaleTextList& scales, std::uint8_t marks) {
  const auto taken = [marks](const ZkScaleTextList::Scale& s) { return (s.marks & marks) == marks; };
  // Counted with the same test as the loop below, since the block has exactly this many slots and
  // one more would throw.
  const auto count = static_cast<std::size_t>(std::count_if(scales.scales.begin(), scales.scales.end(), taken));
  appendInBlock(list, count, [&](const BlockAllocator<ZkOCScaleEntry>& allocator) {
    for (const ZkScaleTextList::Scale& s : scales.scales)
      if (taken(s))
        list.push_back(std::allocate_shared<ZkOCScaleEntry>(allocator, std::in_place, scales.nameOf(s), s.paperUnits,
                                                            s.drawingUnits));
  });
  return count;
}
