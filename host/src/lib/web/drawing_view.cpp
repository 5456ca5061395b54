/*
 * Turns a drawing database into JSON for a page: a summary with a revision number, the objects
 * inside a box, and the object under a point. refresh looks for changes and, through noteChanges
 * or rebuild, keeps one box per shown object in a grid, along with lists of the records that each
 * recent revision touched. The queries (view, hit, objectsIn, carrying) change nothing and work
 * from the current scale, text size and grid that the last refresh stored, so refresh has to run
 * first. view sends only the changes when the page's revision is still remembered, otherwise full
 * descriptions, or counts per cell when too many objects are in sight.
 */
#include "zkhost/web/drawing_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "zkhost/core/strings.h"

namespace zkhost::web {

namespace {

// noteChanges drops its oldest list beyond this number; a page whose revision lies before the
// remembered ones gets a full answer from view instead of a list of changes.
constexpr std::size_t kRememberedRevisions = 32;
constexpr double kCellPixels = 4;          // the coarse picture's cell, in screen pixels
// Bounds the two count arrays that view allocates, however far the page is zoomed out; view
// enlarges the cell until the grid fits.
constexpr std::size_t kMaxCoarseCells = 120000;

std::string handleOf(const db::Record& r) { return ZkDbHandle(r.handle).text(); }

nlohmann::json scaleNames(const db::Database& d, const db::Record& r) {
  nlohmann::json names = nlohmann::json::array();
  for (std::uint32_t s : r.scales) names.push_back(d.record(s).text);
  return names;
}

std::string layerName(const db::Database& d, const db::Record& r) {
  return r.layer == db::kNoIndex ? std::string() : d.record(r.layer).text;
}

nlohmann::json boxJson(const Box& b) { return {b.x0, b.y0, b.x1, b.y1}; }

// Characters of the longest line (code points, as UTF-8 counts them).
std::size_t longestLine(std::string_view text, std::size_t* lines = nullptr) {
  // The count starts at 1 because the last line has no break after it, so an empty text is one
  // line of length 0. "ab\Pcde" gives a longest line of 3 and two lines.
  std::size_t longest = 0, current = 0, count = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A line ends at a newline or at the two characters backslash and P; the second of the two is
    // skipped below so that it is not counted as text.
    bool breaks = c == '\n' || (c == '\\' && i + 1 < text.size() && text[i + 1] == 'P');
    if (breaks) {
      longest = std::max(longest, current);
      current = 0;
      ++count;
      if (c == '\\') ++i;
      continue;
    }
    // UTF-8 continuation bytes have the form 10xxxxxx and are passed over, so a letter stored in
    // two bytes counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++current;
  }
  if (lines) *lines = count;
  return std::max(longest, current);
}

// A text's box: size s, drawn from (x, y) to the right (anchor 0) or centred on x (anchor 0.5).
Box textBox(double x, double y, double s, std::string_view text, double anchor = 0) {
  // The width is an estimate of 0.6 of the size per character, since no font is measured here.
  // Five characters at size 10 are 30 wide: anchor 0 gives x to x + 30, anchor 0.5 gives x - 15 to
  // x + 15, and both reach from y - 3 to y + 10.
  const double w = 0.6 * s * static_cast<double>(longestLine(text));
  return {x - anchor * w, y - 0.3 * s, x + (1 - anchor) * w, y + s};
}
Box textBox(db::Position at, double s, std::string_view text) { return textBox(at.x, at.y, s, text); }

Box grown(Box b, double by) { return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by}; }

Box joined(Box a, const Box& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The result depends on the order of the values mixed in, so the same numbers in another order
// give another hash.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  return h;
}

// Copies the bit pattern, as reading a double through an integer pointer is undefined. 0.0 and
// -0.0 differ here, which at worst reports a change that cannot be seen.
std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// What the page shows of a record; any change to it changes this.
std::uint64_t printOf(const db::Record& r) {
  std::uint64_t h = std::hash<std::string_view>{}(r.text);
  h = mix(h, r.handle);
  const db::Position at = r.position();
  h = mix(h, bitsOf(at.x));
  h = mix(h, bitsOf(at.y));
  // Two 32-bit indexes share one word, the owner in the upper half and the layer in the lower, so
  // exchanging them changes the print.
  h = mix(h, (std::uint64_t{r.owner} << 32) | r.layer);
  h = mix(h, (std::uint64_t{r.aux} << 16) | (std::uint64_t{static_cast<std::uint8_t>(r.kind)} << 8) | r.flags);
  // Order matters here as it does on the page: drawnScale falls back to the first scale, so a new
  // first scale can change the drawn size.
  for (std::uint32_t s : r.scales) h = mix(h, s);
  return mix(h, r.scales.size());
}

// An entity without an owner stands in model space itself. Attributes are left out even then,
// because they are drawn and described as part of their block reference.
bool isModelEntity(const db::Record& r) {
  return db::isEntity(r.kind) && r.owner == db::kNoIndex && r.kind != db::Kind::Attribute &&
         r.kind != db::Kind::AttributeDefinition;
}

}  // namespace

