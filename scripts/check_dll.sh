#!/usr/bin/env bash
# Static checks of the product file: a PE32 i386 DLL with exactly the ten
# undecorated exports, a shared "TAVOSeri" section and imports only from
# system libraries.
set -uo pipefail
DLL=${1:-dist/win32/InterfacePlug.dll}
OBJDUMP=i686-w64-mingw32-objdump
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

headers=$($OBJDUMP -p "$DLL")
sections=$($OBJDUMP -h "$DLL")

check "PE32 i386 file" grep -q "file format pei-i386" <<<"$headers"
check "32-bit optional header" grep -Eq "^Magic[[:space:]]+010b" <<<"$headers"
check "a DLL" grep -Eq "^[[:space:]]DLL$" <<<"$headers"

exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[[:space:]]*\[ *[0-9]+\] [A-Za-z_@?]/{print $NF} t&&/^$/{t=0}' <<<"$headers" | sort)
expected=$(printf '%s\n' EnableThread ExecuteVirtual GetInput GetInterfaceIO GetType InitDLL \
  IsConnected OpenSettingsDialog SetOutput SetVirtualOutput | sort)
check "exactly the ten exports, undecorated" test "$exports" = "$expected"

check "section TAVOSeri is shared" bash -c "grep -A1 ' TAVOSeri ' <<<\"\$1\" | grep -q SHARED" _ "$sections"

imports=$(grep "DLL Name:" <<<"$headers" | awk '{print toupper($3)}' | sort -u)
allowed="KERNEL32.DLL USER32.DLL GDI32.DLL ADVAPI32.DLL MSVCRT.DLL COMCTL32.DLL OPENGL32.DLL GLU32.DLL SHELL32.DLL SETUPAPI.DLL"
unexpected=""
for dll in $imports; do
  [[ " $allowed " == *" $dll "* ]] || unexpected="$unexpected $dll"
done
check "imports only from system DLLs (${imports//$'\n'/ })" test -z "$unexpected"

echo "dll-checks: $passed passed, $failed failed"
[ "$failed" = 0 ]
