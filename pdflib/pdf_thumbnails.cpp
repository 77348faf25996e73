// SPDX-License-Identifier: AGPL-3.0-or-later
// Pages and images of CPDFMgmtcls drawn straight at the size they are shown,
// in memory: the preview's thumbnails need neither the 144-dpi drawing nor an
// image file.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "pdflib/fz_support.h"
#include "pdflib/pdf_mgmt.h"

namespace kavero {

namespace {

constexpr const char* kSource = "PDFMgmtcls";

// Size of a w x h picture fitted into box x box, at least one pixel a side.
void FitInto(float w, float h, int box, int& outW, int& outH) {
    const float scale = std::min(box / w, box / h);
    outW = std::clamp(static_cast<int>(std::lround(w * scale)), 1, box);
    outH = std::clamp(static_cast<int>(std::lround(h * scale)), 1, box);
}

// `out` sized w x h with n channels, each byte `fill`; false (and `out`
// empty) when the memory cannot be had.
bool Allocate(int w, int h, int n, unsigned char fill, CRgbRaster& out) {
    out.n = n;
    out.w = w;
    out.h = h;
    try {
        out.rgb.assign(out.Bytes(), fill);
    } catch (const std::bad_alloc&) {
        out = CRgbRaster{};
        return false;
    }
    return true;
}

// Copies an RGB raster of the library: as it shows on white paper, or with
// its alpha (premultiplied, as the library keeps it) when keepAlpha.
bool CopyRaster(const fz_pixmap* pix, bool keepAlpha, CRgbRaster& out) {
    const int w = pix->w;
    const int h = pix->h;
    const bool alpha = keepAlpha && pix->n == 4;
    if (!Allocate(w, h, alpha ? 4 : 3, 255, out)) return false;
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = pix->samples + static_cast<std::ptrdiff_t>(y) * pix->stride;
        unsigned char* d = out.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * out.n;
        for (int x = 0; x < w; ++x, d += out.n, s += pix->n) {
            if (pix->n == 1) {
                // An image mask: its alpha values as grey levels, as its
                // greyscale image file shows them.
                d[0] = d[1] = d[2] = s[0];
            } else if (pix->n == 3 || alpha) {
                std::memcpy(d, s, static_cast<std::size_t>(out.n));
            } else {
                const int paper = 255 - s[3];
                d[0] = static_cast<unsigned char>(std::min(255, s[0] + paper));
                d[1] = static_cast<unsigned char>(std::min(255, s[1] + paper));
                d[2] = static_cast<unsigned char>(std::min(255, s[2] + paper));
            }
        }
    }
    return true;
}

// Copies an RGB raster of the library (no alpha) with the soft mask of its
// image as alpha (the mask scaled to it, nearest sample), premultiplied.
bool CopyWithMask(const fz_pixmap* pix, const fz_pixmap* mask, CRgbRaster& out) {
    const int w = pix->w;
    const int h = pix->h;
    if (!Allocate(w, h, 4, 0, out)) return false;
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = pix->samples + static_cast<std::ptrdiff_t>(y) * pix->stride;
        const int my = static_cast<int>((static_cast<long long>(y) * mask->h + mask->h / 2) / h);
        const unsigned char* m = mask->samples + static_cast<std::ptrdiff_t>(std::min(my, mask->h - 1)) * mask->stride;
        unsigned char* d = out.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
        for (int x = 0; x < w; ++x, d += 4, s += 3) {
            const int mx = static_cast<int>((static_cast<long long>(x) * mask->w + mask->w / 2) / w);
            const int a = m[std::min(mx, mask->w - 1)];
            d[0] = static_cast<unsigned char>((s[0] * a + 127) / 255);
            d[1] = static_cast<unsigned char>((s[1] * a + 127) / 255);
            d[2] = static_cast<unsigned char>((s[2] * a + 127) / 255);
            d[3] = static_cast<unsigned char>(a);
        }
    }
    return true;
}

// Whether a page-tree kid is a page at all. A salvage file lists every
// object that is no page as a kid, and the library takes an untyped leaf for
// a page: a font or a content stream would show as a blank sheet. A stream,
// an object typed as anything but /Page, or an untyped dictionary with none
// of a page's entries is no page.
bool LooksLikePage(fz_context* ctx, pdf_document* doc, pdf_obj* obj) {
    if (pdf_is_indirect(ctx, obj) && pdf_obj_num_is_stream(ctx, doc, pdf_to_num(ctx, obj))) return false;
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    if (type != nullptr) return pdf_name_eq(ctx, type, PDF_NAME(Page));
    return pdf_dict_get(ctx, obj, PDF_NAME(Contents)) != nullptr ||
           pdf_dict_get(ctx, obj, PDF_NAME(MediaBox)) != nullptr ||
           pdf_dict_get(ctx, obj, PDF_NAME(Resources)) != nullptr ||
           pdf_dict_get(ctx, obj, PDF_NAME(Parent)) != nullptr;
}

}  // namespace

