// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the PDF library wrapper (CPDFMgmtcls) on arbitrary bytes,
// the way the preview uses it: open the document, count objects and pages,
// draw each page as a thumbnail, decode each image object as one, and read
// a page's text; plus "Save Extracted Images" for the first images.
//
// Run: fuzz_pdflib -dict=fuzz/pdflib/pdf.dict -max_len=262144 NEW_DIR fuzz/pdflib/corpus
//
// Only our wrapper is instrumented: MuPDF is Debian's prebuilt static
// library, so libFuzzer sees no coverage inside it and ASan checks its
// memory only through the allocator and the intercepted C library calls.
// Faults in MuPDF still show as crashes, hangs or memory beyond the limits.
//
// The wrapper's limits are lowered so that a hostile page or image fails
// within libFuzzer's rss limit (2 GB with ASan's own overhead). Besides the
// sanitizers' checks it traps when a result breaks its documented promise:
// a thumbnail larger than its box, a raster whose bytes do not match its
// size, more pages than objects.

#include "pdflib/pdf_mgmt.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The preview's thumbnail box.
constexpr int kBox = 200;
// Per input: pages drawn, objects examined, images decoded and saved.
constexpr int kMaxPages = 8;
constexpr int kMaxObjects = 4096;
constexpr int kMaxImages = 16;
constexpr int kMaxSavedImages = 2;

fs::path g_folder;

void RemoveWorkFolder() {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
}

const fs::path& Folder() {
    if (g_folder.empty()) {
        g_folder = fs::temp_directory_path() / ("kavero-fuzz-pdflib-" + std::to_string(::getpid()));
        fs::create_directories(g_folder);
        std::atexit(RemoveWorkFolder);
    }
    return g_folder;
}

kavero::CPDFMgmtcls::Limits FuzzLimits() {
    kavero::CPDFMgmtcls::Limits limits;
    limits.nMaxPixmapPixels = std::size_t{1} << 22;  // 16 MiB as RGBA
    limits.nMemoryBudget = std::size_t{256} << 20;
    limits.nStoreBytes = std::size_t{32} << 20;
    limits.nMaxContentBytes = std::size_t{4} << 20;
    return limits;
}

bool RasterIsSound(const kavero::CRgbRaster& raster) {
    return raster.w > 0 && raster.h > 0 &&
           raster.rgb.size() == raster.Bytes() && raster.Bytes() > 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Thousands of error lines a second would only slow the run down;
    // KAVERO_FUZZ_VERBOSE=1 keeps them for looking at one input.
    const bool verbose = std::getenv("KAVERO_FUZZ_VERBOSE") != nullptr;
    kavero::CPDFMgmtcls::SetErrorOutput(verbose);
    kavero::CPDFMgmtcls::SetTraceOutput(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The wrapper opens documents by path.
    const fs::path in = Folder() / "in.pdf";
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        if (size != 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }

    kavero::CPDFMgmtcls pdf(FuzzLimits());
    if (!pdf.open_document(in)) {
        if (pdf.IsOpen() || pdf.PageCount() != 0 || pdf.ObjectCount() != 0) std::abort();
        return 0;
    }
    const int objects = pdf.ObjectCount();
    const int pages = pdf.PageCount();
    if (pages < 0 || pages > objects) std::abort();

    for (int page = 1; page <= std::min(pages, kMaxPages); ++page) {
        kavero::CRgbRaster thumbnail;
        if (pdf.render_page_fit(page, kBox, thumbnail)) {
            if (!RasterIsSound(thumbnail) || thumbnail.w > kBox || thumbnail.h > kBox) std::abort();
        } else if (!thumbnail.rgb.empty()) {
            std::abort();
        }
    }

    int images = 0;
    for (int num = 0; num < std::min(objects, kMaxObjects) && images < kMaxImages; ++num) {
        if (!pdf.is_image_object(num)) continue;
        ++images;
        kavero::CRgbRaster thumbnail;
        if (pdf.extract_image_fit(num, kBox, thumbnail)) {
            if (!RasterIsSound(thumbnail)) std::abort();
        } else if (!thumbnail.rgb.empty()) {
            std::abort();
        }
        if (images <= kMaxSavedImages) {
            const fs::path saved = Folder() / "img.png";
            pdf.extract_image(num, saved);
            std::error_code ec;
            fs::remove(saved, ec);
        }
    }

    if (pages > 0) {
        std::string text;
        if (!pdf.extract_page_text(1, text) && !text.empty()) std::abort();
    }
    return 0;
}
