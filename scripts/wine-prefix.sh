#!/usr/bin/env bash
# Creates the Wine prefix once: a 64-bit prefix where "Microsoft YaHei" renders as WenQuanYi Micro Hei,
# so windows with Chinese text look as they do on Windows.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
stamp="$WINEPREFIX/.talvex-ready"
[ -f "$stamp" ] && exit 0
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$stamp" ] && exit 0
"$WINE64" wineboot --init >/dev/null 2>&1 || true
"$WINE64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei' /t REG_SZ \
  /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
# The registry is written by wineserver: wait until it has flushed before calling the prefix ready.
"$WINESERVER" -w
grep -q 'WenQuanYi Micro Hei' "$WINEPREFIX/user.reg" || { echo "wine prefix: font replacement missing" >&2; exit 1; }
touch "$stamp"
echo "wine prefix ready: $WINEPREFIX"
