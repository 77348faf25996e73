#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Throughput of an archive repair: files per second per core on a corpus of
# damaged files (scripts/slurm/make-damaged-corpus.sh: text PDFs of 3 to 20
# pages in three layouts, cut or with bytes overwritten), one worker on 1,000
# files, then every core on 10,000 files with --dest-tree and a report, as an
# array task would run. Prints the figures and the time a cluster of a given
# size would take for a million such files.
#
#   bench/archive/bench-archive.sh build/kavero-pdf-recovery [WORK_DIR] [MODE]
set -euo pipefail
bin=$(realpath "${1:?usage: bench-archive.sh path/to/kavero-pdf-recovery [WORK_DIR] [MODE]}")
work=${2:-$(dirname "$bin")/bench-archive}
mode=${3:-standard}
here=$(cd "$(dirname "$0")" && pwd)
cores=$(nproc)
distinct=500
copies=20   # 500 x 20 = 10,000 files, each at a path of its own

mkdir -p "$work"
work=$(realpath "$work")
if [ ! -f "$work/all.txt" ]; then
  "$here/../../scripts/slurm/make-damaged-corpus.sh" "$work/corpus/c00" "$distinct" >/dev/null
  rm -rf "$work/corpus/c00/healthy"
  for i in $(seq 1 $((copies - 1))); do cp -r "$work/corpus/c00" "$work/corpus/$(printf 'c%02d' "$i")"; done
  find "$work/corpus" -name '*.pdf' -type f | sort >"$work/all.txt.part"
  mv "$work/all.txt.part" "$work/all.txt"
fi
total=$(grep -c . "$work/all.txt")
bytes=$(du -sb "$work/corpus" | cut -f1)

calc() { awk "BEGIN { print $1 }"; }

run() {  # name jobs list -> seconds
  rm -rf "$work/out-$1" "$work/$1.jsonl"
  mkdir -p "$work/out-$1"
  local start end
  start=$(date +%s.%N)
  "$bin" repair --mode "$mode" --dest-tree "$work/out-$1" --root "$work/corpus" --files-from "$3" \
    --report "$work/$1.jsonl" --jobs "$2" --quiet 2>/dev/null || true
  end=$(date +%s.%N)
  calc "$end - $start"
}

head -n 1000 "$work/all.txt" >"$work/first-1000.txt"
one=$(run one 1 "$work/first-1000.txt")
all=$(run all "$cores" "$work/all.txt")

per_core_one=$(calc "1000 / $one")
per_core_all=$(calc "$total / $all / $cores")
summary=$("$bin" report-summary "$work/all.jsonl")
printf 'archive repair, %s mode, %s cores, load average %s\n' "$mode" "$cores" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '  corpus: %d damaged files, %.1f MB (%d distinct, each at %d paths)\n' "$total" "$(calc "$bytes / 1000000")" \
  "$distinct" "$copies"
printf '  one worker, 1,000 files:    %7.1f s  %7.1f files/s\n' "$one" "$per_core_one"
printf '  %d workers, %d files: %7.1f s  %7.1f files/s per core, %.2f MB/s per core\n' "$cores" "$total" "$all" \
  "$per_core_all" "$(calc "$bytes / 1000000 / $all / $cores")"
grep -E '^(recovered|partial|failed|pages written|seconds spent on the files):' <<<"$summary" | sed 's/^/  /'
# A million files on a cluster, at the per-core rate measured with every
# core busy (shared disk and memory bandwidth included, network file system
# not): hours = 1e6 / (rate x cores).
for cluster in 64 512 2048; do
  printf '  1,000,000 such files on %4d cores: %7.1f min\n' "$cluster" "$(calc "1000000 / ($per_core_all * $cluster) / 60")"
done
