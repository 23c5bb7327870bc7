#!/usr/bin/env bash
# The main job: build everything, lay out a host folder the way the host
# suite has it, and run the host stand-in under Wine against the plug-in in
# software simulation, printing what the host sees.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
source scripts/wine_env.sh

HOST=build/demo-host
mkdir -p "$HOST/Interfaceplugins"
cp dist/win64/tavo-host.exe "$HOST/"
cp dist/win64/InterfacePlug.dll "$HOST/Interfaceplugins/"
if [ ! -f "$HOST/Interfaceplugins/TAVOsetup.ini" ]; then
  printf '[Settings]\r\nSW_Simulation=1\r\n' >"$HOST/Interfaceplugins/TAVOsetup.ini"
fi

# Centre on every axis, then a quarter deflection of yaw.
"$WINE64" "$HOST/tavo-host.exe" --axes 0x80000000,0x80000000,0x80000000,0x80000000,0x80000000,0x80000000
"$WINE64" "$HOST/tavo-host.exe" --axes 0xA0000000,0x80000000,0x80000000,0x80000000,0x80000000,0x80000000
echo "settings written at unload: $HOST/Interfaceplugins/TAVOsetup.ini"
wineserver -k 2>/dev/null || true
