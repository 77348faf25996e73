// Page rendering and page text of CPDFMgmtcls.

#include <new>
#include <string>
#include <system_error>

#include "pdflib/fz_support.h"
#include "pdflib/pdf_mgmt.h"

namespace kavero {

namespace {

constexpr const char* kSource = "PDFMgmtcls";
constexpr const char* kRenderFunction = "CPDFMgmtcls::render_page";

// Twice the page's size in points: 144 pixels per inch.
constexpr float kRenderScale = 2.0f;

void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

pdf_page* CPDFMgmtcls::LoadPageObject(int pageNumber, const char* function) {
    fz_context* ctx = m_pCtx;
    pdf_document* doc = m_pDoc;
    fz::Page page(ctx);
    m_nError = fz::Run(ctx, [&] { page.reset(pdf_load_page(ctx, doc, pageNumber - 1)); });
    if (m_nError != 0) {
        fz_flush_warnings(ctx);
        return nullptr;
    }
    // A kid that names a missing object loads as an empty page; drawing it
    // would pass a blank picture off as the page.
    if (!pdf_is_dict(ctx, page.get()->obj)) {
        m_nError = kPdfLibError;
        ReportPdfLibError(kSource, __LINE__, function,
                          "cannot load page " + std::to_string(pageNumber) + ": its object is missing");
        fz_flush_warnings(ctx);
        return nullptr;
    }
    return page.release();
}

bool CPDFMgmtcls::render_page(int pageNumber, const std::filesystem::path& path) {
    // Whatever happens below, no earlier image may pass for this page.
    RemoveQuietly(path);
    m_nError = -1;
    if (m_pDoc == nullptr || pageNumber < 1) return false;
    fz_context* ctx = m_pCtx;
    fz::Page page(ctx, LoadPageObject(pageNumber, kRenderFunction));
    if (!page) return false;

    // The library's page transform already turns the y axis down, applies
    // the page's rotation and moves the page's box to the origin; on top of
    // it, the scale to pixels (and a rotation by 0 degrees).
    const fz_matrix ctm = fz_pre_rotate(fz_scale(kRenderScale, kRenderScale), 0);
    fz_irect box = {};
    int code = fz::Run(ctx, [&] { box = fz_round_rect(fz_transform_rect(pdf_bound_page(ctx, page.get()), ctm)); });
    if (code != 0) {
        m_nError = code;
        fz_flush_warnings(ctx);
        return false;
    }
    const int w = box.x1 - box.x0;
    const int h = box.y1 - box.y0;
    if (!RasterFits(w, h)) {
        m_nError = kPdfLibError;
        ReportPdfLibError(kSource, __LINE__, kRenderFunction,
                          "page " + std::to_string(pageNumber) + " is too large to render (" + std::to_string(w) +
                              " x " + std::to_string(h) + " pixels)");
        fz_flush_warnings(ctx);
        return false;
    }

    // Device RGB with alpha, every byte 0: the page starts fully transparent.
    fz::Pixmap pix(ctx);
    code = fz::Run(ctx, [&] {
        pix.reset(fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1));
        fz_clear_pixmap(ctx, pix.get());
    });
    if (code != 0) {
        m_nError = code;
        fz_flush_warnings(ctx);
        return false;
    }
    const fz::DrawOutcome drawn = fz::DrawPage(ctx, page.get(), pix.get(), ctm);
    page.reset();
    m_nError = drawn.code;
    if (drawn.failed) {
        fz_flush_warnings(ctx);
        return false;
    }

    const int written = write_png(pix.get(), path, 1);
    pix.reset();
    fz_flush_warnings(ctx);
    return written == 0;
}

bool CPDFMgmtcls::extract_page_text(int pageNumber, std::string& utf8) {
    utf8.clear();
    m_nError = -1;
    if (m_pDoc == nullptr || pageNumber < 1) return false;
    fz_context* ctx = m_pCtx;
    pdf_document* doc = m_pDoc;

    fz::Page page(ctx);
    fz::TextPage text(ctx);
    fz::Buffer buffer(ctx);
    unsigned char* data = nullptr;
    std::size_t length = 0;
    m_nError = fz::Run(ctx, [&] {
        page.reset(pdf_load_page(ctx, doc, pageNumber - 1));
        fz_stext_options options = {};
        text.reset(fz_new_stext_page_from_page(ctx, &page->super, &options));
        buffer.reset(fz_new_buffer_from_stext_page(ctx, text.get()));
        length = fz_buffer_storage(ctx, buffer.get(), &data);
    });
    fz_flush_warnings(ctx);
    if (m_nError != 0) return false;
    try {
        utf8.assign(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        m_nError = FZ_ERROR_MEMORY;
        return false;
    }
    return true;
}

}  // namespace kavero
