// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdflib/image_writers.h"

#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

namespace kavero {

namespace {

std::atomic<bool> g_bErrorOutput{true};
std::atomic<bool> g_bTraceOutput{true};

// Source name and functions under which the writers report, as the wrapper
// reports them.
constexpr const char* kSource = "PDFMgmtcls";
constexpr const char* kPngFunction = "CPDFMgmtcls::write_png";
constexpr const char* kPamFunction = "CPDFMgmtcls::write_pam";
// Fixed line numbers of the long-standing failure points, so the messages
// stay the same whatever this file's layout.
constexpr int kLineBadPngPixmap = 149;
constexpr int kLineCompressFailed = 194;
constexpr int kLinePamOpenFailed = 240;

const unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

void PutBigEndian32(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

// Straight (non-premultiplied) value of a colour component.
inline unsigned char Unpremultiply(unsigned char c, unsigned char a) {
    if (a == 255) return c;
    if (a == 0) return 0;
    unsigned v = (static_cast<unsigned>(c) * 255u + a / 2u) / a;
    return static_cast<unsigned char>(v > 255u ? 255u : v);
}

// Filters one row with PNG filter "Sub": type byte 1, then every component
// minus the same component of the pixel to its left, modulo 256. The source
// advances sn bytes per pixel, the output dn bytes, so a dropped alpha is
// skipped.
template <int SN>
void FilterRowSubKeep(const unsigned char* src, int w, unsigned char* out) {
    // All components kept: a byte minus the byte SN before it (vectorised).
    const std::size_t count = static_cast<std::size_t>(w) * SN;
    for (std::size_t i = 0; i < SN; ++i) out[i] = src[i];
    for (std::size_t i = SN; i < count; ++i) out[i] = static_cast<unsigned char>(src[i] - src[i - SN]);
}

void FilterRowSub(const unsigned char* src, int w, int sn, int dn, unsigned char* out) {
    *out++ = 1;
    if (dn == sn) {
        switch (sn) {
        case 1: FilterRowSubKeep<1>(src, w, out); return;
        case 2: FilterRowSubKeep<2>(src, w, out); return;
        case 4: FilterRowSubKeep<4>(src, w, out); return;
        default: break;
        }
    }
    for (int k = 0; k < dn; ++k) out[k] = src[k];
    for (int x = 1; x < w; ++x) {
        const unsigned char* cur = src + static_cast<std::size_t>(x) * sn;
        const unsigned char* left = cur - sn;
        unsigned char* o = out + static_cast<std::size_t>(x) * dn;
        for (int k = 0; k < dn; ++k) o[k] = static_cast<unsigned char>(cur[k] - left[k]);
    }
}

// Straightens one row of premultiplied pixels into `out`. False (and out
// untouched) when every alpha is 0 or 255, where the values are the same.
bool StraightenRow(const unsigned char* src, int w, int sn, unsigned char* out) {
    bool partial = false;
    for (int x = 0; x < w && !partial; ++x) {
        const unsigned char a = src[static_cast<std::size_t>(x) * sn + sn - 1];
        partial = a != 0 && a != 255;
    }
    if (!partial) return false;
    for (int x = 0; x < w; ++x) {
        const unsigned char* p = src + static_cast<std::size_t>(x) * sn;
        unsigned char* q = out + static_cast<std::size_t>(x) * sn;
        const unsigned char a = p[sn - 1];
        for (int k = 0; k < sn - 1; ++k) q[k] = Unpremultiply(p[k], a);
        q[sn - 1] = a;
    }
    return true;
}

// A buffer of at least `size` bytes: the retained one when large enough.
unsigned char* Buffer(std::unique_ptr<unsigned char[]>& owned, std::size_t& capacity, std::size_t size) {
    if (owned && capacity >= size) return owned.get();
    owned.reset();  // the old one goes first, so both never exist at once
    owned.reset(new (std::nothrow) unsigned char[size]);
    capacity = owned ? size : 0;
    return owned.get();
}

bool ValidRaster(const unsigned char* samples, int w, int h, int n, std::ptrdiff_t stride) {
    return samples != nullptr && w > 0 && h > 0 && n > 0 &&
           stride >= static_cast<std::ptrdiff_t>(w) * n;
}

void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Closes the file and reports a write error; removes what was written then.
bool FinishFile(std::FILE* file, const std::filesystem::path& path, const char* function) {
    bool ok = std::ferror(file) == 0;
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ReportPdfLibError(kSource, __LINE__, function,
                          "cannot write file '" + path.string() + "': " + std::strerror(error));
        RemoveQuietly(path);
    }
    return ok;
}

}  // namespace

void PngBuffers::Release() {
    m_pFiltered.reset();
    m_pCompressed.reset();
    m_nFilteredCapacity = 0;
    m_nCompressedCapacity = 0;
}

void ReportPdfLibError(const char* file, int line, const char* function, const std::string& message) {
    // One call per line, so lines of two threads do not mix.
    if (g_bErrorOutput.load(std::memory_order_relaxed))
        std::fprintf(stderr, "+ %s:%d: %s(): %s\n", file, line, function, message.c_str());
}

void SetPdfLibErrorOutput(bool enabled) { g_bErrorOutput.store(enabled); }
bool PdfLibErrorOutput() { return g_bErrorOutput.load(std::memory_order_relaxed); }
void SetPdfLibTraceOutput(bool enabled) { g_bTraceOutput.store(enabled); }
bool PdfLibTraceOutput() { return g_bTraceOutput.load(std::memory_order_relaxed); }

int PngColorType(int dn) {
    switch (dn) {
    case 1: return 0;  // greyscale
    case 2: return 4;  // greyscale with alpha
    case 3: return 2;  // truecolour
    case 4: return 6;  // truecolour with alpha
    default: return -1;
    }
}

void WritePngChunk(std::uint32_t length, const char* type, const unsigned char* data, std::FILE* file) {
    unsigned char head[8];
    PutBigEndian32(head, length);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    if (length > 0) crc = crc32_z(crc, data, length);
    unsigned char tail[4];
    PutBigEndian32(tail, static_cast<std::uint32_t>(crc));
    std::fwrite(head, 1, sizeof head, file);
    if (length > 0) std::fwrite(data, 1, length, file);
    std::fwrite(tail, 1, sizeof tail, file);
}

int WritePngRaw(const unsigned char* samples, int w, int h, int n, std::ptrdiff_t stride,
                const std::filesystem::path& path, int savealpha, bool premultiplied, PngBuffers* retained) {
    const int sn = n;
    if (sn != 1 && sn != 2 && sn != 4) {
        ReportPdfLibError(kSource, kLineBadPngPixmap, kPngFunction, "pixmap must be grayscale or rgb to write as png");
        return kPdfLibError;
    }
    if (!ValidRaster(samples, w, h, n, stride)) {
        ReportPdfLibError(kSource, __LINE__, kPngFunction, "pixmap has no pixels to write as png");
        return kPdfLibError;
    }
    const int dn = WrittenComponents(sn, savealpha);
    const bool straighten = premultiplied && dn == sn && sn > 1;

    // Filtered image: every row is its filter byte and w * dn components.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * dn + 1;
    if (static_cast<std::size_t>(h) > std::numeric_limits<std::size_t>::max() / 2 / rowBytes) {
        ReportPdfLibError(kSource, __LINE__, kPngFunction, "out of memory");
        return kPdfLibError;
    }
    const std::size_t u = rowBytes * static_cast<std::size_t>(h);
    // zlib's bound for its one-shot compression.
    const std::size_t b = u + (u >> 12) + (u >> 14) + (u >> 25) + 13;
    // The caller's buffers are reused from image to image; without them,
    // or for an image above kRetainedPngBufferBytes, they live for this call.
    PngBuffers local;
    PngBuffers& buffers = (retained != nullptr && u <= kRetainedPngBufferBytes) ? *retained : local;
    unsigned char* filtered = Buffer(buffers.m_pFiltered, buffers.m_nFilteredCapacity, u);
    unsigned char* compressed = Buffer(buffers.m_pCompressed, buffers.m_nCompressedCapacity, b);
    std::unique_ptr<unsigned char[]> straight;
    if (straighten) straight.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(w) * sn]);
    if (filtered == nullptr || compressed == nullptr || (straighten && !straight)) {
        buffers.Release();
        ReportPdfLibError(kSource, __LINE__, kPngFunction, "out of memory");
        return kPdfLibError;
    }

    for (int y = 0; y < h; ++y) {
        const unsigned char* src = samples + static_cast<std::ptrdiff_t>(y) * stride;
        if (straighten && StraightenRow(src, w, sn, straight.get())) src = straight.get();
        FilterRowSub(src, w, sn, dn, filtered + static_cast<std::size_t>(y) * rowBytes);
    }

    uLongf clen = static_cast<uLongf>(b);
    if (compress2(compressed, &clen, filtered, static_cast<uLong>(u), 6) != Z_OK ||
        clen > std::numeric_limits<std::uint32_t>::max() / 2) {
        ReportPdfLibError(kSource, kLineCompressFailed, kPngFunction, "cannot compress image data");
        return kPdfLibError;
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return kPdfLibError;

    unsigned char ihdr[13];
    PutBigEndian32(ihdr, static_cast<std::uint32_t>(w));
    PutBigEndian32(ihdr + 4, static_cast<std::uint32_t>(h));
    ihdr[8] = 8;  // bit depth
    ihdr[9] = static_cast<unsigned char>(PngColorType(dn));
    ihdr[10] = 0;  // compression method
    ihdr[11] = 0;  // filter method
    ihdr[12] = 0;  // interlace method

    std::fwrite(kPngSignature, 1, sizeof kPngSignature, file);
    WritePngChunk(13, "IHDR", ihdr, file);
    WritePngChunk(static_cast<std::uint32_t>(clen), "IDAT", compressed, file);
    WritePngChunk(0, "IEND", nullptr, file);
    return FinishFile(file, path, kPngFunction) ? 0 : kPdfLibError;
}

