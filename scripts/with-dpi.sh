#!/usr/bin/env bash
# Runs a command (a Windows binary and its emulator) in a Wine prefix of another screen DPI:
#
#   scripts/with-dpi.sh 144 scripts/wine-run.sh build/win64/tests/uikit/uikit_gui_tests.exe
#
# The prefix is build/wineprefix-<dpi>dpi, made on first use with LogPixels=<dpi> (Wine reads the DPI
# once, when its server starts, so each DPI needs its own prefix and its own wineserver). The server
# is started here, inside the caller's X session, and lingers a little after its last client, so
# the tests of one run share it; scripts/test.sh ends it with the run.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DPI COMMAND [ARG...]" >&2
  exit 2
fi
dpi=$1
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TALVEX_WINEPREFIX=$root/build/wineprefix-${dpi}dpi
export TALVEX_WINE_DPI=$dpi
source "$root/scripts/wine-env.sh"
"$root/scripts/wine-prefix.sh" >/dev/null
# Another test of the run may have started it already; then this one just joins.
"$WINESERVER" -p30 2>/dev/null || true
"$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
exec "$@"
