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
# TALVEX.exe is built before its window is: until the window shell (its page interface,
# src/ui/ui/page.hpp) is in the tree, the program has nothing to show and ends at once. The theme and
# page kit come first under src/ui, so the folder alone says nothing.
if [ ! -f src/ui/ui/page.hpp ]; then
  echo "All three builds are done. The window program is not part of the tree yet:"
  echo "once it is, the shipping 32-bit build appears as build/win32/TALVEX.exe and the 64-bit one,"
  echo "which this command runs under Wine, as build/win64/TALVEX.exe."
  exit 0
fi

source scripts/wine-env.sh
scripts/wine-prefix.sh
if [ -n "${DISPLAY:-}" ]; then
  exec "$WINE64" "$exe" "$@"
fi
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c '
  "$1" "$2" & pid=$!
  sleep 8
  import -window root build/screenshot.png && echo "screenshot: build/screenshot.png"
  kill $pid 2>/dev/null || true
' _ "$WINE64" "$exe"
