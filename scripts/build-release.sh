#!/usr/bin/env bash
# Installs what is missing and builds the release configuration that ./run.sh runs (g++,
# RelWithDebInfo, no tests) in build/release. CMake configures the folder only when it is new or
# was configured with other settings; on a configured folder the build itself runs CMake again when
# a file CMake read has changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Compiler cache hits across clones of the project in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
build=build/release
settings=(CMAKE_BUILD_TYPE=RelWithDebInfo VM_BUILD_TESTS=OFF)
configured() {
  [ -f "$build/build.ninja" ] && [ -f "$build/CMakeCache.txt" ] || return 1
  local setting
  for setting in "${settings[@]}"; do
    grep -Eq "^${setting%%=*}(:[A-Z]+)?=${setting#*=}\$" "$build/CMakeCache.txt" || return 1
  done
}
configured || cmake -S . -B "$build" -G Ninja "${settings[@]/#/-D}" >/dev/null
cmake --build "$build" -j "$(nproc)"
