#!/usr/bin/env bash
# The x86_64 twin under Wine against the board's own firmware: avr-board
# (the firmware on an emulated ATmega328P) on COM7, a host session of the
# example motion with the session record on. Then every frame of the record
# must come back as the six pulse widths of the board's next period
# (scripts/avr_session_check.py, which prints the session's figures).
# Run after scripts/build.sh native win64; uses the twin's prefix
# (build/wineprefix) and a virtual display when none is set.
#   avr_session.sh [DIR]   (DIR: the session's folder, build/avr-session)
set -uo pipefail
cd "$(dirname "$0")/.." || exit
DIR=${1:-build/avr-session}
MOTION=tools/motions/example.txt

source scripts/wine_env.sh || exit 1
wine_fresh_state
rm -rf "$DIR"
mkdir -p "$DIR/Interfaceplugins"
cp dist/win64/tavo-host.exe "$DIR/"
cp dist/win64/InterfacePlug.dll "$DIR/Interfaceplugins/"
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
  wine_env_end
}
end_with_script end_session
for _ in $(seq 100); do grep -q '"ready"' "$DIR/board.jsonl" 2>/dev/null && break; sleep 0.1; done
"$WINE64" build/win64/bin/tavo-register-port.exe remove-all >/dev/null
"$WINE64" build/win64/bin/tavo-register-port.exe add COM7 "Emulated tavo-board (COM7)" >/dev/null
status=0
(cd "$DIR" && "$WINE64" tavo-host.exe --run --motion motion.txt --rate 60) 2>&1 | tr -d '\r' \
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
python3 scripts/avr_session_check.py "$record" "$DIR/board.jsonl" || status=1
exit $status
