#!/usr/bin/env bash
# The x86_64 twin under Wine against the board's own firmware: avr-board
# (the firmware on an emulated ATmega328P) on COM7, a host session of the
# example motion with the session record on. Then every frame of the record
# must come back as the six pulse widths of the board's next period
# (scripts/avr_session_check.py, which prints the session's figures).
# Run after scripts/build.sh native win64; uses the twin's prefix
# (build/wineprefix) and a virtual display when none is set.
# With --i686 the same session runs the 32-bit product itself (dist/win32,
# after scripts/build.sh win32) under 32-bit Wine in the 32-bit stage's
# prefix (build/wineprefix32), as scripts/stage32.sh does.
#   avr_session.sh [--i686] [DIR]   (DIR: the session's folder,
#                                    build/avr-session or build/avr-session32)
set -uo pipefail
cd "$(dirname "$0")/.." || exit
BIN=dist/win64
DIR=build/avr-session
if [ "${1:-}" = --i686 ]; then
  shift
  export WINEARCH=win32 WINEPREFIX=$PWD/build/wineprefix32
  BIN=dist/win32
  DIR=build/avr-session32
fi
DIR=${1:-$DIR}
MOTION=tools/motions/example.txt

source scripts/wine_env.sh || exit 1
wine_fresh_state "$BIN"
rm -rf "$DIR"
mkdir -p "$DIR/Interfaceplugins"
cp "$BIN/tavo-host.exe" "$DIR/"
cp "$BIN/InterfacePlug.dll" "$DIR/Interfaceplugins/"
cp "$MOTION" "$DIR/motion.txt"
# The built-in design, with the session record on.
build/native/tavo-solve --write-settings "$DIR/Interfaceplugins/TAVOsetup.ini" >/dev/null &&
  sed -i 's/^SW_Simulation=0\r\?$/&\nSession_Log=1/' "$DIR/Interfaceplugins/TAVOsetup.ini" || exit 1
grep -q '^Session_Log=1' "$DIR/Interfaceplugins/TAVOsetup.ini" || {
  echo "avr_session: the session record could not be switched on"
  exit 1
}

build/native/avr-board --link "$WINEPREFIX/dosdevices/com7" --log "$DIR/board.jsonl" \
  --stop-file "$DIR/stop" --max-seconds 300 --quiet &
BOARD=$!
end_session() {
  touch "$DIR/stop"
  wait "$BOARD" 2>/dev/null || true
  wine_env_end "$BIN"
}
end_with_script end_session
for _ in $(seq 100); do grep -q '"ready"' "$DIR/board.jsonl" 2>/dev/null && break; sleep 0.1; done
"$WINE" "$BIN/tavo-register-port.exe" remove-all >/dev/null
"$WINE" "$BIN/tavo-register-port.exe" add COM7 "Emulated tavo-board (COM7)" >/dev/null
status=0
(cd "$DIR" && "$WINE" tavo-host.exe --run --motion motion.txt --rate 60) 2>&1 | tr -d '\r' \
  >"$DIR/host.txt" || status=1
touch "$DIR/stop"
wait "$BOARD" || true
cat "$DIR/host.txt"
grep -qx "panel controller: ZR6600CTRLTB1.0.0 on COM7 | detected on COM7" "$DIR/host.txt" || {
  echo "avr_session: the panel did not show the board's firmware on COM7"
  status=1
}
record=$(ls "$DIR"/Interfaceplugins/sessions/*.csv 2>/dev/null | head -1)
[ -n "$record" ] || {
  echo "avr_session: no session record"
  exit 1
}
# The rest pose's frame, which the hardware's start sends before the first
# tick of the record.
rest=$(echo "0 0 0 0 0 0" |
  build/native/tavo-solve --settings "$DIR/Interfaceplugins/TAVOsetup.ini" --json |
  sed -n 's/.*"commands":\[\([0-9,]*\)\].*/\1/p')
python3 scripts/avr_session_check.py --start-up "$rest" "$record" "$DIR/board.jsonl" || status=1
exit $status
