#!/usr/bin/env bash
# Runs one Windows binary under wine64 in the checkout's prefix (the win64 build's test emulator).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
"$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" >/dev/null
exec "$WINE64" "$@"
