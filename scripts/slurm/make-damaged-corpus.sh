#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# A corpus of damaged PDF files made from a few healthy ones: each healthy
# file (pages of text, written by hand and rewritten by qpdf in three
# layouts: classic cross-reference table, object and cross-reference
# streams, linearized) cut at many lengths and with runs of bytes
# overwritten by spaces. Prints the damaged files' paths, one per line.
#
#   make-damaged-corpus.sh DIR COUNT
set -euo pipefail
dir=${1:?usage: make-damaged-corpus.sh DIR COUNT}
count=${2:?usage: make-damaged-corpus.sh DIR COUNT}
mkdir -p "$dir/healthy"
dir=$(realpath "$dir")

# A PDF of $2 pages of text, with no cross-reference table (qpdf writes one).
text_pdf() {  # file pages
  local file=$1 pages=$2 n i kids="" content line
  for ((i = 0; i < pages; i++)); do kids+="$((4 + 2 * i)) 0 R "; done
  {
    printf '%%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n'
    printf '2 0 obj\n<</Type/Pages/Kids[%s]/Count %d>>\nendobj\n' "$kids" "$pages"
    printf '3 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\nendobj\n'
    for ((i = 0; i < pages; i++)); do
      n=$((4 + 2 * i))
      content="BT /F1 11 Tf 50 750 Td 14 TL"
      for line in $(seq 1 40); do
        content+=" (Page $((i + 1)), line $line: the quick brown fox jumps over the lazy dog) '"
      done
      content+=" ET"
      printf '%d 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Contents %d 0 R>>\nendobj\n' \
        "$n" "$((n + 1))"
      printf '%d 0 obj\n<</Length %d>>\nstream\n%s\nendstream\nendobj\n' "$((n + 1))" "${#content}" "$content"
    done
    printf 'trailer\n<</Root 1 0 R>>\n%%%%EOF\n'
  } >"$file"
}

healthy=()
for pages in 3 8 20; do
  text_pdf "$dir/healthy/raw-$pages.pdf" "$pages"
  qpdf --object-streams=disable "$dir/healthy/raw-$pages.pdf" "$dir/healthy/classic-$pages.pdf" 2>/dev/null || true
  qpdf --object-streams=generate "$dir/healthy/raw-$pages.pdf" "$dir/healthy/streams-$pages.pdf" 2>/dev/null || true
  qpdf --linearize "$dir/healthy/raw-$pages.pdf" "$dir/healthy/linear-$pages.pdf" 2>/dev/null || true
  rm -f "$dir/healthy/raw-$pages.pdf"
done
sizes=()
for f in "$dir"/healthy/*.pdf; do
  healthy+=("$f")
  sizes+=("$(stat -c %s "$f")")
done
[ "${#healthy[@]}" -gt 0 ] || { echo "make-damaged-corpus: qpdf made no healthy file" >&2; exit 1; }

made=0
i=0
declare -A listed
mkdir -p "$dir/cut" "$dir/flipped"
while [ "$made" -lt "$count" ]; do
  src=${healthy[$((i % ${#healthy[@]}))]}
  size=${sizes[$((i % ${#healthy[@]}))]}
  name=${src##*/}
  name=${name%.pdf}
  round=$((i / ${#healthy[@]}))
  if ((i % 2 == 0)); then
    # Cut: at 5% .. 99% of the file, a different length each round.
    keep=$((size * (5 + (round * 37) % 95) / 100))
    out="$dir/cut/$name-$keep.pdf"
    dd if="$src" of="$out" bs="$keep" count=1 status=none
  else
    # Overwritten: 1 to 64 bytes at a place that moves each round.
    at=$(((round * 7919 + i * 104729) % size))
    len=$((1 + (round * 13) % 64))
    out="$dir/flipped/$name-$at-$len.pdf"
    cp "$src" "$out"
    printf '%*s' "$len" '' | dd of="$out" bs=1 seek="$at" conv=notrunc status=none
  fi
  if [ -z "${listed[$out]:-}" ]; then
    listed[$out]=1
    echo "$out"
    made=$((made + 1))
  fi
  i=$((i + 1))
done
