// SPDX-License-Identifier: AGPL-3.0-or-later
// Context, document and object access of CPDFMgmtcls.

#include "pdflib/pdf_mgmt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pdflib/fz_support.h"

namespace kavero {

namespace {

constexpr const char* kSource = "PDFMgmtcls";

// Every block handed to the library carries its size in front, so the
// budget can be kept without asking the C library.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

// The library's error and warning lines. Its callbacks carry no source
// location, so an error line is "+ " and the message. They run inside the
// library's C code, so they allocate nothing and cannot throw; one fprintf
// per line keeps lines of two threads apart.
void OnLibraryError(void*, const char* message) {
    if (PdfLibErrorOutput()) std::fprintf(stderr, "+ %s\n", message);
}

void OnLibraryWarning(void*, const char* message) {
    if (!PdfLibErrorOutput()) return;
    // The library's count of a repeated warning ("... repeated 7 times...")
    // is written as "... repeated 7 times ...".
    const std::string_view text(message);
    constexpr std::string_view kRepeated = "... repeated ";
    constexpr std::string_view kTimes = "times...";
    if (text.starts_with(kRepeated) && text.ends_with(kTimes)) {
        std::fprintf(stderr, "warning: %.*s ...\n", static_cast<int>(text.size() - 3), message);
    } else {
        std::fprintf(stderr, "warning: %s\n", message);
    }
}

}  // namespace

// The library's allocator for one instance: the C heap, within a budget.
struct CPDFMgmtcls::Allocator {
    std::size_t nBudget = 0;
    std::size_t nUsed = 0;

    static void* Malloc(void* user, std::size_t size) {
        auto* self = static_cast<Allocator*>(user);
        if (size > self->nBudget - self->nUsed) return nullptr;
        auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
        if (block == nullptr) return nullptr;
        std::memcpy(block, &size, sizeof size);
        self->nUsed += size;
        return block + kBlockHeader;
    }

    static void* Realloc(void* user, void* old, std::size_t size) {
        if (old == nullptr) return Malloc(user, size);
        auto* self = static_cast<Allocator*>(user);
        auto* block = static_cast<unsigned char*>(old) - kBlockHeader;
        std::size_t oldSize = 0;
        std::memcpy(&oldSize, block, sizeof oldSize);
        if (size > oldSize && size - oldSize > self->nBudget - self->nUsed) return nullptr;
        auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kBlockHeader));
        if (grown == nullptr) return nullptr;
        std::memcpy(grown, &size, sizeof size);
        self->nUsed = self->nUsed - oldSize + size;
        return grown + kBlockHeader;
    }

    static void Free(void* user, void* p) {
        if (p == nullptr) return;
        auto* self = static_cast<Allocator*>(user);
        auto* block = static_cast<unsigned char*>(p) - kBlockHeader;
        std::size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        self->nUsed -= size;
        std::free(block);
    }
};

CPDFMgmtcls::CPDFMgmtcls() : CPDFMgmtcls(Limits{}) {}

CPDFMgmtcls::CPDFMgmtcls(const Limits& limits) : m_limits(limits), m_pAllocator(new Allocator) {
    m_pAllocator->nBudget = limits.nMemoryBudget;
    const fz_alloc_context alloc = {m_pAllocator.get(), &Allocator::Malloc, &Allocator::Realloc, &Allocator::Free};
    m_pCtx = fz_new_context(&alloc, nullptr, limits.nStoreBytes);
    if (m_pCtx == nullptr) {
        ReportPdfLibError(kSource, __LINE__, "CPDFMgmtcls::CPDFMgmtcls", "cannot create the PDF library's context");
        return;
    }
    fz_set_error_callback(m_pCtx, OnLibraryError, nullptr);
    fz_set_warning_callback(m_pCtx, OnLibraryWarning, nullptr);
    // Document handlers are not needed: documents are opened as PDF directly.
}

CPDFMgmtcls::~CPDFMgmtcls() {
    close_document();
    if (m_pCtx != nullptr) fz_drop_context(m_pCtx);  // flushes pending warnings
    m_pCtx = nullptr;
}

