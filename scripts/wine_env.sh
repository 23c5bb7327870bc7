# Sourced: a Wine prefix inside the build tree, created on first use, and an
# X display for the windows: $DISPLAY, or when none is set a virtual one
# started on the first free display number from $TAVO_VIRTUAL_DISPLAY
# (default :97). The sourcing script ends that one with wine_env_end (or
# virtual_display_stop), in its exit trap: see scripts/processes.sh.
# Returns 1, with a message, when no X display can be had: every Windows
# program here opens windows, and without a display they fail in ways that
# say nothing.
# With WINEARCH=win32 the prefix is a 32-bit one, made by the 32-bit loader.
WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
if [ "${WINEARCH:-}" = win32 ]; then WINE=$WINE32; else WINE=$WINE64; fi
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wineprefix}"
export WINEDEBUG=${WINEDEBUG:--all}

source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# no_display DISPLAY [WHY]: says that no X display could be had there.
no_display() {
  echo "wine: no usable X display at DISPLAY=$1${2:-};" \
    "the Windows programs open windows and cannot run without one" >&2
}
if [ -z "${DISPLAY:-}" ]; then
  virtual_display_start "${TAVO_VIRTUAL_DISPLAY:-:97}" || {
    no_display "${TAVO_VIRTUAL_DISPLAY:-:97}" " or above (no free virtual display could be started)"
    return 1
  }
elif ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  no_display "$DISPLAY"
  return 1
fi

# Nothing of an earlier run may outlive it: its wine processes, the shared
# objects they held, a half-written registry.
if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi

# wine_prefix_settings WINE_LOADER: the prefix's own settings, applied once.
# No window manager runs on a virtual display: windows are unmanaged, or Wine
# waits for one on every hide. A crashing program ends at once, without the
# crash dialog, which would wait for a click that never comes.
wine_prefix_settings() {
  "$1" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 &&
    "$1" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      >/dev/null 2>&1
}

# wine_boot: creates the prefix. A 64-bit prefix is made without its 32-bit
# half, also where 32-bit Wine is installed: that half's set-up runs 32-bit
# helper programs, which this kernel starts only under emulation (slow, and
# of no use to the 64-bit programs). They are kept from starting by hiding
# the 32-bit loader in a mount namespace of wineboot's own.
wine_boot() {
  if [ "$WINE" = "$WINE64" ] && [ -e "$WINE32" ] &&
    unshare --mount sh -c "mount --bind /dev/null $WINE32 && $WINE64 wineboot -i" >/dev/null 2>&1; then
    return 0
  fi
  "$WINE" wineboot -i >/dev/null 2>&1 || true
}

if [ ! -f "$WINEPREFIX/.tavo-ready" ]; then
  echo "wine: creating prefix $WINEPREFIX"
  prefix_start=$SECONDS
  wine_boot
  wine_prefix_settings "$WINE"
  wineserver -w || true
  touch "$WINEPREFIX/.tavo-ready"
  echo "wine: prefix created in $((SECONDS - prefix_start)) s"
elif ! grep -q '"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine_prefix_settings "$WINE"
  wineserver -w || true
fi

# wine_fresh_state [BIN_DIR]: clears what the tests leave in the prefix, so
# that a run that crashed or was killed cannot change the next one's
# verdicts: simulated boards still linked into the prefix, the com links to
# their pseudo-terminals, registered port devices (BIN_DIR holds a
# tavo-register-port.exe the prefix's loader runs; default build/win64/bin)
# and the wine processes with their shared objects.
wine_fresh_state() {
  wine_clear_devices "$@"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# wine_env_end [BIN_DIR]: for the sourcing script's exit trap: the fresh
# state, and the end of the virtual display started here (if any).
wine_env_end() {
  wine_fresh_state "$@"
  virtual_display_stop
}

# wine_clear_devices [BIN_DIR]: the same without ending the prefix's
# wineserver, for a stage that keeps one server warm (wineserver -p) across
# its programs: under emulation every cold start of Wine's own processes
# takes seconds.
wine_clear_devices() {
  local bin=${1:-build/win64/bin} link
  end_boards "$WINEPREFIX"
  for link in "$WINEPREFIX"/dosdevices/com*; do
    [ -L "$link" ] || continue
    case "$(readlink "$link")" in
    /dev/pts/* | /tmp/*) rm -f "$link" ;;
    *) [ -e "$link" ] || rm -f "$link" ;;
    esac
  done
  if [ -f "$bin/tavo-register-port.exe" ]; then
    "$WINE" "$bin/tavo-register-port.exe" remove-all >/dev/null 2>&1 || true
  fi
}
