// SPDX-License-Identifier: AGPL-3.0-or-later
// Page rendering and page text of CPDFMgmtcls.

#include <algorithm>
#include <new>
#include <string>
#include <system_error>
#include <vector>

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

// The content streams drawing a page reads: its contents; through its
// resources, and theirs in turn, form XObjects, tiling patterns and the
// glyph procedures of Type 3 fonts; its annotations' normal appearances.
// Each stream, resource dictionary and font once (a direct object lies
// inside one object only, so the walk reads each part of the file once). Runs inside the library's trap, so it allocates nothing:
// the caller sizes `seen` (one flag per object number) and reserves
// `streams`; more streams than that reserve set bTooMany.
struct ContentWalk {
    fz_context* ctx;
    std::vector<unsigned char>& seen;
    std::vector<pdf_obj*>& streams;
    bool bTooMany = false;

    // Marks object num as visited; false when it was already, or is none.
    bool FirstVisit(pdf_obj* obj) {
        if (!pdf_is_indirect(ctx, obj)) return true;
        const int num = pdf_to_num(ctx, obj);
        if (num <= 0 || static_cast<std::size_t>(num) >= seen.size() || seen[static_cast<std::size_t>(num)]) return false;
        seen[static_cast<std::size_t>(num)] = 1;
        return true;
    }

    void AddStream(pdf_obj* obj) {
        // Streams are always indirect objects.
        if (!pdf_is_indirect(ctx, obj) || !pdf_is_stream(ctx, obj) || !FirstVisit(obj)) return;
        if (streams.size() == streams.capacity()) {
            bTooMany = true;
            return;
        }
        streams.push_back(obj);
    }

    void AddEach(pdf_obj* dict) {
        const int n = pdf_dict_len(ctx, dict);
        for (int i = 0; i < n && !bTooMany; ++i) AddStream(pdf_dict_get_val(ctx, dict, i));
    }

    // depth bounds the Type 3 fonts' resources naming further fonts.
    void AddResources(pdf_obj* resources, int depth) {
        if (!pdf_is_dict(ctx, resources) || depth > 8 || !FirstVisit(resources)) return;
        pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
        const int nx = pdf_dict_len(ctx, xobjects);
        for (int i = 0; i < nx && !bTooMany; ++i) {
            pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Subtype)), PDF_NAME(Form))) AddStream(xobject);
        }
        AddEach(pdf_dict_get(ctx, resources, PDF_NAME(Pattern)));
        pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
        const int nf = pdf_dict_len(ctx, fonts);
        for (int i = 0; i < nf && !bTooMany; ++i) {
            // Each font once too: many names for one Type 3 font whose
            // resources name it again would otherwise multiply the walk
            // with every level.
            pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
            if (!pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type3)) || !FirstVisit(font))
                continue;
            AddEach(pdf_dict_get(ctx, font, PDF_NAME(CharProcs)));
            AddResources(pdf_dict_get(ctx, font, PDF_NAME(Resources)), depth + 1);
        }
    }

    void AddPage(pdf_obj* page) {
        pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
        if (pdf_is_array(ctx, contents)) {
            const int n = pdf_array_len(ctx, contents);
            for (int i = 0; i < n && !bTooMany; ++i) AddStream(pdf_array_get(ctx, contents, i));
        } else {
            AddStream(contents);
        }
        pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        const int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n && !bTooMany; ++i) {
            pdf_obj* normal = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(AP)), PDF_NAME(N));
            if (pdf_is_stream(ctx, normal)) AddStream(normal);
            else AddEach(normal);  // one appearance per state
        }
        AddResources(pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), 0);
        // Every stream found may bring resources of its own.
        for (std::size_t i = 0; i < streams.size() && !bTooMany; ++i)
            AddResources(pdf_dict_get(ctx, streams[i], PDF_NAME(Resources)), 0);
    }
};

}  // namespace

bool CPDFMgmtcls::ContentFits(pdf_page* page, int pageNumber, const char* function) {
    fz_context* ctx = m_pCtx;
    const std::string which = "page " + std::to_string(pageNumber);
    std::vector<unsigned char> seen;
    std::vector<pdf_obj*> streams;
    try {
        seen.assign(static_cast<std::size_t>(std::max(ObjectCount(), 0)), 0);
        streams.reserve(kMaxPageContentStreams);
    } catch (const std::bad_alloc&) {
        m_nError = FZ_ERROR_MEMORY;
        return false;
    }
    ContentWalk walk{ctx, seen, streams};
    pdf_obj* pageObj = page->obj;
    const int code = fz::Run(ctx, [&] { walk.AddPage(pageObj); });
    if (code != 0) {
        m_nError = code;
        ReportPdfLibError(kSource, __LINE__, function, "cannot read the content streams of " + which);
        return false;
    }
    if (walk.bTooMany) {
        m_nError = kPdfLibError;
        ReportPdfLibError(kSource, __LINE__, function,
                          which + " reaches more than " + std::to_string(kMaxPageContentStreams) +
                              " content streams; not drawn");
        return false;
    }

    // Decoded, not stored: a stream that fails to decode counts what it gave,
    // as drawing would stop there too.
    const std::size_t limit = m_limits.nMaxContentBytes;
    std::size_t total = 0;
    for (pdf_obj* obj : streams) {
        fz::Stream stream(ctx);
        std::size_t read = 0;
        const std::size_t wanted = limit - total + 1;
        fz::Run(ctx, [&] {
            stream.reset(pdf_open_stream(ctx, obj));
            while (read < wanted) {
                const std::size_t step = fz_skip(ctx, stream.get(), std::min<std::size_t>(wanted - read, 1 << 20));
                if (step == 0) break;
                read += step;
            }
        });
        total += read;
        if (total > limit) {
            m_nError = kPdfLibError;
            ReportPdfLibError(kSource, __LINE__, function,
                              which + "'s content streams decode to more than " + std::to_string(limit >> 20) +
                                  " MiB; not drawn");
            return false;
        }
    }
    return true;
}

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
    if (!ContentFits(page.get(), pageNumber, function)) {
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
    m_nError = fz::Run(ctx, [&] { page.reset(pdf_load_page(ctx, doc, pageNumber - 1)); });
    // Text extraction runs the contents as drawing does.
    if (m_nError != 0 || !ContentFits(page.get(), pageNumber, "CPDFMgmtcls::extract_page_text")) {
        fz_flush_warnings(ctx);
        return false;
    }
    m_nError = fz::Run(ctx, [&] {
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
