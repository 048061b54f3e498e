#!/usr/bin/env bash
# Runs the test build's tests many times over, several times as many at once as there are
# processors, so that a test failing only now and then (a race, a wait too short for a loaded
# machine) fails here, and prints each test that failed with the output of its first failure.
# Run it before you stop, on the suites you touched (or on all), after ./test.sh has built them.
#   scripts/stress.sh [--rounds N] [--jobs J] [--minutes M] [--seed S] [--slowest N] [CTEST_REGEX]
# Defaults: 20 rounds, 4 jobs per processor, at most 30 minutes, every test. Exits 1 when any run
# failed; the logs of the failed runs stay in build/test/stress/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test-env.sh
exec python3 scripts/stress.py "$@"
