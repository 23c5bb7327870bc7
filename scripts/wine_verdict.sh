#!/usr/bin/env bash
# The verdict on one Windows test program under Wine (ctest runs every Wine
# test through this). The program passes only when all three hold:
#   - GoogleTest's closing summary says that tests passed and none failed;
#   - its exit status is 0 (abort() gives 3, std::terminate ends in abort(),
#     ExitProcess(n) gives n, also after the summary);
#   - its output tells of no crash, abort or terminate (under Wine a crashed
#     program's exit status may still read 0);
#   - every test that skipped (GoogleTest's "[  SKIPPED ]") is declared
#     for this program, with its reason, in tests/declared_skips.txt: a
#     skipped test checked nothing. Each declared skip is shown with its
#     reason.
#
#   wine_verdict.sh [--expect REASON] [--timeout SECONDS] LOADER PROGRAM [ARGS...]
#
# The last line names the verdict and every reason for a failure:
# "no-summary", "failed-test", "exit-status N", "crash-text: TEXT",
# "undeclared-skip: TEST", "timed-out after SECONDS s". With --timeout a program still running then
# is ended and judged on what it printed so far, which is shown: ctest's own
# time limit (set above it) would end it without a word.
# With --expect REASON the program must fail, and for that reason (the
# crash fixture's cases): status 0 only then. REASON may name alternatives,
# "exit-status|crash-text": a crash at exit under Wine ends with a non-zero
# status on most runs and with status 0 on some, and says so in both.
set -uo pipefail
source "$(dirname "$0")/declared_skips.sh"

expect="" limit=""
while (($# >= 2)); do
  case $1 in
  --expect) expect=$2 ;;
  --timeout) limit=$2 ;;
  *) break ;;
  esac
  shift 2
done
(($# >= 2)) || {
  echo "usage: $0 [--expect REASON] [--timeout SECONDS] LOADER PROGRAM [ARGS...]" >&2
  exit 2
}

# The output goes to a file, not a pipe: a Wine helper process that inherits
# the program's standard output cannot hold the verdict up.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ -n "$limit" ]; then
  timeout -k 10 "$limit" "$@" >"$log" 2>&1
else
  "$@" >"$log" 2>&1
fi
status=$?
tr -d '\r' <"$log"

reasons=()
grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$log" || reasons+=("no-summary")
grep -q '^\[  FAILED  \]' "$log" && reasons+=("failed-test")
if [ -n "$limit" ] && ((status == 124 || status == 137)); then
  reasons+=("timed-out after $limit s")
else
  ((status == 0)) || reasons+=("exit-status $status")
fi
# What Wine, the C run-time and the C++ run-time print as a program dies.
crash=$(grep -Eo -m1 'wine: Unhandled|starting debugger|Backtrace:|terminate called|abnormal program termination|requested the Runtime to terminate|Assertion failed' "$log")
[ -z "$crash" ] || reasons+=("crash-text: $crash")
# The tests that skipped, each named once (GoogleTest names them as each
# ends, "[  SKIPPED ] Suite.Name (N ms)", and again below its summary).
program=$(basename "$2" .exe)
while read -r test; do
  judge_skip "$program" "$test" || reasons+=("undeclared-skip: $test")
done < <(tr -d '\r' <"$log" | sed -n 's/^\[  SKIPPED \] \([^ ]*\)\( (.*)\)\{0,1\}$/\1/p' | sort -u)

if ((${#reasons[@]} == 0)); then
  verdict="passed"
else
  verdict="failed: $(printf '%s; ' "${reasons[@]}")"
  verdict=${verdict%; }
fi
echo "== wine verdict: $verdict"

if [ -z "$expect" ]; then
  [ "$verdict" = passed ]
  exit
fi
IFS='|' read -ra wanted <<<"$expect"
for reason in "${reasons[@]}"; do
  for want in "${wanted[@]}"; do
    if [[ $reason == "$want"* ]]; then
      echo "== expected failure, for the expected reason: $reason"
      exit 0
    fi
  done
done
echo "== expected a failure for the reason \"$expect\"; it did not come"
exit 1
