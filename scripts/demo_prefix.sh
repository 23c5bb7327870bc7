# Sourced by scripts/run.sh after scripts/wine_env.sh: the demo prefix's font.
# The panel's dialog font is "MS Sans Serif" 8 pt; with Wine's own font of
# that name several captions and values do not fit their boxes. The dialog's
# units scale with the font's average letter width, so what helps is a font
# whose lower-case text is narrow against that average: Liberation Serif
# (fonts-liberation, installed with Wine) fits the most. A demo setting
# only: the tests run with Wine's defaults, and Windows has its own font.
DEMO_FONT=${DEMO_FONT:-Liberation Serif}
if [ "$(cat "$WINEPREFIX/.tavo-demo-font" 2>/dev/null)" != "$DEMO_FONT" ]; then
  "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "MS Sans Serif" /t REG_SZ /d "$DEMO_FONT" /f >/dev/null 2>&1
  wineserver -w || true
  echo "$DEMO_FONT" >"$WINEPREFIX/.tavo-demo-font"
fi
