#!/usr/bin/env bash
# Runs the Wine stages of the test command again and again with a load
# beside them, and prints per test how often it ran and how often it failed:
# a test that fails only on a busy machine shows here, and its log is kept.
#   loaded_runs.sh [-n RUNS] [-l BUSY] [-s twin|32|both] [-o DIR]
# RUNS rounds (default 5), each the x86_64 twin's Windows tests and, beside
# them as in the test command, the 32-bit stage; BUSY processes (default 2,
# one per core of the machines we run on) spin beside them all the while.
# The builds are brought up to date first (after a test command run they
# are). Every round's output stays in DIR (default build/loaded-runs) as
# round-N-twin.log and round-N-32.log; the table is the last thing printed,
# and the status is 1 when any test failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit
ROOT=$PWD

runs=5 busy=2 which=both out=build/loaded-runs
while getopts "n:l:s:o:" option; do
  case $option in
  n) runs=$OPTARG ;;
  l) busy=$OPTARG ;;
  s) which=$OPTARG ;;
  o) out=$OPTARG ;;
  *)
    echo "usage: $0 [-n RUNS] [-l BUSY] [-s twin|32|both] [-o DIR]" >&2
    exit 2
    ;;
  esac
done
case $which in twin | 32 | both) ;; *)
  echo "$0: -s takes twin, 32 or both, not '$which'" >&2
  exit 2
  ;;
esac
[[ $runs =~ ^[1-9][0-9]*$ && $busy =~ ^[0-9]+$ ]] || {
  echo "$0: RUNS must be a whole number from 1, BUSY one from 0" >&2
  exit 2
}
with_twin=0 with_32=0
[ "$which" = 32 ] || with_twin=1
[ "$which" = twin ] || with_32=1

source scripts/processes.sh
mkdir -p "$out"
rm -f "$out"/round-*.log

echo "== builds"
bash scripts/build.sh native-tools win64 >/dev/null || exit 1
if ((with_32)); then
  bash scripts/build.sh win32 >/dev/null && cmake --build build/win32 --target wine_test_programs \
    >/dev/null || exit 1
fi

# The load: busy processes at the lowest priority would let the tests
# through untouched, so they run at the tests' own.
busy_pids=()
stage_pid=""
end_load() {
  local pid
  [ -z "$stage_pid" ] || end_group "$stage_pid"
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  end_prefix "$ROOT/build/wineprefix"
  end_prefix "$ROOT/build/wineprefix32"
}
end_with_script end_load
for _ in $(seq "$busy"); do
  (while :; do :; done) &
  busy_pids+=($!)
done

# The twin's Windows tests, as the test command runs them.
twin_round() (
  source scripts/wine_env.sh || exit 1
  wine_fresh_state
  trap 'wine_env_end' EXIT
  wineserver -p
  ctest --test-dir build/win64 --output-on-failure --no-tests=error --verbose
)

for round in $(seq "$runs"); do
  start=$SECONDS
  exec 9>build/wineprefix.lock
  flock 9
  if ((with_32)); then
    set -m
    (unset DISPLAY && TAVO_STAGE32_BUILT=1 TAVO_CTEST_VERBOSE=1 bash scripts/stage32.sh) \
      >"$out/round-$round-32.log" 2>&1 9>&- &
    stage_pid=$!
    set +m
  fi
  twin_status=-
  if ((with_twin)); then
    twin_status=0
    (unset DISPLAY && twin_round) >"$out/round-$round-twin.log" 2>&1 9>&- || twin_status=$?
  fi
  flock -u 9
  exec 9>&-
  status32=-
  if [ -n "$stage_pid" ]; then
    status32=0
    wait "$stage_pid" || status32=$?
    stage_pid=""
  fi
  echo "== round $round of $runs: $((SECONDS - start)) s, twin status $twin_status," \
    "32-bit stage status $status32"
done

python3 scripts/loaded_table.py "$out"/round-*.log
