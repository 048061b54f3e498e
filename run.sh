#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs the system's main job on its
# embedded default.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

# Compiler cache hits across clones of the project in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
# The build lays out a private data folder with a demonstration machine for the simulation
# control; VELDMARK keeps its settings, logs and machine state there, never in the user's folders.
export VELD_COMMON_APPDATA="$PWD/$build/demo-appdata"
# The component libraries and servers are registered in that folder's registry store, as an
# installer does (again at every start: it writes the same entries).
"$build/bin/veld-register"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: running offscreen (logs in $VELD_COMMON_APPDATA/Dravik/VELDMARK/Logs). Ctrl+C ends it."
  export QT_QPA_PLATFORM=offscreen
fi
# With no arguments the demonstration program opens, ready to run on the simulation control.
[ "$#" -gt 0 ] || set -- "$PWD/samples/programs/DEMO.NC"
exec "$build/bin/veldmark" "$@"