// Decides which objects get an item in the index. Freezing or thawing a layer changes the layer's
// own print, which makes noteChanges rebuild the index, so this need not be asked again in each
// query.
bool DrawingView::shown(const db::Database& d, std::uint32_t index) const {
  const db::Record& r = d.record(index);
  if (r.erased() || !isModelEntity(r)) return false;
  return r.layer == db::kNoIndex || !d.record(r.layer).has(db::kFrozen);
}

// Gives the scale whose size is used: the current one if the record carries it, else its first.
// With scales A and B and current scale C the answer is A; kNoIndex means the record does not
// follow scales at all.
std::uint32_t DrawingView::drawnScale(const db::Record& r, std::uint32_t current) const {
  if (!r.has(db::kAnnotative) || r.scales.empty()) return db::kNoIndex;
  return current != db::kNoIndex && r.scales.contains(current) ? current : r.scales[0];
}

double DrawingView::sizeOf(const db::Database& d, const db::Record& r, std::uint32_t current, double share) const {
  const std::uint32_t s = drawnScale(r, current);
  // share shrinks only texts sized by mUnit. An annotative text takes its size from the scale
  // alone: annotation size 2.5 at 1 paper unit to 50 drawing units gives 125.
  if (s == db::kNoIndex) return mUnit * share;
  const db::Record& scale = d.record(s);
  return d.annotationSize() * scale.drawingUnits() / scale.paperUnits();
}

// As the page draws each kind, at its text size, padded as its outline is.
Box DrawingView::boxAt(const db::Database& d, std::uint32_t index, std::uint32_t current) const {
  const db::Record& r = d.record(index);
  const auto [x, y] = r.position();
  const double u = sizeOf(d, r, current, 1);
  Box b;
  switch (r.kind) {
    case db::Kind::MText: {
      std::size_t lines = 1;
      const double w = 0.6 * u * static_cast<double>(longestLine(r.text, &lines));
      b = {x, y - 0.3 * u - 1.35 * u * static_cast<double>(lines - 1), x + w, y + u};
      break;
    }
    case db::Kind::Dimension:
      b = joined({x - 3.5 * u, y - 0.9 * u, x + 3.5 * u, y + 0.5 * u}, textBox(x, y + 0.35 * u, 0.9 * u, r.text, 0.5));
      break;
    case db::Kind::Leader: {
      const double ex = x + 3 * u, ey = y + 2 * u;
      b = joined({x, y, ex + 1.2 * u, ey}, textBox(ex + 1.5 * u, ey - 0.35 * u, 0.9 * u, r.text));
      break;
    }
    case db::Kind::Hatch:
      b = {x - 3 * u, y - 1.75 * u, x + 3 * u, y + 1.75 * u};
      if (!r.text.empty()) b = joined(b, textBox(x, y - 1.75 * u - 1.1 * u, 0.8 * u, r.text, 0.5));
      break;
    case db::Kind::Proxy:
      b = joined({x - 2 * u, y - u, x + 2 * u, y + u}, textBox(x, y - 0.35 * u, 0.8 * u, r.text.empty() ? "proxy" : r.text, 0.5));
      break;
    case db::Kind::BlockReference: {
      b = {x - 0.3 * u, y - 0.3 * u, x + 0.3 * u, y + 0.3 * u};
      // A reference has no outline of its own here, only a small mark; its box grows by the texts
      // of its attributes, which carry their own positions and sizes.
      for (std::uint32_t a : d.attributes(index)) {
        const db::Record& ar = d.record(a);
        if (!ar.erased()) b = joined(b, textBox(ar.position(), sizeOf(d, ar, current, 0.9), ar.text));
      }
      std::uint32_t block = d.referencedBlock(index);
      if (block != db::kNoIndex)
        for (std::uint32_t e : d.blockEntities(block)) {
          const db::Record& er = d.record(e);
          if (er.erased() || er.kind != db::Kind::AttributeDefinition || !er.has(db::kConstant)) continue;
          // A constant definition's position is relative to the block, so the reference's position
          // is added; without a text its tag is measured.
          b = joined(b, textBox(r.position() + er.position(), sizeOf(d, er, current, 0.9), er.text.empty() ? d.tag(e) : er.text));
        }
      break;
    }
    default: b = textBox(x, y, u, r.text);
  }
  return grown(b, 0.35 * u);
}

// The union of the object's boxes at the current scale and at every scale it or one of its parts
// carries. This is what the index stores, so a change of the current scale leaves the index usable
// and queries narrow the result with boxAt.
Box DrawingView::boxOf(const db::Database& d, std::uint32_t index) const {
  const db::Record& r = d.record(index);
  Box b = boxAt(d, index, mCurrent);
  auto atEach = [&](const db::Record& part) {
    // A part that is not annotative has the same size at every scale, so it adds no further boxes.
    if (!part.has(db::kAnnotative) || part.erased()) return;
    for (std::uint32_t s : part.scales)
      if (s != mCurrent) b = joined(b, boxAt(d, index, s));
  };
  atEach(r);
  if (r.kind != db::Kind::BlockReference) return b;
  // Attributes and constant definitions can carry scales that the reference itself lacks, so each
  // is asked for its own list.
  for (std::uint32_t a : d.attributes(index)) atEach(d.record(a));
  std::uint32_t block = d.referencedBlock(index);
  if (block != db::kNoIndex)
    for (std::uint32_t e : d.blockEntities(block))
      if (d.record(e).kind == db::Kind::AttributeDefinition && d.record(e).has(db::kConstant)) atEach(d.record(e));
  return b;
}

