// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The program's own PNG and PAM writers, on plain sample buffers so that they
// can be used and tested without the PDF library.
//
// Samples: h rows from top to bottom, `stride` bytes apart; each row w pixels
// of n components, alpha (when there is one) last.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace kavero {

// Error code of the writers' failures (and of the wrapper's own errors).
inline constexpr int kPdfLibError = -1;
// The wrapper's answer for a page-tree kid that is no page (a salvage file
// lists fonts and images as kids). Drawing it would show a blank sheet as
// if it were a page.
inline constexpr int kPdfLibNotAPage = -2;

// One diagnostic line on standard error in the library's form:
// "+ <file>:<line>: <function>(): <message>\n". Silenced by
// SetPdfLibErrorOutput(false).
void ReportPdfLibError(const char* file, int line, const char* function, const std::string& message);

// Process-wide switches for the wrapper's console output: the error lines
// above (and the PDF library's own error and warning lines), and the
// "extracting image ..." trace on standard output. Both on by default.
void SetPdfLibErrorOutput(bool enabled);
bool PdfLibErrorOutput();
void SetPdfLibTraceOutput(bool enabled);
bool PdfLibTraceOutput();

// Colour type of a PNG whose pixels have dn components (1 to 4); -1 otherwise.
int PngColorType(int dn);

// Components written per pixel: n, less the alpha when it is not saved.
inline int WrittenComponents(int n, int savealpha) { return (savealpha == 0 && n > 1) ? n - 1 : n; }

// Working memory of the PNG writer kept from one image to the next, so that
// a run of pages does not fault in fresh memory for every page. Buffers for
// images above kRetainedPngBufferBytes are never kept.
struct PngBuffers {
    std::unique_ptr<unsigned char[]> m_pFiltered;
    std::unique_ptr<unsigned char[]> m_pCompressed;
    std::size_t m_nFilteredCapacity = 0;
    std::size_t m_nCompressedCapacity = 0;
    void Release();
};
inline constexpr std::size_t kRetainedPngBufferBytes = std::size_t{32} << 20;

// Writes a PNG: signature, IHDR, one IDAT holding the whole image filtered
// with "Sub" on every row and compressed in one zlib call at level 6, IEND.
// n must be 1, 2 or 4. When `premultiplied` is set and the alpha is saved,
// colour components are divided by alpha first: PNG stores straight alpha,
// the PDF library's rasters are premultiplied.
// Returns 0 on success, kPdfLibError on failure; a file that cannot be
// created gives kPdfLibError without a message. A failed write removes the
// partial file. `buffers`, when given, supplies (and keeps) the working
// memory.
int WritePngRaw(const unsigned char* samples, int w, int h, int n, std::ptrdiff_t stride,
                const std::filesystem::path& path, int savealpha, bool premultiplied = false,
                PngBuffers* buffers = nullptr);

// Writes a Netpbm PAM file: header lines P7, WIDTH, HEIGHT, DEPTH, MAXVAL,
// "# COLORSPACE" (only when colorspaceName is not null), at most one
// TUPLTYPE, ENDHDR, then the first dn components of every pixel.
// Returns 0 on success, kPdfLibError on failure.
int WritePamRaw(const unsigned char* samples, int w, int h, int n, std::ptrdiff_t stride,
                const char* colorspaceName, const std::filesystem::path& path, int savealpha);

// One PNG chunk: length (4 bytes, big-endian), the 4 type bytes, the data,
// CRC-32 of type and data (4 bytes, big-endian). Write errors show in
// std::ferror(file).
void WritePngChunk(std::uint32_t length, const char* type, const unsigned char* data, std::FILE* file);

}  // namespace kavero
