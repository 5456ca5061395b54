// zkhost diff: what differs between two drawings, in the words of the change
// summary (scale lists, the scales objects carry, the drawing's variables),
// or between two folders of drawings, paired by their paths relative to the
// folders. docs/batch.md describes it.
#pragma once

#include <string>
#include <vector>

#include "zkhost/db/change_summary.h"

namespace zkhost::jobs {

struct DiffOptions {
  std::string from, to;  // two drawings, or two folders; the earlier first
  bool json = false;
};

// The names behind the counts of a summary line, a line each ("  added:
// 1:5, 1:10"), each line ending in a line break; empty when there are none.
std::string changedNames(const db::ListChanges& changes);

// Exit status 0 when nothing differs, 1 when something does, 2 for a
// drawing or folder that cannot be read.
int runDiff(const DiffOptions& options);

}  // namespace zkhost::jobs
