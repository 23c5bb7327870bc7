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
# One wineserver is kept warm (wineserver -p) for the whole stage: a cold
# start of Wine's own processes takes seconds under the emulation. The stage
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
# load its files, which their build leaves as they are. Of the native build
# only the tools this stage runs: the test command builds the rest of it
# meanwhile. (The x86_64 build, which the test command may still be
# building, is built for the twin's session only, once its prefix is free.)
build_tests() {
  # The test command builds them before it starts this stage, and builds
  # on beside it: no second build runs in its trees.
  [ "${TAVO_STAGE32_BUILT:-0}" = 1 ] && return
  bash scripts/build.sh native-tools win32 >/dev/null &&
    cmake --build build/win32 --target wine_test_programs
}
if ! timed "build of the i686 test programs" build_tests; then
  echo "== 32-bit stage: FAILED: build of the i686 test programs"
  exit 1
fi
mkdir -p "$OUT"

# ---- The 32-bit prefix, one warm wineserver --------------------------------------
prefix_start=$SECONDS
export WINEARCH=win32 WINEPREFIX=$ROOT/build/wineprefix32
if ! source scripts/wine_env.sh; then
  echo "== 32-bit stage: FAILED: no usable X display"
  exit 1
fi
wine_fresh_state dist/win32
# Nothing the stage started outlives it: its prefix's programs and server,
# its boards and the virtual display it started (none when DISPLAY is set).
end_with_script 'wine_env_end dist/win32'
wineserver -p
"$WINE" cmd /c exit >/dev/null 2>&1 || true # Wine's own processes, started once
times+=("prefix and warm server (created, or checked when present): $((SECONDS - prefix_start)) s")

# ---- The i686 test programs on the product --------------------------------------
# One ctest run; a selection that matches no test is an error.
echo "== 32-bit: the i686 Wine test programs"
# TAVO_CTEST_VERBOSE=1 shows every program's output, also of those that
# passed (scripts/loaded_runs.sh counts each case from it).
verbose=()
[ "${TAVO_CTEST_VERBOSE:-0}" = 1 ] && verbose=(--verbose)
timed "i686 Wine test programs" ctest --test-dir build/win32 --no-tests=error --output-on-failure \
  "${verbose[@]}" ||
  fail "i686 Wine test programs"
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
echo "== 32-bit: the packaged tavo-solve.exe against the native tavo-solve"
timed "solve parity" solve_parity || fail "solve parity of tavo-solve.exe and tavo-solve"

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
echo "== 32-bit: host session in software simulation"
timed "session in software simulation" simulation_session || fail "session in software simulation"
wine_clear_devices dist/win32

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
# DIR/board.jsonl.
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
echo "== 32-bit: host session against the simulated board on COM7"
timed "session against board-sim" board_session "$WINE" "$WINEPREFIX" dist/win32 "$OUT/board32" ||
  fail "session against board-sim"
wine_clear_devices dist/win32
# The product against the board's own firmware: avr-board (the firmware on
# an emulated ATmega328P) on COM7 for a session of the example motion with
# the record on; every recorded frame must come back as the next period's
# six pulse widths. The script ends this prefix's server as it ends.
echo "== 32-bit: host session against the board's firmware (avr-board) on COM7"
timed "session against avr-board" bash scripts/avr_session.sh --i686 "$OUT/avr32" ||
  fail "session against the board's firmware (avr-board)"
# The twin's prefix serves one user at a time: the test command holds
# build/wineprefix.lock while the twin's own tests run beside this stage.
twin_session() {
  local start=$SECONDS
  exec 9>"$ROOT/build/wineprefix.lock"
  flock 9
  times+=("waited for the twin's prefix: $((SECONDS - start)) s")
  bash scripts/build.sh win64 >/dev/null || {
    echo "the x86_64 build failed"
    exec 9>&-
    return 1
  }
  board_session "$WINE64" "$ROOT/build/wineprefix" dist/win64 "$OUT/board64"
  local status=$?
  exec 9>&-
  return $status
}
echo "== the same session of the x86_64 twin"
timed "the twin's session" twin_session || fail "the twin's session"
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
