#!/usr/bin/env bash
# The main job: a host session under Wine the way the host suite runs it:
# the simulated controller board on a pseudo-terminal registered as COM7,
# the plug-in detecting it, the control panel and the 3D
# preview opened, and the example motion
# replayed at 60 Hz while the board decodes the frames. Builds only what the
# session needs. Windows appear on $DISPLAY, or on a virtual display when
# none is set.
#   run.sh [--avr-board]   --avr-board: the board is the project's own
#                          firmware on an emulated ATmega328P (avr-board)
#                          instead of the simulated board (board-sim)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MOTION=tools/motions/example.txt
BOARD_TOOL=board-sim
case ${1:-} in
"") ;;
--avr-board) BOARD_TOOL=avr-board ;;
*)
  echo "usage: $0 [--avr-board]" >&2
  exit 2
  ;;
esac

if [ ! -f build/win64/build.ninja ] || [ ! -f build/native/build.ninja ]; then
  echo "== first run: set-up and build take a few minutes (later runs start in seconds)"
fi
bash scripts/setup.sh

echo "== building the session's programs"
configure() { # dir, extra args... (the same options as scripts/build.sh)
  local dir=$1
  shift
  [ -f "$dir/build.ninja" ] || cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}
configure build/native
cmake --build build/native --target tavo-solve "$BOARD_TOOL"
configure build/win64 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" -DTAVO_WINE_TESTS=ON
cmake --build build/win64 --target InterfacePlug tavo-host tavo-register-port
# The demo runs in a Wine prefix of its own, with its own font setting.
export WINEPREFIX=$ROOT/build/demo-wineprefix
source scripts/wine_env.sh
source scripts/demo_prefix.sh

HOST=build/demo-host
BOARD_LOG=$HOST/board.jsonl
BOARD_LIVE=$HOST/board-live.txt
HOST_LOG=$HOST/host.log
mkdir -p "$HOST/Interfaceplugins"
cp dist/win64/tavo-host.exe "$HOST/"
cp dist/win64/InterfacePlug.dll "$HOST/Interfaceplugins/"
# A complete settings file with the built-in design.
build/native/tavo-solve --write-settings "$HOST/Interfaceplugins/TAVOsetup.ini" >/dev/null

rm -f "$BOARD_LOG" "$BOARD_LIVE" "$HOST_LOG" "$HOST/stop"
# The board's live line goes to a file of its own; this script shows it.
build/native/$BOARD_TOOL --link "$WINEPREFIX/dosdevices/com7" --log "$BOARD_LOG" \
  --stop-file "$HOST/stop" --max-seconds 600 --live --quiet 2>"$BOARD_LIVE" &
BOARD=$!
cleanup() {
  touch "$HOST/stop"
  wait "$BOARD" 2>/dev/null || true
  "$WINE64" build/win64/bin/tavo-register-port.exe remove-all >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  virtual_display_stop
}
end_with_script cleanup
sleep 0.3
"$WINE64" build/win64/bin/tavo-register-port.exe remove-all >/dev/null
"$WINE64" build/win64/bin/tavo-register-port.exe add COM7 "Simulated ZR6600CTRL (COM7)" >/dev/null

echo "== host session: tavo-host.exe --run --show --preview --motion $MOTION --rate 60"
"$WINE64" "$HOST/tavo-host.exe" --run --show --preview --motion "$MOTION" --rate 60 >"$HOST_LOG" 2>&1 &
SESSION=$!
shown=0
show_host() { # prints the host's lines not shown yet
  local total
  total=$(wc -l <"$HOST_LOG")
  if [ "$total" -gt "$shown" ]; then
    tail -n +$((shown + 1)) "$HOST_LOG" | head -n $((total - shown)) | tr -d '\r' | sed 's/^/  host  | /'
    shown=$total
  fi
}
# A session that stops making progress is ended rather than waited for:
# under Wine, Xlib can deadlock when an X error arrives while several of the
# host's threads are inside it (seen, rarely, as the preview starts).
STARTUP_LIMIT=${TAVO_RUN_STARTUP_LIMIT:-180} # s, up to the panel's controller line
STALL_LIMIT=${TAVO_RUN_STALL_LIMIT:-30}      # s without a change of the board's line
stalled=""
end_stalled() { # why
  stalled=$1
  printf '\n== the host session %s; ending it\n' "$stalled"
  kill "$SESSION" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
}
# The host's start-up lines, up to the controller the panel shows.
started=$SECONDS
while kill -0 "$SESSION" 2>/dev/null && ! grep -q '^panel controller:' "$HOST_LOG"; do
  if [ $((SECONDS - started)) -ge "$STARTUP_LIMIT" ]; then
    end_stalled "had not opened its panel after $STARTUP_LIMIT s"
    break
  fi
  sleep 0.2
done
show_host
# Then the board's live line while the motion plays.
last="" changed=$SECONDS
while [ -z "$stalled" ] && kill -0 "$SESSION" 2>/dev/null; do
  live=$(tr '\r' '\n' <"$BOARD_LIVE" | grep . | tail -1 || true)
  printf '\r  board | %s' "${live:-waiting for frames}"
  if [ "$live" != "$last" ]; then
    last=$live changed=$SECONDS
  elif [ $((SECONDS - changed)) -ge "$STALL_LIMIT" ]; then
    end_stalled "sent no frame for $STALL_LIMIT s"
  fi
  sleep 0.2
done
status=0
wait "$SESSION" || status=$?
[ -z "$stalled" ] || status=1
printf '\r  board | %s\n' "$(tr '\r' '\n' <"$BOARD_LIVE" | grep . | tail -1 || true)"
show_host

lines=$(grep -cv '^[[:space:]]*\(#\|$\)' "$MOTION")
check=$(sed -n 's/^motion check: \([0-9]*\) poses accepted, \([0-9]*\) refused.*/\1 accepted, \2 refused/p' \
  "$HOST_LOG" | tr -d '\r')
if [ "$BOARD_TOOL" = avr-board ]; then
  at_board="$(grep -c '"event":"period"' "$BOARD_LOG" || true) servo periods (20 ms) at the board"
else
  at_board="$(grep -c '"event":"frame"' "$BOARD_LOG" || true) frames at the board"
fi
echo "== summary: $lines motion lines | poses ${check:-not checked} | $at_board"
echo "   (board log: $BOARD_LOG; settings written at unload: $HOST/Interfaceplugins/TAVOsetup.ini)"
exit $status
