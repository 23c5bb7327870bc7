#!/usr/bin/env bash
# Instruction counts of the solve under callgrind: repeatable where wall-clock
# figures are not (a busy machine). Each benchmark case given (default: the
# varied-pose cases and Optimise) runs for a fixed number of iterations with
# collection on inside the case only; the script prints the instructions per
# iteration (one solve, one floor solve, one whole Optimise) and, for the
# varied-pose solves, the largest parts of a solve.
#
#   tests/bench/solve_instructions.sh [CASE...]
#   (run after a native build; BENCH=path overrides the benchmark program)
set -euo pipefail
cd "$(dirname "$0")/../.."
BENCH=${BENCH:-build/native/kinematics_bench}
OUT=${OUT:-build/native/callgrind}
mkdir -p "$OUT"
CASES=("$@")
[ ${#CASES[@]} -gt 0 ] || CASES=(BM_SolveVaried BM_SolveVariedRefused BM_FloorVaried BM_Optimise)

# Ten passes through a 1,000-pose set; fewer of the long cases.
iterations() {
  case $1 in
  BM_Optimise) echo 2 ;;
  BM_RangeScore) echo 20 ;;
  *) echo 10000 ;;
  esac
}

for case in "${CASES[@]}"; do
  file="$OUT/$case.out"
  n=$(iterations "$case")
  nice valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect="*$case(*" \
    "$BENCH" --benchmark_filter="^$case(/|\$)" --fixed_iterations="$n" >/dev/null 2>&1
  total=$(callgrind_annotate "$file" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  printf '%-24s %12.0f instructions per iteration (%d iterations)\n' "$case" \
    "$(echo "$total / $n" | bc -l)" "$n"
  if [ "$case" = BM_SolveVaried ] || [ "$case" = BM_SolveVariedRefused ]; then
    callgrind_annotate --inclusive=yes "$file" 2>/dev/null |
      grep -E '^ *[0-9,]+ .*(CheckCrossing|SendServoFrame|sincos|atan|acos|printf)' |
      head -8 | awk -v n="$n" '{ ir = $1; gsub(",", "", ir)
        sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, "")
        printf "    %8.0f per solve  %s\n", ir / n, $0 }'
  fi
done
