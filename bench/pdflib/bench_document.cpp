// SPDX-License-Identifier: AGPL-3.0-or-later
#include "bench_document.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pdf_builder.h"

namespace kavero::bench {

namespace {

using testpdf::PdfBuilder;

// US Letter in points (8.5 x 11 inches at 72 per inch) with a 54-point margin, which leaves 504
// points of text width.
constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
constexpr double kMargin = 54;

// None of these words contains a parenthesis or a backslash, so Sentence output goes into PDF
// string literals unescaped.
const char* const kWords[] = {
    "recovery", "document", "object", "stream", "cross-reference", "table", "page", "tree", "catalog", "trailer",
    "repair", "engine", "damaged", "offset", "byte", "scan", "index", "header", "the", "a", "of", "and", "to", "in",
    "is", "that", "for", "with", "as", "by", "file", "reader", "viewer", "font", "image", "content", "resource",
    "dictionary", "number", "generation", "free", "entry", "value", "name", "array", "string", "filter", "decode"};

// Deterministic pseudo-random numbers, so every run renders the same pages.
class Random {
public:
    // A linear congruential generator modulo 2^32 (unsigned wrap-around is defined). Next drops
    // the low 8 bits, which repeat with short periods, and returns the upper 24.
    explicit Random(unsigned seed) : m_n(seed) {}
    unsigned Next() {
        m_n = m_n * 1664525u + 1013904223u;
        return m_n >> 8;
    }
    // An inclusive range: Range(8, 14) returns one of 8..14 via Next() % 7. hi must not be below
    // lo.
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<unsigned>(hi - lo + 1)); }

private:
    unsigned m_n;
};

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Words are joined by single spaces with no trailing one, and zero words give an empty string.
// Each word consumes one Next, so later output depends on how many words came before.
std::string Sentence(Random& random, int words) {
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i > 0) out += ' ';
        out += kWords[random.Next() % (sizeof kWords / sizeof kWords[0])];
    }
    return out;
}

// Procedural photograph: smooth colour fields, a sun, some noise.
QImage MakePhoto(int w, int h, unsigned seed) {
    // The sun's centre is drawn before the noise, so one seed always gives the same image. The
    // centre lies in the middle half of the width, between a fifth and a half of the height.
    QImage image(w, h, QImage::Format_RGB888);
    Random random(seed);
    const double cx = random.Range(w / 4, 3 * w / 4), cy = random.Range(h / 5, h / 2);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // The sky value goes from 0 at the top row to nearly 1 at the bottom, so red rises
            // from 90 to about 210 and blue falls from 220 to about 70. Within 40 pixels of the
            // centre, red gains 120 and green gains 90. Noise of -10..+10 is added to each channel
            // before clamping to 0..255.
            const double sky = static_cast<double>(y) / h;
            const double d = std::hypot(x - cx, y - cy);
            double r = 90 + 120 * sky + (d < 40 ? 120 : 0);
            double g = 140 + 60 * std::sin(x * 0.02 + seed) + (d < 40 ? 90 : 0);
            double b = 220 - 150 * sky;
            const int noise = static_cast<int>(random.Next() % 21) - 10;
            line[3 * x] = static_cast<uchar>(std::clamp(r + noise, 0.0, 255.0));
            line[3 * x + 1] = static_cast<uchar>(std::clamp(g + noise, 0.0, 255.0));
            line[3 * x + 2] = static_cast<uchar>(std::clamp(b + noise, 0.0, 255.0));
        }
    }
    return image;
}

