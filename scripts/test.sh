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
bash scripts/check_package.sh

echo "== Windows tests under Wine"
status=0
if source scripts/wine_env.sh; then
  # Each run starts from a clean prefix and leaves one behind, also when it
  # is interrupted.
  wine_fresh_state
  trap 'wine_fresh_state' EXIT
  ctest --test-dir build/win64 --output-on-failure || status=$?
  wine_fresh_state
  trap - EXIT
else
  echo "== Windows tests under Wine: NOT RUN (no usable X display)"
  status=1
fi
exit $status
