#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs every Debian package needed to build, test, benchmark and look at
# Kavero PDF Recovery, non-interactively. Safe to run again.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake pkg-config ninja-build git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # core libraries
  zlib1g-dev
  libmupdf-dev libfreetype-dev libharfbuzz-dev libjbig2dec0-dev
  libopenjp2-7-dev libjpeg-dev libgumbo-dev libmujs-dev
  # user interface
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev xdg-utils
  fonts-dejavu-core
  # free fonts that draw recovered text (metric-compatible with Arial, Times
  # New Roman, Courier New, Calibri and Cambria), and the system's font lookup
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea libfontconfig-dev
  # word lists: the language statistics that tell which codes of a lost font
  # read as text are built from them at build time (rescue/codes)
  python3 wamerican wngerman wfrench wspanish witalian wportuguese wdutch
  wswedish wdanish wnorwegian wcatalan wpolish wgalician-minimos wesperanto
  # peers the benchmarks compare against, and tools to check outputs
  qpdf mupdf-tools poppler-utils
  xvfb xauth
  # installing and packaging: the scalable icon, the Debian package and the
  # validators of what gets installed
  qt6-svg-dev dpkg-dev file lintian desktop-file-utils appstream groff-base
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q -o DPkg::Lock::Timeout=600
$SUDO apt-get -y -q -o DPkg::Lock::Timeout=600 \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
  install --no-install-recommends "${PACKAGES[@]}"
