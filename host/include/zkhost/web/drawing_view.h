// The drawing as the browser page shows it. The page never holds a large
// drawing whole: it gets a summary with every state (extents, layers, the
// implied selection, a revision that moves when any shown object changes),
// and asks for what is in its view: every object there when they are few,
// else a coarse picture of where the objects are. A spatial index of the
// objects' boxes answers those questions, picks at a point and windows.
//
// Everything here runs on the main thread, like the database it reads.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/db/db.h"

namespace zkhost::web {

// A rectangle in drawing units (y up).
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool intersects(const Box& b) const { return x0 <= b.x1 && b.x0 <= x1 && y0 <= b.y1 && b.y0 <= y1; }
  bool contains(const Box& b) const { return x0 <= b.x0 && b.x1 <= x1 && y0 <= b.y0 && b.y1 <= y1; }
};

class DrawingView {
 public:
  // In-view objects up to this many are sent whole; more give the coarse picture.
  static constexpr std::size_t kDetailLimit = 1500;

  // Brings the view up to date with the database and describes it: the
  // revision, the number of objects shown, their extents and the size of a
  // text (unit), the layers, the implied selection and whether the drawing
  // has unsaved changes; for annotation scaling the current scale, whether
  // objects of other scales show (ANNOALLVISIBLE), the paper size of
  // annotative objects. Cheap when nothing the page shows changed; a change
  // of the current scale or of ANNOALLVISIBLE moves the revision without
  // rebuilding the index.
  nlohmann::json refresh(const db::Database& d);
  // The scale list by name as of the last refresh, as JSON text
  // (["1:1", ...]) with where each name ends: made again only when the
  // scales changed, since a long list is long to write at every refresh.
  const std::string& scaleListNames() const { return mScaleNames; }
  const std::vector<std::size_t>& scaleListNameEnds() const { return mScaleNameEnds; }

  std::uint64_t revision() const { return mRevision; }

  // What lies in the box, seen at unitsPerPixel drawing units per screen
  // pixel: {"mode": "detail", "objects": [...]} with every object whose box
  // meets it (as describeObject gives it), or, when more than kDetailLimit
  // do, {"mode": "coarse", "count": N, "cell": S, "x0", "y0", "columns",
  // "rows", "cells": [index, plain, annotative, ...]}: per non-empty cell of
  // S units (index = row * columns + column, row 0 at y0), how many objects
  // of each sort begin there. With `since` (a revision the page has), and
  // that revision still remembered: {"mode": "changes", "objects": [the
  // changed ones in the box], "removed": [handles]}.
  nlohmann::json view(const db::Database& d, const Box& box, double unitsPerPixel,
                      std::optional<std::uint64_t> since = std::nullopt) const;

  // The object shown at a point, within radius units: the one with the
  // smallest box among those whose box (grown by radius) holds the point,
  // described; null when there is none.
  nlohmann::json hit(const db::Database& d, double x, double y, double radius) const;

  // Record indexes of the objects (entities of model space) whose boxes lie
  // inside the box (window) or meet it (crossing), in drawing order.
  std::vector<std::uint32_t> objectsIn(const Box& box, bool crossing) const;

  // Record indexes of the objects shown (entities of model space on layers
  // that are not frozen) that carry the scale, themselves, by an attribute or
  // by a constant attribute definition of their block, in drawing order.
  std::vector<std::uint32_t> carrying(const db::Database& d, std::uint32_t scale) const;

  // One entity of model space as the page draws it: handle, kind, position,
  // text, layer, whether annotative, its scales and its box; a block
  // reference with its attributes (numbered as a pick counts them) and the
  // constant attribute definitions of its block, each with its box. An
  // annotative part has its "size" as drawn, "current" (whether it carries
  // the current scale) and "sizes" ([scale, size] for each it carries); the
  // parts not drawn now are left out.
  nlohmann::json describeObject(const db::Database& d, std::uint32_t index) const;

