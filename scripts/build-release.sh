#!/usr/bin/env bash
# Installs what is missing and builds the release configuration that ./run.sh runs (g++,
# RelWithDebInfo, no tests) in build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Compiler cache hits across clones of the project in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