bool CPDFMgmtcls::RasterFits(int w, int h) const {
    if (w <= 0 || h <= 0) return false;
    return static_cast<std::size_t>(w) <= m_limits.nMaxPixmapPixels / static_cast<std::size_t>(h);
}

bool CPDFMgmtcls::open_document(const std::filesystem::path& path) {
    close_document();
    m_nError = -1;
    if (m_pCtx == nullptr) return false;
    fz_context* ctx = m_pCtx;

    fz::Stream stream(ctx);
    if (fz::Run(ctx, [&] { stream.reset(fz_open_file(ctx, path.c_str())); }) != 0) return false;

    // The library repairs a broken cross-reference table while it opens.
    // An error here leaves m_nError as it was.
    if (fz::Run(ctx, [&] { m_pDoc = pdf_open_document_with_stream(ctx, stream.get()); }) != 0) {
        m_pDoc = nullptr;
        return false;
    }
    m_nError = 0;

    // The page tree: its root must be a dictionary with a page count. That
    // count is what the library navigates by; a file cannot hold more pages
    // than objects, whatever a damaged tree claims. (The library's map of the
    // whole tree is not built: in MuPDF 1.21 every page loaded while the map
    // exists is never freed, and building it allocates by the claimed count.)
    pdf_document* doc = m_pDoc;
    m_nError = fz::Run(ctx, [&] {
        pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        if (!pdf_is_dict(ctx, tree)) fz_throw(ctx, FZ_ERROR_GENERIC, "missing page tree");
        pdf_obj* count = pdf_dict_get(ctx, tree, PDF_NAME(Count));
        if (!pdf_is_int(ctx, count) || pdf_to_int(ctx, count) < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "missing page count");
        m_nPageCount = std::min(pdf_count_pages(ctx, doc), pdf_xref_len(ctx, doc));
    });
    // The document holds its own reference to the stream.
    stream.reset();
    if (m_nError != 0) {
        const int error = m_nError;
        close_document();
        m_nError = error;
        return false;
    }
    return true;
}

int CPDFMgmtcls::ObjectCount() const {
    if (m_pDoc == nullptr) return 0;
    int count = 0;
    pdf_document* doc = m_pDoc;
    if (fz::Run(m_pCtx, [&] { count = pdf_xref_len(m_pCtx, doc); }) != 0) return 0;
    return count;
}

bool CPDFMgmtcls::is_image_object(int num) {
    m_nError = -1;
    if (m_pDoc == nullptr) return false;
    fz_context* ctx = m_pCtx;
    pdf_document* doc = m_pDoc;
    if (num == 0) {
        // The head of the free list: a null object, never an image.
        m_nError = 0;
        return false;
    }

    fz::Object obj(ctx);
    const int code = fz::Run(ctx, [&] {
        pdf_cache_object(ctx, doc, num);
        obj.reset(pdf_load_object(ctx, doc, num));
    });
    if (code != 0) {
        m_nError = code;
        ReportPdfLibError(kSource, __LINE__, "CPDFMgmtcls::is_image_object",
                          "cannot load object (" + std::to_string(num) + " 0 R) into cache");
        return false;
    }
    m_nError = 0;

    bool answer = false;
    const int examined = fz::Run(ctx, [&] {
        pdf_obj* dict = pdf_resolve_indirect_chain(ctx, obj.get());
        if (!pdf_is_dict(ctx, dict)) return;
        pdf_obj* subtype = pdf_resolve_indirect_chain(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)));
        answer = pdf_is_name(ctx, subtype) && std::strcmp(pdf_to_name(ctx, subtype), "Image") == 0;
    });
    if (examined != 0) {
        m_nError = examined;
        return false;
    }
    return answer;
}

void CPDFMgmtcls::close_document() {
    if (m_pDoc != nullptr) {
        fz_context* ctx = m_pCtx;
        pdf_document* doc = m_pDoc;
        pdf_drop_document(ctx, doc);
        fz_flush_warnings(ctx);
    }
    m_pDoc = nullptr;
    m_nPageCount = 0;
}

}  // namespace kavero
