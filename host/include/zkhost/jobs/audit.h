// zkhost audit: the scale health of a project's drawings, read only. Per
// drawing its findings (external, unused, duplicate, missing, off-standard,
// bloated) with the counts, then a project table; as text, JSON Lines or
// CSV, and a script of ScaleListLine steps that fixes what was found.
// The rules agree with ScaleListLine's (purge, merge auto), which the audit
// cannot call: no module is loaded. docs/audit.md describes it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/core/application.h"
#include "zkhost/db/db.h"
#include "zkhost/jobs/shard.h"

namespace zkhost::jobs {

// The finding kinds, in the order a scale is counted under in the project table.
inline const std::vector<std::string> kAuditKinds = {"external", "unused",  "duplicate",
                                                     "missing",  "off-standard", "bloated"};

struct AuditOptions {
  std::vector<std::string> inputs;  // drawings and folders, as given
  bool recursive = false;
  std::string standard;             // a standard or settings file; empty for none
  std::string format = "text";      // text, json, csv
  std::vector<std::string> failOn;  // kinds that make the exit status 1
  std::size_t maxScales = 100;
  std::string fixScript;            // where to write the fix script; empty for none
  std::string html;                 // where to write the page; empty for none
  unsigned jobs = 0;                // 0: one per processor
  Shard shard;                      // the share of the drawings to read
  bool join = false;                // inputs are JSON reports of audits, to be joined
};

// What ScaleListLine's merge takes as a reference suffix: the length of what
// (_[0-9]+|_XREF)+$ matches at the end of name; 0 for none.
std::size_t referenceSuffixLength(std::string_view name);

// One drawing's record: {"drawing", "scales", "used", "objects",
// "annotative", "findings": [...]}, each finding with its "kind", "text"
// and "fix". standard: the lists to check against, or null; defaults: the
// default lists (two names both in the drawing's list are no duplicate
// without a standard).
nlohmann::json auditDrawing(const db::Database& drawing, const std::string& path, const Settings* standard,
                            const Settings& defaults, std::size_t maxScales);

// The fix script (JSON Lines of ScaleListLine steps) for the records.
std::string fixScript(const std::vector<nlohmann::json>& records);

// Audits every drawing. Exit status 0 when none of the kinds of failOn was
// found, 1 when one was or a drawing could not be read, 2 for bad arguments.
int runAudit(const AuditOptions& options);

// One record as the format prints it (text, json, csv), with its line break.
std::string auditOutput(const nlohmann::json& record, const std::string& format);

// What follows the records: the project table (text) or the summary record
// (json) on standard output, the page and the fix script when asked for.
// The audit's exit status.
int finishAudit(const std::vector<nlohmann::json>& records, const nlohmann::json& standard,
                const AuditOptions& options);

// The places the page and the fix script go to, checked before anything is
// read; empty when fine.
std::string checkAuditOutputs(const AuditOptions& options);

// zkhost audit --join: the JSON reports of options.inputs (those of the
// shards of a project) as one audit of the project, its records ordered by
// path, in options' format. Exit status as runAudit's; 2 also for a report
// that is not whole, one checked against another standard, or a drawing in
// two reports.
int joinAudits(const AuditOptions& options);

}  // namespace zkhost::jobs
