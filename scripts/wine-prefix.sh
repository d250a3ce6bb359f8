#!/usr/bin/env bash
# Creates the Wine prefix once: a 64-bit prefix where "Microsoft YaHei" renders as WenQuanYi Micro Hei,
# so windows with Chinese text look as they do on Windows, and where the fonts that menus, message
# boxes and dialogs use ("Tahoma", "MS Shell Dlg" and the rest) fall back to it for the characters
# they lack instead of drawing boxes. With TALVEX_WINE_DPI set (scripts/with-dpi.sh), the prefix's
# screen DPI (LogPixels) becomes that value.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
# The stamp names what the prefix was made with: a prefix of an older recipe is brought up to date.
stamp="$WINEPREFIX/.talvex-ready-3-dpi${TALVEX_WINE_DPI:-96}"
[ -f "$stamp" ] && exit 0
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$stamp" ] && exit 0
"$WINE64" wineboot --init >/dev/null 2>&1 || true
"$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei' /t REG_SZ \
  /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
for font in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "DejaVu Sans" "System"; do
  "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$font" \
    /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
done
# A program that crashes gets winedbg, which by default shows its "Program Error" box and holds the
# crashed process until someone closes it: a crashing test would sit there until ctest's timeout.
# Without the box, winedbg writes the backtrace where the program's output goes and ends it at once.
"$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
if [ -n "${TALVEX_WINE_DPI:-}" ]; then
  "$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$TALVEX_WINE_DPI" /f >/dev/null 2>&1
fi
# The registry is written by wineserver: wait until it has flushed before calling the prefix ready.
"$WINESERVER" -w
grep -q 'WenQuanYi Micro Hei' "$WINEPREFIX/user.reg" || { echo "wine prefix: font replacement missing" >&2; exit 1; }
grep -q 'MS Shell Dlg 2' "$WINEPREFIX/system.reg" || { echo "wine prefix: font links missing" >&2; exit 1; }
grep -q '"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" || { echo "wine prefix: crash box still on" >&2; exit 1; }
if [ -n "${TALVEX_WINE_DPI:-}" ]; then
  grep -qi "\"LogPixels\"=dword:$(printf '%08x' "$TALVEX_WINE_DPI")" "$WINEPREFIX/user.reg" ||
    { echo "wine prefix: LogPixels missing" >&2; exit 1; }
fi
touch "$stamp"
echo "wine prefix ready: $WINEPREFIX"
