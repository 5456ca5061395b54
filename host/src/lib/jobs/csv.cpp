/*
 * Builds CSV rows, quoting a field only when it holds a comma, a quote or a line break.
 */
#include "zkhost/jobs/csv.h"

namespace zkhost::jobs {

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  // Inner quotes are doubled: a"b becomes "a""b".
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string csvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + csvField(fields[i]);
  return row + "\n";
}

}  // namespace zkhost::jobs