// Returns the object number of one photograph stored as an image XObject. JPEG at quality 85 is
// tried first; if Qt cannot write it, the raw RGB rows are deflated instead. jpeg is only ever set
// to true.
int AddPhoto(PdfBuilder& builder, int w, int h, unsigned seed, bool& jpeg) {
    const QImage photo = MakePhoto(w, h, seed);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    const std::string size = "/Width " + std::to_string(w) + " /Height " + std::to_string(h);
    if (writer.write(photo)) {
        jpeg = true;
        return builder.AddStream("/Type /XObject /Subtype /Image " + size +
                                     " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                 std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
    }
    std::string raw;
    // Only 3 * w bytes per row are copied, leaving out scan-line padding, so the stream holds
    // exactly w * h * 3 bytes for the declared Width, Height and 8-bit RGB.
    for (int y = 0; y < h; ++y)
        raw.append(reinterpret_cast<const char*>(photo.constScanLine(y)), static_cast<std::size_t>(w) * 3);
    return builder.AddStream("/Type /XObject /Subtype /Image " + size +
                                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                             testpdf::Deflate(raw));
}

// Everything is drawn between q and Q, so the colours, line widths and dash pattern set here stay
// off the rest of the page. The 12 bars are 10 to 95% of h tall; with w = 300 each slot is 25 wide
// and each bar 19, inset by 3 points.
void AddBarChart(std::string& c, Random& random, double x, double y, double w, double h) {
    c += "q 0.2 w 0 0 0 RG " + Num(x) + " " + Num(y) + " m " + Num(x) + " " + Num(y + h) + " l S ";
    c += Num(x) + " " + Num(y) + " m " + Num(x + w) + " " + Num(y) + " l S ";
    const int bars = 12;
    const double step = w / bars;
    for (int i = 0; i < bars; ++i) {
        const double bh = h * random.Range(10, 95) / 100.0;
        c += Num(0.2 + 0.05 * (i % 4)) + " " + Num(0.4 + 0.04 * (i % 6)) + " 0.8 rg " + Num(x + i * step + 3) + " " +
             Num(y) + " " + Num(step - 6) + " " + Num(bh) + " re f ";
    }
    // A smooth trend line over the bars, and dashed grid lines.
    c += "1 0.4 0 RG 1.5 w " + Num(x) + " " + Num(y + h * 0.3) + " m ";
    // The four cubic segments join end to end, starting at 30% of the height, and each ends where
    // the next begins.
    for (int i = 0; i < 4; ++i) {
        const double x0 = x + w * i / 4, x1 = x + w * (i + 1) / 4;
        c += Num(x0 + w / 12) + " " + Num(y + h * (0.2 + 0.15 * (i % 3))) + " " + Num(x1 - w / 12) + " " +
             Num(y + h * (0.7 - 0.1 * i)) + " " + Num(x1) + " " + Num(y + h * (0.4 + 0.1 * (i % 2))) + " c ";
    }
    c += "S [3 2] 0 d 0.5 g 0.3 w ";
    for (int i = 1; i <= 4; ++i) c += Num(x) + " " + Num(y + h * i / 5) + " m " + Num(x + w) + " " + Num(y + h * i / 5) + " l S ";
    c += "Q ";
}

void AddPieChart(std::string& c, double cx, double cy, double r) {
    // Four sectors, each a quarter circle drawn as one Bezier arc.
    const double k = 0.5523 * r;
    const char* colours[] = {"0.9 0.3 0.2", "0.2 0.6 0.3", "0.2 0.4 0.8", "0.9 0.8 0.2"};
    c += "q 1 G 1.5 w ";
    for (int q = 0; q < 4; ++q) {
        const double a0 = q * M_PI / 2, a1 = a0 + M_PI / 2;
        const double x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
        const double x3 = cx + r * std::cos(a1), y3 = cy + r * std::sin(a1);
        const double x1 = x0 - k * std::sin(a0), y1 = y0 + k * std::cos(a0);
        const double x2 = x3 + k * std::sin(a1), y2 = y3 - k * std::cos(a1);
        // Each sector moves to the centre, draws a line to the arc's start, then the arc, closes
        // with h, and B fills it in the sector colour and strokes it in the white set by 1 G.
        c += std::string(colours[q]) + " rg " + Num(cx) + " " + Num(cy) + " m " + Num(x0) + " " + Num(y0) + " l " +
             Num(x1) + " " + Num(y1) + " " + Num(x2) + " " + Num(y2) + " " + Num(x3) + " " + Num(y3) + " c h B ";
    }
    c += "Q ";
}

// The column width always spreads the table over the full text width, so five columns get 504 / 5
// = 100.8 points. Row 0 is a shaded header with one F2 word per cell; the body cells hold numbers
// from 100 to 99999. For 12 rows, y receives top - 12 * 14 - 18 = top - 186.
void AddTable(std::string& c, Random& random, double x, double top, int rows, int cols, double& y) {
    const double rowH = 14, colW = (kPageWidth - 2 * kMargin) / cols;
    c += "q 0.92 g " + Num(x) + " " + Num(top - rowH) + " " + Num(colW * cols) + " " + Num(rowH) + " re f Q ";
    c += "q 0.4 w 0 G ";
    for (int r = 0; r <= rows; ++r) c += Num(x) + " " + Num(top - r * rowH) + " m " + Num(x + colW * cols) + " " + Num(top - r * rowH) + " l ";
    for (int k = 0; k <= cols; ++k) c += Num(x + k * colW) + " " + Num(top) + " m " + Num(x + k * colW) + " " + Num(top - rows * rowH) + " l ";
    c += "S Q BT ";
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < cols; ++k) {
            const std::string font = r == 0 ? "/F2 8 Tf " : "/F1 8 Tf ";
            const std::string text = r == 0 ? Sentence(random, 1) : std::to_string(random.Range(100, 99999));
            c += font + "1 0 0 1 " + Num(x + k * colW + 3) + " " + Num(top - (r + 1) * rowH + 4) + " Tm (" + text + ") Tj ";
        }
    }
    c += "ET ";
    y = top - rows * rowH - 18;
}