std::uint32_t DrawingView::scaleBitsOf(const db::Database& d, std::uint32_t index) const {
  std::uint32_t bits = 0;
  for (std::uint32_t s : d.record(index).scales) {
    // Only the first scales of the list have a slot and thus a bit of their own; all others share
    // kMoreScales. Scales in slots 0 and 2 give the bits 101, that is 5.
    const std::uint8_t slot = s < mSlotOf.size() ? mSlotOf[s] : 0xFF;
    bits |= slot < kSlotScales ? 1u << slot : kMoreScales;
  }
  return bits;
}

bool DrawingView::drawnNow(const Item& it) const {
  if (!it.annotative || mAllVisible) return true;
  // A bit of its own names exactly one scale, so a match settles it: current bit 4 against scale
  // bits 5 leaves 4, and the item is drawn. kMoreScales is masked out because two different scales
  // can both set it.
  if (mCurrentBit & it.scaleBits & ~kMoreScales) return true;
  if (!(mCurrentBit & it.scaleBits & kMoreScales)) return false;
  // The current scale lies beyond the slots: the record says.
  const db::Database* d = db::Database::bySerial(mSerial);
  return d && d->record(it.record).scales.contains(mCurrent);
}

// The rule of drawnNow for attributes and constant definitions, which have no item in the index
// and so no scale bits.
bool DrawingView::partDrawn(const db::Record& r) const {
  return !r.has(db::kAnnotative) || mAllVisible || (mCurrent != db::kNoIndex && r.scales.contains(mCurrent));
}

void DrawingView::describeSizes(const db::Database& d, const db::Record& r, nlohmann::json& o) const {
  if (!r.has(db::kAnnotative) || r.scales.empty()) return;
  // The share is 1 for attributes too, since sizeOf ignores it for an annotative record that has
  // scales.
  o["size"] = sizeOf(d, r, mCurrent, 1);
  // False when the object is drawn at its fallback scale, which happens only while all annotative
  // objects are visible or when just a part of it carries the current scale.
  o["current"] = mCurrent != db::kNoIndex && r.scales.contains(mCurrent);
  nlohmann::json sizes = nlohmann::json::array();
  for (std::uint32_t s : r.scales) sizes.push_back({d.record(s).text, sizeOf(d, r, s, 1)});
  o["sizes"] = std::move(sizes);
}

nlohmann::json DrawingView::describeObject(const db::Database& d, std::uint32_t i) const {
  const db::Record& r = d.record(i);
  nlohmann::json o = {{"handle", handleOf(r)}, {"kind", db::kindName(r.kind)}, {"x", r.position().x}, {"y", r.position().y},
                      {"text", r.text},       {"layer", layerName(d, r)},     {"annotative", r.has(db::kAnnotative)},
                      {"scales", scaleNames(d, r)}, {"box", boxJson(boxAt(d, i, mCurrent))}};
  describeSizes(d, r, o);
  if (r.kind != db::Kind::BlockReference) return o;
  nlohmann::json attributes = nlohmann::json::array();
  std::int64_t number = 0;  // as a sub-entity pick counts them: from 1, erased ones left out
  for (std::uint32_t a : d.attributes(i)) {
    const db::Record& ar = d.record(a);
    if (ar.erased()) continue;
    // Counted before the test for being drawn, so hidden attributes keep their number: of three
    // attributes with the second hidden, the page gets 1 and 3.
    ++number;
    if (!partDrawn(ar)) continue;
    const double u = sizeOf(d, ar, mCurrent, 0.9);
    nlohmann::json attribute = {{"handle", handleOf(ar)}, {"tag", d.tag(a)},          {"number", number},
                                {"x", ar.position().x},      {"y", ar.position().y},    {"text", ar.text},
                                {"layer", layerName(d, ar)}, {"annotative", ar.has(db::kAnnotative)},
                                {"scales", scaleNames(d, ar)}, {"box", boxJson(grown(textBox(ar.position(), u, ar.text), 0.15 * u))}};
    describeSizes(d, ar, attribute);
    attributes.push_back(std::move(attribute));
  }
  o["attributes"] = attributes;
  std::uint32_t block = d.referencedBlock(i);
  nlohmann::json constants = nlohmann::json::array();
  if (block != db::kNoIndex) {
    o["block"] = d.record(block).text;
    for (std::uint32_t e : d.blockEntities(block)) {
      const db::Record& er = d.record(e);
      if (er.erased() || er.kind != db::Kind::AttributeDefinition || !er.has(db::kConstant)) continue;
      if (!partDrawn(er)) continue;
      // Constant definitions show at the reference, offset as in the block.
      const db::Position at = r.position() + er.position();
      nlohmann::json constant = {{"handle", handleOf(er)}, {"tag", d.tag(e)},
                                 {"x", at.x},              {"y", at.y},
                                 {"text", er.text},        {"annotative", er.has(db::kAnnotative)},
                                 {"scales", scaleNames(d, er)}};
      describeSizes(d, er, constant);
      constants.push_back(std::move(constant));
    }
  }
  // Present for every block reference, if only as an empty list, while "block" is left out when no
  // block is referenced.
  o["constants"] = constants;
  return o;
}

