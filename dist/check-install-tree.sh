#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Checks an installed tree of Kavero PDF Recovery (cmake --install ... --prefix
# PREFIX, or a package's contents): every file a desktop looks for is there,
# the desktop entry and the AppStream metadata pass their validators, the
# manual page renders cleanly and lists the options --help lists, and the
# bash completion completes commands, modes and options.
#
# Usage: check-install-tree.sh PREFIX APP_ID [--strict] [--no-scalable]
# Without --strict a missing validator skips its check (exit 77 when any was
# skipped); with it, a missing validator is a failure. --no-scalable: the
# build had no SVG support, so there is no scalable icon to check.
set -u
prefix=$1
id=$2
shift 2
strict=
scalable=yes
for option in "$@"; do
  case $option in
    --strict) strict=--strict ;;
    --no-scalable) scalable= ;;
    *) echo "unknown option $option"; exit 2 ;;
  esac
done
failures=0
skipped=0
passed=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passed=$((passed + 1)); }
need() {  # tool: true when present; otherwise a skip or, strict, a failure
  if command -v "$1" >/dev/null 2>&1; then return 0; fi
  if [ "$strict" = --strict ]; then fail "$1 is not installed (scripts/install-deps.sh installs it)"
  else echo "SKIP: $1 is not installed"; skipped=$((skipped + 1)); fi
  return 1
}

bin=$prefix/bin/kavero-pdf-recovery
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
man=$prefix/share/man/man1/kavero-pdf-recovery.1.gz
completion=$prefix/share/bash-completion/completions/kavero-pdf-recovery
icons=$prefix/share/icons/hicolor

# --- The files ----------------------------------------------------------
[ -x "$bin" ] && pass || fail "no program at $bin"
for f in "$desktop" "$metainfo" "$man" "$completion" "$prefix/share/doc/kavero-pdf-recovery/copyright"; do
  [ -s "$f" ] && pass || fail "missing or empty: $f"
done
for size in 16 22 24 32 48 64 128 256 512; do
  png=$icons/${size}x${size}/apps/$id.png
  if [ ! -s "$png" ]; then fail "missing icon $png"; continue; fi
  # The PNG header's width and height (big-endian, bytes 16 to 23).
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "${size}x${size}" ] && pass || fail "$png is $dims, not ${size}x${size}"
done
if [ -n "$scalable" ]; then
  grep -q '<svg' "$icons/scalable/apps/$id.svg" 2>/dev/null && pass || fail "no scalable icon $icons/scalable/apps/$id.svg"
fi

# --- Never the default PDF handler -----------------------------------------
if [ -n "$(find "$prefix" -name 'mimeapps.list' -o -name '*-mimeapps.list' -o -name 'defaults.list' 2>/dev/null)" ]; then
  fail "a mimeapps.list or defaults.list is installed"
else pass; fi
if grep -q '^InitialPreference' "$desktop" 2>/dev/null; then fail "the desktop entry raises its preference"; else pass; fi

# --- The desktop entry -------------------------------------------------------
for line in "Exec=kavero-pdf-recovery %F" "Icon=$id" "MimeType=application/pdf;" "Categories=Office;Utility;" \
            "Type=Application"; do
  grep -qxF "$line" "$desktop" 2>/dev/null && pass || fail "the desktop entry lacks '$line'"
done
for key in Name GenericName Comment Keywords; do
  grep -q "^$key=." "$desktop" 2>/dev/null && pass || fail "the desktop entry has no $key"
done
grep -q '^Keywords=.*Standard Mode;.*Advanced Mode;' "$desktop" && pass || fail "the recovery modes are not keywords"
if need desktop-file-validate; then
  # Office and Utility are both main categories, which the validator notes
  # as a hint (the entry may show in both menus, as it should); anything
  # else it says is a finding.
  out=$(desktop-file-validate "$desktop" 2>&1); status=$?
  findings=$(printf '%s\n' "$out" | grep -v 'hint: value "Office;Utility;" for key "Categories"' | grep .)
  if [ "$status" -ne 0 ] || [ -n "$findings" ]; then fail "desktop-file-validate: $out"; else pass; fi
