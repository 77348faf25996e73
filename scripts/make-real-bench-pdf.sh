#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the benchmark input made of real documents: the PDFs of the Debian
# -doc packages that scripts/fidelity-docs.sh installs, merged with qpdf
# (copies repeated) into one classic file of at least MIN_MB megabytes and
# MIN_PAGES pages, written without object streams; then the bytes of its
# cross-reference table are overwritten with spaces, as a damaged file.
#
# Usage: scripts/make-real-bench-pdf.sh OUT.pdf [MIN_MB] [MIN_PAGES]
set -euo pipefail
out=${1:?usage: $0 OUT.pdf [MIN_MB] [MIN_PAGES]}
min_mb=${2:-250}
min_pages=${3:-20000}
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v qpdf >/dev/null || [ ! -d /usr/share/doc/r-doc-pdf ]; then
  "$here/fidelity-docs.sh"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every document once (by content), decompressed, that qpdf reads cleanly.
declare -A seen=()
docs=()
while IFS= read -r f; do
  name=$work/doc$(printf '%03d' ${#docs[@]}).pdf
  case $f in *.gz) zcat "$f" > "$name" ;; *) cp "$f" "$name" ;; esac
  sum=$(sha1sum "$name" | cut -d' ' -f1)
  if [ -n "${seen[$sum]:-}" ] || ! qpdf --check "$name" >/dev/null 2>&1; then rm -f "$name"; continue; fi
  seen[$sum]=1
  docs+=("$name")
done < <(find /usr/share/doc -name '*.pdf' -o -name '*.pdf.gz' | sort)
[ ${#docs[@]} -gt 0 ] || { echo "no documents found" >&2; exit 1; }

# One pass merges every document once; passes are merged until the sizes
# are reached.
qpdf --empty --object-streams=disable --pages "${docs[@]}" -- "$work/pass.pdf"
pass_pages=$(qpdf --show-npages "$work/pass.pdf")
pass_bytes=$(stat -c %s "$work/pass.pdf")
copies=1
while [ $((copies * pass_bytes)) -lt $((min_mb * 1000000)) ] || [ $((copies * pass_pages)) -lt "$min_pages" ]; do
  copies=$((copies + 1))
done
# qpdf copies an input's objects once per input file, so every copy of the
# pass is given under a name of its own.
args=()
for ((i = 0; i < copies; i++)); do ln "$work/pass.pdf" "$work/pass$i.pdf"; args+=("$work/pass$i.pdf"); done
qpdf --empty --object-streams=disable --pages "${args[@]}" -- "$out"

# Damage: the cross-reference table becomes spaces (line ends included).
python3 - "$out" <<'PY'
import sys
path = sys.argv[1]
with open(path, 'r+b') as f:
    data = f.read()
    start = data.rfind(b'\nxref') + 1
    end = data.find(b'trailer', start)
    f.seek(start)
    f.write(b' ' * (end - start))
PY
echo "$out: $(stat -c %s "$out") bytes, $((copies * pass_pages)) pages, ${#docs[@]} documents x $copies"
