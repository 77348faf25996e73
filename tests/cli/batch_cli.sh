#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Archive runs through the command line: --dest-tree under --root, bad
# names in the list, --shard, --resume after a kill (SIGKILL and SIGTERM),
# a damaged report, two tasks on the same shard, report-merge and
# report-summary.
set -u
bin=$1
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 1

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
# A damaged file: the healthy one cut after $1 bytes.
damaged() { printf '%s' "${healthy:0:$1}"; }

# Lines of a report whose input is $2 (a fixed string).
lines_for() { grep -cF "\"input\":\"$2\"" "$1"; }
# Every file under a tree opens as a PDF with pages.
opens() {
  if command -v qpdf >/dev/null; then
    [ "$(qpdf --show-npages "$1" 2>/dev/null)" -ge 1 ] 2>/dev/null
  else
    head -c 5 "$1" | grep -aq '%PDF-'
  fi
}

# --- one run over a list with every kind of bad name ----------------------
mkdir -p arch/a/b out
damaged 400 > arch/a/one.pdf
damaged 470 > arch/a/b/two.pdf
printf '%s' "$healthy" > arch/three.pdf
damaged 470 > "arch/a/new
line.pdf"
damaged 470 > "$(printf 'arch/latin1-caf\xe9.pdf')"
mkdir arch/folder.pdf
printf 'plain text\n' > arch/text.pdf
damaged 400 > outside.pdf
{
  printf '%s\n' arch/a/one.pdf arch/a/b/two.pdf arch/three.pdf ./arch/a/one.pdf arch/missing.pdf arch/folder.pdf \
    arch/text.pdf outside.pdf
  printf 'arch/latin1-caf\xe9.pdf\n'
} > list.txt
printf 'arch/a/new\nline.pdf\0arch/three.pdf\0' > list0.bin

err=$("$bin" repair --mode standard --dest-tree out --root arch --files-from list.txt --files0-from list0.bin \
  --report r1.jsonl --jobs 2 2>&1)
status=$?
[ "$status" -eq 3 ] || fail "a list with failures exits 3, not $status: $err"
for f in a/one.pdf a/b/two.pdf three.pdf "a/new
line.pdf" "$(printf 'latin1-caf\xe9.pdf')"; do
  [ -f "out/$f" ] && opens "out/$f" || fail "no output that opens at out/$f"
done
[ -z "$(find out -name '.kavero-part-*')" ] || fail "temporary files left: $(find out -name '.kavero-part-*')"
[ "$(find out -type f -printf x | wc -c)" -eq 5 ] || fail "outputs: $(find out -type f)"
# One line per name, repeats once: 8 unique names of list.txt + the NUL list's new one.
[ "$(grep -c . r1.jsonl)" -eq 9 ] || fail "report lines: $(cat r1.jsonl)"
[ "$(lines_for r1.jsonl arch/three.pdf)" -eq 1 ] || fail "a name of both lists is repaired once"
grep -aq 'listed 2 times' <<<"$err" || fail "the repeat is not named: $err"
grep -aqF '"input":"arch/a/new\nline.pdf","mode":"standard","status":"recovered"' r1.jsonl ||
  fail "the name with a line break: $(grep new r1.jsonl)"
grep -aqF '"input":"arch/latin1-caf\udce9.pdf"' r1.jsonl || fail "the non-UTF-8 name: $(grep latin1 r1.jsonl)"
grep -aqF '"input":"arch/missing.pdf","mode":"standard","status":"failed"' r1.jsonl || fail "the missing file"
grep -aq "arch/missing.pdf': the file does not exist" <<<"$err" || fail "no message for the missing file: $err"
grep -aq "arch/folder.pdf': the path names a folder" <<<"$err" || fail "no message for the folder: $err"
grep -aq "outside.pdf': it is not inside the root 'arch'" <<<"$err" || fail "no message for outside the root: $err"
grep -aqF '"input":"arch/text.pdf","mode":"standard","status":"failed"' r1.jsonl || fail "the text file"
grep -aqF '"output":"out/a/b/two.pdf"' r1.jsonl || fail "the output path in the report: $(cat r1.jsonl)"
grep -aq '"size":[0-9]*,"mtime_ns":-\?[0-9]*,"seconds":[0-9.]*}$' r1.jsonl || fail "the identity fields: $(head -1 r1.jsonl)"

