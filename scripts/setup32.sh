#!/usr/bin/env bash
# Makes this machine run the 32-bit product: Debian's 32-bit Wine, started
# through binfmt_misc under qemu's i386 user-mode emulation (this kernel runs
# no 32-bit code itself). Idempotent: does nothing when everything is in
# place. The 32-bit prefix is made on first use by scripts/wine_env.sh.
#
# qemu comes from the release's backports: the release's own qemu-user (7.2)
# boots a prefix, but Wine's helper processes crash under it at random.
#
# Exit status: 0 ready; 3 when this machine cannot run i386 programs
# (binfmt_misc cannot be mounted or registered); 1 on any other failure.
set -euo pipefail
cd "$(dirname "$0")/.."
WINE32=/usr/lib/wine/wine

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
say() { echo "setup32: $*"; }
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
backports="$codename-backports"
need_update=0

# ---- Packages -----------------------------------------------------------
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

# The backports suite from the same archive as the release itself, in the
# form of the machine's own source entry (deb822 or one-line).
backports_source() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # The first stanza whose Suites hold the release itself.
    awk -v rel="$codename" -v bp="$backports" '
      BEGIN { RS = ""; FS = "\n" }
      {
        suites = ""; uris = ""; signed = ""; comps = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Suites:/) suites = $i
          else if ($i ~ /^URIs:/) uris = $i
          else if ($i ~ /^Signed-By:/) signed = $i
          else if ($i ~ /^Components:/) comps = $i
        }
        n = split(suites, s, /[ \t]+/)
        for (j = 2; j <= n; j++)
          if (s[j] == rel) {
            print "Types: deb"; print uris; print "Suites: " bp; print "Components: main"
            if (signed != "") print signed
            found = 1; exit
          }
      }
      END { exit found ? 0 : 1 }' "$f" && return 0
  done
  if [ -f /etc/apt/sources.list ]; then
    awk -v rel="$codename" -v bp="$backports" '
      $1 == "deb" {
        # deb [options] URI suite components...
        i = 2; opts = ""
        if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts $i " "; i++ } opts = opts $i " "; i++ }
        if ($(i + 1) == rel) { print "deb " opts $i " " bp " main"; found = 1; exit }
      }
      END { exit found ? 0 : 1 }' /etc/apt/sources.list && return 0
  fi
  return 1
}

if ! grep -rqsw -- "$backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
  entry=$(backports_source) || {
    say "no source entry for $codename found; cannot add $backports"
    exit 1
  }
  if [[ $entry == deb\ * ]]; then
    target=/etc/apt/sources.list.d/tavo-backports.list
  else
    target=/etc/apt/sources.list.d/tavo-backports.sources
  fi
  say "adding $backports ($target)"
  echo "$entry" | $SUDO tee "$target" >/dev/null
  need_update=1
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# OpenGL for the 3D preview of the 32-bit product.
PACKAGES=(wine32:i386 wine32-preloader:i386 libgl1:i386 libgl1-mesa-dri:i386)
missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
qemu_major=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null | sed -E 's/^[0-9]+://; s/\..*//' || true)
[ "${qemu_major:-0}" -ge 10 ] 2>/dev/null || missing+=("qemu-user/$backports")

if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  if ((need_update)) || ! apt-cache policy qemu-user 2>/dev/null | grep -q "$backports"; then
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  fi
  # Without recommends: qemu's own binfmt set-up would register qemu with
  # the F flag, which keeps an upgraded qemu's old binary registered.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi
[ -x "$WINE32" ] || {
  say "$WINE32 is missing after installation"
  exit 1
}

# ---- binfmt_misc ----------------------------------------------------------
BINFMT=/proc/sys/fs/binfmt_misc
QEMU=/usr/bin/qemu-i386
# i386 ELF executables and shared objects; registered without the F flag, so
# the interpreter is looked up at each start and an upgraded qemu needs no new
# registration.
I386_RULE=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'$QEMU':'

if [ ! -e "$BINFMT/register" ]; then
  $SUDO mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null || true
fi
if [ ! -e "$BINFMT/register" ]; then
  say "binfmt_misc is not available on this machine (cannot mount $BINFMT)"
  exit 3
fi
if [ -f "$BINFMT/qemu-i386" ] && ! grep -qx "interpreter $QEMU" "$BINFMT/qemu-i386"; then
  say "replacing the i386 registration: $(grep interpreter "$BINFMT/qemu-i386")"
  echo -1 | $SUDO tee "$BINFMT/qemu-i386" >/dev/null
fi
if [ ! -f "$BINFMT/qemu-i386" ]; then
  say "registering $QEMU for i386 programs"
  printf '%s' "$I386_RULE" | $SUDO tee "$BINFMT/register" >/dev/null 2>&1 || {
    say "cannot register $QEMU with binfmt_misc"
    exit 3
  }
fi
grep -qx enabled "$BINFMT/qemu-i386" || echo 1 | $SUDO tee "$BINFMT/qemu-i386" >/dev/null
if ! version=$("$WINE32" --version 2>&1); then
  say "i386 programs do not start through binfmt_misc: $version"
  exit 3
fi
say "ready: $version under $("$QEMU" --version | head -1)"
