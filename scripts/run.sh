#!/usr/bin/env bash
# The main job: build everything, then run a host session under Wine the way
# the host suite does it: the simulated controller board on a pseudo-terminal
# registered as COM7, the plug-in detecting it, the control panel and the 3D
# preview opened, and the example motion replayed at 60 Hz while the board
# decodes the frames.
# Windows appear on $DISPLAY, or on a virtual display when none is set.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
source scripts/wine_env.sh

HOST=build/demo-host
BOARD_LOG=$HOST/board.jsonl
mkdir -p "$HOST/Interfaceplugins"
cp dist/win64/tavo-host.exe "$HOST/"
cp dist/win64/InterfacePlug.dll "$HOST/Interfaceplugins/"
# A complete settings file with the built-in design.
build/native/tavo-solve --write-settings "$HOST/Interfaceplugins/TAVOsetup.ini" >/dev/null

rm -f "$BOARD_LOG" "$HOST/stop"
build/native/board-sim --link "$WINEPREFIX/dosdevices/com7" --log "$BOARD_LOG" \
  --stop-file "$HOST/stop" --max-seconds 600 --live --quiet &
BOARD=$!
cleanup() {
  touch "$HOST/stop"
  wait "$BOARD" 2>/dev/null || true
  "$WINE64" build/win64/bin/tavo-register-port.exe remove-all >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
sleep 0.3
"$WINE64" build/win64/bin/tavo-register-port.exe remove-all >/dev/null
"$WINE64" build/win64/bin/tavo-register-port.exe add COM7 "Simulated ZR6600CTRL (COM7)" >/dev/null

echo "== host session (the board's live view follows on the last line)"
"$WINE64" "$HOST/tavo-host.exe" --run --show --preview --motion tools/motions/example.txt --rate 60
echo
frames=$(grep -c '"event":"frame"' "$BOARD_LOG" || true)
echo "== the board received $frames frames; the last one:"
grep '"event":"frame"' "$BOARD_LOG" | tail -1
echo "settings written at unload: $HOST/Interfaceplugins/TAVOsetup.ini"
