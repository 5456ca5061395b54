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
