// Drawing files (format "zk-drawing/1", described in docs/drawing-format.md):
// reading with strict checks, and writing atomically in one canonical layout,
// so that a drawing read and written again gives the same text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zkhost/files/atomic_file.h"
#include "zkhost/db/db.h"

namespace zkhost::files {

inline constexpr const char* kDrawingFormat = "zk-drawing/1";

// A save refused because the file on disk is no longer the one that was read.
class ChangedOnDiskError : public FileError {
 public:
  using FileError::FileError;
};

// Reads a drawing; identity, when given, gets the file's identity as read.
// Throws FileError naming the file, the place and the rule; nothing is
// opened then.
std::unique_ptr<db::Database> loadDrawing(const std::string& path, FileIdentity* identity = nullptr);
// The same from a text; fileName serves the messages.
std::unique_ptr<db::Database> parseDrawing(std::string_view text, const std::string& fileName);

// Throws ChangedOnDiskError when the file at path is no longer the one
// identity describes (an identity not known passes).
void checkUnchangedOnDisk(const std::string& path, const FileIdentity& identity);

// The drawing's text in the canonical layout.
std::string drawingText(const db::Database& db);
// Writes the drawing atomically and marks it unmodified. Throws FileError;
// the file on disk is then as it was. With an identity that is known, the
// file on disk must still be that one (ChangedOnDiskError otherwise, nothing
// written); after the save it is the identity of the new file.
void saveDrawing(db::Database& db, const std::string& path, FileIdentity* identity = nullptr);

}  // namespace zkhost::files
