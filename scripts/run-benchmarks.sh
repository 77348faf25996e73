#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs every benchmark executable of a build folder, one after another.
set -euo pipefail
build=${1:-build}
status=0
for bench in "$build"/bench/*/bench_*; do
  [ -x "$bench" ] || continue
  case $bench in */bench_real_documents) continue ;; esac
  echo "=== $(basename "$bench")"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" || status=1
  echo
done
# Both modes on real documents: the input is made once (it installs the
# -doc packages it needs and takes a few minutes) and kept in the build.
real="$build/bench/real_documents/bench_real_documents"
if [ -x "$real" ]; then
  input="$build/real-documents.pdf"
  [ -f "$input" ] || "$(dirname "$0")/make-real-bench-pdf.sh" "$input"
  echo "=== bench_real_documents"
  "$real" "$build/kavero-pdf-recovery" "$input" || status=1
fi
# An archive repair's throughput: files per second per core on damaged
# files, and 10,000 files with every core (the corpus is kept in the build).
if [ -x "$build/kavero-pdf-recovery" ]; then
  echo "=== archive repair"
  "$(dirname "$0")/../bench/archive/bench-archive.sh" "$build/kavero-pdf-recovery" "$build/bench-archive" || status=1
fi
exit $status
