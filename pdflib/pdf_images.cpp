// SPDX-License-Identifier: AGPL-3.0-or-later
// Image objects of CPDFMgmtcls and its writers for library rasters.

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "pdflib/fz_support.h"
#include "pdflib/pdf_mgmt.h"

namespace kavero {

namespace {

constexpr const char* kSource = "PDFMgmtcls";
constexpr const char* kExtractFunction = "CPDFMgmtcls::extract_image";

void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// "img-%04d.png" / "img-%04d.pam": the name of the trace line.
std::string TraceName(int num, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "img-%04d.%s", num, extension);
    return name;
}

// Copies an RGB raster without alpha into one with alpha, fully opaque.
void CopyAddingAlpha(const fz_pixmap* src, fz_pixmap* dst) {
    for (int y = 0; y < src->h; ++y) {
        const unsigned char* s = src->samples + static_cast<std::ptrdiff_t>(y) * src->stride;
        unsigned char* d = dst->samples + static_cast<std::ptrdiff_t>(y) * dst->stride;
        for (int x = 0; x < src->w; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
}

}  // namespace

fz_image* CPDFMgmtcls::LoadImageObject(int num, const char* function) {
    fz_context* ctx = m_pCtx;
    pdf_document* doc = m_pDoc;
    fz::Object ref(ctx);
    fz::Image image(ctx);
    m_nError = fz::Run(ctx, [&] {
        ref.reset(pdf_new_indirect(ctx, doc, num, 0));
        image.reset(pdf_load_image(ctx, doc, ref.get()));
    });
    if (m_nError != 0) {
        ReportPdfLibError(kSource, __LINE__, function, "cannot load image (" + std::to_string(num) + " 0 R)");
        fz_flush_warnings(ctx);
        return nullptr;
    }
    // The size an image declares is checked before it is decoded: a few
    // bytes of file can declare gigabytes of pixels.
    if (!RasterFits(image->w, image->h)) {
        m_nError = kPdfLibError;
        ReportPdfLibError(kSource, __LINE__, function,
                          "image (" + std::to_string(num) + " 0 R) is too large to decode (" +
                              std::to_string(image->w) + " x " + std::to_string(image->h) + " pixels)");
        fz_flush_warnings(ctx);
        return nullptr;
    }
    return image.release();
}

bool CPDFMgmtcls::extract_image(int num, const std::filesystem::path& path) {
    m_nError = -1;
    if (m_pDoc == nullptr) return false;
    fz_context* ctx = m_pCtx;
    const std::string cannotLoad = "cannot load image (" + std::to_string(num) + " 0 R)";

    fz::Image image(ctx);
    image.reset(LoadImageObject(num, kExtractFunction));
    if (!image) return false;

    fz::Pixmap decoded(ctx);
    m_nError = fz::Run(ctx, [&] { decoded.reset(fz_get_pixmap_from_image(ctx, image.get(), nullptr, nullptr, nullptr, nullptr)); });
    image.reset();
    if (m_nError != 0) {
        ReportPdfLibError(kSource, __LINE__, kExtractFunction, cannotLoad);
        fz_flush_warnings(ctx);
        return false;
    }

    // Any colour space becomes device RGB with alpha (n = 4); a raster
    // without colour space (an image mask) stays as it is.
    fz::Pixmap converted(ctx);
    fz::Pixmap withAlpha(ctx);
    const fz_pixmap* pix = decoded.get();
    if (pix->colorspace != nullptr && (pix->colorspace != fz_device_rgb(ctx) || !pix->alpha)) {
        m_nError = fz::Run(ctx, [&] {
            if (pix->colorspace != fz_device_rgb(ctx)) {
                converted.reset(fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1));
                pix = converted.get();
            }
            if (!pix->alpha) {
                withAlpha.reset(fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), fz_pixmap_bbox(ctx, pix), nullptr, 1));
                CopyAddingAlpha(pix, withAlpha.get());
                pix = withAlpha.get();
            }
        });
        if (m_nError != 0) {
            ReportPdfLibError(kSource, __LINE__, kExtractFunction,
                              "cannot convert image (" + std::to_string(num) + " 0 R) to rgb");
            fz_flush_warnings(ctx);
            return false;
        }
    }

    // The caller's path gets the file; a failed write must not leave an
    // earlier image there.
    RemoveQuietly(path);
    const bool pam = pix->n > 4;
    if (PdfLibTraceOutput()) {
        const std::string line = "extracting image " + TraceName(num, pam ? "pam" : "png") + "\n";
        std::fputs(line.c_str(), stdout);
    }
    if (pam) write_pam(pix, path, 0);
    else write_png(pix, path, 1);
    fz_flush_warnings(ctx);
    return true;
}

int CPDFMgmtcls::write_png(const fz_pixmap* pix, const std::filesystem::path& path, int savealpha) {
    if (pix == nullptr) {
        ReportPdfLibError(kSource, __LINE__, "CPDFMgmtcls::write_png", "no pixmap to write");
        return kPdfLibError;
    }
    // The library's rasters with alpha are premultiplied.
    return WritePngRaw(pix->samples, pix->w, pix->h, pix->n, pix->stride, path, savealpha, pix->alpha != 0,
                       &m_pngBuffers);
}

int CPDFMgmtcls::write_pam(const fz_pixmap* pix, const std::filesystem::path& path, int savealpha) {
    if (pix == nullptr) {
        ReportPdfLibError(kSource, __LINE__, "CPDFMgmtcls::write_pam", "no pixmap to write");
        return kPdfLibError;
    }
    const char* colorspace = pix->colorspace != nullptr ? fz_colorspace_name(m_pCtx, pix->colorspace) : nullptr;
    return WritePamRaw(pix->samples, pix->w, pix->h, pix->n, pix->stride, colorspace, path, savealpha);
}

}  // namespace kavero
