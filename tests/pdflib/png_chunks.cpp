// SPDX-License-Identifier: AGPL-3.0-or-later
#include "png_chunks.h"

#include <zlib.h>

#include <QByteArray>

namespace kavero::testpdf {

namespace {

// Reads four bytes at `at`, most significant first; the caller ensures they exist. Each byte goes
// through unsigned char so values from 0x80 up do not sign-extend. For example, 00 00 01 90 gives
// 400.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Inflates one zlib stream, header included as inflateInit expects, appending output in 64 KiB
// pieces. It succeeds only if the stream ends and no input is left after it. Truncated or empty
// input returns Z_BUF_ERROR with nothing left to read, which breaks the loop and yields false.
bool Inflate(const std::string& in, std::string& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    char buffer[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
    }
    const bool ok = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    return ok;
}

}  // namespace

// Every chunk is length, type, data and CRC, so 12 + length bytes. Both the stored CRC and the one
// computed over type and data are kept for the caller to compare, and no chunk is rejected over
// them. IDAT data is joined before inflating, and IHDR counts only at its specified 13 bytes.
PngFile ParsePng(const std::string& bytes) {
    PngFile png;
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    png.bSignature = bytes.size() >= 8 && bytes.compare(0, 8, kSignature, 8) == 0;
    // Without the signature, every other field keeps its default, so bInflateOk stays false.
    if (!png.bSignature) return png;
    std::size_t at = 8;
    std::string idat;
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = BigEndian32(bytes, at);
        // Written as a subtraction because the loop condition guarantees at + 12 <= size, while at
        // + 12 + length could overflow.
        if (length > bytes.size() - at - 12) break;
        PngChunk chunk;
        chunk.strType = bytes.substr(at + 4, 4);
        chunk.strData = bytes.substr(at + 8, length);
        chunk.nStoredCrc = BigEndian32(bytes, at + 8 + length);
        chunk.nComputedCrc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4));
        if (chunk.strType == "IDAT") idat += chunk.strData;
        if (chunk.strType == "IHDR" && length == 13) {
            png.nWidth = BigEndian32(chunk.strData, 0);
            png.nHeight = BigEndian32(chunk.strData, 4);
            png.nBitDepth = static_cast<unsigned char>(chunk.strData[8]);
            png.nColorType = static_cast<unsigned char>(chunk.strData[9]);
            png.nCompression = static_cast<unsigned char>(chunk.strData[10]);
            png.nFilter = static_cast<unsigned char>(chunk.strData[11]);
            png.nInterlace = static_cast<unsigned char>(chunk.strData[12]);
        }
        png.vecChunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    // A truncated final chunk is left unparsed and counted here.
    png.nTrailing = bytes.size() - at;
    png.bInflateOk = Inflate(idat, png.strInflated);
    return png;
}

// Filters the first dn of each pixel's n samples, prefixing each row with filter type 1. Each byte
// is the sample minus the same channel of the pixel to its left, modulo 256, with zero left of the
// first pixel. For example, samples 10 then 7 give 10, 253.
std::string ReferenceSubFilter(const std::vector<unsigned char>& samples, int w, int h, int n, int dn) {
    std::string out;
    for (int y = 0; y < h; ++y) {
        out += '\x01';
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < dn; ++k) {
                const int cur = samples[static_cast<std::size_t>((y * w + x) * n + k)];
                const int left = x > 0 ? samples[static_cast<std::size_t>((y * w + x - 1) * n + k)] : 0;
                out += static_cast<char>((cur - left) & 0xFF);
            }
        }
    }
    return out;
}

// The coordinates must lie inside the image.
Rgba PixelAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
}

QImage DecodePng(const std::string& bytes) {
    QImage image;
    // On a decode failure the default null image is returned, which RenderPageTest checks with
    // isNull().
    if (!image.loadFromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), "PNG")) return image;
    // Straight ARGB whatever the reader chose, so pixel() needs no care.
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace kavero::testpdf
