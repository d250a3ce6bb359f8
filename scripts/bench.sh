#!/usr/bin/env bash
# Builds the linux benchmarks and runs each; every figure is printed as "BENCH <name> <value> [unit]".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
scripts/setup.sh
build_preset linux >/dev/null
for bench in build/linux/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "# $(basename "$bench")"
  "$bench"
done
