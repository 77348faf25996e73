#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The rescue through the command line: a healthy file's output is the same
# with and without it, a cut file gets its lost font substituted and says so
# on stderr and in --report, and --files-from reads a list.
set -u
bin=$1
modes=${2:-standard}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

content='BT /F1 24 Tf 20 50 Td (Hello) Tj ET'
healthy="%PDF-1.4
1 0 obj
<</Type/Catalog/Pages 2 0 R>>
endobj
2 0 obj
<</Type/Pages/Kids[3 0 R]/Count 1>>
endobj
3 0 obj
<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>>
endobj
4 0 obj
<</Length ${#content}>>
stream
$content
endstream
endobj
5 0 obj
<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>
endobj
trailer
<</Root 1 0 R/Size 6>>
%%EOF
"
printf '%s' "$healthy" > "$work/healthy.pdf"
# The same file cut inside its font object.
printf '%s' "${healthy%%5 0 obj*}5 0 obj
<</Type/Font/Subtype/Type1/BaseFont/Courier/Encod" > "$work/cut.pdf"

# A cut that left a content stream and nothing of the pages, nodes or catalog.
printf '%s' "%PDF-1.4
4 0 obj
<</Length ${#content}>>
stream
$content
endstream
endobj
5 0 obj
<</Type/Fo" > "$work/orphan.pdf"

for mode in $modes; do
  "$bin" repair --mode "$mode" --quiet --output "$work/h1.pdf" "$work/healthy.pdf" || fail "$mode: healthy file"
  "$bin" repair --mode "$mode" --quiet --no-rescue --output "$work/h2.pdf" "$work/healthy.pdf" || fail "$mode: healthy file, --no-rescue"
  cmp -s "$work/h1.pdf" "$work/h2.pdf" || fail "$mode: a healthy file's output differs with and without the rescue"

  err=$("$bin" repair --mode "$mode" --output "$work/c1.pdf" --report "$work/c1.json" "$work/cut.pdf" 2>&1 >/dev/null) ||
    fail "$mode: a partial recovery must exit 0"
  case "$err" in
    *"cut.pdf: 1 page: 0 complete, 1 with substitute fonts"*) ;;
    *) fail "$mode: the stderr line says '$err'" ;;
  esac
  grep -q '"status":"partial"' "$work/c1.json" || fail "$mode: report status: $(cat "$work/c1.json")"
  grep -q '"pages":{"written":1,"complete":0,"substitute_fonts":1,"from_orphan_content":0,"without_content":0,"lost_resources":0,"damaged_content":0,"unchecked":0,"deciphered_fonts":0,"text_lost":0}' \
    "$work/c1.json" || fail "$mode: report pages: $(cat "$work/c1.json")"
  grep -q '"pages_detail":\[{"page":1,"kinds":\["substitute_fonts"\]}\]' "$work/c1.json" ||
    fail "$mode: report pages_detail: $(cat "$work/c1.json")"
  grep -q '/BaseFont /Courier' "$work/c1.pdf" || fail "$mode: no Courier substitute for the cut Courier font"
  # qpdf is a test dependency (scripts/install-deps.sh): its absence fails.
  qpdf --check "$work/c1.pdf" >/dev/null 2>&1 || fail "$mode: qpdf --check on the rescued file"

  "$bin" repair --mode "$mode" --quiet --no-rescue --output "$work/c2.pdf" --report "$work/c2.json" "$work/cut.pdf"
  grep -q '/BaseFont /Courier' "$work/c2.pdf" && fail "$mode: --no-rescue still substituted"
  grep -q '"substitute_fonts":0' "$work/c2.json" || fail "$mode: --no-rescue report: $(cat "$work/c2.json")"

  err=$("$bin" repair --mode "$mode" --output "$work/o1.pdf" "$work/orphan.pdf" 2>&1 >/dev/null) ||
    fail "$mode: content without its page must become a page: $err"
  case "$err" in
    *"orphan.pdf: 1 page: 0 complete, 1 with substitute fonts, 1 from orphan content"*) ;;
    *) fail "$mode: orphan content: the stderr line says '$err'" ;;
  esac
  if command -v qpdf >/dev/null; then
    [ "$(qpdf --show-npages "$work/o1.pdf" 2>/dev/null)" = 1 ] || fail "$mode: orphan content: qpdf finds no page"
  fi
  err=$("$bin" repair --mode "$mode" --no-rescue --output "$work/o2.pdf" "$work/orphan.pdf" 2>&1 >/dev/null) &&
    fail "$mode: --no-rescue made a page of orphan content"
  [ -e "$work/o2.pdf" ] && fail "$mode: a failed repair left its output"

  # An encrypted file (AES-256, the empty user password) whose font object's
  # header is broken: the rescue keeps it encrypted, and it reads at least
  # as well with the rescue as without.
  qpdf --object-streams=disable --encrypt "" owner 256 -- "$work/h2.pdf" "$work/enc.pdf" ||
    fail "qpdf cannot encrypt the fixture"
  perl -0777 -pi -e 's{(\n\d+ 0 )obj(\s*<<[^>]*/Type\s*/Font)}{${1}obX$2}' "$work/enc.pdf"
  grep -q 'obX' "$work/enc.pdf" || fail "the encrypted fixture's font header was not broken"
  "$bin" repair --mode "$mode" --quiet --output "$work/e1.pdf" "$work/enc.pdf" || fail "$mode: encrypted file"
  "$bin" repair --mode "$mode" --quiet --no-rescue --output "$work/e2.pdf" "$work/enc.pdf" ||
    fail "$mode: encrypted file, --no-rescue"
  qpdf --is-encrypted "$work/e1.pdf" || fail "$mode: the rescued file is no longer encrypted"
  qpdf --check "$work/e1.pdf" >/dev/null 2>&1 || fail "$mode: qpdf --check on the rescued encrypted file"
  with=$(pdftotext "$work/e1.pdf" - 2>/dev/null | wc -w)
  without=$(pdftotext "$work/e2.pdf" - 2>/dev/null | wc -w)
  [ "$with" -ge 1 ] && [ "$with" -ge "$without" ] ||
    fail "$mode: the encrypted file reads worse with the rescue ($with words) than without ($without)"

  mkdir -p "$work/dest-$mode"
  printf '%s\n%s\n' "$work/healthy.pdf" "$work/cut.pdf" |
    "$bin" repair --mode "$mode" --quiet --dest "$work/dest-$mode" --files-from - --report "$work/list.json" ||
    fail "$mode: --files-from list"
  [ "$(grep -c . "$work/list.json")" -eq 2 ] || fail "$mode: the list report has not one line per file"
  grep -q '"input":"[^"]*healthy.pdf","mode":"'"$mode"'","status":"recovered"' "$work/list.json" ||
    fail "$mode: list report: $(cat "$work/list.json")"
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "rescue command line: all checks passed"
