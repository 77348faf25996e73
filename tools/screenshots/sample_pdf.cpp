// SPDX-License-Identifier: AGPL-3.0-or-later
#include "sample_pdf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace kavero::sample {

namespace {

std::string Num(int n)
{
    return std::to_string(n);
}

// A small landscape: a sky that fades towards the horizon, a sun and two
// rows of hills; the seed turns the colours and moves the sun.
std::string ImagePixels(int w, int h, int seed)
{
    std::string data;
    data.reserve(static_cast<std::size_t>(w) * h * 3);
    // seed % 4 puts the sun at 0.25, 0.40, 0.55 or 0.70 of the width, e.g. w = 100 and seed 5 give
    // sunX = 40.
    const double sunX = w * (0.25 + 0.15 * (seed % 4));
    const double sunY = h * 0.3;
    // At least 2 pixels, so the sun still shows in tiny images.
    const double sunR = std::max(2.0, h * 0.14);
    // A red tint of 0 to 59 added to the sky, e.g. seed 3 gives 111 % 60 = 51.
    const int warm = (seed * 37) % 60;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // t runs from 0 on the top row to 1 on the bottom; the max keeps a one-row image from
            // dividing by zero.
            const double t = static_cast<double>(y) / std::max(1, h - 1);
            int r = static_cast<int>(70 + 150 * t) + warm;
            int g = static_cast<int>(120 + 100 * t);
            int b = static_cast<int>(200 + 40 * t) - warm / 2;
            const double dx = x - sunX, dy = y - sunY;
            // The sun is painted before the hills, so hills rising above it cover it.
            if (dx * dx + dy * dy < sunR * sunR) r = 255, g = 214, b = 90;
            const double u = 6.2832 * x / std::max(1, w);  // one turn across the picture
            const double far = h * (0.62 + 0.08 * std::sin(2.5 * u + seed));
            const double near = h * (0.78 + 0.07 * std::sin(1.5 * u + 1.0 + seed * 2));
            if (y > far) r = 74, g = 128 - (seed % 3) * 10, b = 96;
            // Tested after the far hills, so the near row overdraws them.
            if (y > near) r = 46, g = 96, b = 58;
            // The tint can push red past 255 (70 + 150 + 59 = 279), hence the clamp.
            data.push_back(static_cast<char>(std::clamp(r, 0, 255)));
            data.push_back(static_cast<char>(std::clamp(g, 0, 255)));
            data.push_back(static_cast<char>(std::clamp(b, 0, 255)));
        }
    }
    return data;
}

struct Rgb {
    const char* m_str;  // "r g b" as PDF numbers
};

// Indexed modulo kPaletteSize, so any page or bar number picks a colour.
constexpr Rgb kPalette[] = {{"0.16 0.38 0.62"}, {"0.80 0.42 0.10"}, {"0.20 0.52 0.36"},
                            {"0.55 0.25 0.55"}, {"0.70 0.20 0.22"}, {"0.22 0.45 0.55"}};
constexpr int kPaletteSize = static_cast<int>(sizeof kPalette / sizeof kPalette[0]);

std::string Rect(int x, int y, int w, int h)
{
    return Num(x) + " " + Num(y) + " " + Num(w) + " " + Num(h) + " re f\n";
}

std::string PageContent(const SamplePdfOptions& o, int page, bool drawImage)
{
    const int w = o.m_nPageWidth, h = o.m_nPageHeight;
    const int margin = w / 12;
    const int band = h / 9;
    std::string s;
    // Heading band with the title.
    s += std::string(kPalette[page % kPaletteSize].m_str) + " rg\n" + Rect(0, h - band, w, band);
    const int titleSize = std::max(6, band / 3);
    s += "BT /F1 " + Num(titleSize) + " Tf 1 1 1 rg " + Num(margin) + " " + Num(h - band + band / 3) + " Td (" +
         o.m_strTitle + " - page " + Num(page + 1) + ") Tj ET\n";
    // Lines of text, drawn as grey bars of varying length.
    int y = h - band - h / 14;
    const int line = std::max(2, h / 90);
    for (int k = 0; k < 7; ++k) {
        // Each bar covers 60 to 99 percent of the text width, e.g. page 0 and k = 1 give 60 + 29 =
        // 89 percent.
        const int len = (w - 2 * margin) * (60 + ((page * 13 + k * 29) % 40)) / 100;
        s += "0.72 g\n" + Rect(margin, y, len, line);
        y -= line * 3;
    }
    // A bar chart.
    const int chartBase = h / 10;
    const int chartHeight = h / 4;
    const int bars = 6;
    // Each bar takes half of its 2 * barW slot, leaving equal gaps.
    const int barW = (w / 2 - margin) / (bars * 2);
    s += "0.35 g\n" + Rect(margin, chartBase, w / 2 - margin, std::max(1, h / 400));
    for (int k = 0; k < bars; ++k) {
        // Heights fall between 25 and 99 percent of chartHeight.
        const int bh = chartHeight * (25 + ((page * 17 + k * 23) % 75)) / 100;
        s += std::string(kPalette[(page + k) % kPaletteSize].m_str) + " rg\n" +
             Rect(margin + barW / 2 + k * barW * 2, chartBase, barW, bh);
    }
    // The picture, on the right.
    if (drawImage) {
        const int pw = w / 2 - margin;
        // Keeps the image's aspect ratio; the max avoids dividing by zero for a zero width.
        const int ph = pw * o.m_nImageHeight / std::max(1, o.m_nImageWidth);
        // The cm matrix stretches the unit-square image to pw by ph with its lower left corner at
        // (w / 2, chartBase).
        s += "q " + Num(pw) + " 0 0 " + Num(ph) + " " + Num(w / 2) + " " + Num(chartBase) + " cm /Im0 Do Q\n";
    }
    return s;
}

}  // namespace