// What can change without any object being opened: the records' count, the
// lists, the scales and layers themselves, the selection and the saved state.
std::uint64_t DrawingView::quickSignature(const db::Database& d) const {
  // Most records are not read here. The count of open calls stands in for their contents, and
  // noteChanges compares them one by one when the signature differs.
  std::uint64_t h = mix(d.recordCount(), d.openCallCount());
  h = mix(h, (std::uint64_t{d.currentLayer()} << 32) | d.unitScale());
  h = mix(h, d.modified());
  for (const auto* list : {&d.scaleList(), &d.layers(), &d.impliedSelection(), &d.blocks()}) {
    // The size goes in before the entries, so that an entry moving from the end of one list to the
    // start of the next still changes the result.
    h = mix(h, list->size());
    for (std::uint32_t i : *list) h = mix(mix(h, i), printOf(d.record(i)));
  }
  return h;
}

nlohmann::json DrawingView::refresh(const db::Database& d) {
  // The signature is taken again only when the database moved since the last look.
  const bool still = d.serial() == mSerial && d.changeCount() == mChangeCount;
  const std::uint64_t quick = still ? mQuick : quickSignature(d);
  mChangeCount = d.changeCount();
  VarValue all;
  // Objects count as all visible unless the variable can be read, holds a 16-bit integer and that
  // integer is 0.
  const bool allVisible = d.variables().get("ANNOALLVISIBLE", all) != Zenk::eOk ||
                          !std::holds_alternative<std::int16_t>(all) || std::get<std::int16_t>(all) != 0;
  // Has to be worked out before the two members below are overwritten, and they in turn have to be
  // set before the index is touched, since boxOf measures with mCurrent.
  const bool scalingChanged = d.currentScale() != mCurrent || allVisible != mAllVisible;
  mCurrent = d.currentScale();
  mAllVisible = allVisible;
  mCurrentBit = mCurrent < mSlotOf.size() && mSlotOf[mCurrent] < kSlotScales ? 1u << mSlotOf[mCurrent] : kMoreScales;
  const std::uint64_t revisionBefore = mRevision;
  // Another database: none of the old prints or items apply, so everything is taken anew and no
  // comparison is made.
  if (d.serial() != mSerial) {
    mSerial = d.serial();
    mQuick = quick;
    mPrints.clear();
    rebuild(d);
  } else if (quick != mQuick) {
    mQuick = quick;
    noteChanges(d);
  }
  if (scalingChanged) {
    // Every annotative object may look otherwise; the index holds them at
    // every scale they carry, so it stays. An empty list: all may have changed.
    if (mRevision == revisionBefore) {
      // An empty list makes changesSince refuse, so a page with an older revision is sent the
      // whole view again.
      ++mRevision;
      mChanges.emplace_back(mRevision, std::vector<std::uint32_t>{});
    } else {
      // The revision already moved in this call, so its entry is the last one. If noteChanges made
      // revision 8 with records 4 and 9, emptying that list turns 8 into "all may have changed"
      // without a second step.
      mChanges.back().second.clear();
    }
  }
  nlohmann::json implied = nlohmann::json::array();
  for (std::uint32_t i : d.impliedSelection()) implied.push_back(handleOf(d.record(i)));
  nlohmann::json layers = nlohmann::json::array();
  for (std::uint32_t i : d.layers()) {
    const db::Record& r = d.record(i);
    if (r.erased()) continue;
    layers.push_back({{"name", r.text}, {"locked", r.has(db::kLocked)}, {"frozen", r.has(db::kFrozen)},
                      {"current", i == d.currentLayer()}});
  }
  // The array's text is kept until the database or its signature changes, so a long scale list is
  // not written out on each refresh.
  if (mScaleNames.empty() || mNamesSerial != d.serial() || mNamesQuick != quick) {
    mNamesSerial = d.serial();
    mNamesQuick = quick;
    mScaleNames.clear();
    mScaleNames += '[';
    mScaleNameEnds.clear();
    for (std::uint32_t i : d.scaleList()) {
      if (mScaleNames.size() > 1) mScaleNames += ',';
      appendJsonString(mScaleNames, d.record(i).text);
      // Each end is the offset just past an element, the form spliceText in browser_session.cpp
      // works with: the text ["1:1","1:2"] has the ends 6 and 12, and the second element begins
      // one past the first end, after the comma.
      mScaleNameEnds.push_back(mScaleNames.size());
    }
    mScaleNames += ']';
  }
  // Without items mShownExtents is still the infinite start value, which JSON cannot hold as a
  // number, so the default extents are sent instead.
  return {{"revision", mRevision},
          {"count", mItems.size()},
          {"extents", boxJson(mItems.empty() ? mExtents : mShownExtents)},
          {"unit", mUnit},
          {"layers", layers},
          {"implied", implied},
          {"modified", d.modified()},
          {"currentScale", mCurrent == db::kNoIndex ? std::string() : d.record(mCurrent).text},
          {"annoAllVisible", mAllVisible},
          {"annotationSize", d.annotationSize()}};
}

