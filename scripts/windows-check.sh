#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The core on Windows: cross-builds the platform layer, the input layer,
# both engines, the rescue, the command line's `repair` and their test
# suites with mingw-w64, runs the suites under Wine, and repairs a healthy,
# a cut and an encrypted file in both modes with the Windows and the Linux
# binary, which must write the same bytes. Installs what it needs (Debian 12).
#
#   scripts/windows-check.sh                 # builds a Linux core beside it to compare with
#   KAVERO_LINUX_BIN=build/kavero-pdf-recovery scripts/windows-check.sh
#
# Build folder: $WIN_BUILD (build-win), with the Wine prefix inside it.
# Nothing needs a display.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$SECONDS
build=${WIN_BUILD:-build-win}
jobs=${JOBS:-2}

say() { printf '== %s\n' "$*"; }
fail() { printf 'windows-check: FAILED: %s\n' "$*" >&2; exit 1; }

# --- what it needs --------------------------------------------------------
packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine googletest qpdf cmake ninja-build)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q -o DPkg::Lock::Timeout=600
  $sudo apt-get -y -q -o DPkg::Lock::Timeout=600 -o Dpkg::Options::=--force-confdef \
    -o Dpkg::Options::=--force-confold install --no-install-recommends "${missing[@]}"
fi
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine-stable || true)
[ -n "$wine" ] || fail "no wine64 found"
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || command -v wineserver-stable)

# --- the Windows build ----------------------------------------------------
tests=(platform_tests engine_input_tests engine_both_modes_tests test_engine_scan engine_rebuild_tests
       rescue_tests test_crashers cli_usage_tests)
say "cross-building the core for Windows in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DKAVERO_CORE_ONLY=ON >/dev/null
cmake --build "$build" -j"$jobs" --target kavero-pdf-recovery kavero_hold_file "${tests[@]}"
winbin=$root/$build/kavero-pdf-recovery.exe
built=$((SECONDS - start))

# The Linux binary the outputs are compared with.
linuxbin=${KAVERO_LINUX_BIN:-}
if [ -z "$linuxbin" ]; then
  say "building the Linux core to compare with"
  cmake -S . -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVERO_CORE_ONLY=ON \
    -DKAVERO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build/linux" -j"$jobs" --target kavero-pdf-recovery
  linuxbin=$root/$build/linux/kavero-pdf-recovery
fi
linuxbin=$(realpath "$linuxbin")

# --- Wine, headless -------------------------------------------------------
export WINEPREFIX=$root/$build/wineprefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer (they would ask through a window).
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "making the Wine prefix"
  "$wine" wineboot -i >/dev/null 2>&1 || true
fi
"$wineserver" -p 60 || true  # one server for all the runs below
trap '"$wineserver" -k 2>/dev/null || true' EXIT

# --- the test suites under Wine -------------------------------------------
# Left out of the Windows build, with the reason: the jobs' tests (they need
# the PDF library and Qt, which the core build has not), and the command
# line's shell-script tests (cli_errors.sh, rescue_cli.sh: bash on a POSIX
# system; the smoke run below covers `repair` on Windows).
# Tests that make or read their files with qpdf, poppler or MuPDF, which
# Wine has not: the security handler's whole-file cases (its ciphers and
# dictionaries are tested under Wine all the same).
declare -A filters=(
  [engine_input_tests]="-PdfCryptTest.FilesQpdfEncryptsDecryptToWhatWasWritten:PdfCryptTest.AnUpdateEncryptedByTheHandlerReadsInOtherReaders:PdfCryptTest.AUserPasswordIsToldApartAndRefused:PdfCryptTest.AesOutputIsReproducibleAndCutDataIsSalvaged:PdfCryptTest.StringsInAnObjectsTextAreFoundAsAReaderFindsThem:PdfCryptTest.StreamsThatStayPlainAreKnownByTheirDictionary"
)
total=0
for t in "${tests[@]}"; do
  exe=$(find "$build/tests" -name "$t.exe" | head -n 1)
  [ -n "$exe" ] || fail "$t.exe was not built"
  log=$build/$t.wine.log
  # From the source folder: tests find their data by the paths CMake gave
  # them, which Wine resolves on its Z: drive.
  if ! timeout 900 "$wine" "$exe" --gtest_brief=1 ${filters[$t]:+"--gtest_filter=${filters[$t]}"} >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "$t under Wine (log: $log)"
  fi
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log" | tr -d '\r')
  skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$log" | tr -d '\r')
  [ -n "$passed" ] || fail "$t printed no result (log: $log)"
  total=$((total + passed))
  printf '   %-26s %4d passed, %d skipped\n' "$t" "$passed" "${skipped:-0}"
done
say "test suites under Wine: $total tests passed"

