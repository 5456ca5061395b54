// Runs a shell command line and captures what it prints (standard output
// and standard error together) and its exit code.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ProcessResult {
  int exitCode = -1;
  std::string output;
};

inline ProcessResult runProcess(const std::string& commandLine) {
  ProcessResult r;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  int status = pclose(pipe);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Quotes a path or argument for the shell.
inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}
