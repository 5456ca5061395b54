#!/usr/bin/env bash
# Builds the host and the module, then runs the main job: the host on a
# copy of the bundled example drawing, in the browser. The copy lives in the
# build folder (made afresh when it is missing: delete it to start over), so
# saving there never changes the repository's file nor leaves a writer lock
# in examples/. Extra arguments go to zkhost.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cd "$here"
cmake --preset default >/dev/null
cmake --build --preset default
drawing="$here/build/default/try/floorplan.zkd"
if [ ! -e "$drawing" ]; then
  mkdir -p "$(dirname "$drawing")"
  cp "$here/examples/floorplan.zkd" "$drawing"
fi
exec "$here/build/default/bin/zkhost" serve "$drawing" "$@"
