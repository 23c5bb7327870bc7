#!/usr/bin/env bash
# The whole test run: set-up, the three builds, the native tests, the static
# checks of the product DLL and its package, the Windows tests of the x86_64
# twin under Wine and the 32-bit stage (scripts/stage32.sh), which runs the
# product itself. The run ends with every stage's time and verdict.
#
# Two stages run beside others, where the machine would otherwise wait: the
# 32-bit stage's set-up (its packages download and unpack while the builds
# compile) and the 32-bit stage itself (emulated, beside the twin's tests,
# on a virtual display of its own). Their output is shown when they end.
#
# A 32-bit stage that cannot run fails the run. TAVO_SKIP_STAGE32=1 skips it
# on purpose; the run's last line then says "32-bit stage NOT RUN".
#
# Nothing the run starts outlives it, whether it passes, fails or is stopped
# (Ctrl+C, TERM): the stages beside others, the virtual X displays (each on
# a display number nobody else uses), the wineservers of both prefixes with
# every Wine program in them, the simulated boards.
#
# A test that skips fails its program's verdict unless tests/declared_skips.txt
# declares the skip with its reason; the run's closing lines name every
# declared skip and whether it happened.
set -uo pipefail
cd "$(dirname "$0")/.." || exit
ROOT=$PWD
mkdir -p build
source scripts/processes.sh
source scripts/declared_skips.sh
# The declared skips that happened, one "program test" a line (written by
# the verdicts, scripts/wine_verdict.sh and scripts/ctest_skips.sh).
export TAVO_SKIP_LOG=$ROOT/build/skips.log
: >"$TAVO_SKIP_LOG"

run_start=$SECONDS
summary=()
failed=0
# note_stage NAME SECONDS STATUS [REMARK]: one line of the closing table.
note_stage() {
  local verdict=passed
  if [ "$3" != 0 ]; then
    verdict=FAILED
    failed=1
  fi
  summary+=("$(printf '%-34s %5d s  %-6s %s' "$1" "$2" "$verdict" "${4:-}")")
}
# stage NAME COMMAND...: runs one stage, notes its time and verdict.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  note_stage "$name" $((SECONDS - start)) $status
  return $status
}
# background NAME LOG COMMAND...: starts a stage that runs beside the next
# ones, its output into LOG; join NAME LOG waits for it, shows its output and
# notes it. It does not hold the lock of the twin's prefix (fd 9).
# Such a stage runs in a process group of its own, which the end of the run
# ends (Ctrl+C reaches the foreground's group only).
declare -A bg_pid
background() {
  local name=$1 log=$2
  shift 2
  echo "== $name: started beside the next stages (its output is shown when it ends)"
  rm -f "$log.end"
  set -m
  (
    status=0
    "$@" || status=$?
    echo "$SECONDS $status" >"$log.end"
    exit $status
  ) >"$log" 2>&1 9>&- &
  bg_pid[$name]=$!
  set +m
  echo "$SECONDS" >"$log.start"
}
join() {
  local name=$1 log=$2 start end status=1
  wait "${bg_pid[$name]}"
  unset "bg_pid[$name]"
  echo "== $name (ran beside the stages before)"
  cat "$log"
  read -r start <"$log.start"
  # No end time: the stage's shell was killed.
  read -r end status <"$log.end" || end=$SECONDS
  note_stage "$name" $((end - start)) "$status" "(beside)"
  return "$status"
}

# What the run started beside itself, ended (also by the exit trap).
displays=()
end_run() {
  local pid
  for pid in "${bg_pid[@]}"; do end_group "$pid"; done
  bg_pid=()
  end_prefix "$ROOT/build/wineprefix"
  end_prefix "$ROOT/build/wineprefix32"
  for pid in "${displays[@]}"; do virtual_display_stop "$pid"; done
  displays=()
}
end_with_script end_run

# declared_skips: every skip tests/declared_skips.txt declares, and whether
# it happened in this run.
declared_skips() {
  local program test reason taken
  echo "== declared skips ($(basename "$DECLARED_SKIPS"); any other skip fails its program)"
  while read -r program test reason; do
    taken="not taken"
    grep -qxF "$program $test" "$TAVO_SKIP_LOG" && taken="SKIPPED  "
    printf '  %s  %s %s: %s\n' "$taken" "$program" "$test" "$reason"
  done < <(grep -v '^[[:space:]]*\(#\|$\)' "$DECLARED_SKIPS")
}

finish() {
  local skipped=${1:-} name
  for name in "${!bg_pid[@]}"; do
    summary+=("$(printf '%-34s %5s    %s' "$name" - "FAILED (the run ended before it did)")")
    failed=1
  done
  end_run
  echo "== stages"
  printf '  %s\n' "${summary[@]}"
  local verdict=passed
  ((failed)) && verdict=FAILED
  printf '  %-34s %5d s  %s\n' "the whole run" $((SECONDS - run_start)) "$verdict"
  declared_skips
  [ -z "$skipped" ] || echo "$skipped"
  exit $failed
}

with_stage32=1
[ "${TAVO_SKIP_STAGE32:-0}" = 1 ] && with_stage32=0

stage "set-up (packages)" bash scripts/setup.sh || finish
setup32_log=""
if ((with_stage32)); then
  if [ "$(id -u)" = 0 ] || sudo -n true 2>/dev/null; then
    setup32_log=build/setup32.log
    background "32-bit set-up" "$setup32_log" bash scripts/setup32.sh
  else
    # sudo may ask for a password, which only the foreground can give.
    stage "32-bit set-up" bash scripts/setup32.sh
  fi
fi

