// SPDX-License-Identifier: AGPL-3.0-or-later
// The one place where the PDF library's error trap (fz_try, setjmp based)
// is set, so that no C++ frame with destructors lies between it and the
// library calls that may longjmp to it.

#include "pdflib/fz_support.h"

namespace kavero::fz {

int RunTrapped(fz_context* ctx, void (*body)(void*), void* data) {
    int code = 0;
    fz_try(ctx) { body(data); }
    fz_catch(ctx) {
        code = fz_caught(ctx);
        if (code == FZ_ERROR_NONE) code = FZ_ERROR_GENERIC;
    }
    return code;
}

DrawOutcome DrawPage(fz_context* ctx, pdf_page* page, fz_pixmap* pix, const fz_matrix& ctm) {
    Device dev(ctx);
    DrawOutcome outcome;
    outcome.code = Run(ctx, [&] { dev.reset(fz_new_draw_device(ctx, fz_identity, pix)); });
    if (outcome.code != 0) {
        outcome.failed = true;
        return outcome;
    }
    const int runCode = Run(ctx, [&] { pdf_run_page_with_usage(ctx, page, dev.get(), ctm, "View", nullptr); });
    const int closeCode = Run(ctx, [&] { fz_close_device(ctx, dev.get()); });
    outcome.code = runCode != 0 ? runCode : closeCode;
    outcome.failed = runCode == FZ_ERROR_MEMORY || closeCode == FZ_ERROR_MEMORY;
    return outcome;
}

}  // namespace kavero::fz
