#!/usr/bin/env bash
# Builds the three variants: native (core, tests, tools), i686 (the product,
# dist/win32/InterfacePlug.dll) and x86_64 (the Wine build, dist/win64).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

configure() { # dir, extra args...
  local dir=$1
  shift
  [ -f "$dir/build.ninja" ] || cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

configure build/native
cmake --build build/native

configure build/win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"
cmake --build build/win32

configure build/win64 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" -DTAVO_WINE_TESTS=ON
cmake --build build/win64
