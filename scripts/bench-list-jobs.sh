#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Files per second of a list save from the command line, one file at a time
# against all cores: `repair --dest DIR --jobs N` on a list of real
# documents (the PDFs under /usr/share/doc, the gzipped ones unpacked, the
# set repeated up to COUNT files), both modes, median of RUNS runs. The CPU
# seconds (user + system) show the cost of running files side by side; the
# speed-up needs idle cores (other busy processes share them).
#
# Usage: scripts/bench-list-jobs.sh [BUILD] [COUNT] [RUNS]
set -euo pipefail
build=${1:-build}
count=${2:-200}
runs=${3:-3}
bin="$build/kavero-pdf-recovery"
[ -x "$bin" ] || { echo "no $bin: build it first" >&2; exit 1; }
cores=$(nproc)
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kavero-list-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs" "$work/list"

# The real documents, each once.
n=0
while IFS= read -r -d '' doc; do
  n=$((n + 1))
  case $doc in
    *.pdf.gz) gzip -dc "$doc" > "$work/docs/$n.pdf" 2>/dev/null || rm -f "$work/docs/$n.pdf" ;;
    *) cp "$doc" "$work/docs/$n.pdf" ;;
  esac
done < <(find /usr/share/doc \( -name '*.pdf' -o -name '*.pdf.gz' \) -type f -print0 2>/dev/null | sort -z)
mapfile -t docs < <(find "$work/docs" -name '*.pdf' -size +0 | sort)
[ ${#docs[@]} -gt 0 ] || { echo "no PDF found under /usr/share/doc" >&2; exit 1; }

# The list: the documents repeated (hard links: no extra disk, same bytes).
files=()
for ((i = 0; i < count; i++)); do
  src=${docs[i % ${#docs[@]}]}
  dst="$work/list/$i-$(basename "$src")"
  ln "$src" "$dst" 2>/dev/null || cp "$src" "$dst"
  files+=("$dst")
done
bytes=$(stat -c %s "${files[@]}" | awk '{s += $1} END {print s}')
echo "list: $count files from ${#docs[@]} documents, $((bytes / 1048576)) MB; $cores cores"

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

printf '%-9s %5s %10s %10s %8s %8s\n' mode jobs seconds files/s speedup 'cpu s'
for mode in standard advanced; do
  base=""
  for jobs in 1 "$cores"; do
    times=()
    cpus=()
    for ((r = 0; r < runs; r++)); do
      dest="$work/out"
      rm -rf "$dest" && mkdir -p "$dest"
      start=$(date +%s.%N)
      status=0
      /usr/bin/time -f '%U %S' -o "$work/cpu" \
        "$bin" repair --mode "$mode" --dest "$dest" --quiet --jobs "$jobs" "${files[@]}" >/dev/null 2>"$work/err" ||
        status=$?
      end=$(date +%s.%N)
      cpus+=("$(tail -1 "$work/cpu" | awk '{print $1 + $2}')")
      # 3: some of the documents are not recovered (the same ones each run).
      if [ $status -ne 0 ] && [ $status -ne 3 ]; then
        echo "$mode --jobs $jobs: exit status $status" >&2
        head -5 "$work/err" >&2
        exit 1
      fi
      times+=("$(echo "$end - $start" | bc -l)")
    done
    t=$(printf '%s\n' "${times[@]}" | median)
    cpu=$(printf '%s\n' "${cpus[@]}" | median)
    [ -n "$base" ] || base=$t
    printf '%-9s %5s %10.2f %10.1f %7.2fx %8.2f\n' "$mode" "$jobs" "$t" "$(echo "$count / $t" | bc -l)" \
      "$(echo "$base / $t" | bc -l)" "$cpu"
  done
done
rm -rf "$work/out"
