// SPDX-License-Identifier: AGPL-3.0-or-later
// Renders every page of a document the way the preview does (render_page at
// 144 pixels per inch into one scratch PNG) and compares the pages per
// second with `mutool draw -r 144 -o out%d.png` on the same file, in the
// same run.
//
// Usage: bench_pdflib [--pages N] [--runs R] [document.pdf]
// Without a document, a realistic N-page document (default 100) is generated.

#include <sys/resource.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench_document.h"
#include "pdflib/pdf_mgmt.h"

namespace {

using Clock = std::chrono::steady_clock;

// The duration between two steady-clock points, in seconds.
double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// User plus system CPU seconds of this process or of its finished children:
// steadier than wall time on a machine shared with other work.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sorts a copy, so the caller's order is kept. For an even count it returns the upper middle
// (index 2 of 4 values). It needs at least one value.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Single quotes keep a path with spaces as one shell word in the std::system command.
std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The preview's loop: every page into the same scratch file.
bool RenderAll(const std::filesystem::path& document, const std::filesystem::path& scratch, int& pages,
               std::uintmax_t& pngBytes) {
    // Every page is rendered into the same scratch PNG and the file's size is added after each
    // write. pngBytes is therefore the total for all pages, though only the last page stays on
    // disk. Returns false at the first page that fails.
    kavero::CPDFMgmtcls pdf;
    if (!pdf.open_document(document)) return false;
    pages = pdf.PageCount();
    pngBytes = 0;
    for (int page = 1; page <= pages; ++page) {
        if (!pdf.render_page(page, scratch)) return false;
        pngBytes += std::filesystem::file_size(scratch);
    }
    return true;
}

// Sums the sizes of the entries directly inside folder; subfolders are not entered.
std::uintmax_t FolderBytes(const std::filesystem::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) total += entry.file_size();
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 100;
    int runs = 3;
    std::filesystem::path document;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --pages matters only when the document is generated. Any argument that is not an option
        // is taken as the document, and the last one wins.
        if (arg == "--pages" && i + 1 < argc) pages = std::atoi(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else document = arg;
    }

    const auto work = std::filesystem::temp_directory_path() / ("kavero_bench_pdflib_" + std::to_string(::getpid()));
    // Made up front because mutool writes its out%d.png files into this folder.
    std::filesystem::create_directories(work / "mutool");
    if (document.empty()) {
        document = work / "bench.pdf";
        kavero::bench::DocumentStats stats;
        if (!kavero::bench::WriteBenchDocument(document, pages, stats)) {
            std::fprintf(stderr, "cannot write %s\n", document.c_str());
            return 1;
        }
        std::printf("document: %d pages, %d pages with photographs (%s), %zu bytes\n", stats.nPages, stats.nImages,
                    stats.bJpegImages ? "JPEG" : "Flate", stats.nBytes);
    }

    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    int rendered = 0;
    std::uintmax_t ourBytes = 0, theirBytes = 0;
    const std::string command =
        "mutool draw -r 144 -o " + Quote(work / "mutool" / "out%d.png") + " " + Quote(document) + " >/dev/null 2>&1";
    for (int run = 0; run < runs; ++run) {
        double cpu0 = CpuSeconds(RUSAGE_SELF);
        auto t0 = Clock::now();
        if (!RenderAll(document, work / "tmp.png", rendered, ourBytes)) {
            std::fprintf(stderr, "rendering failed\n");
            return 1;
        }
        ours.push_back(Seconds(t0, Clock::now()));
        oursCpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu0);

        cpu0 = CpuSeconds(RUSAGE_CHILDREN);
        t0 = Clock::now();
        // std::system waits for the shell, so the CPU of both the shell and mutool appears in
        // RUSAGE_CHILDREN once it returns. A non-zero status ends the program.
        const int status = std::system(command.c_str());
        theirs.push_back(Seconds(t0, Clock::now()));
        theirsCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu0);
        if (status != 0) {
            std::fprintf(stderr, "mutool draw failed (status %d)\n", status);
            return 1;
        }
        // Each run writes the same file names, so this is one run's total.
        theirBytes = FolderBytes(work / "mutool");
    }

    // The writer alone, on the last page's raster read back.
    QImage last;
    // The scratch file holds the last page rendered. Converting it to RGBA8888 gives the 4 bytes
    // per pixel and the bytesPerLine stride passed to WritePngRaw.
    last.load(QString::fromStdString((work / "tmp.png").string()));
    last = last.convertToFormat(QImage::Format_RGBA8888);
    const int writes = 20;
    auto t0 = Clock::now();
    for (int i = 0; i < writes; ++i)
        kavero::WritePngRaw(last.constBits(), last.width(), last.height(), 4, last.bytesPerLine(), work / "w.png", 1);
    // The average of 20 writes to the same file.
    const double writeSeconds = Seconds(t0, Clock::now()) / writes;

    const double ourBest = *std::min_element(ours.begin(), ours.end());
    const double theirBest = *std::min_element(theirs.begin(), theirs.end());
    std::printf("pages rendered per run: %d (%d x %d pixels each)\n", rendered, last.width(), last.height());
    std::printf("render_page + PNG: best %.3f s (%.1f pages/s), median %.3f s, %.1f KB PNG per page\n", ourBest,
                rendered / ourBest, Median(ours), ourBytes / 1024.0 / rendered);
    std::printf("mutool draw -r 144: best %.3f s (%.1f pages/s), median %.3f s, %.1f KB PNG per page\n", theirBest,
                rendered / theirBest, Median(theirs), theirBytes / 1024.0 / rendered);
    // Both ratios are ours over mutool: 2.0 s against 1.0 s prints 2.00.
    std::printf("time ratio (ours / mutool): best %.2f, median %.2f\n", ourBest / theirBest, Median(ours) / Median(theirs));
    std::printf("CPU seconds: ours median %.3f, mutool median %.3f, ratio %.2f\n", Median(oursCpu), Median(theirsCpu),
                Median(oursCpu) / Median(theirsCpu));
    std::printf("PNG writer alone on one page: %.1f ms\n", writeSeconds * 1000);

    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return 0;
}
