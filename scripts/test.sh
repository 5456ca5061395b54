#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [preset]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
# CI builds with warnings as errors.
if [ "$preset" = default ] && [ "${CI:-}" = true ]; then preset=ci; fi
"$here/scripts/setup.sh"
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"

# The README's run (default or ci) also checks the server's threads under
# ThreadSanitizer and runs the fuzz targets for a short time each
# (docs/fuzzing.md); the fuzz targets need clang's libFuzzer.
if [ "$preset" = default ] || [ "$preset" = ci ]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan
  ctest --preset tsan -j "$(nproc)"
  probe=$(mktemp -d)
  if command -v clang++ >/dev/null 2>&1 &&
     echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
       clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" >/dev/null 2>&1; then
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
    ctest --preset fuzz -j "$(nproc)"
  else
    echo "test: fuzz targets skipped (clang++ with libFuzzer is not installed)"
  fi
  rm -rf "$probe"
fi
