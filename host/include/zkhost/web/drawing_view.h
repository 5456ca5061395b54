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
  // has unsaved changes. Cheap when nothing the page shows changed.
  nlohmann::json refresh(const db::Database& d);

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

  // One entity of model space as the page draws it: handle, kind, position,
  // text, layer, whether annotative, its scales and its box; a block
  // reference with its attributes (numbered as a pick counts them) and the
  // constant attribute definitions of its block, each with its box.
  nlohmann::json describeObject(const db::Database& d, std::uint32_t index) const;

 private:
  struct Item {
    std::uint32_t record;
    double x0, y0, x1, y1;
    bool annotative;
    Box box() const { return {x0, y0, x1, y1}; }
  };
  void rebuild(const db::Database& d);
  void buildIndex();
  bool shown(const db::Database& d, std::uint32_t index) const;
  Box boxOf(const db::Database& d, std::uint32_t index) const;
  template <class F>
  void forEachIn(const Box& box, F&& f) const;  // items whose box meets box
  std::uint64_t quickSignature(const db::Database& d) const;
  void noteChanges(const db::Database& d);
  bool changesSince(std::uint64_t since, std::vector<std::uint32_t>& records) const;

  std::uint64_t mSerial = 0;      // the database described
  std::uint64_t mQuick = 0;       // its quick signature then
  std::vector<std::uint64_t> mPrints;  // per record: what the page shows of it
  std::uint64_t mRevision = 0;
  // Recent revisions and the records (entities of model space) they changed;
  // an empty list: everything may have.
  std::deque<std::pair<std::uint64_t, std::vector<std::uint32_t>>> mChanges;
  nlohmann::json mSummary;

  double mUnit = 1;
  Box mExtents;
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