// Compares what the page shows of every record with the last time, and
// moves the revision when something differs, noting the objects that
// changed (or building everything anew when the change reaches further).
void DrawingView::noteChanges(const db::Database& d) {
  const std::uint32_t count = d.recordCount();
  std::vector<std::uint32_t> changed;
  // Fewer records than last time means that indexes may now stand for other records, so the old
  // items cannot be matched up.
  bool all = count < mPrints.size();
  // New records start with print 0, so the loop finds them changed unless their hash happens to be
  // 0.
  mPrints.resize(count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const db::Record& r = d.record(i);
    std::uint64_t print = printOf(r);
    if (print == mPrints[i]) continue;
    // Stored at once, even if a rebuild follows; that is why rebuild can be told below that the
    // prints are taken.
    mPrints[i] = print;
    // The page receives attributes inside their block reference, so a changed attribute is noted
    // as a change of its owner.
    if (isModelEntity(r)) changed.push_back(i);
    else if (r.kind == db::Kind::Attribute && r.owner != db::kNoIndex) changed.push_back(r.owner);
    else all = true;  // a layer, a scale, a block or what a block holds
  }
  // The signature can move without any visible difference, for instance through an open call that
  // altered nothing; the revision then stays and waiting pages have nothing to fetch.
  if (!all && changed.empty()) return;
  // Two changed attributes of record 12 note 12 twice; each record is to be listed once.
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  // Objects that appear, disappear or move need the index built anew.
  for (std::uint32_t i : changed) {
    if (all) break;
    std::uint32_t item = i < mItemOf.size() ? mItemOf[i] : db::kNoIndex;
    bool nowShown = shown(d, i);
    // True when the index and the drawing disagree: an object without an item is now shown, or one
    // with an item no longer is.
    if ((item == db::kNoIndex) != !nowShown) {
      all = true;
      break;
    }
    // Hidden before and still hidden: there is no item to update, but the record stays in the list
    // and view reports it as removed.
    if (item == db::kNoIndex) continue;
    Box b = boxOf(d, i);
    Item& it = mItems[item];
    // A box that grew or shrank stays in the index where its corner keeps
    // its cell (a scale added or removed); else the index is built anew.
    if (b.x0 != it.x0 || b.y0 != it.y0 || b.x1 != it.x1 || b.y1 != it.y1) {
      // Items are stored sorted by cell, so an item may not change cell in place. The box must
      // also stay inside the extents, because forEachIn turns away any query that lies outside
      // them.
      if (cellOf(b) != cellOf(it.box()) || !mExtents.contains(b)) {
        all = true;
        break;
      }
      it.x0 = b.x0, it.y0 = b.y0, it.x1 = b.x1, it.y1 = b.y1;
      // These only grow here. After an item shrinks they may be larger than needed, which makes
      // queries visit more cells but miss nothing.
      mMaxW = std::max(mMaxW, b.x1 - b.x0);
      mMaxH = std::max(mMaxH, b.y1 - b.y0);
    }
    it.annotative = d.record(i).has(db::kAnnotative);
    it.scaleBits = scaleBitsOf(d, i);
  }
  if (all) {
    rebuild(d, true);
    return;
  }
  ++mRevision;
  mChanges.emplace_back(mRevision, std::move(changed));
  if (mChanges.size() > kRememberedRevisions) mChanges.pop_front();
}

bool DrawingView::changesSince(std::uint64_t since, std::vector<std::uint32_t>& records) const {
  // A revision this view has not reached yet cannot come from it, so the page needs a full answer.
  if (since > mRevision) return false;
  std::uint64_t expected = since + 1;  // every later revision must be remembered, each with its list
  for (const auto& [revision, changed] : mChanges) {
    if (revision <= since) continue;
    // With revisions 5 (empty list), 6 and 7 remembered, a page at 5 gets the lists of 6 and 7,
    // while a page at 4 meets the empty list and is refused. After a refusal the output may
    // already hold some records and is not to be used.
    if (revision != expected++ || changed.empty()) return false;
    records.insert(records.end(), changed.begin(), changed.end());
  }
  // Also holds when since is the present revision: the loop adds nothing and the answer is an
  // empty list of changes.
  if (expected != mRevision + 1) return false;
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return true;
}

