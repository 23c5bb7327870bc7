#!/usr/bin/env bash
# The release package: made by CPack from the i686 build, then checked as a
# user would get it. Run after scripts/build.sh.
#   - the zip and its checksum file exist and agree,
#   - every file in it is listed in its SHA256SUMS and the sums verify,
#   - the plug-in inside is the built product, passes scripts/check_dll.sh,
#     has no debug sections and links to the debug file beside the package,
#   - the board's firmware is the hex of the native build (dist/firmware),
#   - the two tools are 32-bit Windows programs needing only system DLLs,
#   - the two sample settings files hold every key the plug-in writes, with
#     software simulation off and on, and load: the rest pose is accepted.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
echo "== release package"

version=$(sed -n 's/^#define TAVO_VERSION "\(.*\)"$/\1/p' build/win32/generated/tavo_version.h)
name=InterfacePlug-$version-win32
zip=dist/$name.zip
(cd build/win32 && cpack >/dev/null) || { echo "  FAIL  cpack"; exit 1; }

source "$ROOT/scripts/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check "$zip exists" test -s "$zip"
check "$zip.sha256 verifies" bash -c "cd dist && sha256sum -c '$name.zip.sha256'"
check "the zip unpacks" bash -c "cd '$work' && cmake -E tar xf '$ROOT/$zip'"
pkg=$work/$name

expected="CHANGELOG.md INSTALL.txt Interfaceplugins/InterfacePlug.dll SHA256SUMS firmware/tavo-board.hex
samples/board/TAVOsetup.ini samples/motions/example.txt samples/simulation/TAVOsetup.ini
tavo-host.exe tavo-solve.exe"
listed=$(cd "$pkg" 2>/dev/null && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
check "exactly the expected files" test "$listed" = "$(tr ' \n' '\n\n' <<<"$expected" | grep . | sort | tr '\n' ' ')"
summed=$(awk '{print $2}' "$pkg/SHA256SUMS" 2>/dev/null | sort | tr '\n' ' ')
check "SHA256SUMS lists every other file" test "$summed" = "$(tr ' ' '\n' <<<"$listed" | grep -v '^SHA256SUMS$' | grep . | tr '\n' ' ')"
check "SHA256SUMS verifies" bash -c "cd '$pkg' && sha256sum --quiet -c SHA256SUMS"

check "the board's firmware is the one built" cmp "$pkg/firmware/tavo-board.hex" dist/firmware/tavo-board.hex
check "the example motion is the repository's" cmp "$pkg/samples/motions/example.txt" tools/motions/example.txt
check "INSTALL.txt's simulation run replays the example motion" \
  grep -q 'motion samples\\motions\\example.txt' "$pkg/INSTALL.txt"
check "the CHANGELOG says no \"Unreleased\"" bash -c "! grep -q '^## Unreleased' '$pkg/CHANGELOG.md'"
check "the CHANGELOG's first entries are headed by $version" bash -c \
  "test \"\$(grep -m1 '^## ' '$pkg/CHANGELOG.md' | cut -d' ' -f2)\" = '$version'"
dll=$pkg/Interfaceplugins/InterfacePlug.dll
check "the packaged DLL is the built product" cmp "$dll" dist/win32/InterfacePlug.dll
check "the packaged DLL passes the product checks" bash scripts/check_dll.sh "$dll"
check "the DLL's version resource says $version" python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
for key in ("FileVersion", "ProductVersion"):
    # VERSIONINFO string values are UTF-16LE: the key, padding, the value.
    at = data.find(key.encode("utf-16-le"))
    text = data[at:at + 80].decode("utf-16-le", "ignore").split("\0")
    if at < 0 or sys.argv[2] not in [t for t in text if t]:
        sys.exit(1)
' "$dll" "$version"
check "no debug sections in the DLL" bash -c "! i686-w64-mingw32-objdump -h '$dll' | grep -q ' \.debug_'"
check "debug file beside the package matches the DLL's debug link" \
  python3 - "$dll" dist/InterfacePlug.dll.debug <<'PY'
import struct, subprocess, sys, zlib
dll, debug = sys.argv[1], sys.argv[2]
text = subprocess.run(["i686-w64-mingw32-objdump", "-s", "-j", ".gnu_debuglink", dll],
                      capture_output=True, text=True, check=True).stdout
# Hex dump lines: address, up to four groups of eight hex digits (columns
# 10 to 44), then the text.
dump = b"".join(bytes.fromhex(line[10:45].replace(" ", ""))
                for line in text.splitlines() if line.startswith(" "))
name_end = dump.index(b"\0")
name = dump[:name_end].decode()
crc_at = (name_end + 4) & ~3
crc = struct.unpack("<I", dump[crc_at:crc_at + 4])[0]
with open(debug, "rb") as f:
    data = f.read()
sys.exit(0 if name == "InterfacePlug.dll.debug" and zlib.crc32(data) == crc
         and b".debug_info" in data else 1)
PY

for exe in tavo-host.exe tavo-solve.exe; do
  headers=$(i686-w64-mingw32-objdump -p "$pkg/$exe" 2>/dev/null)
  imports=$(grep "DLL Name:" <<<"$headers" | awk '{print toupper($3)}' | sort -u | tr '\n' ' ')
  check "$exe is a 32-bit Windows program" grep -q "file format pei-i386" <<<"$headers"
  check "$exe needs only system DLLs ($imports)" \
    bash -c "! grep -qvE '^(KERNEL32|MSVCRT|USER32|ADVAPI32|VERSION|SHELL32)\.DLL$' <<<'$(tr ' ' '\n' <<<"$imports" | grep .)'"
done

# The keys the plug-in writes today, from the settings writer itself.
build/native/tavo-solve --write-settings "$work/all-keys.ini" >/dev/null
keys() { # ini file: "section/key" lines, names without case
  tr -d '\r' <"$1" | awk '/^\[/{s=tolower($0)} /=/{split($0,a,"="); print s "/" tolower(a[1])}' | sort -u
}
for sample in board simulation; do
  file=$pkg/samples/$sample/TAVOsetup.ini
  want=$([ $sample = simulation ] && echo 1 || echo 0)
  check "$sample sample: no key missing" test -z "$(comm -23 <(keys "$work/all-keys.ini") <(keys "$file"))"
  check "$sample sample: SW_Simulation=$want" grep -q "^SW_Simulation=$want"$'\r'"\?$" "$file"
  check "$sample sample loads: rest pose accepted" \
    bash -c "echo '0 0 0 0 0 0' | build/native/tavo-solve --settings '$file' | grep -q ': accepted'"
done

echo "package-checks: $passed passed, $failed failed ($zip)"
[ "$failed" = 0 ]
