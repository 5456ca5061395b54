// The audit's records as people and programs read them: a drawing's line,
// its CSV row, the project table and the closing summary record, and the
// whole project as one HTML page. Shared by an audit and by a join of the
// JSON reports of several audits (each of a shard of the project).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zkhost/core/application.h"

namespace zkhost::jobs {

// Whether the drawing of the record could not be read.
bool auditFailed(const nlohmann::json& record);

// The text of one record: its counts, each finding below with its fix.
std::string auditRecordLine(const nlohmann::json& record);

std::string auditCsvHeader();
std::string auditCsvRow(const nlohmann::json& record);

// The standard as the summary names it: {"file": its base name, "imperial":
// [...], "metric": [...]}, each scale {"name", "paperUnits", "drawingUnits"};
// null without one.
nlohmann::json standardJson(const Settings* standard, const std::string& file);

// {"summary": {"drawings", "unreadable", "scales", "kinds": {...}, "standard"}}.
nlohmann::json auditSummary(const std::vector<nlohmann::json>& records, const nlohmann::json& standard);

// The project table and the five drawings with the most findings (ties by path).
void printAuditTable(std::ostream& out, const std::vector<nlohmann::json>& records);

// One self-contained page (no script, nothing fetched) that prints on A4:
// the project table, per drawing a bar chart of its used, unused and
// external scales and its findings with their fixes, and the standard.
std::string auditHtml(const std::vector<nlohmann::json>& records, const nlohmann::json& standard);

// A JSON value as one line of a report.
std::string jsonLine(const nlohmann::json& value);

}  // namespace zkhost::jobs
