// What the benchmarks that start zkhost share: sizes from the environment,
// the program and a scratch folder for generated drawings, a table of the
// seconds each measurement took (for the ratios of later ones), and a program
// run with its output thrown away, generated drawings, and the job counts
// they time.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "zkhost/db/synthetic_drawing.h"
#include "zkhost/files/drawing_file.h"

extern char** environ;

namespace bench {

// A count from the environment variable name, or fallback.
inline std::size_t fromEnv(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

// The zkhost program beside the module bundle's build folder.
inline std::string zkhostProgram() {
  return (std::filesystem::path(ZK_BUNDLE_DIR).parent_path().parent_path() / "bin" / "zkhost").string();
}

// A new folder named prefix-XXXXXX in the folder the variable dirVariable
// names, else in /dev/shm (memory, so the disk does not time the run), else
// in the temporary folder.
inline std::filesystem::path scratchFolder(const char* dirVariable, const std::string& prefix) {
  namespace fs = std::filesystem;
  const char* dir = std::getenv(dirVariable);
  fs::path base = dir && *dir ? fs::path(dir) : fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  return mkdtemp(pattern.data());
}

inline std::map<std::string, double>& seconds() {
  static std::map<std::string, double> s;
  return s;
}

// Runs args[0] (a path) with the rest as its arguments; its wait status.
inline int spawnAndWait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

// The name of the i-th generated drawing.
inline std::string drawingName(std::size_t i) { return "d" + std::to_string(10000 + i) + ".zkd"; }

// count generated drawings of objects annotative objects each, written into
// folder (seeds 1, 2, …); their paths.
inline std::vector<std::string> writeSyntheticDrawings(const std::filesystem::path& folder, std::size_t count,
                                                       std::size_t objects) {
  std::vector<std::string> paths;
  zkhost::db::SyntheticDrawingOptions options;
  options.annotativeObjects = objects;
  for (std::size_t i = 0; i < count; ++i) {
    options.seed = static_cast<std::uint32_t>(i + 1);
    auto db = zkhost::db::makeSyntheticDrawing(options);
    paths.push_back((folder / drawingName(i)).string());
    zkhost::files::saveDrawing(*db, paths.back());
  }
  return paths;
}

// Job counts 1, 2, 4 and 8 (those below the processors), and one per processor.
inline void jobCounts(benchmark::internal::Benchmark* b) {
  const long cores = std::max(1L, static_cast<long>(std::thread::hardware_concurrency()));
  for (long jobs : {1L, 2L, 4L, 8L})
    if (jobs < cores) b->Arg(jobs);
  b->Arg(cores);
}

}  // namespace bench
