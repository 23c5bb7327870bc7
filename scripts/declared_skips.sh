# Sourced: the list of the tests that may skip, each with its reason
# (tests/declared_skips.txt, or the file DECLARED_SKIPS names), as the
# verdicts on test programs read it.
DECLARED_SKIPS=${DECLARED_SKIPS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/declared_skips.txt}

# declared_skip_reason PROGRAM TEST: prints the reason for which TEST of
# PROGRAM may skip; fails when the list does not name that test.
declared_skip_reason() {
  awk -v program="$1" -v test="$2" '
    /^[ \t]*(#|$)/ { next }
    $1 == program && $2 == test {
      sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]*/, ""); print; found = 1; exit
    }
    END { exit found ? 0 : 1 }' "$DECLARED_SKIPS"
}

# judge_skip PROGRAM TEST: a skip of TEST in PROGRAM. Declared, it is shown
# with its reason and noted in $TAVO_SKIP_LOG (when set) for the test
# command's closing lines; undeclared, it fails.
judge_skip() {
  local reason
  reason=$(declared_skip_reason "$1" "$2") || return 1
  echo "== declared skip: $1 $2: $reason"
  [ -z "${TAVO_SKIP_LOG:-}" ] || echo "$1 $2" >>"$TAVO_SKIP_LOG"
}
