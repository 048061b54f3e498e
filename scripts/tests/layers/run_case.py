#!/usr/bin/env python3
"""Runs the layer check on one of the small trees beside this script and compares what it printed,
and its exit status, with the tree's expected.txt (the output, then "exit N").

    run_case.py CHECK_SCRIPT CASE_FOLDER
"""
import subprocess
import sys


def main():
    check, case = sys.argv[1:3]
    run = subprocess.run([sys.executable, check, case], capture_output=True, text=True, timeout=60)
    got = run.stdout + f'exit {run.returncode}\n'
    with open(f'{case}/expected.txt', encoding='utf-8') as expected_file:
        expected = expected_file.read()
    if got != expected:
        print(f'{case}: the check printed\n{got}{run.stderr}where expected.txt says\n{expected}')
        return 1
    print(f'{case}: as expected')
    return 0


if __name__ == '__main__':
    sys.exit(main())