int WritePamRaw(const unsigned char* samples, int w, int h, int n, std::ptrdiff_t stride,
                const char* colorspaceName, const std::filesystem::path& path, int savealpha) {
    const int sn = n;
    if (!ValidRaster(samples, w, h, n, stride)) {
        ReportPdfLibError(kSource, __LINE__, kPamFunction, "pixmap has no pixels to write as pam");
        return kPdfLibError;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        const int error = errno;
        ReportPdfLibError(kSource, kLinePamOpenFailed, kPamFunction,
                          "cannot open file '" + path.string() + "': " + std::strerror(error));
        return kPdfLibError;
    }
    const int dn = WrittenComponents(sn, savealpha);

    std::string header = "P7\n";
    header += "WIDTH " + std::to_string(w) + "\n";
    header += "HEIGHT " + std::to_string(h) + "\n";
    header += "DEPTH " + std::to_string(dn) + "\n";
    header += "MAXVAL 255\n";
    if (colorspaceName != nullptr) {
        header += "# COLORSPACE ";
        header += colorspaceName;
        header += "\n";
    }
    if (dn == 1) header += "TUPLTYPE GRAYSCALE\n";
    else if (dn == 2 && sn == 2) header += "TUPLTYPE GRAYSCALE_ALPHA\n";
    else if (dn == 3 && sn == 4) header += "TUPLTYPE RGB\n";
    else if (dn == 4 && sn == 4) header += "TUPLTYPE RGB_ALPHA\n";
    header += "ENDHDR\n";
    std::fwrite(header.data(), 1, header.size(), file);

    // One row at a time through the buffered file.
    std::vector<unsigned char> row;
    try {
        row.resize(static_cast<std::size_t>(w) * dn);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        RemoveQuietly(path);
        ReportPdfLibError(kSource, __LINE__, kPamFunction, "out of memory");
        return kPdfLibError;
    }
    for (int y = 0; y < h && std::ferror(file) == 0; ++y) {
        const unsigned char* src = samples + static_cast<std::ptrdiff_t>(y) * stride;
        unsigned char* out = row.data();
        for (int x = 0; x < w; ++x, src += sn, out += dn) std::memcpy(out, src, static_cast<std::size_t>(dn));
        std::fwrite(row.data(), 1, row.size(), file);
    }
    return FinishFile(file, path, kPamFunction) ? 0 : kPdfLibError;
}

}  // namespace kavero
