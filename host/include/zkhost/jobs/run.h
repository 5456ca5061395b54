// zkhost run of one drawing: opens it as the current document with the
// module loaded, plays a script of JSON Lines against it
// (docs/script-steps.md) and writes the transcript on standard output, one
// JSON object a line. The drawing (and the settings, when the default lists
// changed) is written back only with save and only when every step applied
// and no modal window was left open.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "zkhost/core/modules.h"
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

// What every member of a batch starts from, made once by the batch before
// it opens any drawing: the script's lines, the user's settings, the module
// loaded (its texts and interface files read), the host's texts and task
// dialogs. A member forked from the process that holds it starts ready,
// and what it changes (a module's globals, the default lists) is its own.
class MemberStart {
 public:
  // options.bundle: the module bundle to load (not empty).
  explicit MemberStart(const BatchOptions& options);
  ~MemberStart();
  MemberStart(const MemberStart&) = delete;
  MemberStart& operator=(const MemberStart&) = delete;

  // Empty when ready; else why not (the script cannot be read, the module
  // does not load), for the batch to say before anything runs.
  const std::string& error() const { return mError; }

  // One drawing played as runDrawing plays it, a member of the batch (its
  // transcript on out), with the module of the start: loaded already, and
  // not unloaded after (the member's process ends instead, and the batch
  // unloads the module once, at the end). Exit status as runDrawing's.
  int play(const std::string& drawing, std::ostream& out) const;

  // As play, in a member whose process ends after it: once the drawing is
  // saved its writer lock is released, and nothing else of the run is
  // freed (the drawing, its records), which the process's end does at once.
  int playToEnd(const std::string& drawing, std::ostream& out) const;

 private:
  RunOptions optionsFor(const std::string& drawing) const;

  BatchOptions mOptions;
  std::vector<std::string> mLines;
  std::unique_ptr<ModuleScope> mModule;
  std::string mError;
};

}  // namespace zkhost::jobs
