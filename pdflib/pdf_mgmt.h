// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// CPDFMgmtcls: the program's only access to the PDF library (MuPDF). It opens
// one document, tells how many objects and pages it has and which objects
// are images, renders pages and decodes images into PNG (or PAM) files, and
// extracts the text of a page.
//
// Each instance creates and owns its own library context: an instance is
// used by one thread at a time, and a worker thread makes its own instance.
// Failures are results (false or an error code) plus one line each on
// standard error; running out of memory fails the one page or image, it
// does not end the process.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pdflib/image_writers.h"
#include "pdflib/pdf_limits.h"

struct fz_context;
struct fz_image;
struct fz_pixmap;
struct pdf_document;
struct pdf_page;

namespace kavero {

// A small picture in memory: h rows of w pixels, n bytes each, no padding:
// red, green, blue (n = 3), and alpha (n = 4) with the colours
// premultiplied by it, as the library keeps them.
struct CRgbRaster {
    int w = 0;
    int h = 0;
    int n = 3;
    std::vector<unsigned char> rgb;
    // The bytes its w, h and n call for.
    std::size_t Bytes() const {
        return w > 0 && h > 0 && (n == 3 || n == 4)
                   ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(n)
                   : 0;
    }
};

class CPDFMgmtcls {
public:
    // Bounds for one instance (see pdf_limits.h).
    struct Limits {
        std::size_t nMaxPixmapPixels = kMaxPixmapPixels;
        std::size_t nMemoryBudget = kLibraryMemoryBudget;
        std::size_t nStoreBytes = kLibraryStoreBytes;
        std::size_t nMaxContentBytes = kMaxPageContentBytes;
    };

    CPDFMgmtcls();
    explicit CPDFMgmtcls(const Limits& limits);
    ~CPDFMgmtcls();
    CPDFMgmtcls(const CPDFMgmtcls&) = delete;
    CPDFMgmtcls& operator=(const CPDFMgmtcls&) = delete;

    // Opens the file (the library repairs a damaged cross-reference table
    // itself) and reads its page tree. False when the file cannot be read,
    // is no PDF the library can open, or its catalog has no page tree with a
    // page count; the instance then holds no document.
    bool open_document(const std::filesystem::path& path);
    bool IsOpen() const { return m_pDoc != nullptr; }

    // Entries of the cross-reference table, entry 0 included; 0 when no
    // document is open.
    int ObjectCount() const;
    // Pages of the document: the page tree's own count, at most one page per
    // object; 0 when no document is open.
    int PageCount() const { return m_nPageCount; }

    // True when object num (generation 0) is a dictionary whose /Subtype,
    // resolved, is the name Image.
    bool is_image_object(int num);

    // Decodes image object num, converts any colour space other than device
    // RGB to RGB with alpha, and writes it to path (PNG, or PAM beyond four
    // components). True when the object was decoded, whatever the writer
    // did; a failed write leaves no file at path. False when it cannot be
    // decoded (path untouched) or is larger than the pixmap limit.
    bool extract_image(int num, const std::filesystem::path& path);

    // Renders page pageNumber (from 1) at 144 pixels per inch with the page's
    // rotation onto a transparent RGBA raster and writes it to path as PNG.
    // True when the PNG was written. Any file at path is removed first, so a
    // false result never leaves an earlier image there. A page whose content
    // streams decode to more than the limit (kMaxPageContentBytes) is not
    // drawn, here and in the two methods below.
    bool render_page(int pageNumber, const std::filesystem::path& path);

    // Draws page pageNumber (from 1) in memory on white paper, as large as
    // fits in box x box pixels with its aspect ratio kept: what the preview
    // shows, without the 144-dpi drawing and the image file. False when the
    // page cannot be loaded or has no area, or memory ran out.
    bool render_page_fit(int pageNumber, int box, CRgbRaster& out);

    // Decodes image object num in memory as its image file shows it: with
    // its alpha (n = 4) when it has any, a logo's soft edge kept for the
    // picture's background to show through; an image mask as the grey
    // levels of its values. Subsampled by the library towards box x box
    // pixels where it can (the result may be larger than box). False when
    // it cannot be decoded, is larger than the pixmap limit, or is of a kind
    // extract_image writes as PAM (no picture to show).
    bool extract_image_fit(int num, int box, CRgbRaster& out);

    // Text of page pageNumber (from 1) as UTF-8, from the library's
    // structured text. False when the page cannot be loaded or its contents
    // are beyond the limit.
    bool extract_page_text(int pageNumber, std::string& utf8);

    // Image writers for library rasters (see image_writers.h): 0 on success,
    // kPdfLibError on failure.
    int write_png(const fz_pixmap* pix, const std::filesystem::path& path, int savealpha);
    int write_pam(const fz_pixmap* pix, const std::filesystem::path& path, int savealpha);
    static void write_chunk(std::uint32_t length, const char* type, const unsigned char* data, std::FILE* file) {
        WritePngChunk(length, type, data, file);
    }

    // Releases the open document, if any. The destructor calls it.
    void close_document();

    // The "extracting image ..." trace on standard output and the error and
    // warning lines on standard error, for the whole process.
    static void SetTraceOutput(bool enabled) { SetPdfLibTraceOutput(enabled); }
    static void SetErrorOutput(bool enabled) { SetPdfLibErrorOutput(enabled); }

    // Error code of the last library call made by a method: 0 success, -1 no
    // library call finished yet (or the wrapper's own refusal), otherwise the
    // library's error code.
    int m_nError = -1;

private:
    struct Allocator;

    bool RasterFits(int w, int h) const;
    // The image object `num`, or null (reported for `function`) when it does
    // not load or declares more pixels than the limits allow. The caller
    // owns it.
    fz_image* LoadImageObject(int num, const char* function);
    // Page `pageNumber` (from 1), or null (reported for `function`) when it
    // does not load or its object is missing. The caller owns it.
    pdf_page* LoadPageObject(int pageNumber, const char* function);
    // Whether drawing the page reads at most the limit's bytes of content
    // streams (see kMaxPageContentBytes); reported for `function` when not.
    bool ContentFits(pdf_page* page, int pageNumber, const char* function);

    Limits m_limits;
    std::unique_ptr<Allocator> m_pAllocator;
    fz_context* m_pCtx = nullptr;
    pdf_document* m_pDoc = nullptr;
    int m_nPageCount = 0;
    PngBuffers m_pngBuffers;  // the PNG writer's memory, reused page after page
};

}  // namespace kavero
