#!/usr/bin/env bash
# Measures the controller link under Wine against the simulated board:
# detection with no port, with a board at 250000, with a board answering only
# at 230400, and the cost of a frame write. Run by hand after a build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine_env.sh
BIN=build/win64/bin
SIM=build/native/board-sim
TMP=$(mktemp -d)
end_with_script 'touch "$TMP/stop"; sleep 0.3; "$WINE64" "$BIN/tavo-register-port.exe" remove-all >/dev/null; rm -rf "$TMP"; wine_env_end'

board() { # options...
  rm -f "$TMP/stop"
  "$SIM" --link "$WINEPREFIX/dosdevices/com7" --log "$TMP/board.jsonl" --stop-file "$TMP/stop" \
    --max-seconds 120 --quiet "$@" &
  sleep 0.3
  "$WINE64" "$BIN/tavo-register-port.exe" add COM7 "Simulated board (COM7)" >/dev/null
}
stop_board() {
  touch "$TMP/stop"
  sleep 0.3
  "$WINE64" "$BIN/tavo-register-port.exe" remove-all >/dev/null
}

"$WINE64" "$BIN/tavo-register-port.exe" remove-all >/dev/null
echo "== no port present"
"$WINE64" "$BIN/tavo-link-bench.exe" detect 5
echo "== one board at 250000"
board
"$WINE64" "$BIN/tavo-link-bench.exe" detect 5
stop_board
echo "== a board answering only at 230400"
board --only-baud 230400
"$WINE64" "$BIN/tavo-link-bench.exe" detect 5
stop_board
echo "== frame writes"
board
"$WINE64" "$BIN/tavo-link-bench.exe" write COM7 2000
stop_board
