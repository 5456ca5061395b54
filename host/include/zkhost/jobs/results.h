// What became of one drawing of a batch: the rules that turn how its member
// process ended, and what its drawing on disk shows, into its result, and
// the result into its line, its row of the closing table and its record of
// the report. The drawing decides: once its new file has replaced it, the
// drawing is saved, whatever happened to the process after.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zkhost::jobs {

struct Outcome {
  std::string path;
  // ok, locked, failed, crashed, timed out, cancelled, not started, skipped
  std::string result = "not started";
  bool saved = false;
  bool unchanged = false;  // with --save: the run changed nothing, so nothing was written
  nlohmann::json changes;  // null when the member did not get that far
  std::string summary;
  std::string failure;
  std::string note;  // for a drawing saved by a process ended after its save: how it ended
  double seconds = 0;

  bool changed() const { return changes.is_object() && changes.value("changed", false); }
};

// How a member's process ended, as the batch saw it.
struct MemberEnd {
  nlohmann::json result;  // the member's result record; null when it ended without one
  bool timedOut = false;  // ended by the batch for its time limit
  bool cancelled = false;  // ended by the batch on Ctrl+C
  int signal = 0;          // the signal that ended it; 0 when it exited
  int exitStatus = 0;      // when it exited
  // Its drawing on disk is no longer the file it loaded: its save renamed
  // the new file into place (it held the drawing's writer lock, so no one
  // else wrote it).
  bool drawingReplaced = false;
  double timeout = 0;     // the time limit, seconds
  std::string failure;    // what the member said went wrong, if anything
  std::string lastError;  // the last line it wrote on standard error
};

// Sets o's result, saved, unchanged, failure and note from how its member ended.
void decideOutcome(Outcome& o, const MemberEnd& end);

// The row of the closing table, the word of its line: saved, unchanged,
// ran, dry run, or the result.
std::string rowOf(const Outcome& o, bool dryRun);

// A result or row as a person reads it, in the process's language ("dry
// run": "Probelauf"); the report keeps the English word.
std::string resultWord(const std::string& result);

// The line of one drawing: "[3/10] a.zkd: saved: 1 scale renamed (1:20 → Detail)".
std::string drawingLine(const Outcome& o, std::size_t done, std::size_t total, bool dryRun);

// Its record of the report.
nlohmann::json reportRecord(const Outcome& o);

}  // namespace zkhost::jobs
