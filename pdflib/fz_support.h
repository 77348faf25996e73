// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Internal to the wrapper: owners for the PDF library's objects, and the way
// into its setjmp/longjmp error trap from C++.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <type_traits>

namespace kavero::fz {

// Owns one reference to a library object and drops it on every path.
template <typename T, void (*Drop)(fz_context*, T*)>
class Owner {
public:
    explicit Owner(fz_context* ctx, T* p = nullptr) : m_ctx(ctx), m_p(p) {}
    ~Owner() { reset(); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset(T* p = nullptr) {
        if (m_p != nullptr) Drop(m_ctx, m_p);
        m_p = p;
    }
    // Hands the reference to the caller.
    T* release() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    fz_context* m_ctx;
    T* m_p;
};

inline void DropPdfPage(fz_context* ctx, pdf_page* page) { fz_drop_page(ctx, &page->super); }

using Stream = Owner<fz_stream, fz_drop_stream>;
using Object = Owner<pdf_obj, pdf_drop_obj>;
using Page = Owner<pdf_page, DropPdfPage>;
using Image = Owner<fz_image, fz_drop_image>;
using Pixmap = Owner<fz_pixmap, fz_drop_pixmap>;
using Device = Owner<fz_device, fz_drop_device>;
using TextPage = Owner<fz_stext_page, fz_drop_stext_page>;
using Buffer = Owner<fz_buffer, fz_drop_buffer>;

// Runs body(data) inside the library's error trap (fz_support.cpp) and
// returns 0, or the code of the error it raised (FZ_ERROR_MEMORY, ...).
int RunTrapped(fz_context* ctx, void (*body)(void*), void* data);

// Runs body inside the library's error trap; 0 or the error's code.
//
// An error unwinds body with longjmp, which skips destructors: body must
// hold only plain pointers and values, and hand every object it obtains to
// an Owner declared outside it at once. The trap's setjmp sits in a frame of
// its own in another file, so the caller's owners and results keep the
// values stored before the error.
template <typename Body>
int Run(fz_context* ctx, Body&& body) {
    using BodyType = std::remove_reference_t<Body>;
    return RunTrapped(ctx, [](void* data) { (*static_cast<BodyType*>(data))(); },
                      const_cast<void*>(static_cast<const void*>(&body)));
}

// Draws a page's "View" (contents and annotations) into a pixmap. An error
// in the contents keeps what was drawn up to it; no device, or running out
// of memory, makes the picture unusable.
struct DrawOutcome {
    int code = 0;         // the first error of drawing or of closing the device
    bool failed = false;  // the picture is unusable
};
DrawOutcome DrawPage(fz_context* ctx, pdf_page* page, fz_pixmap* pix, const fz_matrix& ctm);

}  // namespace kavero::fz
