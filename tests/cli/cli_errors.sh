#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The command line's answers to bad input and bad usage: a clear one-line
# error, the documented exit status, and the input left untouched.
set -u
bin=$1
modes=${2:-standard}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

check() {  # name expected-status command...
  local name=$1 expected=$2; shift 2
  local out status
  out=$("$@" 2>&1 >/dev/null); status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $name: exit $status, expected $expected ($out)"; failures=$((failures + 1)); return
  fi
  if [ "$expected" -ne 0 ] && [ -z "$out" ]; then
    echo "FAIL: $name: no message on stderr"; failures=$((failures + 1)); return
  fi
  if [ "$expected" -ne 0 ] && [ "$(printf '%s\n' "$out" | grep -c .)" -gt 3 ]; then
    echo "FAIL: $name: message longer than a few lines: $out"; failures=$((failures + 1)); return
  fi
  passed=$((passed + 1))
}

: > "$work/empty.pdf"
printf 'This is not a PDF file at all.\r\nJust text.\r\n' > "$work/text.pdf"
head -c 4096 /dev/zero | tr '\0' '\n' > "$work/linefeeds.pdf"
head -c 65536 /dev/urandom > "$work/random.pdf"
printf '%%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>\nendobj\ntrailer\n<</Root 1 0 R/ID[<00><00>]>>\n%%%%EOF\n' > "$work/good.pdf"
printf '%%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n2 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%%%EOF\n' > "$work/nopage.pdf"
mkdir "$work/folder.pdf"

for f in empty text linefeeds random good; do cp "$work/$f.pdf" "$work/$f.orig"; done

for mode in $modes; do
  check "$mode: empty file" 1 "$bin" repair --mode "$mode" --output "$work/o.pdf" "$work/empty.pdf"
  check "$mode: not a PDF" 1 "$bin" repair --mode "$mode" --output "$work/o.pdf" "$work/text.pdf"
  check "$mode: only line feeds" 1 "$bin" repair --mode "$mode" --output "$work/o.pdf" "$work/linefeeds.pdf"
  # Random bytes may hold nothing or, by chance, a fragment: never a crash.
  "$bin" repair --mode "$mode" --quiet --output "$work/o.pdf" "$work/random.pdf" 2>/dev/null
  status=$?
  if [ "$status" -gt 1 ]; then echo "FAIL: $mode: random bytes gave exit $status"; failures=$((failures + 1)); else passed=$((passed + 1)); fi
  check "$mode: missing input" 1 "$bin" repair --mode "$mode" --output "$work/o.pdf" "$work/missing.pdf"
  check "$mode: a folder as input" 1 "$bin" repair --mode "$mode" --output "$work/o.pdf" "$work/folder.pdf"
  check "$mode: output folder missing" 1 "$bin" repair --mode "$mode" --output "$work/no/such/o.pdf" "$work/good.pdf"
  check "$mode: output is the input" 1 "$bin" repair --mode "$mode" --output "$work/good.pdf" "$work/good.pdf"
  check "$mode: good file" 0 "$bin" repair --mode "$mode" --output "$work/o.pdf" "$work/good.pdf"
  # A repair that lists no page fails and leaves no output behind.
  rm -f "$work/o.pdf"
  check "$mode: no page recovered" 1 "$bin" repair --mode "$mode" --output "$work/o.pdf" "$work/nopage.pdf"
  if [ -e "$work/o.pdf" ]; then echo "FAIL: $mode: output of a repair without pages was kept"; failures=$((failures + 1)); else passed=$((passed + 1)); fi
done

check "no mode" 2 "$bin" repair --output "$work/o.pdf" "$work/good.pdf"
check "unknown mode" 2 "$bin" repair --mode fast --output "$work/o.pdf" "$work/good.pdf"
check "no input" 2 "$bin" repair --mode standard --output "$work/o.pdf"
check "two inputs with --output" 2 "$bin" repair --mode standard --output "$work/o.pdf" "$work/good.pdf" "$work/text.pdf"
check "unknown option" 2 "$bin" repair --mode standard --frobnicate --output "$work/o.pdf" "$work/good.pdf"
check "unknown command" 2 "$bin" mend "$work/good.pdf"
check "help" 0 "$bin" --help

for f in empty text linefeeds random good; do
  if ! cmp -s "$work/$f.pdf" "$work/$f.orig"; then echo "FAIL: input $f.pdf was changed"; failures=$((failures + 1)); else passed=$((passed + 1)); fi
done

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
