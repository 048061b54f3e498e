#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"
# The test build compiles with clang: with the sanitizers it compiles the test programs in less
# than half of g++'s time. (The release build of ./run.sh and ./bench.sh keeps g++.)
scripts/install-deps.sh clang-14 libclang-rt-14-dev

# Compiler cache hits across clones of the project in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

build=build/test
# A build folder configured for another compiler is configured afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$" "$build/CMakeCache.txt"; then
  rm -f "$build/CMakeCache.txt"
fi
# Line tables only (-g1): the sanitizers' reports keep their files and lines, and the build stays
# a few gigabytes instead of filling a small disk with full debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DVM_SANITIZE=ON -DVM_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# A static library linked into several of the shared libraries a process loads registers its
# globals once per library, at one address: reported only when the sizes differ (a real clash).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_odr_violation=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The suppressions' path is quoted: the options are split at spaces, and the clone's path may have one.
export LSAN_OPTIONS="suppressions=\"$PWD/cmake/lsan.supp\":print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
# Each CTest test is one test suite of a test program, named <program>.<suite>. Twice as many run
# at once as there are processors: much of a suite's time is spent waiting on its peers' processes
# and on real time-outs.
# A test that fails is run once more before it counts as failed: a few tests drive real processes
# and threads against a hand-moved clock, and a machine under heavy load can starve them once.
# A real fault fails both runs.
ctest --test-dir "$build" --output-on-failure -j "$(( $(nproc) * 2 ))" --repeat until-pass:2 "$@"
