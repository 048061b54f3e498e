#!/usr/bin/env python3
"""Runs the test build's CTest tests many times over, many at once, to find the tests that fail
only now and then (a race, a wait that is too short on a loaded machine). Started by
scripts/stress.sh, which sets the test environment; see there for the options."""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time


def list_tests(build, regex):
    command = ["ctest", "--test-dir", build, "--show-only=json-v1"]
    if regex:
        command += ["-R", regex]
    listing = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    tests = []
    for test in listing.get("tests", []):
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if properties.get("DISABLED") or "command" not in test:
            continue
        tests.append({
            "name": test["name"],
            "command": test["command"],
            "dir": properties.get("WORKING_DIRECTORY", build),
            "timeout": float(properties.get("TIMEOUT", 1500)),
            "serial": bool(properties.get("RUN_SERIAL", False)),
            # As CTest judges a run: by these when given, else by its exit code.
            "pass": [re.compile(r) for r in properties.get("PASS_REGULAR_EXPRESSION", [])],
            "fail": [re.compile(r) for r in properties.get("FAIL_REGULAR_EXPRESSION", [])],
            "will_fail": bool(properties.get("WILL_FAIL", False)),
        })
    return tests


def judged(test, log_path, code):
    """0 when CTest would count the run as passed, else its exit code (1 when that was 0)."""
    if test["pass"] or test["fail"]:
        with open(log_path, errors="replace") as log:
            output = log.read()
        passed = (not test["pass"] or any(r.search(output) for r in test["pass"])) and \
            not any(r.search(output) for r in test["fail"])
    else:
        passed = code == 0
    if test["will_fail"]:
        passed = not passed
    return 0 if passed else (code or 1)


class Run:
    def __init__(self, test, round_, logs):
        self.test = test
        self.round = round_
        # A parameterised suite's name holds a "/".
        self.log_path = os.path.join(logs, "%s.%d.log" % (test["name"].replace("/", "_"), round_))
        self.log = open(self.log_path, "wb")
        self.started = time.monotonic()
        # A session of its own: a time-out ends the test with every process it started.
        self.process = subprocess.Popen(test["command"], cwd=test["dir"], stdout=self.log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        start_new_session=True)

    def kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.log.close()


def main():
    parser = argparse.ArgumentParser(prog="scripts/stress.sh")
    parser.add_argument("--build", default="build/test")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--jobs", type=int, default=4 * len(os.sched_getaffinity(0)))
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--slowest", type=int, default=0, help="list the N slowest tests at the end")
    parser.add_argument("regex", nargs="?", default="")
    args = parser.parse_args()

    if not os.path.isfile(os.path.join(args.build, "CTestTestfile.cmake")):
        sys.exit("scripts/stress.sh: no test build in %s: build it first with ./test.sh (which builds it "
                 "and runs every test once)" % args.build)
    tests = list_tests(args.build, args.regex)
    unbuilt = sorted(t["name"][:-len("_NOT_BUILT")] for t in tests if t["name"].endswith("_NOT_BUILT"))
    if unbuilt:
        sys.exit("scripts/stress.sh: test programs not built in %s: %s; build them first "
                 "(cmake --build %s --target %s)" % (args.build, ", ".join(unbuilt), args.build, " ".join(unbuilt)))
    if not tests:
        sys.exit("no test matches %r" % args.regex)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    shuffle = random.Random(seed)
    logs = os.path.join(args.build, "stress")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)

    # Round by round, each round in its own order: when time runs out every test has run about as
    # often. A test that needs the machine alone (RUN_SERIAL: fixed ports) runs alone.
    queue = []
    for round_ in range(1, args.rounds + 1):
        order = list(tests)
        shuffle.shuffle(order)
        queue += [(test, round_) for test in order]
    deadline = time.monotonic() + args.minutes * 60
    print("%d tests, %d rounds, %d at once, for at most %g minutes (seed %d); logs in %s"
          % (len(tests), args.rounds, args.jobs, args.minutes, seed, logs), flush=True)

    running = []
    results = {}  # name -> [passed, failed runs]
    durations = {}  # name -> seconds of each finished run
    unfinished = 0
    while (queue or running):
        now = time.monotonic()
        if now >= deadline:
            for run in running:
                run.kill()
                unfinished += 1
            running = []
            break
        # Two runs of one test never overlap: a tool's test keeps its work in a folder of the
        # build tree. The next run due whose test is not running goes first.
        serial_running = any(run.test["serial"] for run in running)
        while queue and len(running) < args.jobs and not serial_running:
            busy = {run.test["name"] for run in running}
            index = next((i for i, (test, _) in enumerate(queue) if test["name"] not in busy), None)
            if index is None:
                break
            test, round_ = queue[index]
            if test["serial"] and running:
                break
            queue.pop(index)
            running.append(Run(test, round_, logs))
            serial_running = test["serial"]
        time.sleep(0.05)  # the runner's own poll of its children, not a test's synchronisation
        still = []
        for run in running:
            code = run.process.poll()
            timed_out = code is None and time.monotonic() - run.started > run.test["timeout"]
            if code is None and not timed_out:
                still.append(run)
                continue
            if timed_out:
                run.kill()
                with open(run.log_path, "a") as log:
                    log.write("\n[stress] timed out after %g s\n" % run.test["timeout"])
            else:
                run.log.close()
            if not timed_out:
                code = judged(run.test, run.log_path, code)
            outcome = results.setdefault(run.test["name"], [0, []])
            durations.setdefault(run.test["name"], []).append(time.monotonic() - run.started)
            if code == 0:
                outcome[0] += 1
                os.remove(run.log_path)
            else:
                outcome[1].append(run)
                print("FAILED %s (round %d, %s)" % (run.test["name"], run.round,
                      "timed out" if timed_out else "exit code %d" % code), flush=True)
        running = still

    failed = {name: outcome for name, outcome in results.items() if outcome[1]}
    runs = sum(outcome[0] + len(outcome[1]) for outcome in results.values())
    for name, (passed, failures) in sorted(failed.items()):
        print()
        print("==== %s failed %d of %d runs; the first failure's output:"
              % (name, len(failures), passed + len(failures)))
        with open(failures[0].log_path, errors="replace") as log:
            sys.stdout.write(log.read())
        if len(failures) > 1:
            print("==== the other failures' output: %s"
                  % " ".join(run.log_path for run in failures[1:]))
    print()
    print("%d runs of %d tests finished%s: %d tests failed at least once"
          % (runs, len(results), " (%d cut off at the time limit)" % unfinished if unfinished else "",
             len(failed)))
    for name, (passed, failures) in sorted(failed.items()):
        print("  %s: %d of %d" % (name, len(failures), passed + len(failures)))
    if args.slowest:
        # Under the stress run's load: the order tells more than the seconds.
        print("The slowest tests (longest run, seconds):")
        longest = sorted(((max(d), name) for name, d in durations.items()), reverse=True)
        for seconds, name in longest[:args.slowest]:
            print("  %7.1f %s" % (seconds, name))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
