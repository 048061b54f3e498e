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
# The benchmark programs are compiled too (not run): ./bench.sh builds them in another folder.
cmake --build "$build" -j "$(nproc)" --target all benchmarks

source scripts/test-env.sh
# Each CTest test is one test suite of a test program, named <program>.<suite>. Twice as many run
# at once as there are processors: much of a suite's time is spent waiting on its peers' processes
# and on real time-outs.
# A test that fails is run once more before it counts as failed: a machine under heavy load can
# starve a test of real processes once. A test that passed only on its retry is still named, with
# its failed run's output, before CTest's closing summary, and so is every test that skipped
# itself: neither may pass unseen. (scripts/stress.sh runs suites many times over to find them.)
# CTest writes the log of every run of every test under the folder it runs in, and any other CTest
# in the build folder meanwhile (a listing, scripts/stress.sh) would replace it. So this run's CTest
# runs in a folder of its own, whose list of tests is the build folder's; the times it learns go
# back to the build folder, which orders the longest tests first next time, and so do its logs.
mkdir -p "$build/Testing/Temporary"
run=$(mktemp -d "$PWD/$build/Testing/run.XXXXXX")
summary="$run/summary"
: > "$summary"
trap 'rm -rf "$run"' EXIT
printf 'subdirs([==[%s]==])\n' "$PWD/$build" > "$run/CTestTestfile.cmake"
mkdir -p "$run/Testing/Temporary"
cp "$build/Testing/Temporary/CTestCostData.txt" "$run/Testing/Temporary/" 2>/dev/null || true
set +e
ctest --test-dir "$run" --output-on-failure -j "$(( $(nproc) * 2 ))" --repeat until-pass:2 "$@" 2>&1 |
  awk -v summary="$summary" '/^[0-9]+% tests passed/ { held = 1 } held { print > summary; next } { print; fflush() }'
status=${PIPESTATUS[0]}
set -e
scripts/ctest-report.py "$run/Testing/Temporary/LastTest.log" || echo "(the retried and skipped tests could not be listed)"
cat "$summary"
for file in CTestCostData.txt LastTest.log LastTestsFailed.log; do
  if [ -f "$run/Testing/Temporary/$file" ]; then
    cp "$run/Testing/Temporary/$file" "$build/Testing/Temporary/$file.$$"
    mv -f "$build/Testing/Temporary/$file.$$" "$build/Testing/Temporary/$file"
  else
    rm -f "$build/Testing/Temporary/$file"
  fi
done
exit "$status"
