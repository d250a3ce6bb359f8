#!/usr/bin/env bash
# Installs what is missing, builds the three targets and runs TALVEX.exe under Wine. Without a display
# it runs on a virtual one and saves a screenshot to build/screenshot.png.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
scripts/setup.sh
for preset in linux win64 win32; do
  echo "==> building $preset"
  build_preset "$preset" >/dev/null
done

exe=build/win64/TALVEX.exe
source scripts/wine-env.sh
scripts/wine-prefix.sh
if [ -n "${DISPLAY:-}" ]; then
  exec "$WINE64" "$exe" "$@"
fi
# The wineserver starts inside the virtual display's session, so the window goes to that display.
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c '
  "$1" -p
  "$2" "$3" & pid=$!
  sleep 8
  import -window root build/screenshot.png && echo "screenshot: build/screenshot.png"
  kill $pid 2>/dev/null || true
  "$1" -k
' _ "$WINESERVER" "$WINE64" "$exe"
