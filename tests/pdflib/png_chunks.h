// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Reads a PNG file chunk by chunk, independently of the writer under test,
// and decodes it with Qt's image reader for pixel comparisons.

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace kavero::testpdf {

struct PngChunk {
    std::string strType;
    std::string strData;
    std::uint32_t nStoredCrc = 0;
    std::uint32_t nComputedCrc = 0;  // CRC-32 of type and data
};

struct PngFile {
    bool bSignature = false;
    std::vector<PngChunk> vecChunks;
    std::size_t nTrailing = 0;  // bytes after the last whole chunk
    // From IHDR.
    std::uint32_t nWidth = 0, nHeight = 0;
    int nBitDepth = -1, nColorType = -1, nCompression = -1, nFilter = -1, nInterlace = -1;
    std::string strInflated;  // all IDAT data inflated
    bool bInflateOk = false;
};

PngFile ParsePng(const std::string& bytes);

// Rows of a PNG filtered with "Sub" the straightforward way, as a reference.
std::string ReferenceSubFilter(const std::vector<unsigned char>& samples, int w, int h, int n, int dn);

// Straight RGBA of pixel (x, y), whatever the image's format.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
Rgba PixelAt(const QImage& image, int x, int y);
QImage DecodePng(const std::string& bytes);

}  // namespace kavero::testpdf
