#!/usr/bin/env bash
# The whole test run: set-up, the three builds, the native tests, the static
# checks of the product DLL, the Windows tests under Wine and the 32-bit
# stage (scripts/stage32.sh).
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

# The real 32-bit product under emulated 32-bit Wine, after the 64-bit stage,
# which needs none of its set-up. Status 3: this machine cannot start i386
# programs; the stage says so and the verdict rests on the other stages.
stage32=0
bash scripts/stage32.sh || stage32=$?
[ "$stage32" = 0 ] || [ "$stage32" = 3 ] || status=1
exit $status
