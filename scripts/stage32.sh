#!/usr/bin/env bash
# The 32-bit stage: the product itself, dist/win32, under Debian's 32-bit
# Wine in qemu's i386 user-mode emulation. The emulation is slow, so this
# stage runs what only the real binary can show:
#   - the i686 Wine test programs listed in STAGE32_PROGRAMS, each on the
#     product's own InterfacePlug.dll and tavo-host.exe: what the host sees
#     (records, interface table and its 32-bit name references, the shared
#     section across two processes, the settings file at unload), the serial
#     link and detection, the panel and the live cycle; and the crash
#     fixture's cases that need no hardware fault, so a crashing 32-bit
#     program fails here too;
#   - a short host session in software simulation;
#   - a short host session against board-sim on COM7, whose settled frames
#     must equal those of the x86_64 twin for the same motion.
# Under the emulation every hardware fault reaches Wine as an illegal
# instruction: nothing here provokes one on purpose.
#
# Exit status: 0 passed; 3 not run, because this machine cannot start i386
# programs; 1 failed.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build/stage32
# The i686 test programs that run here (ctest names): all but the crash
# fixture's hardware fault, which runs on the x86_64 twin only.
STAGE32_PROGRAMS=${STAGE32_PROGRAMS:-wine_settings_test wine_plugin_test wine_controller_test
  wine_panel_test wine_crash_fixture_UnhandledException wine_crash_fixture_EndsMidwayWithStatusZero
  wine_crash_fixture_CrashesAtExit wine_crash_fixture_FailsAnAssertion}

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
  echo "== 32-bit stage: NOT RUN: this machine cannot start i386 programs (binfmt_misc);" \
    "the 32-bit product was checked as a file only"
  exit 3
elif [ "$setup_status" != 0 ]; then
  echo "== 32-bit stage: FAILED: set-up"
  exit 1
fi

# The i686 test programs. Their build copies its own plug-in and host
# stand-in into dist/win32; the product's files are kept and put back.
mkdir -p "$OUT/product"
cp dist/win32/InterfacePlug.dll dist/win32/tavo-host.exe dist/win32/tavo-register-port.exe \
  "$OUT/product/"
build_tests() {
  local dir=build/win32-tests
  [ -f "$dir/build.ninja" ] || cmake -S "$ROOT" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DTAVO_WINE_TESTS=ON \
    -DTAVO_WINE_EMULATED=ON -DTAVO_WINEPREFIX="$ROOT/build/wineprefix32" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine >/dev/null &&
    cmake --build "$dir"
}
build_status=0
timed "build of the i686 test programs" build_tests || build_status=$?
cp "$OUT"/product/* dist/win32/
if [ "$build_status" != 0 ]; then
  echo "== 32-bit stage: FAILED: build of the i686 test programs"
  exit 1
fi
cp "$OUT"/product/* build/win32-tests/bin/
cp "$OUT/product/InterfacePlug.dll" build/win32-tests/panel-host/Interfaceplugins/

# ---- The 32-bit prefix --------------------------------------------------------
prefix_start=$SECONDS
export WINEARCH=win32 WINEPREFIX=$ROOT/build/wineprefix32
if ! source scripts/wine_env.sh; then
  echo "== 32-bit stage: FAILED: no usable X display"
  exit 1
fi
times+=("prefix (created, or checked when present): $((SECONDS - prefix_start)) s")
wine_fresh_state dist/win32
trap 'wine_fresh_state dist/win32' EXIT

# ---- The i686 test programs on the product --------------------------------------
for program in $STAGE32_PROGRAMS; do
  echo "== 32-bit: $program"
  timed "$program" ctest --test-dir build/win32-tests -R "^$program\$" --output-on-failure ||
    fail "$program"
  wine_fresh_state dist/win32
done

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
wine_fresh_state dist/win32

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
  env -u WINEARCH WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  cat "$dir/host.txt"
  grep -qx "panel controller: ZR6600CTRLFW2.1.0 on COM7 | detected on COM7" "$dir/host.txt" ||
    status=1
  return $status
}
echo "== 32-bit: host session against the simulated board on COM7"
timed "session against board-sim" board_session "$WINE" "$WINEPREFIX" dist/win32 "$OUT/board32" ||
  fail "session against board-sim"
wine_fresh_state dist/win32
echo "== the same session of the x86_64 twin"
timed "the twin's session" board_session "$WINE64" "$ROOT/build/wineprefix" dist/win64 \
  "$OUT/board64" || fail "the twin's session"
# The frames each held pose settles on, in order, must be the same bytes.
python3 scripts/settled_frames.py "$OUT/board32/board.jsonl" "$OUT/board64/board.jsonl" 6 ||
  fail "frames of the 32-bit product and of its twin differ"

echo "== 32-bit stage times"
printf '  %s\n' "${times[@]}"
if ((failed)); then
  echo "== 32-bit stage: FAILED"
  exit 1
fi
echo "== 32-bit stage: passed"
