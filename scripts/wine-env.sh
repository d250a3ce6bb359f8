# Sourced by the scripts that run Windows binaries: one Wine prefix per checkout, under build/.
TALVEX_ROOT=${TALVEX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${TALVEX_WINEPREFIX:-$TALVEX_ROOT/build/wineprefix}
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installer prompts: TALVEX needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