bool CPDFMgmtcls::render_page_fit(int pageNumber, int box, CRgbRaster& out) {
    out = CRgbRaster{};
    m_nError = -1;
    if (m_pDoc == nullptr || pageNumber < 1 || box < 1) return false;
    fz_context* ctx = m_pCtx;
    pdf_document* doc = m_pDoc;
    constexpr const char* kFunction = "CPDFMgmtcls::render_page_fit";

    fz::Page page(ctx, LoadPageObject(pageNumber, kFunction));
    if (!page) return false;
    fz_rect bounds = {};
    int code = fz::Run(ctx, [&] { bounds = pdf_bound_page(ctx, page.get()); });
    if (code != 0) {
        m_nError = code;
        fz_flush_warnings(ctx);
        return false;
    }
    pdf_obj* pageObj = page.get()->obj;
    bool isPage = false;
    fz::Run(ctx, [&] { isPage = LooksLikePage(ctx, doc, pageObj); });
    if (!isPage) {
        m_nError = kPdfLibNotAPage;
        fz_flush_warnings(ctx);
        return false;
    }
    const float pw = bounds.x1 - bounds.x0;
    const float ph = bounds.y1 - bounds.y0;
    if (!(pw > 0.0f) || !(ph > 0.0f) || !std::isfinite(pw) || !std::isfinite(ph)) {
        m_nError = kPdfLibError;
        ReportPdfLibError(kSource, __LINE__, kFunction, "page " + std::to_string(pageNumber) + " has no area");
        fz_flush_warnings(ctx);
        return false;
    }
    int w = 0, h = 0;
    FitInto(pw, ph, box, w, h);
    // The page's box moved to the origin and scaled to exactly w x h pixels.
    const fz_matrix ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0), fz_scale(w / pw, h / ph));
    const fz_irect area = {0, 0, w, h};

    fz::Pixmap pix(ctx);
    code = fz::Run(ctx, [&] {
        pix.reset(fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, nullptr, 0));
        fz_clear_pixmap_with_value(ctx, pix.get(), 255);  // white paper
    });
    if (code != 0) {
        m_nError = code;
        fz_flush_warnings(ctx);
        return false;
    }
    const fz::DrawOutcome drawn = fz::DrawPage(ctx, page.get(), pix.get(), ctm);
    page.reset();
    m_nError = drawn.code;
    fz_flush_warnings(ctx);
    if (drawn.failed) return false;
    return CopyRaster(pix.get(), false, out);
}

bool CPDFMgmtcls::extract_image_fit(int num, int box, CRgbRaster& out) {
    out = CRgbRaster{};
    m_nError = -1;
    if (m_pDoc == nullptr || box < 1) return false;
    fz_context* ctx = m_pCtx;
    constexpr const char* kFunction = "CPDFMgmtcls::extract_image_fit";
    const std::string cannotLoad = "cannot load image (" + std::to_string(num) + " 0 R)";

    fz::Image image(ctx);
    image.reset(LoadImageObject(num, kFunction));
    if (!image) return false;

    // The size it is shown at lets the library decode a large image at a
    // fraction of its resolution.
    int tw = 0, th = 0;
    FitInto(static_cast<float>(image->w), static_cast<float>(image->h), box, tw, th);
    fz_matrix ctm = fz_scale(static_cast<float>(tw), static_cast<float>(th));
    fz::Pixmap decoded(ctx);
    m_nError = fz::Run(ctx, [&] { decoded.reset(fz_get_pixmap_from_image(ctx, image.get(), nullptr, &ctm, nullptr, nullptr)); });
    // A logo's transparency is mostly its soft mask, an image of its own
    // that the library applies only when it draws a page.
    fz::Image softMask(ctx);
    if (m_nError == 0 && image->mask != nullptr) softMask.reset(fz_keep_image(ctx, image->mask));
    image.reset();
    if (m_nError != 0) {
        ReportPdfLibError(kSource, __LINE__, kFunction, cannotLoad);
        fz_flush_warnings(ctx);
        return false;
    }

    fz::Pixmap converted(ctx);
    const fz_pixmap* pix = decoded.get();
    if (pix->colorspace != nullptr && pix->colorspace != fz_device_rgb(ctx)) {
        m_nError = fz::Run(ctx, [&] {
            converted.reset(fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, pix->alpha));
            pix = converted.get();
        });
        if (m_nError != 0) {
            ReportPdfLibError(kSource, __LINE__, kFunction, "cannot convert image (" + std::to_string(num) + " 0 R) to rgb");
            fz_flush_warnings(ctx);
            return false;
        }
    }
    fz_flush_warnings(ctx);
    // What extract_image would write as a PAM file (or not at all) has no
    // picture the preview can show.
    const bool rgb = pix->colorspace != nullptr && pix->s == 0 && pix->n == 3 + pix->alpha;
    const bool mask = pix->colorspace == nullptr && pix->n == 1;
    if (!rgb && !mask) {
        m_nError = kPdfLibError;
        return false;
    }
    // The soft mask at the size the picture was decoded at; an image whose
    // mask cannot be decoded is shown without it.
    fz::Pixmap alpha(ctx);
    if (rgb && !pix->alpha && softMask) {
        fz_matrix maskCtm = fz_scale(static_cast<float>(pix->w), static_cast<float>(pix->h));
        const int code = fz::Run(ctx, [&] {
            alpha.reset(fz_get_pixmap_from_image(ctx, softMask.get(), nullptr, &maskCtm, nullptr, nullptr));
        });
        if (code != 0 || !alpha || alpha->n != 1 || alpha->w < 1 || alpha->h < 1) alpha.reset(nullptr);
        fz_flush_warnings(ctx);
    }
    const bool copied = alpha ? CopyWithMask(pix, alpha.get(), out) : CopyRaster(pix, true, out);
    if (!copied) {
        m_nError = FZ_ERROR_MEMORY;
        return false;
    }
    m_nError = 0;
    return true;
}

}  // namespace kavero
