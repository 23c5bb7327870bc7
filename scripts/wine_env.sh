# Sourced: a Wine prefix inside the build tree, created on first use.
WINE64=/usr/lib/wine/wine64
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wineprefix}"
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine: creating prefix $WINEPREFIX"
  "$WINE64" wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
