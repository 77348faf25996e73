#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes PDFs the way most people's PDFs are made, with the real writers of
# Debian packages, from text shipped in Debian packages, in several
# languages: Chromium's "Save as PDF" (Skia), WeasyPrint, LibreOffice Writer,
# Calc and Impress, cairo (pdftocairo and python3-cairo) and img2pdf of JPEG
# photos. scripts/fidelity.py --words measures recovery on them.
#
# Usage: scripts/make-office-docs.sh OUTDIR
# Needs the packages of scripts/fidelity-docs.sh. The same package versions
# give the same documents: the same sizes and text; WeasyPrint's and
# python3-cairo's byte for byte, the others differ in the dates and file
# identifiers they stamp.
# Each PDF is named WRITER-LANGUAGE-SOURCE.pdf; OUTDIR/manifest.tsv lists
# writer, language, pages and source of each.
set -euo pipefail
OUT=${1:?usage: make-office-docs.sh OUTDIR}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
WORK="$OUT/.work"
rm -rf "$WORK"
mkdir -p "$WORK"
# Only this set in OUTDIR: documents of an earlier set would be measured too.
rm -f "$OUT"/{chromium,weasyprint,writer,calc,impress,cairo,img2pdf}-*.pdf "$OUT/manifest.tsv"
REF=/usr/share/debian-reference
export LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH=1700000000

# A writer that fails leaves its documents out and says so; the others go on.
note() { echo "make-office-docs: $*" >&2; }

# Chromium (Skia): Type0 fonts, Identity-H, original glyph numbers.
chromium_pdf() { # source.html target.pdf
  local profile="$WORK/chromium-profile"
  rm -rf "$profile"
  timeout 300 chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --no-pdf-header-footer --print-to-pdf="$2" "file://$1" \
    >/dev/null 2>&1 || note "chromium failed on $1"
}
chromium_pdf "$REF/pr01.de.html" "$OUT/chromium-de-debref-preface.pdf"
chromium_pdf "$REF/pr01.fr.html" "$OUT/chromium-fr-debref-preface.pdf"
chromium_pdf "$REF/ch08.it.html" "$OUT/chromium-it-debref-i18n.pdf"
chromium_pdf "$REF/apa.id.html" "$OUT/chromium-id-debref-appendix.pdf"
chromium_pdf /usr/share/doc/groff-base/html/mom/definitions.html "$OUT/chromium-en-groff-mom-definitions.pdf"
chromium_pdf /usr/share/doc/xfig/html/drawing.html "$OUT/chromium-en-xfig-drawing.pdf"

# WeasyPrint: Type0 fonts too, through its own subsetter.
weasy_pdf() { # source.html target.pdf
  timeout 600 weasyprint -q "$1" "$2" >/dev/null 2>&1 || note "weasyprint failed on $1"
}
weasy_pdf "$REF/pr01.es.html" "$OUT/weasyprint-es-debref-preface.pdf"
weasy_pdf "$REF/pr01.pt.html" "$OUT/weasyprint-pt-debref-preface.pdf"
weasy_pdf "$REF/ch08.en.html" "$OUT/weasyprint-en-debref-i18n.pdf"
weasy_pdf /usr/share/doc/xfig/html/editing.html "$OUT/weasyprint-en-xfig-editing.pdf"

# LibreOffice: Writer documents from HTML (Writer's own HTML import) and a
# Word file, Calc spreadsheets from CSV, Impress slides from a flat ODP made
# from a chapter's headings and paragraphs. A private profile, so that no
# other LibreOffice on the machine is disturbed.
LO=(soffice --headless --norestore "-env:UserInstallation=file://$WORK/lo-profile")
mkdir -p "$WORK/lo"
cp "$REF/ch08.de.html" "$WORK/lo/writer-de-debref-i18n.html"
cp "$REF/pr01.it.html" "$WORK/lo/writer-it-debref-preface.html"
cp "$REF/apa.fr.html" "$WORK/lo/writer-fr-debref-appendix.html"
cp "$REF/pr01.id.html" "$WORK/lo/writer-id-debref-preface.html"
cp /usr/share/distro-info/debian.csv "$WORK/lo/calc-en-debian-releases.csv"
cp /usr/share/distro-info/ubuntu.csv "$WORK/lo/calc-en-ubuntu-releases.csv"
cp /usr/share/doc/asymptote/examples/diatom.csv "$WORK/lo/calc-en-diatom.csv"
python3 - "$REF/ch05.de.html" "$WORK/lo/impress-de-debref-network.fodp" \
           "$REF/ch03.es.html" "$WORK/lo/impress-es-debref-init.fodp" <<'EOF'
# A slide per section: its heading as title, its first paragraphs as items.
import html.parser, sys
from xml.sax.saxutils import escape

