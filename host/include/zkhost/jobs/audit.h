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
  unsigned jobs = 0;                // 0: one per processor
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

}  // namespace zkhost::jobs
