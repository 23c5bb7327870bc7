#!/usr/bin/env bash
# The skips of one ctest run, from its output (LOG): ctest counts a test it
# reports as skipped or disabled as no failure, so each one must be declared
# for PROGRAM in tests/declared_skips.txt (a GoogleTest program whose cases
# ctest runs one by one). Exit status 1 names each undeclared skip.
#
#   ctest_skips.sh PROGRAM LOG
set -uo pipefail
(($# == 2)) || {
  echo "usage: $0 PROGRAM LOG" >&2
  exit 2
}
source "$(dirname "$0")/declared_skips.sh"

status=0
# ctest closes with "The following tests did not run:" and one line for
# each: "  12 - Suite.Name (Skipped)" or "(Disabled)".
while read -r test; do
  judge_skip "$1" "$test" || {
    echo "== $1: $test skipped, and no skip of it is declared in $DECLARED_SKIPS"
    status=1
  }
done < <(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (\(Skipped\|Disabled\))$/\1/p' "$2" | sort -u)
exit $status
