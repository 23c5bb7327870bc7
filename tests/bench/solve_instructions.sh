#!/usr/bin/env bash
# Instruction counts of the solve under callgrind: repeatable where wall-clock
# figures are not (a busy machine). For each benchmark case given (default:
# the varied-pose cases and Optimise) it prints the instructions per call of
# the function the case measures, inclusive, and the largest parts of a solve.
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

# The function whose calls one case counts.
measured() {
  case $1 in
  BM_FloorVaried) echo 'FloorSolve(' ;;
  BM_Optimise) echo 'tavo::OnOptimise(' ;;
  *) echo 'tavo::SolvePose(' ;;
  esac
}

for case in "${CASES[@]}"; do
  file="$OUT/$case.out"
  nice valgrind --tool=callgrind --callgrind-out-file="$file" \
    --toggle-collect="*$case(*" "$BENCH" --benchmark_filter="^$case\$" \
    --benchmark_repetitions=1 --benchmark_min_time=0.3 >/dev/null 2>&1
  callgrind_annotate --tree=calling --inclusive=yes "$file" 2>/dev/null |
    awk -v fn="$(measured "$case")" -v name="$case" '
      # Calling lines: "  Ir (pct)  >   callee (Nx) [object]"
      /^ *[0-9,]+ .*>   / && index($0, fn) {
        ir = $1; gsub(",", "", ir)
        if (match($0, /\(([0-9,]+)x\)/)) {
          n = substr($0, RSTART + 1, RLENGTH - 3); gsub(",", "", n)
          total += ir; calls += n
        }
      }
      END { if (calls) printf "%-24s %12.0f instructions per call (%d calls)\n", name, total / calls, calls }'
  if [ "$case" = BM_SolveVaried ] || [ "$case" = BM_SolveVariedRefused ]; then
    callgrind_annotate --inclusive=yes "$file" 2>/dev/null |
      grep -E '^ *[0-9,]+ .*(CheckCrossing|SendServoFrame|sincos|_sin|_cos|atan|acos|printf)' |
      head -12 |
      sed 's/^/    /'
  fi
done
