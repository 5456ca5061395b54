// zkhost audit PATH...: the scale health of a project's drawings against an
// office standard (zkhost/jobs/audit.h), read only.
#include <algorithm>
#include <iostream>

#include "subcommand.h"
#include "zkhost/jobs/audit.h"
#include "zkhost/jobs/shard.h"

namespace zkhost::app {

namespace {

// Turns the command line of zkhost audit into a jobs::AuditOptions and hands it to jobs::runAudit,
// whose return value becomes the exit status. Parsing stops at the first error; rules that span
// several options are checked only after the loop, since options may come in any order. Any error
// prints one line and the usage to standard error and returns 2 before a drawing or report is
// touched.
const SubcommandHelp kHelp{
    "audit",
    {"PATH... [--recursive] [--standard FILE] [--json | --csv] [--html FILE] [--fail-on KINDS] [--max-scales N] "
     "[--fix-script FILE] [--jobs N] [--shard K/N]",
     "--join REPORT... [--json | --csv] [--html FILE] [--fail-on KINDS] [--fix-script FILE]"},
    "read drawings without changing them and report their scale lists' findings: external-reference scales, unused "
    "scales, duplicates, scales missing from or named off the standard, overlong lists",
    {{"PATH...", "drawings (.zkd) and folders of drawings"},
     {"--recursive", "also the drawings in the folders' subfolders"},
     {"--standard FILE", "the office's standard scales: a standard file (zk-standard/1) or a settings file"},
     {"--json", "one JSON record a line per drawing and a closing summary record"},
     {"--csv", "one row per drawing, for a spreadsheet"},
     {"--html FILE", "also write the audit as one page, with a chart per drawing, that prints on A4"},
     {"--fail-on KINDS", "exit status 1 when one of these kinds is found (a comma list of external, unused, "
                         "duplicate, missing, off-standard, bloated)"},
     {"--max-scales N", "a list of more than N scales is bloated (default 100)"},
     {"--fix-script FILE", "write a zkhost run script of ScaleListLine steps that fixes what was found"},
     {"--jobs N", "drawings read at once, each by a process of its own, 1 to 1024 (default one per processor)"},
     {"--shard K/N", "only the K-th of N shares of the drawings, split alike on every machine (docs/audit.md)"},
     {"--join REPORT...", "join the --json reports of audits (of the shards of a project) into one"}},
    "Exit status: 0 when none of the --fail-on kinds was found, 1 when one was or a drawing could not be read, "
    "2 for a bad argument."};

// Splits a comma list and checks each name against jobs::kAuditKinds. An unknown name sets error
// and drops the names already gathered, so the caller must look at error: an empty result alone
// can also come from an empty list.
std::vector<std::string> kinds(const std::string& list, std::string& error) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    // Without a further comma, find gives npos and min cuts it to the list's size, so start ends
    // at size + 1 and the loop stops. For "unused,,missing" (15 characters) start goes 0, 7, 8,
    // 16, and the empty piece at 7 is skipped.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string kind = list.substr(start, comma - start);
    start = comma + 1;
    if (kind.empty()) continue;
    if (std::find(jobs::kAuditKinds.begin(), jobs::kAuditKinds.end(), kind) == jobs::kAuditKinds.end()) {
      error = "--fail-on: unknown kind '" + kind + "'";
      return {};
    }
    out.push_back(kind);
  }
  return out;
}

int runAuditCommand(const std::vector<std::string>& args) {
  jobs::AuditOptions options;
  std::string error;
  std::string drawingOption;  // the last option given that is about reading drawings
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    const std::string& a = args[i];
    const bool valued = a == "--standard" || a == "--fail-on" || a == "--max-scales" || a == "--fix-script" ||
                        a == "--jobs" || a == "--html" || a == "--shard";
    if (a == "--recursive" || a == "--standard" || a == "--max-scales" || a == "--jobs" || a == "--shard")
      drawingOption = a;
    // Must stay the first test: the branches below read args[++i] without checking that a value is
    // there.
    if (valued && i + 1 >= args.size()) {
      error = a + " needs a value";
    } else if (a == "--recursive") {
      options.recursive = true;
    } else if (a == "--join") {
      options.join = true;
    } else if (a == "--html") {
      options.html = args[++i];
    } else if (a == "--shard") {
      jobs::parseShard(args[++i], options.shard, error);
    } else if (a == "--json" || a == "--csv") {
      // Any format already chosen is an error, so giving --json twice is refused as well.
      if (options.format != "text") error = "--json and --csv go alone";
      options.format = a.substr(2);
    } else if (a == "--standard") {
      options.standard = args[++i];
    } else if (a == "--fix-script") {
      options.fixScript = args[++i];
    } else if (a == "--fail-on") {
      // A repeated --fail-on replaces the earlier list rather than adding to it.
      options.failOn = kinds(args[++i], error);
    } else if (a == "--max-scales" || a == "--jobs") {
      long n = 0;
      // The reference a still names the option after ++i has moved on to its value, so the tests
      // on a inside this branch hold. The lower bound is 1 for --jobs but 0 for --max-scales.
      if (parseWholeNumber(a, args[++i], a == "--jobs" ? 1 : 0, a == "--jobs" ? 1024 : 1000000000, n, error)) {
        if (a == "--jobs") options.jobs = static_cast<unsigned>(n);
        else options.maxScales = static_cast<std::size_t>(n);
      }
    } else if (!a.empty() && a.front() == '-') {
      error = "unknown option '" + a + "'";
    } else {
      options.inputs.push_back(a);
    }
  }
  // Only the last such option is named: "--join --recursive --jobs 4" complains about --jobs.
  if (error.empty() && options.join && !drawingOption.empty())
    error = "--join reads reports, not drawings: " + drawingOption + " does not apply";
  if (error.empty() && options.inputs.empty()) error = options.join ? "no report given" : "no drawing or folder given";
  if (!error.empty()) {
    std::cerr << "zkhost audit: " << error << "\n" << kHelp.usage();
    return 2;
  }
  return jobs::runAudit(options);
}

// Must stay below kHelp: objects in one source file are initialised in order of definition, and
// this one is built from it.
const Subcommand kAudit(kHelp, runAuditCommand);

}  // namespace

}  // namespace zkhost::app
