#!/usr/bin/env bash
# The whole test run: set-up, the three builds, the native tests, the static
# checks of the product DLL and the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh

echo "== native tests"
ctest --test-dir build/native --output-on-failure

echo "== include rules of the layers"
bash scripts/check_includes.sh

echo "== product DLL checks"
bash scripts/check_dll.sh dist/win32/InterfacePlug.dll

echo "== Windows tests under Wine"
source scripts/wine_env.sh
status=0
ctest --test-dir build/win64 --output-on-failure || status=$?
wineserver -k 2>/dev/null || true
exit $status
