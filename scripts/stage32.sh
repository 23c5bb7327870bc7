#!/usr/bin/env bash
# The 32-bit stage: the product itself, dist/win32, under Debian's 32-bit
# Wine in qemu's i386 user-mode emulation. The emulation is slow, so this
# stage runs what only the real binary can show (the panel's layout and
# handlers, the preview and the version checks run on the x86_64 twin):
#   - the i686 Wine test programs of the product's own build (build/win32,
#     target wine_test_programs), on the product's own InterfacePlug.dll and
#     tavo-host.exe: exports and records as a 32-bit host reads them, the
#     shared section across two processes, the settings file at unload, port
#     enumeration and detection with 32-bit structures, the start, stop and
#     unload races and the live cycle; and the crash fixture's cases that
#     need no hardware fault, so a crashing 32-bit program fails here too.
#     Which panel tests stay on the twin is named in cmake/wine_tests.cmake;
#     every other test, also a new one, runs here;
#   - the packaged tavo-solve.exe against the native tavo-solve on thousands
#     of varied poses (scripts/solve_parity.py);
#   - a short host session in software simulation;
#   - a short host session against board-sim on COM7, whose settled frames
#     must equal those of the x86_64 twin for the same motion.
# Each prefix keeps one wineserver warm (wineserver -p) for the whole stage:
# a cold start of Wine's own processes takes seconds under the emulation.
# The test programs run in two streams at once, in two prefixes. The stage
# needs nothing of the twin's prefix until its last session, so the test
# command runs it beside the twin's tests.
# Under the emulation every hardware fault reaches Wine as an illegal
# instruction: nothing here provokes one on purpose.
#
# Exit status: 0 passed; 3 not run, because this machine cannot start i386
# programs (the cause is printed); 1 failed.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build/stage32

failed=0
times=()
fail() {
  echo "32-bit stage: FAILED: $*"
  failed=1
}
timed() { # label, command...: runs the command and notes its time
  local label=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  times+=("$label: $((SECONDS - start)) s")
  return $status
}

# ---- Set-up -------------------------------------------------------------------
setup_status=0
timed "set-up" bash scripts/setup32.sh || setup_status=$?
if [ "$setup_status" = 3 ]; then
  echo "== 32-bit stage: NOT RUN: this machine cannot start i386 programs (binfmt_misc, see" \
    "the set-up's message above)"
  exit 3
elif [ "$setup_status" != 0 ]; then
  echo "== 32-bit stage: FAILED: set-up"
  exit 1
fi

# The i686 test programs, built once in the product's own build tree: they
# load its files, which their build leaves as they are.
build_tests() {
  bash scripts/build.sh >/dev/null && cmake --build build/win32 --target wine_test_programs
}
if ! timed "build of the i686 test programs" build_tests; then
  echo "== 32-bit stage: FAILED: build of the i686 test programs"
  exit 1
fi
mkdir -p "$OUT"

# ---- The 32-bit prefixes, each with one warm wineserver ----------------------------
# Under emulation a program mostly waits on Wine's round trips, and one
# stream of programs leaves half the machine idle: the programs run in two
# streams, each in its own prefix (the second a copy of the first, made
# afresh each run), with its own warm wineserver and its own display.
prefix_start=$SECONDS
export WINEARCH=win32 WINEPREFIX=$ROOT/build/wineprefix32
PREFIX2=$ROOT/build/wineprefix32-2
DISPLAY2=${TAVO_SECOND_DISPLAY:-:99}
if ! source scripts/wine_env.sh || ! virtual_display "$DISPLAY2"; then
  echo "== 32-bit stage: FAILED: no usable X display"
  exit 1
fi
# drop_second_prefix: ends what runs in the second prefix and removes it.
drop_second_prefix() {
  [ -d "$PREFIX2" ] || return 0
  (
    export WINEPREFIX=$PREFIX2
    wine_clear_devices /none # no port registrations to remove: the prefix goes
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  )
  rm -rf "$PREFIX2"
}
drop_second_prefix
wine_fresh_state dist/win32
trap 'wine_fresh_state dist/win32; drop_second_prefix' EXIT
cp -a "$WINEPREFIX" "$PREFIX2"
warm() { # PREFIX: its wineserver kept running, Wine's own processes started once
  WINEPREFIX=$1 wineserver -p
  WINEPREFIX=$1 "$WINE" cmd /c exit >/dev/null 2>&1 || true
}
warm "$WINEPREFIX" &
warming=$!
warm "$PREFIX2"
wait "$warming"
times+=("prefixes and warm servers (created, or checked when present): $((SECONDS - prefix_start)) s")