# What the 32-bit stage needs is built first: the native tools it runs
# (board-sim, tavo-solve) and the product's build, which also holds the
# i686 Wine test programs, built only when that stage runs. The stage then
# starts beside the x86_64 build, the rest of the native one (its tests)
# and everything after them.
first_builds() {
  bash scripts/build.sh native-tools win32 || return
  if ((with_stage32)); then
    cmake --build build/win32 --target wine_test_programs
  fi
}
stage "builds (native tools, i686)" first_builds
builds_status=$?

# The virtual X displays, each on the first display number from
# $TAVO_VIRTUAL_DISPLAY (default :97) that nobody else uses: one for the
# twin's tests unless DISPLAY is set, one for the 32-bit stage.
# use_display VARIABLE FIRST: starts one and names it in VARIABLE.
use_display() {
  virtual_display_start "$2" || return
  displays+=("$VIRTUAL_DISPLAY_PID")
  VIRTUAL_DISPLAY_PID=
  printf -v "$1" '%s' "$DISPLAY"
}
own_display=${DISPLAY:-}
stage32_display=""
start_displays() {
  local first=${TAVO_VIRTUAL_DISPLAY:-:97}
  if [ -z "$own_display" ] && use_display own_display "$first"; then
    first=:$((${own_display#:} + 1))
  fi
  if ((with_stage32)); then
    use_display stage32_display "$first" || true
  fi
  if [ -n "$own_display" ]; then export DISPLAY=$own_display; else unset DISPLAY; fi
}

# Nothing of Wine starts while packages of Wine are still being unpacked:
# a stage beside others that runs Wine first waits for the end of the 32-bit
# set-up.
wait_for_setup32() {
  [ -z "$setup32_log" ] || while [ ! -e "$setup32_log.end" ]; do sleep 1; done
}

# The real 32-bit product under emulated 32-bit Wine: its own prefix, its
# own wineserver and its own virtual display. The twin's prefix is held
# (build/wineprefix.lock) until the twin's tests end; the 32-bit stage's
# closing session of the twin waits for it.
stage32() {
  local status=0
  wait_for_setup32
  [ -n "$stage32_display" ] || {
    echo "== 32-bit stage: FAILED: no virtual X display could be started for it"
    return 1
  }
  DISPLAY=$stage32_display TAVO_STAGE32_BUILT=1 bash scripts/stage32.sh || status=$?
  if [ "$status" = 3 ]; then
    echo "== 32-bit stage: FAILED: it could not run on this machine (the cause is above), so the" \
      "32-bit product was not executed. To skip the stage on purpose, run with TAVO_SKIP_STAGE32=1."
  fi
  return $status
}
# The twin's Wine prefix is made (or checked) beside the x86_64 build: on a
# new machine that takes a while, mostly waiting.
twin_prefix() (
  wait_for_setup32
  source scripts/wine_env.sh
  status=$?
  virtual_display_stop
  exit $status
)
if [ "$builds_status" = 0 ]; then
  start_displays
  if ((with_stage32)); then
    exec 9>build/wineprefix.lock
    flock 9
    background "32-bit stage (i686 product)" build/stage32.log stage32
  fi
  background "Wine prefix (x86_64)" build/twin-prefix.log twin_prefix
  stage "builds (x86_64, native tests)" bash scripts/build.sh win64 native
  builds_status=$?
fi

# The native tests, every case counted: one that ctest reports as skipped
# or disabled fails unless it is declared (scripts/ctest_skips.sh).
native_tests() {
  local status=0
  ctest --test-dir build/native --output-on-failure --no-tests=error | tee build/native-tests.log ||
    status=1
  bash scripts/ctest_skips.sh native_tests build/native-tests.log || status=1
  return $status
}
if [ "$builds_status" = 0 ]; then
  stage "native tests" native_tests
  stage "include rules of the layers" bash scripts/check_includes.sh
  stage "product DLL checks" bash scripts/check_dll.sh dist/win32/InterfacePlug.dll
  stage "package checks" bash scripts/check_package.sh
fi
if [ -n "${bg_pid[32-bit set-up]:-}" ]; then
  join "32-bit set-up" "$setup32_log"
fi
[ "$builds_status" = 0 ] || finish
join "Wine prefix (x86_64)" build/twin-prefix.log

# The x86_64 twin under 64-bit Wine: every Windows test, with one warm
# wineserver. Each run starts from a clean prefix and leaves one behind, also
# when it is interrupted.
twin_tests() (
  source scripts/wine_env.sh || {
    echo "== Windows tests under Wine: no usable X display"
    return 1
  }
  wine_fresh_state
  trap 'wine_env_end' EXIT
  wineserver -p
  ctest --test-dir build/win64 --output-on-failure --no-tests=error
)
stage "Windows tests under Wine (x86_64)" twin_tests
# --- The board's firmware (firmware/, built with the native build into
# dist/firmware; its tests and avr-board's ran with the native tests): its
# flash and RAM, its figures in the emulator, and the twin's session of the
# example motion against it (avr-board on COM7), whose every recorded frame
# must come back as the next period's pulse widths.
board_firmware() {
  avr-size --format=avr --mcu=atmega328p dist/firmware/tavo-board.elf | grep -A1 -E '^(Program|Data)' &&
    build/native/firmware_figures && bash scripts/avr_session.sh
}
stage "board firmware (size, figures, session)" board_firmware
# ---

if ((!with_stage32)); then
  summary+=("$(printf '%-34s %5s    %s' "32-bit stage" - "NOT RUN (TAVO_SKIP_STAGE32=1)")")
  finish "32-bit stage NOT RUN (skipped by TAVO_SKIP_STAGE32=1): the 32-bit product was not executed"
fi
flock -u 9
exec 9>&-
join "32-bit stage (i686 product)" build/stage32.log
finish
