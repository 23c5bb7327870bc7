# Sourced: a Wine prefix inside the build tree, created on first use, and an
# X display for the windows (a virtual one when none is set).
WINE64=/usr/lib/wine/wine64
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wineprefix}"
export WINEDEBUG=-all

if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:97
  if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
    Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    for _ in $(seq 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
  fi
fi

if [ ! -f "$WINEPREFIX/.tavo-ready" ]; then
  echo "wine: creating prefix $WINEPREFIX"
  "$WINE64" wineboot -i >/dev/null 2>&1 || true
  # No window manager runs on a virtual display: let windows be unmanaged,
  # or Wine waits for one on every hide.
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w || true
  touch "$WINEPREFIX/.tavo-ready"
fi
