#!/usr/bin/env bash
# Measures the running plug-in under Wine against the simulated board:
# frame cadence and SetOutput-to-frame latency while the host moves
# continuously, also with the 3D preview open, and processor use of the
# shown, idle panel with and without the preview. With "soak",
# ten minutes (or SECONDS) of random host motion instead. With "preview",
# the 3D preview's cost in software simulation: processor share and frames a
# second shown, minimised and hidden with the panel, SECONDS (10) each. With
# "record", the cadence and latency with the session record off and on
# (Session_Log=1), in alternating rounds of the same run.
# Run by hand after a build:
#   bash scripts/measure_cycle.sh [soak [SECONDS] | preview [SECONDS] | record]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine_env.sh
if [ "${1:-}" = preview ]; then
  # The test build of the plug-in: its probe counts the preview's frames.
  HOST=build/bench-preview-host
  mkdir -p "$HOST/Interfaceplugins"
  cp build/win64/bin/tavo-cycle-bench.exe "$HOST/"
  cp build/win64/bin/InterfacePlug.dll "$HOST/Interfaceplugins/"
  build/native/tavo-solve --simulation --write-settings "$HOST/Interfaceplugins/TAVOsetup.ini" >/dev/null
  end_with_script wine_env_end
  echo "== the 3D preview's cost in software simulation, ${2:-10} s per state"
  "$WINE64" "$HOST/tavo-cycle-bench.exe" preview --seconds "${2:-10}"
  exit 0
fi
HOST=build/bench-host
mkdir -p "$HOST/Interfaceplugins"
cp build/win64/bin/tavo-cycle-bench.exe "$HOST/"
cp build/win64/bin/InterfacePlug.dll "$HOST/Interfaceplugins/"
build/native/tavo-solve --write-settings "$HOST/Interfaceplugins/TAVOsetup.ini" >/dev/null
LOG=$PWD/$HOST/board.jsonl
rm -f "$LOG" "$HOST/stop"
build/native/board-sim --link "$WINEPREFIX/dosdevices/com7" --log "$LOG" \
  --stop-file "$HOST/stop" --max-seconds 3600 --quiet &
end_with_script 'touch "$HOST/stop"; sleep 0.3; "$WINE64" build/win64/bin/tavo-register-port.exe remove-all >/dev/null 2>&1; wine_env_end'
sleep 0.3
"$WINE64" build/win64/bin/tavo-register-port.exe remove-all >/dev/null
"$WINE64" build/win64/bin/tavo-register-port.exe add COM7 "Simulated ZR6600CTRL (COM7)" >/dev/null
WINLOG="Z:${LOG//\//\\}"

if [ "${1:-}" = soak ]; then
  "$WINE64" "$HOST/tavo-cycle-bench.exe" soak --board-log "$WINLOG" --seconds "${2:-600}" &
  SOAK=$!
  # Wine keeps handles in its server; the Unix side shows memory and open
  # descriptors of the process, sampled every minute.
  sleep 5
  PID=$(pgrep -f 'tavo-cycle-bench.exe soak' | head -1 || true)
  while kill -0 "$SOAK" 2>/dev/null; do
    if [ -n "$PID" ] && [ -d "/proc/$PID" ]; then
      echo "sample: rss $(awk '/VmRSS/{print $2}' "/proc/$PID/status") kB," \
        "descriptors $(ls "/proc/$PID/fd" | wc -l), threads $(ls "/proc/$PID/task" | wc -l)"
    fi
    sleep 60
  done
  wait "$SOAK"
  echo "board: $(grep -c '"event":"garbage"' "$LOG" || true) garbage events"
  exit 0
fi
if [ "${1:-}" = record ]; then
  SETTINGS=$HOST/Interfaceplugins/TAVOsetup.ini
  for round in 1 2 3; do
    for log in 0 1; do
      rm -rf "$HOST/Interfaceplugins/sessions"
      build/native/tavo-solve --write-settings "$SETTINGS" >/dev/null
      if [ "$log" = 1 ]; then
        awk '{ print } /^\[Settings\]/ { printf "Session_Log=1\r\n" }' "$SETTINGS" >"$SETTINGS.new"
        mv "$SETTINGS.new" "$SETTINGS"
      fi
      echo "== Session_Log=$log, round $round: cadence and latency, host moving at 100 Hz for 20 s"
      "$WINE64" "$HOST/tavo-cycle-bench.exe" latency --board-log "$WINLOG" --seconds 20 --rate 100
      if [ "$log" = 1 ]; then
        echo "record: $(cat "$HOST"/Interfaceplugins/sessions/*.csv | wc -l) lines," \
          "$(cat "$HOST"/Interfaceplugins/sessions/*.csv | wc -c) bytes"
      fi
    done
  done
  exit 0
fi
echo "== cadence and latency, host moving at 100 Hz for 20 s"
"$WINE64" "$HOST/tavo-cycle-bench.exe" latency --board-log "$WINLOG" --seconds 20 --rate 100
echo "== cadence and latency, host moving at 60 Hz for 20 s"
"$WINE64" "$HOST/tavo-cycle-bench.exe" latency --board-log "$WINLOG" --seconds 20 --rate 60
echo "== cadence and latency with the 3D preview open, host moving at 60 Hz for 20 s"
"$WINE64" "$HOST/tavo-cycle-bench.exe" latency --board-log "$WINLOG" --seconds 20 --rate 60 --preview
echo "== processor use of the shown, idle panel over 10 s"
"$WINE64" "$HOST/tavo-cycle-bench.exe" idle-cpu --seconds 10
echo "== processor use of the shown panel with the 3D preview open over 10 s"
"$WINE64" "$HOST/tavo-cycle-bench.exe" idle-cpu --seconds 10 --preview
