#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Long libFuzzer runs (not part of CI): each target in a build folder for
# SECONDS on a corpus that persists between runs, outside the source tree,
# in BUILD/long-corpus/<layer> (seeded from fuzz/<layer>/corpus). Crash,
# timeout and out-of-memory inputs are kept in BUILD/long-artifacts/<layer>;
# after one the target is started again for the time left, so one finding
# does not end the run. Logs go to BUILD/long-logs/<layer>.log.
#
#   fuzz-long.sh [BUILD] [SECONDS] [LAYER...]
#
# FUZZ_LONG_JOBS targets run at the same time (default 2), each under
# `nice -n FUZZ_NICE` (default 10).
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-1800}
shift 2 2>/dev/null || shift $#
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd) || { echo "no build folder $1"; exit 1; }
jobs=${FUZZ_LONG_JOBS:-2}
niceness=${FUZZ_NICE:-10}

layers=("$@")
if [ ${#layers[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/*/; do layers+=("$(basename "$dir")"); done
fi

# One target: runs it (again after each finding) until its time is used up,
# then prints its summary line.
run_layer() {
  local layer=$1 target
  target=$(ls "$build/fuzz/$layer"/fuzz_* 2>/dev/null | head -n 1)
  [ -n "$target" ] && [ -x "$target" ] || { echo "== $layer: no target built"; return 0; }
  local corpus="$build/long-corpus/$layer" artifacts="$build/long-artifacts/$layer"
  local logs="$build/long-logs" scratch
  mkdir -p "$corpus" "$artifacts" "$logs"
  cp -rn "$root/fuzz/$layer/corpus/." "$corpus/"
  local options=(-timeout=25 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f "$root/fuzz/$layer/pdf.dict" ] && options+=(-dict="$root/fuzz/$layer/pdf.dict")
  local max_len=65536
  [ -f "$root/fuzz/$layer/max_len" ] && max_len=$(cat "$root/fuzz/$layer/max_len")
  options+=(-max_len="$max_len")
  local log="$logs/$layer.log"
  : >"$log"
  local start=$SECONDS left=$seconds executions=0 rounds=0
  # The targets write their scratch files below TMPDIR: keep them apart.
  scratch=$(mktemp -d)
  while [ "$left" -gt 0 ] && [ "$rounds" -lt 50 ]; do
    rounds=$((rounds + 1))
    TMPDIR="$scratch" nice -n "$niceness" "$target" -max_total_time="$left" "${options[@]}" "$corpus" \
      >"$log.round" 2>&1
    local done_now
    done_now=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log.round" | tail -n 1 | awk '{print $2}')
    # A run that died without its final stats: count what its last status line said.
    [ -n "$done_now" ] || done_now=$(grep -o '^#[0-9]*' "$log.round" | tail -n 1 | tr -d '#')
    cat "$log.round" >>"$log"
    rm -f "$log.round"
    executions=$((executions + ${done_now:-0}))
    left=$((seconds - (SECONDS - start)))
  done
  rm -rf "$scratch"
  local elapsed=$((SECONDS - start)) cov ft files findings
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
  files=$(find "$corpus" -type f | wc -l)
  findings=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \
    -o -name 'slow-unit-*' \) | wc -l)
  printf '== %s: %d s, %d runs, %d executions, %d exec/s, cov %s ft %s, corpus %d files, findings %d (%s)\n' \
    "$(basename "$target")" "$elapsed" "$rounds" "$executions" $((executions / (elapsed > 0 ? elapsed : 1))) \
    "${cov:-?}" "${ft:-?}" "$files" "$findings" "$artifacts"
}

running=0
for layer in "${layers[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_layer "$layer" &
  running=$((running + 1))
done
wait
