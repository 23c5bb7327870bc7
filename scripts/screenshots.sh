#!/usr/bin/env bash
# Pictures of the control panel and the 3D preview as a user sees them on a
# screen of a given size, during a host session with the simulated board:
# docs/images/panel-and-preview-WxH.png for each size given (default
# 1600x1000 and 1920x1080). Each picture is taken on a virtual display of
# exactly that size, in a Wine prefix of its own with Wine's default font
# (build/screens-wineprefix), a few seconds
# into the example motion. Run by hand after a build (scripts/build.sh
# native win64); installs xwd and ImageMagick when missing.
#   scripts/screenshots.sh [WxH ...]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
(($#)) || set -- 1600x1000 1920x1080
for size in "$@"; do
  [[ $size =~ ^[0-9]+x[0-9]+$ ]] || {
    echo "usage: $0 [WxH ...]" >&2
    exit 2
  }
done
if ! command -v xwd >/dev/null || ! convert -version 2>/dev/null | grep -q ImageMagick; then
  apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends x11-apps imagemagick >/dev/null
fi

HOST=build/screens-host
MOTION=$ROOT/tools/motions/example.txt
mkdir -p "$HOST/Interfaceplugins" docs/images
cp dist/win64/tavo-host.exe "$HOST/"
cp dist/win64/InterfacePlug.dll "$HOST/Interfaceplugins/"
build/native/tavo-solve --write-settings "$HOST/Interfaceplugins/TAVOsetup.ini" >/dev/null

# shot SIZE: one session on a display of that size, one picture.
shot() (
  local size=$1
  export TAVO_VIRTUAL_SCREEN=${size}x24 WINEPREFIX=$ROOT/build/screens-wineprefix
  unset DISPLAY
  source scripts/wine_env.sh
  wine_fresh_state
  rm -f "$HOST/stop" "$HOST/host.log"
  build/native/board-sim --link "$WINEPREFIX/dosdevices/com7" --log /dev/null \
    --stop-file "$HOST/stop" --max-seconds 120 --quiet &
  local board=$!
  cleanup() {
    touch "$HOST/stop"
    wait "$board" 2>/dev/null || true
    "$WINE64" build/win64/bin/tavo-register-port.exe remove-all >/dev/null 2>&1 || true
    wine_env_end
  }
  trap cleanup EXIT
  sleep 0.3
  "$WINE64" build/win64/bin/tavo-register-port.exe add COM7 "Simulated ZR6600CTRL (COM7)" >/dev/null
  "$WINE64" "$HOST/tavo-host.exe" --run --show --preview --motion "$MOTION" --rate 60 \
    >"$HOST/host.log" 2>&1 &
  local session=$! started=$SECONDS
  until grep -q '^panel controller:' "$HOST/host.log"; do
    kill -0 "$session" 2>/dev/null && ((SECONDS - started < 180)) || {
      echo "screenshots: the host session at $size did not open its panel" >&2
      exit 1
    }
    sleep 0.2
  done
  # The preview draws the replayed motion for a few seconds first.
  sleep 6
  xwd -root -silent -display "$DISPLAY" | convert xwd:- "docs/images/panel-and-preview-$size.png"
  echo "docs/images/panel-and-preview-$size.png"
  wait "$session" || true
)

for size in "$@"; do
  shot "$size"
done
