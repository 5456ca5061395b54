#include "zkhost/jobs/results.h"

#include <string.h>

#include <cctype>
#include <cmath>
#include <sstream>

#include "zkhost/core/bundle.h"
#include "zkhost/db/change_summary.h"

namespace zkhost::jobs {

namespace {

// Why the batch or the system ended a process, for its failure or note.
std::string howItEnded(const MemberEnd& end) {
  if (end.timedOut) {
    std::ostringstream limit;
    limit << end.timeout;
    return "ran longer than the time limit of " + limit.str() + " s";
  }
  if (end.cancelled) return "cancelled";
  if (end.signal) return "ended on signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")";
  return "ended with status " + std::to_string(end.exitStatus);
}

}  // namespace

std::string resultWord(const std::string& result) {
  std::string key = "IDS_ZKHOST_BATCH_";
  for (char c : result) key += c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string text = hostLocalizedString(key);
  return text == key ? result : text;
}

void decideOutcome(Outcome& o, const MemberEnd& end) {
  std::string failure = end.failure;
  if (end.result.is_object()) {
    // The member's own word: a drawing it says it saved is saved, even when
    // the process was ended after that.
    const std::string result = end.result.value("result", "");
    o.result = result == "ok" || result == "locked" ? result : "failed";
    o.saved = end.result.value("saved", false);
    o.unchanged = o.result == "ok" && end.result.value("unchanged", false);
  } else if (end.drawingReplaced) {
    // Ended after its new file replaced the drawing, before it could say so.
    o.result = "ok";
    o.saved = true;
    o.note = "its process was ended after the save: " + howItEnded(end);
  } else if (end.timedOut) {
    o.result = "timed out";
    failure = howItEnded(end);
  } else if (end.cancelled) {
    o.result = "cancelled";
  } else if (end.signal) {
    o.result = "crashed";
    failure = howItEnded(end);
  } else {
    o.result = "failed";
  }
  if (o.result != "ok" && o.result != "cancelled" && failure.empty())
    failure = !end.lastError.empty() ? end.lastError : howItEnded(end);
  o.failure = o.result != "ok" ? failure : std::string();
}

std::string rowOf(const Outcome& o, bool dryRun) {
  if (o.result != "ok") return o.result;
  return o.saved ? "saved" : o.unchanged ? "unchanged" : dryRun ? "dry run" : "ran";
}

std::string drawingLine(const Outcome& o, std::size_t done, std::size_t total, bool dryRun) {
  std::string head = "[" + std::to_string(done) + "/" + std::to_string(total) + "] " + o.path + ": " + resultWord(rowOf(o, dryRun));
  if (o.result != "ok") return head + (o.failure.empty() ? "" : ": " + o.failure);
  if (o.unchanged) return head;
  // The member's summary is English (its report's); people read the
  // changes in the process's language.
  const auto changes = db::changesFromJson(o.changes);
  const std::string summary = changes ? db::describeChanges(*changes) : o.summary;
  return head + ": " + summary + (o.note.empty() ? "" : " (" + o.note + ")");
}

nlohmann::json reportRecord(const Outcome& o) {
  auto orNull = [](const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); };
  return {{"path", o.path},
          {"result", o.result},
          {"saved", o.saved},
          {"changes", o.changes},
          {"summary", orNull(o.summary)},
          {"failure", orNull(o.failure)},
          {"seconds", std::round(o.seconds * 1000) / 1000}};
}

}  // namespace zkhost::jobs
