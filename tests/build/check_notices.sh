#!/usr/bin/env bash
# Checks the third-party notices beside a TALVEX.exe: the file is there and holds the region data's
# attribution and the whole Apache License 2.0.
#   check_notices.sh <folder of TALVEX.exe>
set -euo pipefail
notices=$1/THIRD-PARTY-NOTICES.txt
[ -f "$1/TALVEX.exe" ] || { echo "no TALVEX.exe in $1" >&2; exit 1; }
[ -f "$notices" ] || { echo "no THIRD-PARTY-NOTICES.txt beside $1/TALVEX.exe" >&2; exit 1; }
for part in "ip2region 2.3.0" "MIT licence, by Yourtion" "lionsoul2014" "Apache License 2.0), dated 2021-10-25" \
  "Version 2.0, January 2004" "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION" \
  "END OF TERMS AND CONDITIONS"; do
  grep -qF -- "$part" "$notices" || { echo "$notices lacks: $part" >&2; exit 1; }
done
echo "ok: $notices"
