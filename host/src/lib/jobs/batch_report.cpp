/*
 * Turns a batch's outcomes into the report's text, both formats built from reportRecord, and lists
 * a drawing's changed names for its progress line.
 */
#include "zkhost/jobs/batch_report.h"

#include "zkhost/jobs/audit_report.h"
#include "zkhost/jobs/csv.h"
#include "zkhost/jobs/diff.h"

namespace zkhost::jobs {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string batchReport(const std::vector<Outcome>& outcomes, const std::string& file) {
  std::string text;
  // The match is case-sensitive: "out.CSV" gets JSON Lines, one record an outcome.
  if (!endsWith(file, ".csv")) {
    for (const Outcome& o : outcomes) text += jsonLine(reportRecord(o));
    return text;
  }
  text = "path,result,saved,changed,summary,failure,seconds\n";
  for (const Outcome& o : outcomes) {
    // The fields as the JSON Lines record has them, a null as an empty field.
    const nlohmann::json r = reportRecord(o);
    // r is const, so operator[] cannot add a missing key: reportRecord must supply each name asked
    // for here.
    auto field = [&r](const char* name) { return r[name].is_string() ? r[name].get<std::string>() : std::string(); };
    text += csvRow({o.path, o.result, o.saved ? "true" : "false", o.changed() ? "true" : "false", field("summary"),
                    field("failure"), r["seconds"].dump()});
  }
  return text;
}

std::string changedNamesOf(const Outcome& o) {
  const auto changes = db::changesFromJson(o.changes);
  if (!changes) return {};
  std::string names = changedNames(changes->scaleList);
  if (names.empty()) return {};
  // The last character goes and a newline leads instead, since the caller appends this to a line
  // that it ends itself.
  names.pop_back();
  return "\n" + names;
}

}  // namespace zkhost::jobs
