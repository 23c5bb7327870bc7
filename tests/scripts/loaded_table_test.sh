#!/usr/bin/env bash
# The table of scripts/loaded_runs.sh: per test, the rounds it ran and
# failed in, read from verbose ctest logs. A case that fails in a program
# ctest passed was meant to fail (the crash fixture's cases) and counts as a
# run; a program that failed without a failing case (a hang, a crash) counts
# under its own name.
set -uo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# round N FAIL_TWO PANEL_VERDICT: one round's verbose ctest log, with Wine's
# CR LF line ends in the programs' output.
round() {
  {
    echo "test 1"
    echo "      Start  1: wine_a"
    printf '1: [       OK ] A.One (5 ms)\r\n'
    if [ "$2" = 1 ]; then
      printf '1: [  FAILED  ] A.Two (7 ms)\r\n'
      printf '1: [  FAILED  ] A.Two\r\n' # the closing list has no time
      echo "1/3 Test  #1: wine_a ...........***Failed    3.20 sec"
    else
      printf '1: [       OK ] A.Two (7 ms)\r\n'
      echo "1/3 Test  #1: wine_a ...........   Passed    3.20 sec"
    fi
    echo "      Start  2: wine_crash_fixture_Fails"
    printf '2: [  FAILED  ] CrashFixture.Fails (1 ms)\r\n'
    echo "2/3 Test  #2: wine_crash_fixture_Fails .....   Passed    1.00 sec"
    echo "      Start  3: wine_panel"
    printf '3: [ RUN      ] Panel.Shows\r\n'
    printf '3: [       OK ] Panel.Shows (1 ms)\r\n'
    [ "$3" = "   Passed" ] || printf '3: [ RUN      ] Panel.Hangs\r\n'
    echo "3/3 Test  #3: wine_panel .......$3   30.20 sec"
  } >"$work/round-$1.log"
}
round 1 1 "***Timeout"
round 2 0 "   Passed"
echo "32-bit stage: FAILED: solve parity of tavo-solve.exe and tavo-solve" >>"$work/round-2.log"

out=$(python3 "$scripts/loaded_table.py" "$work"/round-*.log)
status=$?
[ "$status" = 1 ] || fail "status $status with failures, not 1"$'\n'"$out"
row() { # runs failed test
  grep -qE "^ +$1 +$2  $3\$" <<<"$out" || fail "no row \"$1 $2 $3\" in"$'\n'"$out"
}
row 2 1 "wine_a A.Two"
row 1 1 "32-bit stage: solve parity of tavo-solve.exe and tavo-solve"
row 2 1 "wine_panel \(the program's verdict\)"
row 1 1 "wine_panel Panel.Hangs \(ran last\)"
grep -q "wine_a (the program's verdict)" <<<"$out" &&
  fail "a program that failed by its case has a row of its own"$'\n'"$out"
grep -q "CrashFixture.Fails" <<<"$out" && fail "a case meant to fail counts as failed"$'\n'"$out"
grep -q "2 round logs: 9 tests, 4 failed at least once" <<<"$out" ||
  fail "the count line"$'\n'"$out"

# Only passes: status 0. The stage a log is of prefixes its programs (the
# twin and the 32-bit stage run programs of the same names). A log without
# any test: status 2, named.
round 3 0 "   Passed"
cp "$work/round-3.log" "$work/round-3-twin.log"
out=$(python3 "$scripts/loaded_table.py" "$work/round-3-twin.log")
status=$?
[ "$status" = 0 ] || fail "status $status without failures, not 0"
grep -q "7 tests, 0 failed" <<<"$out" || fail "the count of the twin's round"$'\n'"$out"
cp "$work/round-1.log" "$work/round-1-32.log"
out=$(python3 "$scripts/loaded_table.py" "$work/round-1-32.log")
grep -qE "^ +1 +1  32-bit: wine_a A.Two$" <<<"$out" || fail "no stage in the row"$'\n'"$out"
: >"$work/empty.log"
out=$(python3 "$scripts/loaded_table.py" "$work/round-3.log" "$work/empty.log")
status=$?
[ "$status" = 2 ] || fail "status $status with an empty log, not 2"
grep -qF "$work/empty.log: no test ran" <<<"$out" || fail "the empty log is not named"$'\n'"$out"

((failures == 0)) && echo "loaded_table: all cases passed"
exit $((failures > 0))
