#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs every libFuzzer target in a build folder for a few seconds, starting
# from its seed corpus (fuzz/<layer>/corpus), in a scratch copy of it, with
# the target's token dictionary (fuzz/<layer>/pdf.dict) and its longest input
# (fuzz/<layer>/max_len, 65536 bytes unless given) when present.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
found=0
for layer in "$root"/fuzz/*/; do
  layer=$(basename "$layer")
  for target in "$build"/fuzz/"$layer"/fuzz_*; do
    [ -x "$target" ] || continue
    found=1
    work=$(mktemp -d)
    cp -r "$root/fuzz/$layer/corpus/." "$work/" 2>/dev/null || true
    echo "== $(basename "$target"): ${seconds}s"
    log="$work.log"
    # The targets write their scratch files below TMPDIR: keep them here.
    scratch=$(mktemp -d)
    options=(-max_len=65536)
    [ -f "$root/fuzz/$layer/max_len" ] && options=(-max_len="$(cat "$root/fuzz/$layer/max_len")")
    [ -f "$root/fuzz/$layer/pdf.dict" ] && options+=(-dict="$root/fuzz/$layer/pdf.dict")
    if TMPDIR="$scratch" "$target" -max_total_time="$seconds" "${options[@]}" -timeout=10 -rss_limit_mb=2048 \
         -print_final_stats=1 "$work" >"$log" 2>&1; then
      tail -n 6 "$log"
      # A target that sees fewer edges than its floor no longer reaches the
      # code it is meant to fuzz (built without instrumentation, say).
      edges=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
      floor_file="$root/fuzz/$layer/min_edges"
      if [ -f "$floor_file" ]; then
        floor=$(cat "$floor_file")
        if [ -z "$edges" ] || [ "$edges" -lt "$floor" ]; then
          echo "!! $(basename "$target"): coverage ${edges:-unknown} edges, below its floor of $floor"
          status=1
        else
          echo "coverage $edges edges (floor $floor)"
        fi
      fi
    else
      tail -n 60 "$log"
      echo "!! $(basename "$target") failed"
      status=1
    fi
    rm -f "$log"
    rm -rf "$scratch"
    rm -rf "$work"
  done
done
[ "$found" -eq 1 ] || { echo "no fuzz targets found in $build"; exit 1; }
exit $status