# --- again with --resume: nothing done twice, nothing overwritten --------
before=$(cd out && find . -type f -exec sha256sum {} + | sort)
touch -d '2001-01-01' out/a/one.pdf
err=$("$bin" repair --mode standard --dest-tree out --root arch --files-from list.txt --files0-from list0.bin \
  --resume r1.jsonl --quiet 2>&1)
new=$(tail -n +10 r1.jsonl)
grep -aq '"status":"recovered"\|"status":"partial"\|"status":"exists"' <<<"$new" &&
  fail "--resume repaired a file again: $new"
# The failures without a file to compare are looked at again (cheaply).
grep -aqF '"input":"arch/missing.pdf"' <<<"$new" || fail "the missing file is not looked at again"
grep -aqF '"input":"arch/text.pdf"' <<<"$new" && fail "the same text file was repaired again"
[ "$(cd out && find . -type f -exec sha256sum {} + | sort)" = "$before" ] || fail "--resume changed an output"
[ "$(stat -c %Y out/a/one.pdf)" = "$(date -d 2001-01-01 +%s)" ] || fail "an output was rewritten"

# A changed input is repaired again; an output of the same bytes is its own.
damaged 420 > arch/a/one.pdf
"$bin" repair --mode standard --dest-tree out --root arch --resume r1.jsonl --quiet arch/a/one.pdf 2>/dev/null
tail -1 r1.jsonl | grep -aqF '"input":"arch/a/one.pdf"' || fail "a changed input is not repaired again"
# A name taken by another file: left as it is, and the report says so.
damaged 400 > arch/four.pdf
printf 'somebody else\n' > out/four.pdf
err=$("$bin" repair --mode standard --dest-tree out --root arch --resume r1.jsonl --quiet arch/four.pdf 2>&1)
[ $? -eq 0 ] || fail "a taken name is no failure: $err"
tail -1 r1.jsonl | grep -aqF '"input":"arch/four.pdf","mode":"standard","status":"exists","output":null' ||
  fail "a taken name: $(tail -1 r1.jsonl)"
tail -1 r1.jsonl | grep -aqF '"existing":"out/four.pdf"' || fail "the taken name: $(tail -1 r1.jsonl)"
grep -aq "four.pdf': the output's name is taken by another file" <<<"$err" || fail "no message for a taken name: $err"
[ "$(cat out/four.pdf)" = "somebody else" ] || fail "a taken name was overwritten"
[ -z "$(find out -name '.kavero-part-*')" ] || fail "a taken name left the temporary file"
rm out/four.pdf arch/four.pdf

# --hash: the bytes decide. Same size and time but other bytes: repaired
# again (its output then differs, so the name is taken); the same bytes
# under a new time: skipped.
"$bin" repair --mode standard --dest-tree out --root arch --report h.jsonl --resume h.jsonl --hash --quiet \
  arch/three.pdf arch/a/b/two.pdf 2>/dev/null
grep -aq '"sha256":"[0-9a-f]\{64\}"' h.jsonl || fail "--hash writes no digest: $(cat h.jsonl)"
touch -d '2002-02-02' arch/three.pdf
stamp=$(stat -c %y arch/a/b/two.pdf)
damaged 471 | tr 'H' 'J' | head -c 470 > arch/a/b/two.pdf
touch -d "$stamp" arch/a/b/two.pdf
"$bin" repair --mode standard --dest-tree out --root arch --resume h.jsonl --hash --quiet arch/three.pdf arch/a/b/two.pdf 2>/dev/null
[ "$(grep -c . h.jsonl)" -eq 3 ] || fail "--hash: $(grep -c . h.jsonl) lines, not 3"
tail -1 h.jsonl | grep -aqF '"input":"arch/a/b/two.pdf"' || fail "--hash: the changed bytes were not seen"
damaged 470 > arch/a/b/two.pdf