std::string BuildSamplePdf(const SamplePdfOptions& o)
{
    const int pages = std::max(0, o.m_nPages);
    const int images = std::max(0, o.m_nImages);
    // Objects 1 to 3 are the catalog, the page tree and the font, so images begin at 4.
    const int firstImage = 4;
    const int firstPage = firstImage + images;  // per page: its content stream, then the page
    // The count includes object 0, the free entry, e.g. 2 images and 3 pages give firstPage 6 and
    // objects 0 to 11.
    const int objectCount = firstPage + 2 * pages;

    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // Indexed by object number; entry 0 stays unused.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(objectCount), 0);
    auto begin = [&](int num) {
        offsets[static_cast<std::size_t>(num)] = out.size();
        out += Num(num) + " 0 obj\n";
    };

    begin(1);
    out += "<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
    begin(2);
    out += "<</Type/Pages/Kids[";
    // The page is the second object of each pair, after its content stream.
    for (int i = 0; i < pages; ++i) out += Num(firstPage + 2 * i + 1) + " 0 R ";
    out += "]/Count " + Num(pages) + ">>\nendobj\n";
    begin(3);
    out += "<</Type/Font/Subtype/Type1/BaseFont/Helvetica-Bold>>\nendobj\n";

    for (int k = 0; k < images; ++k) {
        begin(firstImage + k);
        const std::string data = ImagePixels(o.m_nImageWidth, o.m_nImageHeight, k);
        out += "<</Type/XObject/Subtype/Image/Width " + Num(o.m_nImageWidth) + "/Height " + Num(o.m_nImageHeight) +
               "/ColorSpace/DeviceRGB/BitsPerComponent 8/Length " + Num(static_cast<int>(data.size())) +
               ">>\nstream\n" + data + "\nendstream\nendobj\n";
    }

    for (int i = 0; i < pages; ++i) {
        const int contents = firstPage + 2 * i;
        // Every other page shows a picture.
        const bool drawImage = images > 0 && i % 2 == 0;
        const std::string stream = PageContent(o, i, drawImage);
        begin(contents);
        out += "<</Length " + Num(static_cast<int>(stream.size())) + ">>\nstream\n" + stream + "endstream\nendobj\n";
        begin(contents + 1);
        out += "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + Num(o.m_nPageWidth) + " " + Num(o.m_nPageHeight) +
               "]/Resources<</Font<</F1 3 0 R>>";
        // Pictured pages cycle through the images: with 2 images, pages 0, 2 and 4 use objects 4,
        // 5 and 4.
        if (drawImage) out += "/XObject<</Im0 " + Num(firstImage + (i / 2) % images) + " 0 R>>";
        out += ">>/Contents " + Num(contents) + " 0 R>>\nendobj\n";
    }

    const std::string trailer = "trailer\n<</Size " + Num(objectCount) + "/Root 1 0 R>>\n";
    // This damage leaves out both the xref table and startxref, so a reader must rebuild the table
    // by scanning.
    if (o.m_damage == Damage::NoCrossReference) {
        out += trailer + "%%EOF\n";
        return out;
    }
    // A lost table's usual look: right shape, wrong numbers.
    const std::size_t shift = o.m_damage == Damage::WrongOffsets ? 37 : 0;
    const std::size_t xref = out.size();
    out += "xref\n0 " + Num(objectCount) + "\n0000000000 65535 f \n";
    for (int num = 1; num < objectCount; ++num) {
        char entry[32];
        // Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, n and a
        // two-character line end.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[static_cast<std::size_t>(num)] + shift);
        out += entry;
    }
    out += trailer + "startxref\n" + std::to_string(xref + shift) + "\n%%EOF\n";
    return out;
}

bool WriteSamplePdf(const std::filesystem::path& path, const SamplePdfOptions& options)
{
    const std::string bytes = BuildSamplePdf(options);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state after the write, false if the file could not be opened or written.
    return static_cast<bool>(out);
}

bool WriteNotAPdf(const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Text with no PDF header or objects, for checking how a non-PDF file is rejected.
    out << "This is a plain text note that was given a .pdf name.\nIt holds no PDF object at all.\n";
    return static_cast<bool>(out);
}

}  // namespace kavero::sample
