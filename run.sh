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
exec "$build/bin/vmsmoke" "$@"
