#!/usr/bin/env bash
# The whole test run: set-up, the three builds, the native tests, the static
# checks of the product DLL and its package, the Windows tests of the x86_64
# twin under Wine and the 32-bit stage (scripts/stage32.sh), which runs the
# product itself. The run ends with every stage's time and verdict.
#
# A 32-bit stage that cannot run fails the run. TAVO_SKIP_STAGE32=1 skips it
# on purpose; the run's last line then says "32-bit stage NOT RUN".
set -uo pipefail
cd "$(dirname "$0")/.."

run_start=$SECONDS
summary=()
failed=0
# stage NAME COMMAND...: runs one stage, notes its time and verdict.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  local verdict=passed
  if [ "$status" != 0 ]; then
    verdict=FAILED
    failed=1
  fi
  summary+=("$(printf '%-34s %5d s  %s' "$name" $((SECONDS - start)) "$verdict")")
  return $status
}
finish() {
  local skipped=${1:-}
  echo "== stages"
  printf '  %s\n' "${summary[@]}"
  local verdict=passed
  ((failed)) && verdict=FAILED
  printf '  %-34s %5d s  %s\n' "the whole run" $((SECONDS - run_start)) "$verdict"
  [ -z "$skipped" ] || echo "$skipped"
  exit $failed
}

stage "set-up (packages)" bash scripts/setup.sh || finish
stage "builds" bash scripts/build.sh || finish
stage "native tests" ctest --test-dir build/native --output-on-failure --no-tests=error
stage "include rules of the layers" bash scripts/check_includes.sh
stage "product DLL checks" bash scripts/check_dll.sh dist/win32/InterfacePlug.dll
stage "package checks" bash scripts/check_package.sh

# The x86_64 twin under 64-bit Wine: every Windows test, with one warm
# wineserver. Each run starts from a clean prefix and leaves one behind, also
# when it is interrupted.
twin_tests() (
  source scripts/wine_env.sh || {
    echo "== Windows tests under Wine: no usable X display"
    return 1
  }
  wine_fresh_state
  trap 'wine_fresh_state' EXIT
  wineserver -p
  ctest --test-dir build/win64 --output-on-failure --no-tests=error
)
stage "Windows tests under Wine (x86_64)" twin_tests

# The real 32-bit product under emulated 32-bit Wine, after the 64-bit stage,
# which needs none of its set-up.
if [ "${TAVO_SKIP_STAGE32:-0}" = 1 ]; then
  summary+=("$(printf '%-34s %5s    %s' "32-bit stage" - "NOT RUN (TAVO_SKIP_STAGE32=1)")")
  finish "32-bit stage NOT RUN (skipped by TAVO_SKIP_STAGE32=1): the 32-bit product was not executed"
fi
stage32() {
  local status=0
  bash scripts/stage32.sh || status=$?
  if [ "$status" = 3 ]; then
    echo "== 32-bit stage: FAILED: it could not run on this machine (the cause is above), so the" \
      "32-bit product was not executed. To skip the stage on purpose, run with TAVO_SKIP_STAGE32=1."
  fi
  return $status
}
stage "32-bit stage (i686 product)" stage32
finish
