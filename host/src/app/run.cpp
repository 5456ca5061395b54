// zkhost run DRAWING... --script FILE ...: the command line of a run, of one
// drawing (zkhost/jobs/run.h) or of a batch (zkhost/jobs/batch.h), which plays
// each drawing in a member process of its own.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "subcommand.h"
#include "zkhost/jobs/batch.h"
#include "zkhost/jobs/run.h"

namespace zkhost::app {

namespace {

using jobs::BatchOptions;
using jobs::RunOptions;

// Takes the batch option args[i] (and its value, advancing i). False when
// args[i] is not one; error is set when its value is bad.
bool takeBatchOption(const std::vector<std::string>& args, std::size_t& i, BatchOptions& options,
                     std::string& error) {
  // Refers to the element itself, so it still names the option after i has moved on to the value.
  const std::string& a = args[i];
  if (a == "--dry-run") {
    options.dryRun = true;
  } else if (a == "--recursive") {
    options.recursive = true;
  } else if (a == "--jobs" || a == "--timeout" || a == "--report" || a == "--shard") {
    // True means the option was recognised, even when its value is missing or bad. The caller
    // tells the cases apart by error; returning false would have the option reported as unknown.
    if (i + 1 >= args.size()) {
      error = a + (a == "--report" ? " needs a path" : a == "--shard" ? " needs K/N" : " needs a number");
      return true;
    }
    const std::string& value = args[++i];
    if (a == "--report") {
      options.report = value;
    } else if (a == "--shard") {
      // The return value isn't needed here, because parseOptions looks at error straight after
      // this call.
      jobs::parseShard(value, options.shard, error);
    } else {
      char* end = nullptr;
      errno = 0;
      // Both numeric options are read as a double, so "--jobs 1e2" gives 100. A fraction such as
      // "2.5" is refused for --jobs by the whole test but is fine for --timeout.
      double number = std::strtod(value.c_str(), &end);
      bool whole = number == std::floor(number);
      // NaN fails the whole test, as it equals nothing, and infinity fails the upper bound. The
      // range check has to come before the cast to unsigned below, which is undefined for values
      // that don't fit.
      if (a == "--jobs" && (value.empty() || *end || errno || !whole || number < 1 || number > 1024)) {
        error = "--jobs takes a whole number from 1 to 1024, not '" + value + "'";
        return true;
      }
      if (a == "--timeout" && (value.empty() || *end || errno || !std::isfinite(number) || number <= 0)) {
        error = "--timeout takes a number of seconds greater than 0, not '" + value + "'";
        return true;
      }
      if (a == "--jobs") options.jobs = static_cast<unsigned>(number);
      else options.timeout = number;
    }
  } else {
    return false;
  }
  // Reached by each batch option that got past the checks above. It is what turns a run of a
  // single drawing into a batch, even for an option like --dry-run that takes no value.
  options.batchOnly = true;
  return true;
}

const SubcommandHelp kHelp{
    "run",
    {"DRAWING --script FILE [--save] [--wait SECONDS] [--settings FILE] [--bundle DIR]",
     "DRAWING... --script FILE [--save] [--wait SECONDS] [--dry-run] [--jobs N] [--report FILE] [--recursive] "
     "[--timeout SECONDS] [--shard K/N] [--settings FILE] [--bundle DIR]"},
    "play a script of steps on a drawing, or on many as a batch",
    {{"DRAWING", "a drawing (.zkd); several, or a folder, make a batch"},
     {"--script FILE", "the steps, one JSON object a line (docs/script-steps.md)"},
     {"--save", "write the drawing back when the script ran through and changed it (and changed settings)"},
     {"--wait SECONDS", "wait up to that long for another program's writer lock on a drawing (docs/writer-locks.md)"},
     {"--settings FILE", "the application's settings (default $XDG_CONFIG_HOME/zkhost/settings.json)"},
     {"--bundle DIR", "the module bundle to load (default ../lib/ScaleList.bundle beside the program)"},
     {"--dry-run", "batch: play every drawing but write none, and say what would change"},
     {"--jobs N", "batch: drawings played at once, 1 to 1024 (default one per processor)"},
     {"--report FILE", "batch: write a report of every drawing to FILE: CSV when it ends in .csv, else JSON Lines"},
     {"--recursive", "batch: take the drawings of folders inside the folders given too"},
     {"--timeout SECONDS", "batch: stop a drawing that takes longer"},
     {"--shard K/N", "batch: only the K-th of N shares of the drawings, split alike on every machine"}},
    "One drawing plays in this process and the transcript goes to standard output; any batch option\n"
    "makes even one drawing a batch (docs/batch.md). Exit status 0 when it ran through, 1 when a step\n"
    "or a file failed, 2 for bad arguments."};

// Tries each argument as a path option, then --save and --wait, then a batch option; what is left
// is an unknown option if it starts with a dash and an input otherwise. Returns nothing exactly
// when error has been set.
std::optional<RunOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
  RunOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Points at the field to fill, so the three path options share one check for a missing value;
    // null means another kind of argument. The next argument is taken as it stands, so "--script
    // --save" makes "--save" the script's path.
    std::string* target = a == "--script" ? &options.script
                          : a == "--settings" ? &options.settings
                          : a == "--bundle"   ? &options.bundle
                                              : nullptr;
    if (target) {
      if (i + 1 >= args.size()) {
        error = a + " needs a path";
        return std::nullopt;
      }
      *target = args[++i];
    } else if (a == "--save") {
      options.save = true;
    } else if (a == "--wait") {
      if (i + 1 >= args.size()) {
        error = "--wait needs a number of seconds";
        return std::nullopt;
      }
      if (!parseWaitSeconds(args[++i], options.wait, error)) return std::nullopt;
    } else if (takeBatchOption(args, i, options.batch, error)) {
      // An empty error means the option was taken in full, with i already on its value.
      if (!error.empty()) return std::nullopt;
    } else if (!a.empty() && a.front() == '-') {
      error = "unknown option '" + a + "'";
      return std::nullopt;
    } else {
      options.batch.inputs.push_back(a);
    }
  }
  const std::vector<std::string>& inputs = options.batch.inputs;
  // Passing an error code keeps is_directory from throwing: an input that can't be examined counts
  // as no folder, and is left for the run itself to deal with.
  std::error_code ec;
  // "a.zkd" alone is a plain run; "a.zkd b.zkd", "a.zkd --jobs 2" or a single folder is a batch.
  // This is decided after the loop because inputs and options may come in any order.
  options.isBatch = inputs.size() > 1 || options.batch.batchOnly ||
                    (inputs.size() == 1 && std::filesystem::is_directory(inputs[0], ec));
  // The checks are chained so that the first problem is the one reported. The last branch runs for
  // a single plain drawing and copies it from the inputs into options.drawing, which a batch
  // leaves unset.
  if (inputs.empty()) error = "no drawing given";
  else if (options.script.empty()) error = "no script given (--script FILE)";
  else if (!options.isBatch && !takeDrawingArgument(inputs[0], options.drawing, error)) return std::nullopt;
  if (!error.empty()) return std::nullopt;
  // A batch gets its own copy of the shared options. Copying after the loop means --save or --wait
  // counts wherever it stood on the command line.
  options.batch.script = options.script;
  options.batch.settings = options.settings;
  options.batch.bundle = options.bundle;
  options.batch.save = options.save;
  options.batch.wait = options.wait;
  return options;
}

int runRun(const std::vector<std::string>& args) {
  std::string error;
  auto options = parseOptions(args, error);
  if (!options) {
    std::cerr << "zkhost run: " << error << "\n" << kHelp.usage();
    return 2;
  }
  // The default is filled in only now, after parseOptions has already copied the bundle into the
  // batch options, so that copy must be renewed below or a batch would start with an empty path.
  if (options->bundle.empty()) options->bundle = defaultBundlePath();
  options->batch.bundle = options->bundle;
  // Either way the job's result becomes the exit status of the program.
  if (options->isBatch) return jobs::runBatch(options->batch);
  return jobs::runDrawing(*options);
}

// Constructing this constant registers "run" with the dispatcher in main. It must stay below
// kHelp, whose address it hands over.
const Subcommand kRun(kHelp, runRun);

}  // namespace

}  // namespace zkhost::app
