// A batch's report for programs and for people: JSON Lines, or CSV for a
// spreadsheet when the report's file name ends in .csv (one row per drawing:
// path, result, saved, changed, summary, failure, seconds; the changes in
// full are in the JSON Lines only). And the names behind a drawing's change
// summary, as zkhost diff prints them, for the lines of a dry run.
#pragma once

#include <string>
#include <vector>

#include "zkhost/jobs/results.h"

namespace zkhost::jobs {

// The report's text in the form its file name asks for.
std::string batchReport(const std::vector<Outcome>& outcomes, const std::string& file);

// "\n  added: ...\n  erased: ..." for the outcome's changes; empty when it names none.
std::string changedNamesOf(const Outcome& o);

}  // namespace zkhost::jobs
