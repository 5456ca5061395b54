// Fields of the CSV the jobs write, for a spreadsheet or a program's CSV
// reader (RFC 4180: a field with a comma, a quote or a line break is quoted,
// its quotes doubled).
#pragma once

#include <string>
#include <vector>

namespace zkhost::jobs {

std::string csvField(const std::string& text);
// The fields, each as csvField makes it, with commas between and a line break after.
std::string csvRow(const std::vector<std::string>& fields);

}  // namespace zkhost::jobs
