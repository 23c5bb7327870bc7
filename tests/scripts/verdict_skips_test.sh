#!/usr/bin/env bash
# The verdicts on skipped tests: scripts/wine_verdict.sh on the output of a
# stand-in test program, and scripts/ctest_skips.sh on the output of a ctest
# run. A skip passes only when the list declares it for that program.
set -uo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# GoogleTest's output, with Wine's CR LF line ends.
gtest_output() { # skipped test or "", then the lines of a green summary
  {
    echo "[ RUN      ] Demo.Works"
    echo "[       OK ] Demo.Works (1 ms)"
    if [ -n "$1" ]; then
      echo "[ RUN      ] $1"
      echo "Skipped"
      echo "[  SKIPPED ] $1 (0 ms)"
    fi
    echo "[  PASSED  ] 1 test."
    if [ -n "$1" ]; then
      echo "[  SKIPPED ] 1 test, listed below:"
      echo "[  SKIPPED ] $1"
    fi
  } | sed 's/$/\r/'
}

# case NAME PROGRAM SKIPPED LIST WANT_STATUS WANT_TEXT: the program PROGRAM
# prints a green run in which SKIPPED skipped (none when empty), under the
# declared list LIST (lines of "program test reason").
verdict_case() {
  local name=$1 program=$2 skipped=$3 list=$4 want_status=$5 want_text=$6 out status
  gtest_output "$skipped" >"$work/out.txt"
  printf '#!/bin/sh\ncat "%s"\n' "$work/out.txt" >"$work/$program.exe"
  printf '# program test reason\n%s\n' "$list" >"$work/skips.txt"
  : >"$work/skips.log"
  out=$(DECLARED_SKIPS=$work/skips.txt TAVO_SKIP_LOG=$work/skips.log \
    bash "$scripts/wine_verdict.sh" sh "$work/$program.exe" 2>&1)
  status=$?
  [ "$status" = "$want_status" ] || fail "$name: exit status $status, not $want_status"$'\n'"$out"
  grep -qF -- "$want_text" <<<"$out" || fail "$name: no \"$want_text\" in"$'\n'"$out"
  if [ "$want_status" = 0 ] && [ -n "$skipped" ]; then
    [ "$(cat "$work/skips.log")" = "$program $skipped" ] ||
      fail "$name: the skip log holds \"$(cat "$work/skips.log")\""
  fi
}

verdict_case "no skip" demo_test "" "" 0 "== wine verdict: passed"
verdict_case "a skip that no list names" demo_test Demo.Skips "" 1 \
  "== wine verdict: failed: undeclared-skip: Demo.Skips"
verdict_case "a declared skip" demo_test Demo.Skips "demo_test Demo.Skips the display says no" 0 \
  "== declared skip: demo_test Demo.Skips: the display says no"
verdict_case "a declared skip also gives the verdict" demo_test Demo.Skips \
  "demo_test Demo.Skips the display says no" 0 "== wine verdict: passed"
verdict_case "a skip declared for another program" demo_test Demo.Skips \
  "other_test Demo.Skips the display says no" 1 "undeclared-skip: Demo.Skips"
verdict_case "a skip of another test declared" demo_test Demo.Skips \
  "demo_test Demo.Works the display says no" 1 "undeclared-skip: Demo.Skips"
verdict_case "a commented declaration" demo_test Demo.Skips \
  "# demo_test Demo.Skips the display says no" 1 "undeclared-skip: Demo.Skips"

# ctest_case NAME STATUS_WORD LIST WANT_STATUS: a ctest run in which one
# test did not run, with the STATUS_WORD ctest gives it.
ctest_case() {
  local name=$1 word=$2 list=$3 want_status=$4 out status
  cat >"$work/ctest.txt" <<OUT
100% tests passed, 0 tests failed out of 2

Total Test time (real) =   0.20 sec

The following tests did not run:
	  2 - Identity.MatchesTheRecording ($word)
OUT
  printf '%s\n' "$list" >"$work/skips.txt"
  : >"$work/skips.log"
  out=$(DECLARED_SKIPS=$work/skips.txt TAVO_SKIP_LOG=$work/skips.log \
    bash "$scripts/ctest_skips.sh" native_tests "$work/ctest.txt" 2>&1)
  status=$?
  [ "$status" = "$want_status" ] || fail "ctest, $name: exit status $status, not $want_status"$'\n'"$out"
}
ctest_case "an undeclared skip" Skipped "" 1
ctest_case "an undeclared disabled test" Disabled "" 1
ctest_case "a declared skip" Skipped "native_tests Identity.MatchesTheRecording another maths library" 0
ctest_case "a skip declared for another program" Skipped \
  "wine_plugin_test Identity.MatchesTheRecording another maths library" 1
printf '100%% tests passed, 0 tests failed out of 2\n' >"$work/ctest.txt"
bash "$scripts/ctest_skips.sh" native_tests "$work/ctest.txt" >/dev/null ||
  fail "ctest, a run without a skip"

((failures == 0)) && echo "all cases passed"
exit $((failures > 0))