# ---- The i686 test programs on the product --------------------------------------
# The panel and the crash fixture in the first stream, every other program,
# also a new one, in the second. A selection that matches no test is an
# error.
STREAM1='^wine_panel_test$|^wine_crash_fixture_'
run_stream() { # LOG PREFIX DISPLAY CTEST-ARGS...: one stream, its output into LOG
  local log=$1 prefix=$2 display=$3 start=$SECONDS status=0
  shift 3
  WINEPREFIX=$prefix TAVO_TEST_WINEPREFIX=$prefix DISPLAY=$display \
    ctest --test-dir build/win32 --no-tests=error --output-on-failure "$@" >"$log" 2>&1 || status=$?
  echo "== this stream: $((SECONDS - start)) s" >>"$log"
  return $status
}
echo "== 32-bit: the i686 Wine test programs, in two streams"
programs_start=$SECONDS
run_stream "$OUT/programs-1.log" "$WINEPREFIX" "$DISPLAY" -R "$STREAM1" &
stream1=$!
stream2_status=0
run_stream "$OUT/programs-2.log" "$PREFIX2" "$DISPLAY2" -E "$STREAM1" || stream2_status=$?
stream1_status=0
wait "$stream1" || stream1_status=$?
cat "$OUT/programs-1.log" "$OUT/programs-2.log"
times+=("i686 Wine test programs (two streams): $((SECONDS - programs_start)) s")
((stream1_status == 0 && stream2_status == 0)) || fail "i686 Wine test programs"
wine_clear_devices dist/win32

# ---- The solve's arithmetic -------------------------------------------------------
# The packaged tavo-solve.exe and the native one, one run each on the same
# varied poses.
solve_parity() {
  local dir=$OUT/parity
  rm -rf "$dir"
  mkdir -p "$dir"
  cmake -E chdir "$dir" cmake -E tar xf "$(ls "$ROOT"/dist/InterfacePlug-*-win32.zip | head -1)" &&
    python3 scripts/solve_parity.py poses "$dir/poses.txt" 5000 &&
    build/native/tavo-solve --json "$dir/poses.txt" >"$dir/native.jsonl" &&
    (cd "$dir" && "$WINE" "$(ls "$dir"/InterfacePlug-*-win32/tavo-solve.exe)" --json poses.txt) \
      >"$dir/i686.jsonl" &&
    python3 scripts/solve_parity.py compare "$dir/native.jsonl" "$dir/i686.jsonl"
}

# ---- Host sessions ----------------------------------------------------------------
# host_folder DIR BIN: a host's folder with BIN's host stand-in and plug-in.
host_folder() {
  rm -rf "$1"
  mkdir -p "$1/Interfaceplugins"
  cp "$2/tavo-host.exe" "$1/"
  cp "$2/InterfacePlug.dll" "$1/Interfaceplugins/"
}

# A session in software simulation: the panel says so, the motion is
# replayed, the stop is prompt and the settings file is written at unload.
simulation_session() {
  local dir=$OUT/simulation settings
  host_folder "$dir" dist/win32
  settings=$dir/Interfaceplugins/TAVOsetup.ini
  build/native/tavo-solve --simulation --write-settings "$settings" >/dev/null
  # The file lacks one key: the plug-in's writer adds it at unload.
  sed -i '/^Max_displacement=/d' "$settings"
  # (Wine's C run-time ends lines with CR LF.)
  "$WINE" "$dir/tavo-host.exe" --run --seconds 2 2>&1 | tr -d '\r' >"$dir/host.txt" || {
    cat "$dir/host.txt"
    return 1
  }
  cat "$dir/host.txt"
  grep -qx "panel controller: Software | Simulation" "$dir/host.txt" &&
    grep -qx "replayed: 120 lines at 60 Hz" "$dir/host.txt" &&
    grep -qx "unloaded" "$dir/host.txt" &&
    grep -q "^Max_displacement=" "$settings" &&
    grep -q "^SW_Simulation=1" "$settings"
}

# Held poses, yaw pitch roll sway surge heave as fractions of full
# deflection, each held for 1.5 s at 60 Hz.
steps_motion() {
  local pose
  for pose in "0 0 0 0 0 0" "0.5 0 0 0 0 0" "0 0.4 0 0 0 0" "0 0 -0.6 0 0 0" \
    "0 0 0 0.3 0 0" "0 0 0 0 -0.5 0.2" "0.2 -0.3 0.25 -0.2 0.1 -0.4" "0 0 0 0 0 -0.7"; do
    for _ in $(seq 90); do echo "$pose"; done
  done
}

