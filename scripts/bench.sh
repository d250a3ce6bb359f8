#!/usr/bin/env bash
# Builds the linux benchmarks and runs each, then the window toolkit's win64 benchmarks
# (bench/*_gui_bench) under wine64 on a virtual display; every figure is printed as
# "BENCH <name> <value> [unit]". The Wine figures are Wine's (its comctl32, GDI and message loop),
# not Windows'. The VM gateway's relay and DNS benchmarks run in network namespaces of their own
# (root and /dev/net/tun); without them each says why on stderr and prints no figure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
scripts/setup.sh
build_preset linux >/dev/null
for bench in build/linux/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "# $(basename "$bench")"
  "$bench"
done

# As scripts/test.sh runs the Wine tests: the wineserver and Wine's services start inside the X
# server's session, with their output going nowhere.
gui_benches() {
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 -j "$JOBS" --target gui_benches >/dev/null
  source scripts/wine-env.sh
  scripts/wine-prefix.sh >/dev/null
  local rc=0
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c '
    "$1" -p
    "$2" cmd /c exit </dev/null >/dev/null 2>&1 || true
    wine=$2
    shift 2
    for bench in "$@"; do
      echo "# $(basename "$bench") (wine64)"
      "$wine" "$bench" || exit 1
    done' wine-bench "$WINESERVER" "$WINE64" build/win64/bench/*_gui_bench.exe || rc=$?
  "$WINESERVER" -k || true
  return $rc
}
gui_benches