void DrawingView::rebuild(const db::Database& d, bool printsTaken) {
  const std::uint32_t count = d.recordCount();
  if (!printsTaken) {
    mPrints.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) mPrints[i] = printOf(d.record(i));
  }
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  std::vector<std::uint32_t> records;
  for (std::uint32_t i : d.modelSpace()) {
    if (!shown(d, i)) continue;
    records.push_back(i);
    const db::Record& r = d.record(i);
    auto add = [&](db::Position p) {
      const auto [x, y] = p;
      // A position that is infinite or not a number would spoil the spread and with it the text
      // size for all objects, so it does not count towards them.
      if (!std::isfinite(x) || !std::isfinite(y)) return;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    };
    add(r.position());
    if (r.kind != db::Kind::BlockReference) continue;
    for (std::uint32_t a : d.attributes(i))
      if (!d.record(a).erased()) add(d.record(a).position());
    std::uint32_t block = d.referencedBlock(i);
    if (block != db::kNoIndex)
      for (std::uint32_t e : d.blockEntities(block)) {
        const db::Record& er = d.record(e);
        if (!er.erased() && er.kind == db::Kind::AttributeDefinition && er.has(db::kConstant)) add(r.position() + er.position());
      }
  }
  // The text size follows the spread of the positions, and, where objects
  // crowd, their typical distance, so that neighbours' texts do not cover
  // each other.
  const bool none = records.empty() || minX > maxX;
  const double w = none ? 100 : maxX - minX, h = none ? 60 : maxY - minY;
  const double size = std::max({w, h, 1.0});
  // The floor of size * size / 100 serves objects along one line, whose area w * h is 0. For 100
  // objects over 1000 by 500, the spacing is the root of 5000, about 70.7.
  const double spacing = std::sqrt(std::max(w * h, size * size / 100) / static_cast<double>(std::max<std::size_t>(records.size(), 1)));
  // Has to be set before any box is measured, since texts that are not annotative take this size.
  // In the same example size / 64 is 15.6 and spacing / 6 is 11.8, so the unit is 11.8.
  mUnit = std::max(std::min(size / 64, spacing / 6), 0.1);
  // 0xFF marks a record without a slot, be it a scale far down the list or no scale at all.
  mSlotOf.assign(count, 0xFF);
  const auto& list = d.scaleList();
  for (std::uint32_t k = 0; k < list.size() && k < kSlotScales; ++k) mSlotOf[list[k]] = static_cast<std::uint8_t>(k);
  // refresh worked this out from the old slots; they have just been handed out anew.
  mCurrentBit = mCurrent < mSlotOf.size() && mSlotOf[mCurrent] < kSlotScales ? 1u << mSlotOf[mCurrent] : kMoreScales;
  mItems.clear();
  mItems.reserve(records.size());
  // The page fits the drawing as it is shown when the index is built, not
  // at the largest scale each object carries.
  mShownExtents = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (std::uint32_t i : records) {
    Box b = boxOf(d, i);
    // A block reference counts as well, because its attributes may be annotative even when it is
    // not.
    const bool annotative = d.record(i).has(db::kAnnotative) || d.record(i).kind == db::Kind::BlockReference;
    mShownExtents = joined(mShownExtents, annotative ? boxAt(d, i, mCurrent) : b);
    mItems.push_back({i, scaleBitsOf(d, i), b.x0, b.y0, b.x1, b.y1, d.record(i).has(db::kAnnotative)});
  }
  buildIndex();
  // Only valid after buildIndex, which reorders the items.
  mItemOf.assign(count, db::kNoIndex);
  for (std::uint32_t k = 0; k < mItems.size(); ++k) mItemOf[mItems[k].record] = k;
  ++mRevision;
  // The single empty list lets no earlier revision be answered with changes, so every page fetches
  // its view anew.
  mChanges.clear();
  mChanges.emplace_back(mRevision, std::vector<std::uint32_t>{});
}

// A uniform grid over the extents, a few items to a cell; an item sits in
// the cell of its lower left corner, so that a query reaches back by the
// largest item's size.
void DrawingView::buildIndex() {
  if (mItems.empty()) {
    mExtents = {0, 0, 100, 60};
  } else {
    mExtents = mItems.front().box();
    for (const Item& it : mItems) mExtents = joined(mExtents, it.box());
  }
  mMaxW = mMaxH = 0;
  for (const Item& it : mItems) {
    mMaxW = std::max(mMaxW, it.x1 - it.x0);
    mMaxH = std::max(mMaxH, it.y1 - it.y0);
  }
  // Objects on one line or a single point have an extent of 0; the minimum keeps the divisions
  // below defined.
  const double w = std::max(mExtents.x1 - mExtents.x0, 1e-9), h = std::max(mExtents.y1 - mExtents.y0, 1e-9);
  const double cells = std::clamp(static_cast<double>(mItems.size()) / 4, 1.0, 4.0e6);
  // Aims at square cells with about four items each: 400 items over 200 by 50 give 100 cells of
  // side 10, that is 20 columns and 5 rows.
  const double side = std::sqrt(w * h / cells);
  mColumns = static_cast<std::uint32_t>(std::clamp(std::ceil(w / side), 1.0, 4096.0));
  mRows = static_cast<std::uint32_t>(std::clamp(std::ceil(h / side), 1.0, 4096.0));
  mCellW = w / mColumns;
  mCellH = h / mRows;
  mCellStart.assign(std::size_t{mColumns} * mRows + 1, 0);
  // Counts go one place to the right, so that after the summing below cell c holds the items from
  // mCellStart[c] up to mCellStart[c + 1]. Counts of 2, 0 and 3 become 0, 2, 2, 5.
  for (const Item& it : mItems) ++mCellStart[cellOf(it.box()) + 1];
  for (std::size_t c = 1; c < mCellStart.size(); ++c) mCellStart[c] += mCellStart[c - 1];
  std::vector<Item> sorted(mItems.size());
  std::vector<std::uint32_t> next(mCellStart.begin(), mCellStart.end() - 1);
  for (const Item& it : mItems) sorted[next[cellOf(it.box())]++] = it;
  // Within a cell, drawing order (the order of model space).
  mItems = std::move(sorted);
}