fi

# --- AppStream ---------------------------------------------------------------
if need appstreamcli; then
  out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); status=$?
  if [ "$status" -ne 0 ]; then fail "appstreamcli validate: $out"; else pass; fi
  # Pedantic notes are reported, not failed: they are advice.
  printf '%s\n' "$out" | grep -E '^[IP]:' || true
fi
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" && pass || fail "metainfo launches another id"
grep -q '<project_license>AGPL-3.0-or-later</project_license>' "$metainfo" && pass || fail "metainfo names another licence"
if grep -q '<screenshot' "$metainfo"; then
  grep -q '<caption>' "$metainfo" && pass || fail "the screenshots have no captions"
fi
copyright="$prefix/share/doc/kavero-pdf-recovery/copyright"
grep -q '^License: AGPL-3+$' "$copyright" && grep -q 'GNU AFFERO GENERAL PUBLIC LICENSE' "$copyright" && pass ||
  fail "the copyright file lacks the GNU AGPL"

# --- Manual page and help agree ---------------------------------------------
page=$(gzip -dc "$man" 2>/dev/null)
[ -n "$page" ] && pass || fail "the manual page cannot be read"
if need groff; then
  warnings=$(printf '%s\n' "$page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] && pass || fail "groff warns about the manual page: $warnings"
fi
help=$("$bin" --help 2>&1) && pass || fail "$bin --help failed"
options_of() { grep -oE -- '(^|[^a-z-])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*$' | sort -u; }
help_options=$(printf '%s\n' "$help" | options_of)
man_options=$(printf '%s\n' "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g' | options_of)
if [ "$help_options" = "$man_options" ]; then pass
else fail "--help and the manual page list different options: $(diff <(echo "$help_options") <(echo "$man_options") | grep '^[<>]' | tr '\n' ' ')"; fi
help_exits=$(printf '%s\n' "$help" | sed -n '/^Exit status:/,/^$/p' | grep -oE '^  [0-9]+' | tr -d ' ' | tr '\n' ' ')
man_exits=$(printf '%s\n' "$page" | sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' | grep -oE '^\.B [0-9]+' | cut -c4- | tr '\n' ' ')
[ -n "$help_exits" ] && [ "$help_exits" = "$man_exits" ] && pass || fail "exit statuses differ: help '$help_exits', man '$man_exits'"
for word in repair preview; do
  printf '%s\n' "$page" | grep -q "fB$word\\\\fR" && pass || fail "the manual page does not describe '$word'"
done

# --- Bash completion --------------------------------------------------------
bash -n "$completion" && pass || fail "the bash completion does not parse"
complete_words() {  # words of a command line, the last one being completed
  bash -c '
    _init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}; }
    _filedir() { COMPREPLY+=("<files${1:+ }$1>"); }
    complete() { :; }
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _kavero_pdf_recovery
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" kavero-pdf-recovery "$@" | sort | tr '\n' ' '
}
expect_completion() {  # expected words... -- command line
  local expected=() got want
  while [ "$1" != -- ]; do expected+=("$1"); shift; done; shift
  got=$(complete_words "$@")
  want=$(printf '%s\n' "${expected[@]}" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] && pass || fail "completing '$*': got '$got', expected '$want'"
}
expect_completion repair report-merge report-summary '<files pdf>' -- re
expect_completion preview '<files pdf>' -- pre
expect_completion standard advanced -- repair --mode ''
expect_completion advanced -- preview --mode a
expect_completion --output -- repair --out
expect_completion --dest --dest-tree -- repair --de
expect_completion --output -- report-merge --o
expect_completion '<files>' -- report-summary ''
expect_completion --thumbnails -- preview --th
expect_completion '<files -d>' -- repair --dest ''
expect_completion '<files pdf>' -- repair --mode standard ''
expect_completion --help --version -- --

echo "$passed passed, $failures failed, $skipped skipped"
[ "$failures" -eq 0 ] || exit 1
[ "$skipped" -eq 0 ] || exit 77
exit 0
