#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs a set of Debian -doc packages whose PDFs come from many writers
# (pdfTeX, groff's gropdf, Ghostscript, ReportLab, htmldoc, Apache FOP,
# ImageMagick, dblatex, doxygen), for scripts/fidelity.py and the benchmarks,
# and what scripts/make-office-docs.sh needs.
set -euo pipefail
PACKAGES=(
  asymptote-doc dblatex-doc docbook-xsl-doc-pdf python-reportlab-doc groff
  gnuplot-doc maxima-doc xfig-doc gle-doc doxygen-doc r-doc-pdf
  # latex and dvipdfmx, for documents whose page trees mix pages and nodes
  texlive-latex-base texlive-binaries
  # scripts/make-office-docs.sh: the writers most people's PDFs come from,
  # Debian's manuals in several languages (their PDFs lie outside
  # /usr/share/doc, so that the set above stays as it is), CSV files, photos
  chromium weasyprint python3-cairo img2pdf
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  debian-reference-en debian-reference-de debian-reference-fr debian-reference-es
  debian-reference-it debian-reference-pt debian-reference-id
  distro-info-data mate-backgrounds texlive-base
  # the peers and the renderer the comparison uses
  qpdf mupdf-tools poppler-utils ghostscript
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q -o DPkg::Lock::Timeout=600
$SUDO apt-get -y -q -o DPkg::Lock::Timeout=600 install --no-install-recommends "${PACKAGES[@]}"