 private:
  // An object of the index: its box holds it at every scale it carries.
  struct Item {
    std::uint32_t record;
    // The scales it carries, a bit for each of the first kSlotScales of the
    // list, and kMoreScales when it carries one beyond them.
    std::uint32_t scaleBits;
    double x0, y0, x1, y1;
    bool annotative;
    Box box() const { return {x0, y0, x1, y1}; }
  };
  static constexpr std::uint32_t kSlotScales = 31, kMoreScales = 1u << kSlotScales;
  // printsTaken: every record's print is current already (noteChanges took them).
  void rebuild(const db::Database& d, bool printsTaken = false);
  void buildIndex();
  // The grid cell of a box's lower left corner.
  std::uint32_t cellOf(const Box& b) const;
  bool shown(const db::Database& d, std::uint32_t index) const;
  // Whether an item is drawn at the current scale: not annotative, carrying
  // the current scale, or ANNOALLVISIBLE 1.
  bool drawnNow(const Item& it) const;
  std::uint32_t scaleBitsOf(const db::Database& d, std::uint32_t index) const;
  // The scale an annotative object is drawn at while `current` is the
  // current scale: that one if it carries it, else the first it carries;
  // kNoIndex for an object that carries none (drawn at the plain size).
  std::uint32_t drawnScale(const db::Record& r, std::uint32_t current) const;
  // The text size of a part of an object: plain (mUnit times share) or, for
  // an annotative one, its paper size at the scale it is drawn at.
  double sizeOf(const db::Database& d, const db::Record& r, std::uint32_t current, double share) const;
  // The box as drawn while `current` is the current scale.
  Box boxAt(const db::Database& d, std::uint32_t index, std::uint32_t current) const;
  // The box of the index: what boxAt gives at every scale the object or its parts carry.
  Box boxOf(const db::Database& d, std::uint32_t index) const;
  // An annotative part's sizes for the page: drawn size, whether it carries
  // the current scale, and its size at each scale it carries.
  void describeSizes(const db::Database& d, const db::Record& r, nlohmann::json& o) const;
  // Whether an annotative part is drawn now (attributes and constants).
  bool partDrawn(const db::Record& r) const;
  template <class F>
  void forEachIn(const Box& box, F&& f) const;  // items whose box meets box
  std::uint64_t quickSignature(const db::Database& d) const;
  void noteChanges(const db::Database& d);
  bool changesSince(std::uint64_t since, std::vector<std::uint32_t>& records) const;

  std::uint64_t mSerial = 0;      // the database described
  std::uint64_t mQuick = 0;       // its quick signature then
  std::uint64_t mChangeCount = 0;  // its change count then
  std::uint64_t mNamesSerial = 0, mNamesQuick = 0;  // the database and signature mScaleNames was written for
  std::string mScaleNames;
  std::vector<std::size_t> mScaleNameEnds;
  std::vector<std::uint64_t> mPrints;  // per record: what the page shows of it
  std::uint64_t mRevision = 0;
  // Recent revisions and the records (entities of model space) they changed;
  // an empty list: everything may have.
  std::deque<std::pair<std::uint64_t, std::vector<std::uint32_t>>> mChanges;
  nlohmann::json mSummary;

  double mUnit = 1;
  // What the view is drawn at: the current scale, ANNOALLVISIBLE, and each
  // scale's bit (by record; list positions up to kSlotScales).
  std::uint32_t mCurrent = db::kNoIndex;
  bool mAllVisible = true;
  std::uint32_t mCurrentBit = 0;
  std::vector<std::uint8_t> mSlotOf;
  Box mExtents;       // of the index's boxes
  Box mShownExtents;  // of the objects as drawn when the index was built
  std::vector<Item> mItems;            // sorted by grid cell
  std::vector<std::uint32_t> mCellStart;  // per cell, the first item; one past the end last
  std::vector<std::uint32_t> mItemOf;  // per record: its item, or db::kNoIndex
  std::uint32_t mColumns = 1, mRows = 1;
  double mCellW = 1, mCellH = 1;
  double mMaxW = 0, mMaxH = 0;        // the largest item box
};

// What keeps each scale of the list from being deleted, by name, for the
// scales that have a reason: {"unit": true, "uses": n, "xref": true}.
nlohmann::json scaleProtection(const db::Database& d);
// The same for one scale of the drawing (uses: the drawing's scaleUseCounts),
// as JSON text; empty when nothing keeps it.
std::string scaleProtectionText(const db::Database& d, std::uint32_t scale, const std::vector<std::uint32_t>& uses);

}  // namespace zkhost::web