# --- the command line, Windows against Linux ------------------------------
work=$build/smoke
rm -rf "$work"
mkdir -p "$work"
cd "$work"
# A healthy file: twenty pages of text in two fonts, made by hand and
# written out by qpdf with compressed streams and a correct cross-reference
# table; the cut copy loses its last third.
pages=20
{
  printf '%%PDF-1.4\n'
  printf '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n'
  kids=""
  for ((i = 0; i < pages; i++)); do kids+="$((10 + 2 * i)) 0 R "; done
  printf '2 0 obj\n<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>\nendobj\n' "$kids" $pages
  printf '3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n'
  printf '4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>\nendobj\n'
  for ((i = 0; i < pages; i++)); do
    text="BT /F1 18 Tf 30 150 Td (Page $((i + 1)) of a healthy file) Tj /F2 12 Tf 0 -30 Td (made for the Windows check, line two) Tj 0 -20 Td (and a third line of text on it) Tj ET"
    printf '%d 0 obj\n<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>\nendobj\n' $((10 + 2 * i)) $((11 + 2 * i))
    printf '%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n' $((11 + 2 * i)) ${#text} "$text"
  done
  printf 'trailer\n<< /Root 1 0 R /Size %d >>\n%%%%EOF\n' $((10 + 2 * pages))
} >hand.pdf
qpdf --object-streams=disable --stream-data=compress hand.pdf healthy.pdf 2>/dev/null || [ $? -eq 3 ]  # 3: it rebuilt the table
size=$(stat -c %s healthy.pdf)
head -c $((size * 2 / 3)) healthy.pdf >cut.pdf
qpdf --encrypt "" owner-secret 128 --use-aes=y -- healthy.pdf encrypted.pdf
cp healthy.pdf "中文 ملف 📄.pdf"

compare=0
for input in healthy.pdf cut.pdf encrypted.pdf "中文 ملف 📄.pdf"; do
  for mode in standard advanced; do
    base=${input%.pdf}
    "$linuxbin" repair --quiet --mode "$mode" --report "$base.$mode.linux.json" --output "$base.$mode.linux.pdf" "$input" \
      || fail "Linux: $mode repair of $input"
    "$wine" "$winbin" repair --quiet --mode "$mode" --report "$base.$mode.win.json" --output "$base.$mode.win.pdf" "$input" \
      || fail "Windows: $mode repair of $input"
    cmp "$base.$mode.linux.pdf" "$base.$mode.win.pdf" || fail "$mode output of $input differs"
    sed 's/\.linux\.pdf/.pdf/' "$base.$mode.linux.json" >a.json
    sed 's/\.win\.pdf/.pdf/' "$base.$mode.win.json" >b.json
    cmp a.json b.json || fail "$mode report of $input differs"
    compare=$((compare + 1))
    printf '   %-14s %-9s byte-identical (%s bytes)\n' "$input" "$mode" "$(stat -c %s "$base.$mode.win.pdf")"
  done
done
say "outputs of Windows and Linux: $compare of $compare byte-identical"

# Paths longer than 260 characters, on the Windows side only.
long=$(printf 'a%.0s' {1..60})/$(printf 'b%.0s' {1..60})/$(printf 'c%.0s' {1..60})/$(printf 'd%.0s' {1..60})/$(printf 'e%.0s' {1..60})
mkdir -p "$long"
cp cut.pdf "$long/cut.pdf"
"$wine" "$winbin" repair --quiet --mode standard --output "$long/out.pdf" "$PWD/$long/cut.pdf" || fail "repair across a long path"
cmp "$long/out.pdf" cut.standard.linux.pdf || fail "the long path's output differs"
say "a path of $(( ${#PWD} + ${#long} + 9 )) characters: repaired, byte-identical"

# Messages: one line each, ending in CR LF as the console expects, and the
# reason when another program holds the file.
set +e
"$wine" "$winbin" repair --mode standard --output out.pdf missing.pdf 2>missing.err
status=$?
set -e
[ $status -eq 1 ] || fail "a missing input gave exit $status"
grep -q $'does not exist\r$' missing.err || fail "the message does not end in CR LF: $(od -c missing.err | tail -n 3)"
"$wine" "$winbin" repair --mode standard --output CON.pdf healthy.pdf 2>con.err && fail "CON.pdf was taken as an output"
grep -q "reserves the name 'CON'" con.err || fail "CON.pdf: $(cat con.err)"
rm -f healthy.pdf.held hold.fifo
mkfifo hold.fifo
"$wine" "$root/$build/kavero_hold_file.exe" healthy.pdf <hold.fifo &
holder=$!
exec 3>hold.fifo  # the helper holds the file until this closes
for _ in $(seq 200); do [ -f healthy.pdf.held ] && break; sleep 0.1; done
[ -f healthy.pdf.held ] || fail "the helper did not hold the file"
set +e
"$wine" "$winbin" repair --mode standard --output held.pdf healthy.pdf 2>held.err
status=$?
set -e
exec 3>&-
wait "$holder" || fail "the helper ended badly"
[ $status -eq 1 ] || fail "a held input gave exit $status"
grep -q "in use by another program" held.err || fail "held file: $(cat held.err)"
[ ! -e held.pdf ] || fail "a held input left an output"
say "messages: CR LF line ends, reserved names and a held file said clearly"
# Outputs are written under a temporary name and moved into place: none of
# those names may be left behind, by a success or a failure.
leftover=$(find . -name '.kavero-*' | head -n 3)
[ -z "$leftover" ] || fail "temporary outputs left behind: $leftover"

say "windows-check passed in $((SECONDS - start)) s (build $built s)"
