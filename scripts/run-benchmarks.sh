#!/usr/bin/env bash
# Runs every benchmark executable of a build folder, one after another.
set -euo pipefail
build=${1:-build}
status=0
for bench in "$build"/bench/*/bench_*; do
  [ -x "$bench" ] || continue
  echo "=== $(basename "$bench")"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" || status=1
  echo
done
exit $status
