#!/usr/bin/env bash
# Sourced by scripts/run.sh after scripts/wine_env.sh: the demo's own font
# setting. The panel's dialog font is "MS Sans Serif" 8 pt, sized for the
# Windows bitmap font; Wine's stand-in for it is wider, so captions and
# values get clipped. In the demo prefix (only there: the tests run with
# Wine's defaults) the name is replaced by a font whose metrics fit the
# layout. A demo setting, nothing the plug-in needs on Windows.
DEMO_FONT=${DEMO_FONT:-Tahoma}
if [ "$(cat "$WINEPREFIX/.tavo-demo-font" 2>/dev/null)" != "$DEMO_FONT" ]; then
  "$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "MS Sans Serif" /t REG_SZ \
    /d "$DEMO_FONT" /f >/dev/null 2>&1
  wineserver -w || true
  echo "$DEMO_FONT" >"$WINEPREFIX/.tavo-demo-font"
fi
