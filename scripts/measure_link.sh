#!/usr/bin/env bash
# Measures the controller link under Wine against the simulated board:
# detection with no port, with a board at 250000, with a board answering only
# at 230400, the cost of a frame write, and a board that stops reading for
# longer than the line holds and then reads again (scripts/stall_figures.py
# prints its figures). Run by hand after a build.
# `scripts/measure_link.sh stall` measures the stall only.
# TAVO_STALL="STOP RESUME END" sets the stall's seconds (default "15 60 62": board-sim's seconds from its start,
# which is some seconds before the bench's under Wine, and the bench's run).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine_env.sh
BIN=${TAVO_BENCH_BIN:-build/win64/bin} # the programs measured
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
if [ "${1:-}" != stall ]; then # `measure_link.sh stall`: the stall only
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
fi
echo "== a board that stops reading and reads again"
rm -f "$TMP/board.jsonl"
read -r stop resume end <<<"${TAVO_STALL:-15 60 62}"
board --stop-reading-after "$stop" --resume-reading-after "$resume"
"$WINE64" "$BIN/tavo-link-bench.exe" stall "Z:${TMP//\//\\}\\bench.jsonl" "$end"
stop_board
python3 scripts/stall_figures.py "$TMP/bench.jsonl" "$TMP/board.jsonl"
