#!/usr/bin/env bash
# Builds the host and the module, then runs the main job: the host on the
# bundled example drawing, in the browser. Extra arguments go to zkhost.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cd "$here"
cmake --preset default >/dev/null
cmake --build --preset default
exec "$here/build/default/bin/zkhost" serve "$here/examples/floorplan.zkd" "$@"
