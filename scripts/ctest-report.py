#!/usr/bin/env python3
"""Reads the log CTest writes of a run (Testing/Temporary/LastTest.log, every run of every test
with its whole output) and prints what the run's summary hides:
  - each test that failed and then passed on its retry, with the output of its failed run;
  - each GoogleTest test that skipped itself, with its reason.
  scripts/ctest-report.py LOG
Prints nothing when no test was retried or skipped."""

import re
import sys

TESTING = re.compile(r"^\d+/\d+ Testing: (.+)$")
TEST_TIME = re.compile(r"^Test time = +(.+)$")
# GoogleTest's line closing a skipped test; the lines before it up to the test's "[ RUN      ]"
# line hold where it skipped and why.
RUN = re.compile(r"^\[ RUN      \] (\S+)$")
SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")


def read_runs(lines):
    """Yields (test, output lines, passed, time) for each run of a test, in the log's order."""
    i = 0
    while i < len(lines):
        match = TESTING.match(lines[i])
        i += 1
        if not match:
            continue
        name = match.group(1)
        while i < len(lines) and lines[i] != "Output:":
            i += 1
        i += 2  # "Output:" and the rule under it
        output = []
        while i < len(lines) and lines[i] != "<end of output>":
            output.append(lines[i])
            i += 1
        time = ""
        passed = False
        end = '"%s" end time:' % name
        while i < len(lines) and not lines[i].startswith(end):
            timed = TEST_TIME.match(lines[i])
            if timed:
                time = timed.group(1)
            if lines[i] in ("Test Passed.", "Test Pass Reason:"):
                passed = True
            i += 1
        yield name, output, passed, time


def skips(output):
    """The tests a GoogleTest output shows as skipped, each with the lines that say why."""
    found = []
    reason = []
    for line in output:
        if RUN.match(line):
            reason = []
            continue
        skipped = SKIPPED.match(line)
        if skipped:
            # GoogleTest's closing list repeats the names without a reason: only the first counts.
            if reason is not None:
                # The test's own output before the skip is left out.
                start = max([i for i, r in enumerate(reason) if r.endswith(": Skipped")],
                            default=len(reason))
                found.append((skipped.group(1), [r for r in reason[start:] if r.strip()]))
            reason = None
            continue
        if reason is not None:
            reason.append(line)
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: ctest-report.py LOG")
    try:
        with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
            lines = log.read().splitlines()
    except FileNotFoundError:
        return
    first_failure = {}
    retried = []
    last_output = {}
    for name, output, passed, time in read_runs(lines):
        if not passed:
            first_failure.setdefault(name, (output, time))
        elif name in first_failure:
            retried.append(name)
        last_output[name] = output if passed else []

    if retried:
        print()
        print("Passed only on their retry (%d); the failed run's output of each:" % len(retried))
        for name in retried:
            output, time = first_failure[name]
            print()
            print("---- %s (failed after %s)" % (name, time))
            for line in output:
                print(line)
        print("---- end of the retried tests")

    skipped = [(name, test, reason) for name, output in last_output.items()
               for test, reason in skips(output)]
    if skipped:
        print()
        print("Skipped (%d):" % len(skipped))
        for name, test, reason in skipped:
            print("  %s (%s)" % (test, name))
            for line in reason:
                print("      " + line)
    if retried or skipped:
        print()


if __name__ == "__main__":
    main()
