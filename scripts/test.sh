#!/usr/bin/env bash
# Installs what is missing, builds the three targets and runs every test: linux (every test under
# ASan+UBSan, the threaded tests under ThreadSanitizer, and the bounded libFuzzer runs) and win64
# under wine64. The plain linux build (the benchmarks' and a developer's) runs the same tests as the
# sanitizer build, so the test command leaves it out: a two-core machine has no time for both. The win32 build (the program and its libraries) is compiled and linked only: this
# kernel cannot run 32-bit code. Ends with every skipped test of both worlds and its reason; under CI
# (TALVEX_CI=1, as .ci/run sets it) a skip for a missing peer program or tool fails the run.
# Exits non-zero when anything fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# ctest for one preset; the reports of an earlier run go first, so the skip list is this run's.
run_tests() {
  local preset=$1
  shift
  rm -rf "build/$preset/test-reports"
  ctest --preset "$preset" -j "$JOBS" "$@"
}

# The screen DPIs other than 96 at which window tests run (talvex_gui_test's DPIS).
WINDOW_TEST_DPIS="144"

wine_tests() {
  source scripts/wine-env.sh
  scripts/wine-prefix.sh
  # A build without the vendor's driver files deploys its stand-in only when told to; the prefix is
  # the test's own, so nothing of another program's can be replaced there. nfapi_standin_guard_tests
  # takes the variable away again.
  export TALVEX_TEST_STANDIN_DRIVER=1
  local rc=0
  rm -rf build/win64/test-reports
  # One wineserver for the whole run instead of one start-up per test binary, and its services and
  # desktop started here, inside the X server's session (the desktop keeps the display it started
  # with), so that no test's output pipe is inherited by them (scripts/wine-desktop.sh says why).
  # The window tests at other DPIs run in prefixes of their own (scripts/with-dpi.sh), each with its
  # server: theirs are prepared alike.
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c '
    "$1" -p
    scripts/wine-desktop.sh
    for dpi in $3; do scripts/with-dpi.sh "$dpi" scripts/wine-desktop.sh; done
    ctest --preset win64 -j "$2" --timeout 600' wine-session "$WINESERVER" "$JOBS" "$WINDOW_TEST_DPIS" || rc=$?
  "$WINESERVER" -k || true
  # The GUI tests at other DPIs ran in prefixes of their own (scripts/with-dpi.sh), each with its server.
  local prefix
  for prefix in build/wineprefix-*dpi; do
    [ -d "$prefix" ] && WINEPREFIX=$TALVEX_ROOT/$prefix "$WINESERVER" -k 2>/dev/null || true
  done
  return $rc
}

stage setup            scripts/setup.sh
stage build-linux-asan build_preset linux-asan
stage test-linux-asan  run_tests linux-asan --timeout 900
stage build-linux-tsan build_preset linux-tsan
stage test-linux-tsan  run_tests linux-tsan --timeout 600
stage build-linux-fuzz build_preset linux-fuzz
stage test-linux-fuzz  run_tests linux-fuzz --timeout 300
stage build-win64      build_preset win64
stage test-win64-wine  wine_tests
stage build-win32      build_preset win32
stage skipped-tests    scripts/skip_report.py build/linux-asan build/linux-tsan build/win64
stage_summary
