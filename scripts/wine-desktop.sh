#!/usr/bin/env bash
# Starts Wine's services and desktop in the current prefix (WINEPREFIX, as scripts/wine-env.sh or
# scripts/with-dpi.sh set it) with their output going nowhere, and keeps the desktop in use until
# `wineserver -k`. Run once per prefix at the start of a test run, inside its X session, with the
# prefix's server already started.
#
# Why: Wine's own services live as long as their server, but it ends the desktop process
# (explorer.exe /desktop) a second after the desktop's last other process has gone. The next process
# that asks for the desktop window (any window test, and libgcrypt's entropy poll in the plain ones)
# then starts a new one, which inherits that test's standard error and holds it open for as long as
# any other test keeps the desktop busy: ctest waits on that pipe until its timeout. A console
# process waiting for good on a FIFO it holds both ends of keeps the desktop in use instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
"$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
fifo=$(mktemp -u "${TMPDIR:-/tmp}/talvex-desktop.XXXXXX")
mkfifo "$fifo"
exec 7<>"$fifo"
rm -f "$fifo"
"$WINE64" cmd.exe <&7 >/dev/null 2>&1 7<&- &
exec 7<&-
"$WINE64" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