# --- a damaged report: the lines it cannot read are named ----------------
cp r1.jsonl r2.jsonl
# two.pdf's line garbled, then a line of garbage and a cut line at the end.
bad_line=$(grep -an '"input":"arch/a/b/two.pdf"' r2.jsonl | head -1 | cut -d: -f1)
sed -i "${bad_line}s/.*/{\"input\": \"arch\/a\/b\/two.pdf\", garbage/" r2.jsonl
printf 'not json\n{"input":"arch/a/b/two.pdf","status":"recov' >> r2.jsonl
cut_line=$(($(wc -l < r2.jsonl) + 1))
err=$("$bin" repair --mode standard --dest-tree out --root arch --resume r2.jsonl --quiet arch/a/b/two.pdf arch/three.pdf 2>&1)
grep -aq "r2.jsonl', line $bad_line: .*skipped" <<<"$err" || fail "the bad line $bad_line is not named: $err"
grep -aq "line $cut_line: cut short" <<<"$err" || fail "the cut last line is not named: $err"
# The cut line got its line break before the new lines: each new line reads.
# Its file was repaired again: the output there has the same bytes, so it
# is this repair's and nothing is overwritten.
[ "$(sed -n "${cut_line}p" r2.jsonl)" = '{"input":"arch/a/b/two.pdf","status":"recov' ] ||
  fail "a new line glued to the cut one: $(sed -n "${cut_line}p" r2.jsonl)"
tail -n +$((cut_line + 1)) r2.jsonl |
  grep -aq '^{"input":"arch/a/b/two.pdf","mode":"standard","status":"recovered".*same output was there' ||
  fail "the output was not known again: $(tail -n +$((cut_line + 1)) r2.jsonl)"

