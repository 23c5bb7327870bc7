#!/usr/bin/env python3
"""Per test, how often it ran and how often it failed, over the rounds of
scripts/loaded_runs.sh.

    loaded_table.py LOG...

Each LOG is one round of a stage: ctest run verbosely (every program's
GoogleTest lines are in it, each behind its ctest number) and, for the
32-bit stage, the stage's own "32-bit stage: FAILED: PART" lines. A test is
named "program Suite.Case". A program that ctest failed without a failing
case (a crash, a hang, a verdict on its output) has a row of its own,
"program (the program's verdict)", and so does every part of the 32-bit
stage outside ctest that failed. Failing rows come first. The exit status is
1 when anything failed, 2 when a log holds no test at all.
"""

import re
import sys
from collections import defaultdict

START = re.compile(r"^\s*Start\s+(\d+): (\S+)")
RUN = re.compile(r"^(\d+): \[ RUN      \] (\S+)")
CASE = re.compile(r"^(\d+): \[\s+(OK|FAILED)\s+\] (\S+) \(\d+ ms\)")
PROGRAM = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): (\S+) \.+\s*(\*\*\*)?(\w+)")
STAGE_PART = re.compile(r"^32-bit stage: FAILED: (.+)$")


def stage_of(path):
    """The stage a round's log is of, by its name (round-N-twin.log,
    round-N-32.log): the two stages run programs of the same names."""
    if path.endswith("-twin.log"):
        return "twin: "
    if path.endswith("-32.log"):
        return "32-bit: "
    return ""


def read_round(path, runs, failures):
    names = {}
    cases = defaultdict(list)  # program: [(test, failed)] until its verdict
    last_run = {}  # program: the case it started last
    stage = stage_of(path)
    seen = 0
    with open(path, errors="replace") as log:
        for line in log:
            line = line.rstrip("\r\n")
            if m := START.match(line):
                names[m.group(1)] = stage + m.group(2)
            elif m := RUN.match(line):
                last_run[names.get(m.group(1), "test " + m.group(1))] = m.group(2)
            elif m := CASE.match(line):
                program = names.get(m.group(1), "test " + m.group(1))
                cases[program].append((f"{program} {m.group(3)}", m.group(2) == "FAILED"))
            elif m := PROGRAM.match(line):
                program = stage + m.group(2)
                passed = m.group(4) == "Passed"
                # A failing case in a program that passed was meant to fail
                # (the crash fixture's cases): it counts as a run.
                any_failed = False
                for test, failed in cases.pop(program, []):
                    runs[test] += 1
                    seen += 1
                    if failed and not passed:
                        failures[test] += 1
                        any_failed = True
                test = f"{program} (the program's verdict)"
                runs[test] += 1
                seen += 1
                if not passed and not any_failed:
                    failures[test] += 1
                    # A hang or a crash: the case it was in is named too.
                    if program in last_run:
                        failures[f"{program} {last_run[program]} (ran last)"] += 1
                        runs[f"{program} {last_run[program]} (ran last)"] += 1
            elif m := STAGE_PART.match(line):
                failures[f"32-bit stage: {m.group(1)}"] += 1
                runs[f"32-bit stage: {m.group(1)}"] += 1
    return seen


def main(paths):
    if not paths:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    runs, failures = defaultdict(int), defaultdict(int)
    empty = [p for p in paths if read_round(p, runs, failures) == 0]
    failing = sorted((t for t in runs if failures[t]), key=lambda t: (-failures[t], t))
    print(f"== {len(paths)} round logs: {len(runs)} tests, {len(failing)} failed at least once")
    print(f"  {'runs':>5} {'failed':>6}  test")
    for test in failing:
        print(f"  {runs[test]:>5} {failures[test]:>6}  {test}")
    passing = len(runs) - len(failing)
    if passing:
        least = min(runs[t] for t in runs if not failures[t])
        print(f"  (and {passing} tests that never failed, each run at least {least} times)")
    for path in empty:
        print(f"  {path}: no test ran (see the log)")
    if empty:
        return 2
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