std::uint32_t DrawingView::cellOf(const Box& b) const {
  // Clamped before the conversion, as a negative double has no defined unsigned value; a corner on
  // the far edge falls into the last column, not one past it. forEachIn has to map coordinates in
  // the same way.
  auto c = static_cast<std::uint32_t>(std::clamp((b.x0 - mExtents.x0) / mCellW, 0.0, mColumns - 1.0));
  auto r = static_cast<std::uint32_t>(std::clamp((b.y0 - mExtents.y0) / mCellH, 0.0, mRows - 1.0));
  return r * mColumns + c;
}

template <class F>
void DrawingView::forEachIn(const Box& box, F&& f) const {
  // Calls f for each item that meets the box and is drawn now, cell by cell, until f returns
  // false. Without items there is nothing to visit, and before the first rebuild no grid either.
  if (mItems.empty()) return;
  auto column = [&](double x) {
    return static_cast<std::uint32_t>(std::clamp(std::floor((x - mExtents.x0) / mCellW), 0.0, mColumns - 1.0));
  };
  auto row = [&](double y) {
    return static_cast<std::uint32_t>(std::clamp(std::floor((y - mExtents.y0) / mCellH), 0.0, mRows - 1.0));
  };
  if (box.x1 < mExtents.x0 || box.y1 < mExtents.y0 || box.x0 > mExtents.x1 || box.y0 > mExtents.y1) return;
  // An item is filed only under its lower left corner. With cells 10 wide, a widest item of 30 and
  // a query from 100 to 120, columns 7 to 12 are searched, which finds an item that begins at 75
  // and ends at 105.
  const std::uint32_t c0 = column(box.x0 - mMaxW), c1 = column(box.x1);
  const std::uint32_t r0 = row(box.y0 - mMaxH), r1 = row(box.y1);
  // The cells of a row lie next to each other in the item array, so a row is one run from the
  // start of c0 to the end of c1.
  for (std::uint32_t r = r0; r <= r1; ++r)
    for (std::uint32_t k = mCellStart[r * mColumns + c0]; k < mCellStart[r * mColumns + c1 + 1]; ++k)
      if (mItems[k].box().intersects(box) && drawnNow(mItems[k]) && !f(mItems[k])) return;
}

nlohmann::json DrawingView::view(const db::Database& d, const Box& box, double unitsPerPixel,
                                 std::optional<std::uint64_t> since) const {
  nlohmann::json answer = {{"revision", mRevision}};
  // Only the changes, when the page has a revision we still remember.
  std::vector<std::uint32_t> records;
  if (since && changesSince(*since, records)) {
    nlohmann::json objects = nlohmann::json::array(), removed = nlohmann::json::array();
    for (std::uint32_t i : records) {
      std::uint32_t item = i < mItemOf.size() ? mItemOf[i] : db::kNoIndex;
      // An object that is gone, on a frozen layer or not drawn at the current scale is reported as
      // removed. One that is drawn but lies outside the box appears in neither list.
      if (item == db::kNoIndex || !drawnNow(mItems[item])) removed.push_back(handleOf(d.record(i)));
      else if (mItems[item].box().intersects(box)) objects.push_back(describeObject(d, i));
    }
    answer["mode"] = "changes";
    answer["objects"] = std::move(objects);
    answer["removed"] = std::move(removed);
    return answer;
  }

  // The index holds an annotative object at every scale it carries; the
  // view takes it where it is drawn now.
  std::vector<std::uint32_t> inView;
  forEachIn(box, [&](const Item& it) {
    if (it.annotative && !boxAt(d, it.record, mCurrent).intersects(box)) return true;
    inView.push_back(it.record);
    // Stops one past the limit, which is enough to know that the detailed answer is too long,
    // without walking through a large drawing.
    return inView.size() <= kDetailLimit;
  });
  if (inView.size() <= kDetailLimit) {
    // Drawing order: the order of model space, which the records keep.
    std::sort(inView.begin(), inView.end());
    nlohmann::json objects = nlohmann::json::array();
    for (std::uint32_t i : inView) objects.push_back(describeObject(d, i));
    answer["mode"] = "detail";
    answer["objects"] = std::move(objects);
    return answer;
  }

  // The + 1 below allows for rounding up. At 0.5 units per pixel a box of 2000 by 1000 starts with
  // cell 2, about 501,000 cells; growing to 3 and then 4.5 gives about 99,000, which fits.
  double cell = std::max(unitsPerPixel, 1e-9) * kCellPixels;
  const double w = std::max(box.x1 - box.x0, 1e-9), h = std::max(box.y1 - box.y0, 1e-9);
  while ((w / cell + 1) * (h / cell + 1) > static_cast<double>(kMaxCoarseCells)) cell *= 1.5;
  const auto columns = static_cast<std::uint32_t>(std::ceil(w / cell));
  const auto rows = static_cast<std::uint32_t>(std::ceil(h / cell));
  std::vector<std::uint32_t> plain(std::size_t{columns} * rows, 0), anno(plain.size(), 0);
  std::size_t count = 0;
  forEachIn(box, [&](const Item& it) {
    // Each object counts once, at the centre of its box. The lower edges belong to the view and
    // the upper ones do not, so adjoining views do not both count a centre on their common edge.
    const double cx = (it.x0 + it.x1) / 2.0, cy = (it.y0 + it.y1) / 2.0;
    if (cx < box.x0 || cy < box.y0 || cx >= box.x1 || cy >= box.y1) return true;
    // Rounding in the division can yield the number of columns itself for a centre close to the
    // edge; the minimum keeps the index inside the array.
    auto c = std::min(static_cast<std::uint32_t>((cx - box.x0) / cell), columns - 1);
    auto r = std::min(static_cast<std::uint32_t>((cy - box.y0) / cell), rows - 1);
    ++(it.annotative ? anno : plain)[std::size_t{r} * columns + c];
    ++count;
    return true;
  });
  std::vector<std::uint32_t> cells;
  // Empty cells are left out, and the others are sent as three numbers in a flat list: cell index,
  // plain count, annotative count. With 5 columns, index 7 is row 1, column 2.
  for (std::size_t k = 0; k < plain.size(); ++k)
    if (plain[k] || anno[k]) cells.insert(cells.end(), {static_cast<std::uint32_t>(k), plain[k], anno[k]});
  answer["mode"] = "coarse";
  answer["count"] = count;
  answer["cell"] = cell;
  answer["x0"] = box.x0;
  answer["y0"] = box.y0;
  answer["columns"] = columns;
  answer["rows"] = rows;
  answer["cells"] = std::move(cells);
  return answer;
}

