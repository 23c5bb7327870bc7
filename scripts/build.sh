#!/usr/bin/env bash
# Builds the three variants: native (core, tests, tools), i686 (the product,
# dist/win32/InterfacePlug.dll) and x86_64 (the Wine build, dist/win64).
#   build.sh [native] [win32] [win64]    (no argument: all three, in this order)
#   build.sh native-tools                (only what the Wine tests run of the native build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

configure() { # dir, extra args...
  local dir=$1
  shift
  [ -f "$dir/build.ninja" ] || cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

native() {
  configure build/native
  cmake --build build/native
}

# The native programs that the Wine tests and the 32-bit stage run.
native-tools() {
  configure build/native
  cmake --build build/native --target board-sim tavo-solve
}

# The product's build also defines the i686 Wine test programs, built only
# on request (by the test command and the 32-bit stage, scripts/stage32.sh)
# and run by that stage on the product's own files. A tree configured before they existed gets their options.
win32() {
  local win32_options=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DTAVO_WINE_TESTS=ON
    -DTAVO_WINE_EMULATED=ON -DTAVO_WINEPREFIX="$ROOT/build/wineprefix32"
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine)
  if [ -f build/win32/build.ninja ] && ! grep -q '^TAVO_WINE_EMULATED:BOOL=ON$' build/win32/CMakeCache.txt; then
    cmake -S "$ROOT" -B build/win32 "${win32_options[@]}" >/dev/null
  fi
  configure build/win32 "${win32_options[@]}"
  cmake --build build/win32
}

win64() {
  configure build/win64 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" -DTAVO_WINE_TESTS=ON
  cmake --build build/win64
}

(($#)) || set -- native win32 win64
for variant in "$@"; do
  case $variant in
  native | native-tools | win32 | win64) "$variant" ;;
  *)
    echo "usage: $0 [native] [native-tools] [win32] [win64]" >&2
    exit 2
    ;;
  esac
done