// Lays out one page from the top margin downward, tracking the current baseline in y. page % 5
// picks a block after the first paragraph: 1 gives charts, 2 a table, 3 a code block, 0 and 4
// nothing. A photograph, when asked for, follows that block, and the last paragraph fills the rest
// of the page.
std::string PageContent(Random& random, int page, int photoCount, bool withPhoto) {
    std::string c;
    double y = kPageHeight - kMargin;
    // Running head and rule.
    c += "BT /F2 9 Tf 1 0 0 1 " + Num(kMargin) + " " + Num(y) + " Tm (Kavero benchmark document) Tj ET ";
    c += "q 0.5 w " + Num(kMargin) + " " + Num(y - 4) + " m " + Num(kPageWidth - kMargin) + " " + Num(y - 4) + " l S Q ";
    y -= 30;
    c += "BT /F3 16 Tf 1 0 0 1 " + Num(kMargin) + " " + Num(y) + " Tm (" + std::to_string(page) + ". " +
         Sentence(random, 4) + ") Tj ET ";
    y -= 24;

    const int kind = page % 5;
    // Lines stop once y reaches kMargin + 20 (74 points), so paragraph(60) just fills whatever
    // space is left. y drops by 12 per line to match the 12-point leading set with TL.
    auto paragraph = [&](int lines) {
        c += "BT /F1 10 Tf 12 TL 1 0 0 1 " + Num(kMargin) + " " + Num(y) + " Tm ";
        for (int i = 0; i < lines && y > kMargin + 20; ++i, y -= 12) c += "(" + Sentence(random, random.Range(11, 14)) + ") Tj T* ";
        c += "ET ";
        y -= 8;
    };
    paragraph(random.Range(8, 14));
    if (kind == 1) {
        AddBarChart(c, random, kMargin + 20, y - 180, 300, 170);
        AddPieChart(c, kPageWidth - kMargin - 90, y - 90, 70);
        y -= 200;
    } else if (kind == 2) {
        AddTable(c, random, kMargin, y, 12, 5, y);
    } else if (kind == 3) {
        c += "q 0.95 g " + Num(kMargin) + " " + Num(y - 110) + " " + Num(kPageWidth - 2 * kMargin) + " 112 re f Q ";
        c += "BT /F4 8.5 Tf 10 TL 1 0 0 1 " + Num(kMargin + 6) + " " + Num(y - 10) + " Tm ";
        // The parentheses are escaped with backslashes (written \\( in C++) so they stay text
        // inside the PDF string literal.
        for (int i = 0; i < 10; ++i) c += "(    if \\(offset > length\\) return " + Sentence(random, 3) + "; // " + std::to_string(i) + ") Tj T* ";
        c += "ET ";
        y -= 124;
    }
    if (withPhoto) {
        const double h = 180, w = 270;
        // The unit image is scaled to 270 x 180 points by cm. page % photoCount cycles through the
        // shared photographs.
        c += "q " + Num(w) + " 0 0 " + Num(h) + " " + Num(kMargin) + " " + Num(y - h) + " cm /Im" +
             std::to_string(page % photoCount) + " Do Q ";
        c += "BT /F5 9 Tf 1 0 0 1 " + Num(kMargin + w + 12) + " " + Num(y - 20) + " Tm (Figure " + std::to_string(page) +
             ": " + Sentence(random, 3) + ") Tj ET ";
        y -= h + 16;
    }
    paragraph(60);
    c += "BT /F1 9 Tf 1 0 0 1 " + Num(kPageWidth / 2 - 6) + " " + Num(kMargin / 2) + " Tm (" + std::to_string(page) + ") Tj ET ";
    return c;
}

}  // namespace

