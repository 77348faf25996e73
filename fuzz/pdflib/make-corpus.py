#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes the seed corpus of fuzz_pdflib: small pages, each with something
the preview path draws or decodes (text, images, shadings, forms,
annotations, transparency) and most of them damaged the way real files are
(offsets off, table or trailer missing, streams cut, counts wrong).

    fuzz/pdflib/make-corpus.py fuzz/pdflib/corpus

Standard library only; the files are written byte for byte, so the corpus
does not change between runs. Three real pages sit beside them: gs-page.pdf
(Ghostscript, text, a triangle and an 8 x 8 image), gs-page-cut.pdf (its
first 1900 bytes) and groff-page-cut.pdf (a groff letter with the objects
of two of its three fonts cut out, so its table no longer fits).
"""

import os
import sys
import zlib


def build(objects, root=1, xref=True, trailer_extra="", offsets_shift=0, header="%PDF-1.7"):
    """A classic file: objects is {number: body}; the table may be left out
    or its offsets shifted."""
    out = bytearray(header.encode() + b"\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        body = objects[num]
        if isinstance(body, str):
            body = body.encode("latin-1")
        out += b"%d 0 obj\n" % num + body + b"\nendobj\n"
    size = max(objects) + 1
    if xref:
        start = len(out)
        out += b"xref\n0 %d\n" % size
        for num in range(size):
            if num in offsets:
                out += b"%010d 00000 n \n" % (offsets[num] + offsets_shift)
            else:
                out += b"0000000000 65535 f \n"
        out += b"trailer\n<< /Size %d /Root %d 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (
            size, root, trailer_extra.encode(), start)
    return bytes(out)


def stream(entries, data, length=None):
    if isinstance(data, str):
        data = data.encode("latin-1")
    n = len(data) if length is None else length
    return b"<< " + entries.encode() + b" /Length %d >>\nstream\n" % n + data + b"\nendstream"


def flate(data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    return zlib.compress(data, 9)


def page_doc(content, resources="", media="0 0 200 200", extra_page="", extra_objects=None, **kw):
    objects = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [%s] /Contents 4 0 R /Resources << %s >> %s >>"
           % (media, resources, extra_page),
        4: stream("/Filter /FlateDecode", flate(content)),
    }
    objects.update(extra_objects or {})
    return build(objects, **kw)


FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
TEXT = "BT /F1 18 Tf 20 150 Td (Kavero preview) Tj 0 -24 Td [(Kern) -250 (ing)] TJ ET"


def rgb_image(w, h):
    return b"".join(bytes([x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), (x ^ y) * 16 % 256])
                    for y in range(h) for x in range(w))


def corpus():
    files = {}

    # A sound page of text: the reference the others are damaged from.
    files["text-page.pdf"] = page_doc(TEXT, "/Font << /F1 5 0 R >>", extra_objects={5: FONT})

    # The same with every table offset off by 7: the library repairs.
    files["text-offsets-off.pdf"] = page_doc(TEXT, "/Font << /F1 5 0 R >>", extra_objects={5: FONT},
                                             offsets_shift=7)

    # No table and no trailer at all, the content stream cut mid-way.
    cut = page_doc(TEXT, "/Font << /F1 5 0 R >>", extra_objects={5: FONT}, xref=False)
    files["text-no-xref.pdf"] = cut
    whole = page_doc("q 1 0 0 rg 10 10 180 180 re f Q " + TEXT, "/Font << /F1 5 0 R >>",
                     extra_objects={5: FONT}, xref=False)
    files["content-cut.pdf"] = whole[: whole.index(b"stream\n") + 30]

    # Images: raw RGB, flate grey with a predictor, an image mask, an
    # indexed image with a soft mask; drawn on the page and decodable alone.
    img = rgb_image(16, 12)
    grey = bytes((x * 16) % 256 for y in range(10) for x in range(10))
    png_rows = b"".join(b"\x00" + grey[r * 10:(r + 1) * 10] for r in range(10))
    mask = bytes([0b10101010, 0b01010101] * 8)
    files["images.pdf"] = page_doc(
        "q 80 0 0 60 10 10 cm /Im1 Do Q q 50 0 0 50 100 10 cm /Im2 Do Q "
        "q 0 0 1 rg 40 0 0 40 10 120 cm /Im3 Do Q q 60 0 0 60 120 120 cm /Im4 Do Q",
        "/XObject << /Im1 5 0 R /Im2 6 0 R /Im3 7 0 R /Im4 8 0 R >>",
        extra_objects={
            5: stream("/Type /XObject /Subtype /Image /Width 16 /Height 12 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8", img),
            6: stream("/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 10 >>",
                      flate(png_rows)),
            7: stream("/Type /XObject /Subtype /Image /Width 16 /Height 8 /ImageMask true "
                      "/BitsPerComponent 1 /Decode [1 0]", mask),
            8: stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 "
                      "/ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFF00>] "
                      "/BitsPerComponent 2 /SMask 9 0 R", bytes([0x1B, 0xE4, 0x1B, 0xE4])),
            9: stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8", bytes(range(0, 256, 16))),
        })

    # An image whose data is shorter than it declares, and one in CMYK
    # with a Decode array; the table is missing.
    files["images-short-data.pdf"] = page_doc(
        "q 100 0 0 100 10 10 cm /Im1 Do Q q 50 0 0 50 120 120 cm /Im2 Do Q",
        "/XObject << /Im1 5 0 R /Im2 6 0 R >>",
        extra_objects={
            5: stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter /FlateDecode", flate(img)),
            6: stream("/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                      "/Decode [1 0 1 0 1 0 1 0]", bytes(range(16))),
        }, xref=False)

    # Vector drawing: paths, a clip, dashes, an axial shading, a
    # transparency ExtGState and a form XObject drawn twice.
    files["vector-shading.pdf"] = page_doc(
        "q 2 w [4 2] 0 d 0.2 0.4 0.8 RG 10 10 m 190 10 l 100 190 l h S Q "
        "q 20 20 160 160 re W n /Sh1 sh Q "
        "q /GS1 gs 1 0 0 rg 50 50 100 100 re f Q "
        "q 0.5 0 0 0.5 0 0 cm /Fm1 Do Q q -0.5 0 0 0.5 200 100 cm /Fm1 Do Q",
        "/Shading << /Sh1 5 0 R >> /ExtGState << /GS1 << /ca 0.5 /CA 0.5 /BM /Multiply >> >> "
        "/XObject << /Fm1 6 0 R >>",
        extra_objects={
            5: "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 200] "
               "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
               "/Extend [true true] >>",
            6: stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                      "0 1 0 rg 10 10 m 100 190 l 190 10 l f"),
        })

    # Pages inherit their box, resources and rotation; one page has a crop
    # box, one names a missing content stream, one kid is no page at all.
    objects = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R 8 0 R] /Count 4 /MediaBox [0 0 300 150] "
           "/Resources << /Font << /F1 5 0 R >> >> /Rotate 90 >>",
        3: "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
        4: "<< /Type /Page /Parent 2 0 R /CropBox [10 10 200 100] /Rotate 180 /Contents 6 0 R >>",
        5: FONT,
        6: stream("", TEXT),
        7: "<< /Type /Page /Parent 2 0 R /Contents 99 0 R >>",
        8: "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
    }
    files["inherited-tree.pdf"] = build(objects)

    # The tree claims far more pages than it has, and loops back on itself.
    objects = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 100000 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >>",
        4: stream("", TEXT),
        5: FONT,
        6: "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 50000 >>",
    }
    files["tree-count-lies.pdf"] = build(objects)

    # Object stream and cross-reference stream (PDF 1.5), sound.
    inner = [(5, FONT), (3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> >> >>")]
    head = b""
    body = b""
    for num, text in inner:
        head += b"%d %d " % (num, len(body))
        body += text.encode() + b"\n"
    objstm = stream("/Type /ObjStm /N %d /First %d /Filter /FlateDecode" % (len(inner), len(head)),
                    flate(head + body))
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    plain = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             4: stream("", TEXT), 6: objstm}
    for num in sorted(plain):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + plain[num] + b"\nendobj\n"
    xref_at = len(out)
    rows = b""
    for num in range(8):
        if num in offsets:
            rows += bytes([1]) + offsets[num].to_bytes(3, "big") + b"\x00"
        elif num in (3, 5):
            rows += bytes([2]) + (6).to_bytes(3, "big") + bytes([0 if num == 5 else 1])
        elif num == 7:
            rows += bytes([1]) + xref_at.to_bytes(3, "big") + b"\x00"
        else:
            rows += b"\x00\x00\x00\x00\xff"
    out += b"7 0 obj\n" + stream("/Type /XRef /Size 8 /W [1 3 1] /Root 1 0 R /Filter /FlateDecode",
                                  flate(rows)) + b"\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref_at
    files["objstm-xrefstm.pdf"] = bytes(out)

    # A text page with an annotation with its own appearance, and a broken
    # embedded TrueType font (its data is not a font).
    files["annot-broken-font.pdf"] = page_doc(
        "BT /F2 14 Tf 10 100 Td (broken font) Tj ET " + TEXT,
        "/Font << /F1 5 0 R /F2 6 0 R >>",
        extra_page="/Annots [8 0 R]",
        extra_objects={
            5: FONT,
            6: "<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 32 /LastChar 126 "
               "/Widths [] /FontDescriptor 7 0 R >>",
            7: "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] "
               "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 9 0 R >>",
            8: "<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /AP << /N 10 0 R >> /C [1 0 0] >>",
            9: stream("/Length1 64", b"\x00\x01\x00\x00" + bytes(range(60))),
            10: stream("/Type /XObject /Subtype /Form /BBox [0 0 60 60]", "1 0 0 RG 4 w 2 2 56 56 re S"),
        })

    # A Type3 font drawing its glyphs with paths, and a tiling pattern.
    files["type3-pattern.pdf"] = page_doc(
        "BT /T3 40 Tf 20 120 Td (aba) Tj ET q /Pattern cs /P1 scn 10 10 180 80 re f Q",
        "/Font << /T3 5 0 R >> /Pattern << /P1 6 0 R >>",
        extra_objects={
            5: "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
               "/CharProcs << /a 7 0 R /b 8 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
               "/FirstChar 97 /LastChar 98 /Widths [1000 1000] >>",
            6: stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                      "/Resources << >>", "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f"),
            7: stream("", "1000 0 0 0 1000 1000 d1 0 0 m 1000 0 l 500 1000 l f"),
            8: stream("", "1000 0 0 0 1000 1000 d1 100 100 800 800 re f"),
        })

    # An encryption dictionary the library cannot use, and a file that is
    # only a header and a cut object.
    files["encrypt-unknown.pdf"] = page_doc(
        TEXT, "/Font << /F1 5 0 R >>", extra_objects={5: FONT, 6: "<< /Filter /Unknown /V 9 /R 9 >>"},
        trailer_extra="/Encrypt 6 0 R /ID [<00> <00>] ")
    files["header-only.pdf"] = b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pag"

    # A large page with a huge declared image: the limits refuse it.
    files["huge-image-declared.pdf"] = page_doc(
        "q 14000 0 0 14000 0 0 cm /Im1 Do Q", "/XObject << /Im1 5 0 R >>", media="0 0 14400 14400",
        extra_objects={5: stream("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 "
                                 "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                 flate(b"\x80" * 3000))})
    return files


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in sorted(corpus().items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print("%-28s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
