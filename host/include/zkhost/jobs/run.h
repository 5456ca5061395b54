// zkhost run of one drawing: opens it as the current document with the
// module loaded, plays a script of JSON Lines against it
// (docs/script-steps.md) and writes the transcript on standard output, one
// JSON object a line. The drawing (and the settings, when the default lists
// changed) is written back only with save and only when every step applied
// and no modal window was left open.
#pragma once

#include <string>

#include "zkhost/jobs/batch.h"

namespace zkhost::jobs {

struct RunOptions {
  std::string drawing;
  std::string script;
  std::string settings;
  std::string bundle;  // the module bundle to load
  bool save = false;
  double wait = 0;      // seconds to wait for the writer lock
  bool member = false;  // one drawing of a batch
  BatchOptions batch;   // the batch, when it is one
  bool isBatch = false;
};

// Plays the script on options.drawing. Exit status 0 when it ran through
// (and was saved when asked), 1 when not.
int runDrawing(const RunOptions& options);

}  // namespace zkhost::jobs
