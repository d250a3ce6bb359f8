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

wine_tests() {
  source scripts/wine-env.sh
  scripts/wine-prefix.sh
  # A build without the vendor's driver files deploys its stand-in only when told to; the prefix is
  # the test's own, so nothing of another program's can be replaced there. nfapi_standin_guard_tests
  # takes the variable away again.
  export TALVEX_TEST_STANDIN_DRIVER=1
  local rc=0
  rm -rf build/win64/test-reports
  # One wineserver for the whole run instead of one start-up per test binary. Wine's own services
  # (services.exe, winedevice, rpcss, the desktop) live as long as that server; start them here, with
  # their output going nowhere, so they do not inherit and hold open the output pipe of whichever test
  # ran first, and inside the X server's session, since the desktop keeps the display it started with.
  # The desktop process (explorer.exe /desktop) is the exception: Wine ends it a second after its last
  # other process has gone, and the next process that asks for the desktop window (any GUI test, and
  # libgcrypt's entropy poll in the plain ones) starts a new one that inherits that test's standard
  # error. ctest then waits for that pipe until the desktop ends again, long after the test: a timeout.
  # A console process that waits for good on a FIFO it holds both ends of keeps the desktop, started
  # here with its output going nowhere, in use for the whole run; wineserver -k ends it.
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c '
    "$1" -p
    "$2" cmd /c exit </dev/null >/dev/null 2>&1 || true
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/talvex-desktop.XXXXXX")
    mkfifo "$fifo"
    exec 7<>"$fifo"
    rm -f "$fifo"
    "$2" cmd.exe <&7 >/dev/null 2>&1 7<&- &
    exec 7<&-
    "$2" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    ctest --preset win64 -j "$3" --timeout 600' wine-session "$WINESERVER" "$WINE64" "$JOBS" || rc=$?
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