class Sections(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.sections, self.tag, self.text = [], None, ''
    def handle_starttag(self, tag, attrs):
        if tag in ('h2', 'h3', 'p'):
            self.tag, self.text = tag, ''
    def handle_endtag(self, tag):
        if tag == self.tag:
            text = ' '.join(self.text.split())
            if tag != 'p':
                self.sections.append((text, []))
            elif self.sections and text:
                self.sections[-1][1].append(text)
            self.tag = None
    def handle_data(self, data):
        if self.tag:
            self.text += data

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"')
args = sys.argv[1:]
for source, target in zip(args[::2], args[1::2]):
    parser = Sections()
    parser.feed(open(source, encoding='utf-8').read())
    slides = [(t, ps) for t, ps in parser.sections if t and ps][:14]
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<office:document %s office:version="1.3" '
           'office:mimetype="application/vnd.oasis.opendocument.presentation">' % NS,
           '<office:automatic-styles>',
           '<style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" '
           'fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>',
           '<style:style style:name="bg" style:family="graphic"><style:graphic-properties draw:fill="solid" '
           'draw:fill-color="#dde8f4" draw:stroke="none"/></style:style>',
           '<style:style style:name="ti" style:family="presentation"><style:graphic-properties draw:fill="none" '
           'draw:stroke="none"/><style:text-properties fo:font-size="28pt" fo:font-weight="bold" '
           'style:font-name="Liberation Sans"/></style:style>',
           '<style:style style:name="ol" style:family="presentation"><style:graphic-properties draw:fill="none" '
           'draw:stroke="none"/><style:text-properties fo:font-size="14pt" '
           'style:font-name="Liberation Serif"/></style:style>',
           '</office:automatic-styles>',
           '<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/>'
           '</office:master-styles>',
           '<office:body><office:presentation>']
    for n, (title, paragraphs) in enumerate(slides):
        items = ''.join('<text:list-item><text:p>%s</text:p></text:list-item>' % escape(p[:320])
                        for p in paragraphs[:3])
        out.append('<draw:page draw:name="s%d" draw:master-page-name="Default">'
                   '<draw:rect draw:style-name="bg" svg:x="0cm" svg:y="0cm" svg:width="28cm" svg:height="3.4cm"/>'
                   '<draw:frame presentation:style-name="ti" presentation:class="title" svg:x="1cm" svg:y="0.6cm" '
                   'svg:width="26cm" svg:height="2.4cm"><draw:text-box><text:p>%s</text:p></draw:text-box>'
                   '</draw:frame><draw:frame presentation:style-name="ol" presentation:class="outline" svg:x="1cm" '
                   'svg:y="4cm" svg:width="26cm" svg:height="11cm"><draw:text-box><text:list>%s</text:list>'
                   '</draw:text-box></draw:frame></draw:page>' % (n + 1, escape(title), items))
    out.append('</office:presentation></office:body></office:document>')
    with open(target, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out))
EOF
(
  cd "$WORK/lo"
  timeout 600 "${LO[@]}" --infilter="HTML (StarWriter)" --convert-to odt writer-*.html >/dev/null 2>&1 ||
    note "LibreOffice failed to import HTML"
  timeout 600 "${LO[@]}" --infilter="Text - txt - csv (StarCalc):44,34,76,1" --convert-to ods calc-*.csv \
    >/dev/null 2>&1 || note "LibreOffice failed to import CSV"
  timeout 900 "${LO[@]}" --convert-to pdf --outdir "$OUT" writer-*.odt calc-*.ods impress-*.fodp \
    >/dev/null 2>&1 || note "LibreOffice failed to export PDF"
)

# cairo: pdftocairo of a pdfTeX document (Czech), and python3-cairo (Debian's
# own python3, whatever python3 comes first on PATH) writing the French Debian
# Reference's text.
timeout 300 pdftocairo -pdf /usr/share/doc/texlive-doc/generic/enctex/encdoc.pdf "$OUT/cairo-cs-enctex-doc.pdf" ||
  note "pdftocairo failed"
/usr/bin/python3 - "$REF/debian-reference.fr.txt.gz" "$OUT/cairo-fr-debref-text.pdf" <<'EOF' || note "python3-cairo failed"
# Lines of the text on A4 pages, headings in bold sans, the rest in serif.
import cairo, gzip, sys
lines = gzip.open(sys.argv[1], 'rt', encoding='utf-8').read().splitlines()[600:1000]
surface = cairo.PDFSurface(sys.argv[2], 595, 842)
surface.set_metadata(cairo.PDFMetadata.CREATE_DATE, '2023-11-14T22:13:20Z')
ctx = cairo.Context(surface)
y = 60
for line in lines:
    if y > 790:
        ctx.show_page()
        y = 60
    heading = line and not line.startswith(' ') and line[0].isdigit()
    ctx.select_font_face('DejaVu Sans' if heading else 'DejaVu Serif', cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if heading else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(12 if heading else 10)
    ctx.move_to(50, y)
    ctx.show_text(line.rstrip())
    y += 16 if heading else 13
surface.finish()
EOF

# img2pdf: JPEG photos as they are (DCTDecode), one a page.
BG=/usr/share/backgrounds/mate/nature
timeout 300 img2pdf -o "$OUT/img2pdf-none-mate-nature.pdf" "$BG/Aqua.jpg" "$BG/Garden.jpg" "$BG/LadyBird.jpg" \
  "$BG/GreenMeadow.jpg" || note "img2pdf failed"
timeout 300 img2pdf -o "$OUT/img2pdf-none-mate-flower.pdf" "$BG/FreshFlower.jpg" \
  /usr/share/backgrounds/mate/desktop/GreenTraditional.jpg || note "img2pdf failed"

rm -rf "$WORK"
printf 'file\twriter\tlanguage\tpages\n' > "$OUT/manifest.tsv"
for pdf in "$OUT"/*.pdf; do
  name=$(basename "$pdf")
  IFS=- read -r writer language _ <<< "$name"
  pages=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  printf '%s\t%s\t%s\t%s\n' "$name" "$writer" "$language" "${pages:-0}" >> "$OUT/manifest.tsv"
done
cat "$OUT/manifest.tsv"
