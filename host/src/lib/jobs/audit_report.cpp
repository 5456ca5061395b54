// The audit's outputs (audit_report.h). The project table counts each scale
// of a drawing once, under the first of external, unused and duplicate that
// its findings give it, so that the counts follow from the records alone.
#include "zkhost/jobs/audit_report.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>

#include "zkhost/jobs/audit.h"
#include "zkhost/jobs/csv.h"

namespace zkhost::jobs {

using nlohmann::json;

// A record with an error key need not hold any figures or findings: readReports accepts it without
// them. Everything that reads those fields has to ask this first, because operator[] on a const
// json requires the key to be there.
bool auditFailed(const json& r) { return r.contains("error"); }

// Indent -1 keeps the value on one line, which the line by line reading in readReports depends on.
// The replace handler swaps bytes that are not valid UTF-8 for the replacement character, where
// the default handler would throw on such a drawing or scale name.
std::string jsonLine(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// Gives the record as text without a closing line break: one line for the drawing, then an
// indented line for each finding.
std::string auditRecordLine(const json& r) {
  std::string line = r["drawing"].get<std::string>() + ": ";
  if (auditFailed(r)) return line + "cannot be read: " + r["error"].get<std::string>();
  line += std::to_string(r["scales"].get<std::size_t>()) + " scales, " + std::to_string(r["used"].get<std::size_t>()) +
          " used, " + std::to_string(r["objects"].get<std::size_t>()) + " objects, " +
          std::to_string(r["annotative"].get<std::size_t>()) + " annotative";
  if (r["findings"].empty()) return line + "; no findings";
  for (const json& f : r["findings"])
    line += "\n  " + f["kind"].get<std::string>() + ": " + f["text"].get<std::string>() + " (fix: " +
            f["fix"].get<std::string>() + ")";
  return line;
}

// The columns must stay in the order auditCsvRow fills them. Both walk kAuditKinds, so a kind
// added there gets its column in the header and in the rows alike.
std::string auditCsvHeader() {
  std::string row = "drawing,error,scales,used,objects,annotative";
  for (const std::string& kind : kAuditKinds) row += "," + kind;
  return row + ",findings\n";
}

// A row has the same number of fields whether or not the drawing could be read. Figures of an
// unreadable one stay blank instead of 0, so that it cannot pass for a drawing without scales or
// findings.
std::string auditCsvRow(const json& r) {
  const bool failed = auditFailed(r);
  std::map<std::string, std::size_t> kinds;
  std::string texts;
  if (!failed)
    for (const json& f : r["findings"]) {
      // This counts findings, not scales: a duplicate finding that merges three names adds 1 here,
      // while countKinds can add 3 for it.
      ++kinds[f["kind"]];
      texts += (texts.empty() ? "" : "; ") + f["kind"].get<std::string>() + ": " + f["text"].get<std::string>();
    }
  std::vector<std::string> row{r["drawing"], failed ? r["error"].get<std::string>() : std::string()};
  for (const char* count : {"scales", "used", "objects", "annotative"})
    row.push_back(failed ? std::string() : std::to_string(r[count].get<std::size_t>()));
  // operator[] inserts a zero for a kind without findings, so its column reads 0.
  for (const std::string& kind : kAuditKinds) row.push_back(failed ? std::string() : std::to_string(kinds[kind]));
  row.push_back(texts);
  return csvRow(row);
}

namespace {

// Per kind: the drawings that have it and the scales it counts.
struct KindCount {
  std::size_t drawings = 0, scales = 0;
};

// What each scale of the record counts as: the first of external, unused,
// duplicate (a merged name) its findings give it.
std::map<std::string, std::string> countedScales(const json& r) {
  // Keyed by scale name, and emplace leaves an existing entry alone, so the order of the findings
  // decides: a scale reported as unused and later named in a merge stays unused. The record must
  // be a readable one.
  std::map<std::string, std::string> counted;
  for (const json& f : r["findings"]) {
    const std::string kind = f["kind"];
    if (kind == "external" || kind == "unused") counted.emplace(f["scale"].get<std::string>(), kind);
    if (kind == "duplicate")
      for (const json& name : f["merge"]) counted.emplace(name.get<std::string>(), kind);
  }
  return counted;
}

// Sums the kinds over the readable records. A kind that no drawing has gets no entry, so callers
// must handle a failed find. Example: findings unused A, unused B and a duplicate merging B and C
// give unused 2 scales and duplicate 1, with one drawing added to each.
std::map<std::string, KindCount> countKinds(const std::vector<json>& records) {
  std::map<std::string, KindCount> counts;
  for (const json& r : records) {
    if (auditFailed(r)) continue;
    std::map<std::string, std::size_t> here;
    for (const auto& [scale, kind] : countedScales(r)) ++here[kind];
    for (const json& f : r["findings"]) {
      const std::string kind = f["kind"];
      // These two kinds count once per finding, since countedScales does not cover them.
      if (kind == "missing" || kind == "off-standard") ++here[kind];
      // The zero entry makes the drawing count for the kind even when no scale does: bloated never
      // gets a scale count, and all names of a duplicate may already be counted as external or
      // unused. An entry with a count is not overwritten.
      if (kind == "bloated" || kind == "duplicate") here.emplace(kind, 0);
    }
    for (const auto& [kind, n] : here) {
      ++counts[kind].drawings;
      counts[kind].scales += n;
    }
  }
  return counts;
}

// The scales are those of readable drawings only; unreadable counts the records with an error.
struct Totals {
  std::size_t scales = 0, unreadable = 0;
};

Totals totalsOf(const std::vector<json>& records) {
  Totals t;
  for (const json& r : records) auditFailed(r) ? ++t.unreadable : t.scales += r["scales"].get<std::size_t>();
  return t;
}

// The drawings with the most findings, most first, ties by path.
std::vector<const json*> mostFindings(const std::vector<json>& records, std::size_t count) {
  // The pointers go into the caller's vector, which must outlive the result and not be changed
  // while it is in use.
  std::vector<const json*> most;
  for (const json& r : records)
    if (!auditFailed(r) && !r["findings"].empty()) most.push_back(&r);
  std::sort(most.begin(), most.end(), [](const json* a, const json* b) {
    const std::size_t na = (*a)["findings"].size(), nb = (*b)["findings"].size();
    // The path decides ties because std::sort does not keep equal elements in order; without it
    // the list could differ between runs on the same findings.
    if (na != nb) return na > nb;
    return (*a)["drawing"].get<std::string>() < (*b)["drawing"].get<std::string>();
  });
  if (most.size() > count) most.resize(count);
  return most;
}

}  // namespace

// Without a standard the result is a JSON null, which standardSection and auditHtml test for. Only
// the file's name is kept, not its folder, so reports of shards that reached the same standard by
// different paths still compare equal in readReports.
json standardJson(const Settings* standard, const std::string& file) {
  if (!standard) return nullptr;
  json out = {{"file", std::filesystem::path(file).filename().string()}};
  // The position in this array is the index handed to defaultScaleList: 0 for imperial, 1 for
  // metric. Swapping the names would label each list as the other.
  const char* const names[2] = {"imperial", "metric"};
  for (int m = 0; m < 2; ++m) {
    // Starting from an array makes an empty list come out as an empty array and not as null.
    json scales = json::array();
    for (const DefaultScale& s : standard->defaultScaleList(m).scales)
      scales.push_back({{"name", s.name}, {"paperUnits", s.paperUnits}, {"drawingUnits", s.drawingUnits}});
    out[names[m]] = scales;
  }
  return out;
}

// The closing record of a report. readReports recognizes it by its summary object and compares the
// standard inside, so these keys are part of the report format. Every kind in kAuditKinds is
// listed, with zeros if no drawing has it, and drawings includes the unreadable ones.
json auditSummary(const std::vector<json>& records, const json& standard) {
  const std::map<std::string, KindCount> counts = countKinds(records);
  const Totals totals = totalsOf(records);
  json kinds = json::object();
  for (const std::string& kind : kAuditKinds) {
    auto it = counts.find(kind);
    kinds[kind] = {{"drawings", it == counts.end() ? 0 : it->second.drawings},
                   {"scales", it == counts.end() ? 0 : it->second.scales}};
  }
  return {{"summary",
           {{"drawings", records.size()},
            {"unreadable", totals.unreadable},
            {"scales", totals.scales},
            {"kinds", kinds},
            {"standard", standard}}}};
}

// Prints the same rows as the first table of projectTables; a change to which rows appear, or what
// they count, belongs in both.
void printAuditTable(std::ostream& out, const std::vector<json>& records) {
  const std::map<std::string, KindCount> counts = countKinds(records);
  const Totals totals = totalsOf(records);
  // The width set by setw lasts for one output only, while left and right stay in force, so each
  // column sets its width anew and each row switches the alignment back.
  out << "\n" << std::left << std::setw(14) << "kind" << std::right << std::setw(9) << "drawings" << std::setw(9)
      << "scales" << "\n";
  for (const std::string& kind : kAuditKinds) {
    auto it = counts.find(kind);
    if (kind == "bloated" && it == counts.end()) continue;
    KindCount c = it == counts.end() ? KindCount{} : it->second;
    // A bloated finding concerns the drawing and not single scales, so its scale count is always 0
    // and a dash is shown instead.
    out << std::left << std::setw(14) << kind << std::right << std::setw(9) << c.drawings << std::setw(9)
        << (kind == "bloated" ? std::string("-") : std::to_string(c.scales)) << "\n";
  }
  if (totals.unreadable)
    out << std::left << std::setw(14) << "unreadable" << std::right << std::setw(9) << totals.unreadable
        << std::setw(9) << "-" << "\n";
  // The number of drawings includes the unreadable ones, but the scales come from readable
  // drawings alone.
  out << std::left << std::setw(14) << "total" << std::right << std::setw(9) << records.size() << std::setw(9)
      << totals.scales << "\n";
  const std::vector<const json*> most = mostFindings(records, 5);
  if (most.empty()) return;
  out << "\nmost findings:\n";
  for (const json* r : most)
    out << std::right << std::setw(5) << (*r)["findings"].size() << "  " << (*r)["drawing"].get<std::string>() << "\n";
}

// --- The page ----------------------------------------------------------------------------

namespace {

// Text for the page: what the drawings and their scales are named cannot make markup.
std::string escaped(const std::string& text) {
  // One pass over the input, so the ampersand of a replacement is not itself escaped again. Bytes
  // of multibyte UTF-8 characters never equal these ASCII characters and pass through whole. Both
  // quote marks are covered because barChart puts the result in an attribute.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Builds any simple element, not just table cells: headings and paragraphs use it too. Only the
// text is escaped; tag and cls go in as they are and must be fixed strings from the code.
std::string cell(const std::string& text, const char* tag = "td", const char* cls = nullptr) {
  return std::string("<") + tag + (cls ? std::string(" class=\"") + cls + "\"" : std::string()) + ">" + escaped(text) +
         "</" + tag + ">";
}

std::string units(const json& scale) {
  std::ostringstream out;
  // Twelve significant digits instead of the default six: 1234567 would otherwise print as
  // 1.23457e+06. Trailing zeros are dropped, so 1 and 50 give 1:50.
  out << std::setprecision(12) << scale["paperUnits"].get<double>() << ":" << scale["drawingUnits"].get<double>();
  return out.str();
}

std::size_t findingsOf(const json& r, const std::string& kind) {
  return static_cast<std::size_t>(
      std::count_if(r["findings"].begin(), r["findings"].end(), [&](const json& f) { return f["kind"] == kind; }));
}

// A drawing's chart: a bar each for its used, unused and external scales,
// against the length of its whole list.
std::string barChart(const json& r) {
  const std::size_t scales = r["scales"].get<std::size_t>();
  const struct {
    const char* label;
    const char* cls;
    std::size_t count;
  } bars[] = {{"used", "used", r["used"].get<std::size_t>()},
              {"unused", "unused", findingsOf(r, "unused")},
              {"external", "external", findingsOf(r, "external")}};
  // The drawing area is 480 wide: 70 for the labels, 360 for the track and 50 for the count after
  // it. Three rows of 20 make it 60 high, each bar 14 of its row.
  constexpr int kLabel = 70, kWidth = 360, kRow = 20, kBar = 14;
  std::ostringstream svg;
  svg << "<svg class=\"bars\" role=\"img\" width=\"" << kLabel + kWidth + 50 << "\" height=\"" << 3 * kRow
      << "\" viewBox=\"0 0 " << kLabel + kWidth + 50 << " " << 3 * kRow << "\" aria-label=\""
      << escaped(r["drawing"].get<std::string>()) << ": " << bars[0].count << " used, " << bars[1].count << " unused, "
      << bars[2].count << " external of " << scales << " scales\">";
  for (int i = 0; i < 3; ++i) {
    const int y = i * kRow;
    // Multiplying before the integer division keeps the proportion: 7 of 33 scales give 2520 / 33,
    // so 76 of 360. A drawing with an empty scale list gets bars of length 0 instead of a division
    // by zero.
    const int length = scales ? static_cast<int>(kWidth * bars[i].count / scales) : 0;
    svg << "<text x=\"0\" y=\"" << y + kBar - 2 << "\">" << bars[i].label << "</text>"
        << "<rect class=\"track\" x=\"" << kLabel << "\" y=\"" << y << "\" width=\"" << kWidth << "\" height=\"" << kBar
        << "\"/>"
        << "<rect class=\"" << bars[i].cls << "\" x=\"" << kLabel << "\" y=\"" << y << "\" width=\"" << length
        << "\" height=\"" << kBar << "\"/>"
        << "<text x=\"" << kLabel + kWidth + 6 << "\" y=\"" << y + kBar - 2 << "\">" << bars[i].count << "</text>";
  }
  svg << "</svg>";
  return svg.str();
}

// The class names here are those written by the functions below and by barChart. On paper, the
// head rule keeps a drawing's title, figures and chart on one page, and the thead rule repeats the
// column titles when a table runs over.
const char kStyle[] = R"(
@page { size: A4; margin: 14mm 12mm; }
* { box-sizing: border-box; }
body { font: 10pt/1.35 system-ui, sans-serif; color: #222; max-width: 186mm; margin: 1.5em auto; padding: 0 4mm; }
h1 { font-size: 17pt; margin: 0 0 .2em; }
h2 { font-size: 12.5pt; margin: 1.4em 0 .4em; }
h3 { font-size: 10.5pt; margin: 1em 0 .3em; }
h1, h2, h3 { break-after: avoid; overflow-wrap: anywhere; }
p { margin: .3em 0; }
table { border-collapse: collapse; width: 100%; margin: .3em 0 .8em; }
th, td { text-align: left; vertical-align: top; padding: 2px 6px; border-bottom: 1px solid #ddd; overflow-wrap: anywhere; }
th { background: #f2f2f2; }
td.n, th.n { text-align: right; white-space: nowrap; }
table.findings { table-layout: fixed; }
table.findings col.kind { width: 17%; }
table.findings col.text { width: 51%; }
table.findings col.fix { width: 32%; }
thead { display: table-header-group; }
tr, svg, .head { break-inside: avoid; }
section.drawing { border-top: 2px solid #bbb; margin-top: 1.2em; }
.error { color: #a00; }
.muted { color: #666; }
svg.bars { display: block; max-width: 100%; height: auto; margin: .4em 0; font-size: 11px; }
svg.bars text { fill: #222; }
svg.bars .track { fill: #eee; }
svg.bars .used { fill: #3a7d44; }
svg.bars .unused { fill: #d08c1f; }
svg.bars .external { fill: #3b6ea8; }
@media print { body { margin: 0; padding: 0; max-width: none; } a { color: inherit; text-decoration: none; } }
)";

std::string projectTables(const std::vector<json>& records) {
  const std::map<std::string, KindCount> counts = countKinds(records);
  const Totals totals = totalsOf(records);
  std::string out = "<section class=\"project\"><h2>Project</h2><table class=\"kinds\"><thead><tr><th>kind</th>"
                    "<th class=\"n\">drawings</th><th class=\"n\">scales</th></tr></thead><tbody>";
  for (const std::string& kind : kAuditKinds) {
    auto it = counts.find(kind);
    if (kind == "bloated" && it == counts.end()) continue;
    KindCount c = it == counts.end() ? KindCount{} : it->second;
    out += "<tr>" + cell(kind) + cell(std::to_string(c.drawings), "td", "n") +
           cell(kind == "bloated" ? "-" : std::to_string(c.scales), "td", "n") + "</tr>";
  }
  if (totals.unreadable)
    out += "<tr>" + cell("unreadable") + cell(std::to_string(totals.unreadable), "td", "n") + cell("-", "td", "n") + "</tr>";
  out += "<tr class=\"total\">" + cell("total", "th") + cell(std::to_string(records.size()), "th", "n") +
         cell(std::to_string(totals.scales), "th", "n") + "</tr></tbody></table>";

  out += "<h3>Drawings</h3><table class=\"drawings\"><thead><tr><th>drawing</th><th class=\"n\">scales</th>"
         "<th class=\"n\">used</th><th class=\"n\">unused</th><th class=\"n\">external</th><th class=\"n\">objects</th>"
         "<th class=\"n\">findings</th></tr></thead><tbody>";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const json& r = records[i];
    // The link target is the record's position plus one, the same id drawingSection writes, so
    // names need no conversion into ids. Both must go over the same records in the same order.
    const std::string link = "<td><a href=\"#d" + std::to_string(i + 1) + "\">" + escaped(r["drawing"]) + "</a></td>";
    if (auditFailed(r)) {
      // Spans the six number columns after the name; adding a column means changing this, the
      // header and the list of figures below together.
      out += "<tr>" + link + "<td class=\"error\" colspan=\"6\">cannot be read</td></tr>";
      continue;
    }
    out += "<tr>" + link;
    for (std::size_t n : {r["scales"].get<std::size_t>(), r["used"].get<std::size_t>(), findingsOf(r, "unused"),
                          findingsOf(r, "external"), r["objects"].get<std::size_t>(), r["findings"].size()})
      out += cell(std::to_string(n), "td", "n");
    out += "</tr>";
  }
  return out + "</tbody></table></section>";
}

// index is the record's position from 0 and becomes the anchor that projectTables links to. The
// head element opened here is closed on both paths, after the error text or after the chart.
std::string drawingSection(const json& r, std::size_t index) {
  std::string out = "<section class=\"drawing\" id=\"d" + std::to_string(index + 1) + "\"><div class=\"head\">" +
                    cell(r["drawing"], "h2");
  if (auditFailed(r)) return out + cell("cannot be read: " + r["error"].get<std::string>(), "p", "error") + "</div></section>";
  out += cell(std::to_string(r["scales"].get<std::size_t>()) + " scales, " + std::to_string(r["used"].get<std::size_t>()) +
                  " used, " + std::to_string(r["objects"].get<std::size_t>()) + " objects, " +
                  std::to_string(r["annotative"].get<std::size_t>()) + " annotative, " +
                  r.value("measurement", std::string()),
              "p", "muted") +
         barChart(r) + "</div>";
  if (r["findings"].empty()) return out + "<p>No findings.</p></section>";
  out += "<table class=\"findings\"><colgroup><col class=\"kind\"><col class=\"text\"><col class=\"fix\"></colgroup>"
         "<thead><tr><th>kind</th><th>finding</th><th>fix</th></tr></thead><tbody>";
  for (const json& f : r["findings"]) out += "<tr>" + cell(f["kind"]) + cell(f["text"]) + cell(f["fix"]) + "</tr>";
  return out + "</tbody></table></section>";
}

std::string standardSection(const json& standard) {
  std::string out = "<section class=\"standard\"><h2>Standard</h2>";
  if (standard.is_null()) return out + "<p>None: the drawings were checked against no standard.</p></section>";
  out += cell("Checked against " + standard["file"].get<std::string>() + ".", "p");
  // The lists are looked up by name, so their order here is free of the index order in
  // standardJson, which always writes both.
  for (const char* list : {"metric", "imperial"}) {
    out += std::string("<h3>") + list + "</h3><table class=\"scales\"><thead><tr><th>name</th><th>units</th></tr></thead><tbody>";
    for (const json& s : standard[list]) out += "<tr>" + cell(s["name"]) + cell(units(s)) + "</tr>";
    out += "</tbody></table>";
  }
  return out + "</section>";
}

}  // namespace

// The page stands alone: its policy permits inline style and nothing else, so a script, font or
// image file added later would be blocked until the policy is changed too.
std::string auditHtml(const std::vector<json>& records, const json& standard) {
  const Totals totals = totalsOf(records);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Scale audit</title><style>";
  out += kStyle;
  out += "</style></head><body><h1>Scale audit</h1>";
  out += cell(std::to_string(records.size()) + (records.size() == 1 ? " drawing, " : " drawings, ") +
                  std::to_string(totals.scales) + " scales" +
                  (totals.unreadable ? ", " + std::to_string(totals.unreadable) + " unreadable" : std::string()) +
                  "; standard: " + (standard.is_null() ? std::string("none") : standard["file"].get<std::string>()),
              "p", "muted");
  out += projectTables(records);
  // Every record gets a section, unreadable ones included, so each link in the table of drawings
  // has its target.
  for (std::size_t i = 0; i < records.size(); ++i) out += drawingSection(records[i], i);
  out += standardSection(standard);
  return out + "</body></html>\n";
}

}  // namespace zkhost::jobs