# --- shards: every name in exactly one, merged once ----------------------
mkdir -p big shards
for i in $(seq 1 30); do damaged $((300 + i * 7)) > "big/f$i.pdf"; done
ls big/*.pdf > big.txt
for k in 0 1 2; do
  "$bin" repair --mode advanced --dest-tree shards --root big --files-from big.txt --shard "$k/3" \
    --report "s$k.jsonl" --quiet --jobs 1 || fail "shard $k/3"
done
[ "$(cat s0.jsonl s1.jsonl s2.jsonl | grep -c .)" -eq 30 ] || fail "the shards do not add up to the list"
[ "$(grep -c . s1.jsonl)" -eq 10 ] || fail "shard 1 of 3 has $(grep -c . s1.jsonl) lines"
"$bin" report-merge --output merged.jsonl s0.jsonl s1.jsonl s2.jsonl s1.jsonl 2>/dev/null || fail "report-merge"
[ "$(grep -c . merged.jsonl)" -eq 30 ] || fail "the merged report has $(grep -c . merged.jsonl) lines"
[ "$(grep -o '"input":"[^"]*"' merged.jsonl | sort -u | wc -l)" -eq 30 ] || fail "a file is listed twice"
summary=$("$bin" report-summary s0.jsonl s1.jsonl s2.jsonl) || fail "report-summary"
grep -aq '^files: 30$' <<<"$summary" || fail "the summary: $summary"
grep -aq '^pages written: [1-9]' <<<"$summary" || fail "the summary's pages: $summary"

# --- two tasks given the same shard at once: nothing overwritten or lost --
mkdir -p twin
"$bin" repair --mode standard --dest-tree twin --root big --files-from big.txt --shard 1/2 --report twin.jsonl --quiet --jobs 1 &
"$bin" repair --mode standard --dest-tree twin --root big --files-from big.txt --shard 1/2 --report twin.jsonl --quiet --jobs 1 &
wait
"$bin" report-merge twin.jsonl > twin-merged.jsonl 2>/dev/null
[ "$(grep -c . twin.jsonl)" -eq 30 ] || fail "two tasks on 15 files wrote $(grep -c . twin.jsonl) lines"
[ "$(grep -c . twin-merged.jsonl)" -eq 15 ] || fail "the twins' merged report has $(grep -c . twin-merged.jsonl) lines"
[ "$(grep -c '"output":"twin/' twin-merged.jsonl)" -eq 15 ] || fail "a twin's output went missing: $(cat twin-merged.jsonl)"
for f in twin/*.pdf; do opens "$f" || fail "$f does not open"; done
[ "$(find twin -type f | wc -l)" -eq 15 ] || fail "the twins left $(find twin -type f | wc -l) files"

# --- killed part-way (SIGKILL, then SIGTERM), run again with --resume ----
mkdir -p many killed
for i in $(seq 1 150); do damaged $((250 + i % 40 * 5)) > "many/m$i.pdf"; done
ls many/*.pdf > many.txt
for signal in KILL TERM; do
  rm -rf killed; mkdir killed; rm -f k.jsonl
  "$bin" repair --mode standard --dest-tree killed --root many --files-from many.txt --resume k.jsonl --quiet --jobs 2 2>/dev/null &
  pid=$!
  for _ in $(seq 1 400); do
    [ -f k.jsonl ] && [ "$(grep -c . k.jsonl)" -ge 10 ] && break
    sleep 0.01
  done
  kill -"$signal" "$pid"
  wait "$pid"
  done_before=$(grep -c . k.jsonl)
  [ "$done_before" -lt 150 ] || echo "note: the run ended before the $signal"
  # No partial output under a final name: every one opens.
  for f in killed/*.pdf; do
    [ -e "$f" ] || continue
    opens "$f" || fail "$signal: $f does not open"
  done
  tail -c 1 k.jsonl | od -c | grep -aq '\\n' || fail "$signal: the report ends inside a line"
  if [ "$signal" = TERM ]; then
    [ -z "$(find killed -name '.kavero-part-*')" ] || fail "SIGTERM left temporary files"
  fi
  "$bin" repair --mode standard --dest-tree killed --root many --files-from many.txt --resume k.jsonl --quiet --jobs 2 ||
    fail "$signal: the resumed run"
  [ "$(grep -c . k.jsonl)" -eq 150 ] || fail "$signal: $(grep -c . k.jsonl) lines after --resume, not 150"
  [ "$(grep -o '"input":"[^"]*"' k.jsonl | sort -u | wc -l)" -eq 150 ] || fail "$signal: a file is listed twice"
  [ "$(find killed -name '*.pdf' -type f | wc -l)" -eq 150 ] || fail "$signal: $(find killed -type f | wc -l) outputs"
  [ -z "$(find killed -name '.kavero-part-*')" ] || fail "$signal: temporary files left after --resume"
  # Every output has its line; an output named in the instant before its
  # line was written is recognized by its bytes, not taken for another's.
  for f in killed/*.pdf; do
    grep -aqF "\"output\":\"$f\"" k.jsonl || fail "$signal: $f has no report line"
  done
  grep -aq '"status":"exists"' k.jsonl && fail "$signal: an output of this run was taken for another's"
done

# --- usage errors: one line, exit 2 ---------------------------------------
usage() {  # expected-part args...
  local part=$1; shift
  local out status
  out=$("$bin" repair --mode standard "$@" 2>&1 >/dev/null); status=$?
  [ "$status" -eq 2 ] || fail "'$*' exits $status, not 2 ($out)"
  grep -aq -- "$part" <<<"$out" || fail "'$*' says '$out', not '$part'"
}
usage "shard 4 of 4 does not exist" --dest-tree out --shard 4/4 x.pdf
usage "K/N" --dest-tree out --shard x x.pdf
usage "SLURM_ARRAY_TASK_ID is not set" --dest-tree out --shard slurm x.pdf
usage "--hash goes with --resume" --dest-tree out --hash x.pdf
usage "--images does not go with --dest-tree" --dest-tree out --images x.pdf
usage "'nowhere' does not exist" --dest-tree nowhere x.pdf
usage "the same folder" --dest-tree arch --root arch/ x.pdf
out=$("$bin" report-merge nowhere.jsonl 2>&1); [ $? -eq 1 ] && grep -aq "cannot be read" <<<"$out" || fail "report-merge of a missing report: $out"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "archive runs: all checks passed"
