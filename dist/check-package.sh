#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Checks the Debian package the way a user meets it: lintian finds no
# error, apt installs it with its dependencies, the program, its menu entry,
# icon and manual page are in place, and purging it leaves nothing behind.
# Installs and removes the package on this machine: meant for CI (as root)
# or a throwaway machine.
# Usage: check-package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
name=$(dpkg-deb -f "$deb" Package)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "== lintian"
lintian --fail-on error --info "$deb"

echo "== install"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -y -q -o DPkg::Lock::Timeout=600 install --no-install-recommends "$deb"
files=$(dpkg -L "$name")
for f in /usr/bin/kavero-pdf-recovery /usr/share/man/man1/kavero-pdf-recovery.1.gz \
         /usr/share/bash-completion/completions/kavero-pdf-recovery; do
  grep -qxF "$f" <<<"$files" || { echo "FAIL: the package lacks $f"; exit 1; }
done
grep -q '^/usr/share/applications/.*\.desktop$' <<<"$files" || { echo "FAIL: no desktop entry"; exit 1; }
grep -q '^/usr/share/icons/hicolor/48x48/apps/' <<<"$files" || { echo "FAIL: no icon"; exit 1; }
kavero-pdf-recovery --version
kavero-pdf-recovery --help >/dev/null
man -w kavero-pdf-recovery >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || { echo "FAIL: man does not find the page"; exit 1; }

echo "== purge"
$SUDO apt-get -y -q -o DPkg::Lock::Timeout=600 purge "$name"
left=""
while IFS= read -r f; do
  # Folders the package shares with others stay; its own files must go.
  if [ -e "$f" ] && [ ! -d "$f" ]; then left+="$f "; fi
done <<<"$files"
if [ -e "/usr/share/doc/$name" ]; then left+="/usr/share/doc/$name "; fi
[ -z "$left" ] || { echo "FAIL: left behind: $left"; exit 1; }
dpkg -s "$name" >/dev/null 2>&1 && { echo "FAIL: $name is still known to dpkg"; exit 1; }
echo "the package installs, works and leaves nothing behind"
