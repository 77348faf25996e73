#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Real text for the decider's measurement: the prose of the translated
# manual pages Debian installs (one file per language), and the GPL for
# English. Usage: make-samples.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make-samples.sh OUT_DIR}
mkdir -p "$out"
# The running text of manual pages: requests, escapes and short lines dropped.
prose() {
  zcat -f "$@" 2>/dev/null | grep -av '^[.'"'"']' | sed -E 's/\\f[BIRP]//g; s/\\\(.{2}//g; s/\\[-e&|^]//g; s/\\//g' |
    awk 'length($0) > 40' | head -c 400000
}
cat /usr/share/common-licenses/GPL-3 > "$out/en.txt"
for lang in de fr es it nl pl pt sv da; do
  if [ -d "/usr/share/man/$lang" ]; then
    prose /usr/share/man/"$lang"/man*/*.gz > "$out/$lang.txt" || true
  fi
done
wc -c "$out"/*.txt