nlohmann::json DrawingView::hit(const db::Database& d, double x, double y, double radius) const {
  const Item* best = nullptr;
  double bestArea = INFINITY;
  const Box around{x - radius, y - radius, x + radius, y + radius};
  forEachIn(around, [&](const Item& it) {
    const Box b = it.annotative ? boxAt(d, it.record, mCurrent) : it.box();
    if (!b.intersects(around)) return true;
    const double area = (b.x1 - b.x0) * (b.y1 - b.y0);
    // The smallest box wins, so that a small object inside a large one can still be picked; of
    // equal boxes the first one visited stays.
    if (area < bestArea) best = &it, bestArea = area;
    return true;
  });
  return best ? describeObject(d, best->record) : nlohmann::json();
}

std::vector<std::uint32_t> DrawingView::objectsIn(const Box& box, bool crossing) const {
  std::vector<std::uint32_t> found;
  const db::Database* d = db::Database::bySerial(mSerial);
  forEachIn(box, [&](const Item& it) {
    // If the database can no longer be found by its serial, the stored box over all scales is used
    // in place of the one at the current scale.
    const Box b = it.annotative && d ? boxAt(*d, it.record, mCurrent) : it.box();
    if (crossing ? b.intersects(box) : box.contains(b)) found.push_back(it.record);
    return true;
  });
  // forEachIn delivers in cell order; callers get ascending record indexes.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::uint32_t> DrawingView::carrying(const db::Database& d, std::uint32_t scale) const {
  std::vector<std::uint32_t> found;
  auto carries = [&](const db::Record& r) { return !r.erased() && r.scales.contains(scale); };
  // Looks at the records and not at the scale bits, which share one bit among scales without a
  // slot and do not cover a reference's attributes. Objects not drawn at the current scale are
  // found too, but those on frozen layers have no item and are left out.
  for (const Item& it : mItems) {
    const db::Record& r = d.record(it.record);
    bool yes = carries(r);
    if (!yes && r.kind == db::Kind::BlockReference) {
      for (std::uint32_t a : d.attributes(it.record)) yes = yes || carries(d.record(a));
      const std::uint32_t block = d.referencedBlock(it.record);
      if (block != db::kNoIndex)
        for (std::uint32_t e : d.blockEntities(block))
          yes = yes || (d.record(e).kind == db::Kind::AttributeDefinition && d.record(e).has(db::kConstant) && carries(d.record(e)));
    }
    if (yes) found.push_back(it.record);
  }
  std::sort(found.begin(), found.end());
  return found;
}

nlohmann::json scaleProtection(const db::Database& d) {
  nlohmann::json marks = nlohmann::json::object();
  // Counted once for the whole list and passed on, so that the counting is not repeated for each
  // scale.
  const std::vector<std::uint32_t> uses = d.scaleUseCounts();
  for (std::uint32_t i : d.scaleList()) {
    const std::string why = scaleProtectionText(d, i, uses);
    // Only scales with at least one mark get an entry; its text is parsed so that it nests as an
    // object and not as a string.
    if (!why.empty()) marks[d.record(i).text] = nlohmann::json::parse(why);
  }
  return marks;
}

std::string scaleProtectionText(const db::Database& d, std::uint32_t scale, const std::vector<std::uint32_t>& uses) {
  std::string why;
  auto mark = [&](const char* key, const std::string& value) {
    // The first mark opens the object and the later ones add a comma. The unit scale with three
    // uses gives {"unit":true,"uses":3}, and a scale without marks gives an empty string, not {}.
    why += why.empty() ? "{\"" : ",\"";
    why += key;
    why += "\":";
    why += value;
  };
  if (scale == d.unitScale()) mark("unit", "true");
  // A scale beyond the end of the counts is taken as unused.
  if (scale < uses.size() && uses[scale]) mark("uses", std::to_string(uses[scale]));
  if (d.record(scale).has(db::kXref)) mark("xref", "true");
  if (!why.empty()) why += '}';
  return why;
}

}  // namespace zkhost::web
