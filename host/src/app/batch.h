// zkhost run over many drawings: each drawing is played in a process of its
// own (the program started again on that one drawing, as a member of the
// batch), a few at a time, with a progress display, a report and a closing
// table. docs/batch.md describes it.
#pragma once

#include <string>
#include <vector>

namespace zkhost::app {

struct BatchOptions {
  std::vector<std::string> inputs;  // drawings and folders, as given
  std::string script, settings, bundle, report;
  bool save = false;
  bool dryRun = false;
  bool recursive = false;
  unsigned jobs = 0;     // 0: one per processor
  double timeout = 0;    // seconds per drawing; 0: no limit
  bool batchOnly = false;  // an option that only a batch has was given
};

// Takes the batch option args[i] (and its value, advancing i). False when
// args[i] is not one; error is set when its value is bad.
bool takeBatchOption(const std::vector<std::string>& args, std::size_t& i, BatchOptions& options,
                     std::string& error);

// Plays the script on every drawing. Exit status 0 when every drawing ran
// through, 1 when some did not (or the report could not be written), 2 for
// bad arguments.
int runBatch(const BatchOptions& options);

// The option the batch gives each of its members: one drawing of a batch.
inline constexpr const char* kMemberOption = "--batch-member";

}  // namespace zkhost::app
