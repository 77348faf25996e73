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

}  // namespace kavero::fz