# board_session LOADER PREFIX BIN DIR: a session against board-sim on COM7 of
# PREFIX, with BIN's host stand-in and plug-in; the board's log goes to
# DIR/board.jsonl. A prefix other than the stage's first has its server
# ended after the session.
board_session() {
  local loader=$1 prefix=$2 bin=$3 dir=$4 board status=0
  host_folder "$dir" "$bin"
  build/native/tavo-solve --write-settings "$dir/Interfaceplugins/TAVOsetup.ini" >/dev/null
  steps_motion >"$dir/steps.txt"
  build/native/board-sim --link "$prefix/dosdevices/com7" --log "$dir/board.jsonl" \
    --stop-file "$dir/stop" --max-seconds 300 --quiet &
  board=$!
  for _ in $(seq 100); do grep -q '"ready"' "$dir/board.jsonl" 2>/dev/null && break; sleep 0.1; done
  env -u WINEARCH WINEPREFIX=$prefix "$loader" "$bin/tavo-register-port.exe" add COM7 "Simulated ZR6600CTRL (COM7)" \
    >/dev/null &&
    (cd "$dir" && env -u WINEARCH WINEPREFIX=$prefix "$loader" tavo-host.exe --run --motion steps.txt --rate 60) \
      2>&1 | tr -d '\r' >"$dir/host.txt" || status=1
  touch "$dir/stop"
  wait "$board" || true
  env -u WINEARCH WINEPREFIX=$prefix "$loader" "$bin/tavo-register-port.exe" remove-all >/dev/null 2>&1 || true
  # The stage's own prefix keeps its warm server.
  [ "$prefix" = "$WINEPREFIX" ] || env -u WINEARCH WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  cat "$dir/host.txt"
  grep -qx "panel controller: ZR6600CTRLFW2.1.0 on COM7 | detected on COM7" "$dir/host.txt" ||
    status=1
  return $status
}
# The twin's prefix serves one user at a time: the test command holds
# build/wineprefix.lock while the twin's own tests run beside this stage.
twin_session() {
  local start=$SECONDS
  exec 9>"$ROOT/build/wineprefix.lock"
  flock 9
  echo "(waited $((SECONDS - start)) s for the twin's prefix)"
  board_session "$WINE64" "$ROOT/build/wineprefix" dist/win64 "$OUT/board64"
}

# ---- The solve parity and the host sessions, at once ---------------------------------
# Each session in a prefix of its own: the software simulation in the first,
# the board in the second, the twin's in the twin's prefix. The parity's
# tavo-solve.exe runs in the first.
declare -A part_pid part_label
at_once() { # NAME LABEL COMMAND...: one part, in the background, its output into $OUT/NAME.out
  local name=$1
  part_label[$name]=$2
  shift 2
  (
    start=$SECONDS
    "$@"
    status=$?
    echo "($((SECONDS - start)) s)"
    exit $status
  ) >"$OUT/$name.out" 2>&1 &
  part_pid[$name]=$!
}
parts_start=$SECONDS
at_once parity "the packaged tavo-solve.exe against the native tavo-solve" solve_parity
at_once simulation "host session in software simulation" simulation_session
board32_session() {
  DISPLAY=$DISPLAY2 board_session "$WINE" "$PREFIX2" dist/win32 "$OUT/board32"
}
at_once board32 "host session against the simulated board on COM7" board32_session
at_once board64 "the same session of the x86_64 twin" twin_session
for name in parity simulation board32 board64; do
  status=0
  wait "${part_pid[$name]}" || status=$?
  echo "== 32-bit: ${part_label[$name]}"
  cat "$OUT/$name.out"
  ((status == 0)) || fail "${part_label[$name]}"
done
times+=("solve parity and host sessions, at once: $((SECONDS - parts_start)) s")
wine_clear_devices dist/win32
drop_second_prefix
# The frames each held pose settles on, in order, must be the same bytes.
python3 scripts/settled_frames.py "$OUT/board32/board.jsonl" "$OUT/board64/board.jsonl" 6 ||
  fail "frames of the 32-bit product and of its twin differ"

echo "== 32-bit stage times"
printf '  %s\n' "${times[@]}"
# How long the host's stop (EnableThread(0)) took at the end of each session,
# against its own bound: one 50 ms close poll of the control thread.
stop_ms() { sed -n 's/^stopped in \([0-9]*\) ms$/\1/p' "$1" 2>/dev/null | tail -1; }
echo "== stop of a host session (one close poll: 50 ms):" \
  "32-bit product $(stop_ms "$OUT/simulation/host.txt") ms in simulation," \
  "$(stop_ms "$OUT/board32/host.txt") ms with the board;" \
  "x86_64 twin $(stop_ms "$OUT/board64/host.txt") ms with the board"
if ((failed)); then
  echo "== 32-bit stage: FAILED"
  exit 1
fi
echo "== 32-bit stage: passed"
