// zkhost audit --join (audit.h): the JSON reports of the shards of a project
// read back and printed as one audit of it. Each report must be whole (its
// closing summary record there), all checked against one standard, and no
// drawing in two of them, so that the joined report is the one a single
// audit of the project gives.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "zkhost/jobs/audit.h"
#include "zkhost/jobs/audit_report.h"

namespace zkhost::jobs {

using nlohmann::json;

namespace {

struct Joined {
  std::vector<json> records;
  json standard;
};

// Reads the reports into joined; the first problem met, or empty.
std::string readReports(const std::vector<std::string>& reports, Joined& joined) {
  std::map<std::string, std::string> seen;  // drawing, the report it is in
  bool first = true;
  for (const std::string& report : reports) {
    std::ifstream in(report, std::ios::binary);
    if (!in) return "cannot read the report " + report;
    bool summarized = false;
    std::size_t lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      const std::string where = report + ":" + std::to_string(lineNumber) + ": ";
      json r = json::parse(line, nullptr, false);
      if (r.is_object() && r.contains("summary") && r["summary"].is_object()) {
        const json standard = r["summary"].value("standard", json());
        if (!first && standard != joined.standard)
          return where + "checked against another standard than " + reports.front();
        joined.standard = standard;
        first = false;
        summarized = true;
      } else if (r.is_object() && r.contains("drawing") && r["drawing"].is_string() &&
                 (r.contains("error") || (r.contains("findings") && r["findings"].is_array()))) {
        const std::string drawing = r["drawing"];
        auto [it, added] = seen.emplace(drawing, report);
        if (!added) return where + drawing + " is in " + it->second + " already";
        joined.records.push_back(std::move(r));
      } else {
        return where + "not a record of an audit's JSON report (zkhost audit --json)";
      }
    }
    if (!summarized) return report + ": no summary record at its end: not a whole report of an audit";
  }
  return {};
}

}  // namespace

int joinAudits(const AuditOptions& options) {
  Joined joined;
  std::string error = checkAuditOutputs(options);
  if (error.empty()) error = readReports(options.inputs, joined);
  if (!error.empty()) {
    std::cerr << "zkhost audit: --join: " << error << "\n";
    return 2;
  }
  // In the order one audit of the project's folder gives them.
  std::stable_sort(joined.records.begin(), joined.records.end(), [](const json& a, const json& b) {
    return std::filesystem::path(a["drawing"].get<std::string>()) < std::filesystem::path(b["drawing"].get<std::string>());
  });
  if (options.format == "csv") std::cout << auditCsvHeader();
  for (const json& r : joined.records) std::cout << auditOutput(r, options.format);
  return finishAudit(joined.records, joined.standard, options);
}

}  // namespace zkhost::jobs