// Object numbers for the catalog and the page tree are reserved first, so each page can name its
// parent before the tree is written; both are filled with Set once all kids are known. All pages
// share one resources object holding five standard fonts and four 640 x 427 photographs.
bool WriteBenchDocument(const std::filesystem::path& path, int nPages, DocumentStats& stats) {
    PdfBuilder builder;
    const int catalog = builder.Reserve();
    const int tree = builder.Reserve();
    const int f1 = testpdf::AddStandardFont(builder, "Times-Roman");
    const int f2 = testpdf::AddStandardFont(builder, "Helvetica");
    const int f3 = testpdf::AddStandardFont(builder, "Helvetica-Bold");
    const int f4 = testpdf::AddStandardFont(builder, "Courier");
    const int f5 = testpdf::AddStandardFont(builder, "Times-Italic");
    const int photoCount = 4;
    std::string xobjects;
    for (int i = 0; i < photoCount; ++i) {
        const int image = AddPhoto(builder, 640, 427, 11u + static_cast<unsigned>(i), stats.bJpegImages);
        xobjects += "/Im" + std::to_string(i) + " " + std::to_string(image) + " 0 R ";
    }
    const std::string resources = "<< /Font << /F1 " + std::to_string(f1) + " 0 R /F2 " + std::to_string(f2) +
                                  " 0 R /F3 " + std::to_string(f3) + " 0 R /F4 " + std::to_string(f4) + " 0 R /F5 " +
                                  std::to_string(f5) + " 0 R >> /XObject << " + xobjects + ">> >>";
    const int resourcesNum = builder.Add(resources);

    // One generator serves all pages, so changing what one page draws shifts the content of every
    // later page.
    Random random(2024);
    std::string kids;
    for (int page = 1; page <= nPages; ++page) {
        // Pages 4, 12, 20 and so on get a photograph: 13 of them for 100 pages. nImages counts
        // these pages, not the four image objects, and is added to rather than set.
        const bool withPhoto = page % 8 == 4;  // a photograph every eighth page
        const int content = builder.AddStream("/Filter /FlateDecode",
                                              testpdf::Deflate(PageContent(random, page, photoCount, withPhoto)));
        const int pageNum = builder.Add("<< /Type /Page /Parent " + std::to_string(tree) +
                                        " 0 R /MediaBox [0 0 612 792] /Resources " + std::to_string(resourcesNum) +
                                        " 0 R /Contents " + std::to_string(content) + " 0 R >>");
        kids += std::to_string(pageNum) + " 0 R ";
        if (withPhoto) ++stats.nImages;
    }
    builder.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(nPages) + " >>");
    builder.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    // stats is filled even when writing fails; the return value only reports whether the bytes
    // were written.
    const std::string bytes = builder.Build(catalog);
    stats.nPages = nPages;
    stats.nBytes = bytes.size();
    return testpdf::WriteBytes(path, bytes);
}

}  // namespace kavero::bench
