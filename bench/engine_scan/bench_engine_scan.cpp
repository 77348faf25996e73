// SPDX-License-Identifier: AGPL-3.0-or-later
// Standard Mode engine: scan + repair of a large damaged PDF against the
// physical limit (reading and writing the same bytes) and against qpdf and
// mutool repairing the same file, in one run.
//
//   bench_engine_scan [--pages N] [--mb M] [--runs R] [--dir DIR]

#include "bench/common/damaged_pdf.h"
#include "bench/common/measure.h"

#include "engine_scan/scan_engine.h"
#include "platform/file.h"
#include "platform/large_buffer.h"
#include "platform/run_state.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace kavero;
using namespace kavero::bench;

namespace {

// Reading the whole file into one buffer and writing it out again: what any
// whole-file repair has to do at least.
int ReadAndWrite(const fs::path& in, const fs::path& out)
{
    CFile source, target;
    if (!source.Open(in, CFile::Mode::Read)) return 1;
    const std::uint64_t length = source.GetLength();
    LargeBuffer data = AllocateLargeBuffer(length);
    if (!data) return 1;
    std::uint64_t got = 0;
    while (got < length) {
        const std::size_t n = source.Read(data.get() + got, length - got);
        if (n == 0) break;
        got += n;
    }
    if (!target.Open(out, CFile::Mode::CreateWrite)) return 1;
    target.Write(data.get(), got);
    target.Close();
    return 0;
}

int ScanAndRepair(const fs::path& in, const fs::path& out)
{
    RunState().m_nProcessRunning = 1;
    COrvelAdvanceModeRecCls engine;
    return engine.ScanPdfFile(in) && engine.RepairPdfFile(out, in) ? 0 : 1;
}

void Row(const char* name, const Measurement& m, double limit, double fileMiB)
{
    if (m.status < 0) {
        std::printf("| %-28s | %9s | %8s | %10s | %9s |\n", name, "n/a", "", "", "");
        return;
    }
    std::printf("| %-28s | %8.3f s | %7.2fx | %7.1f MiB | %8.2fx |%s\n", name, m.seconds, m.seconds / limit, m.peakMiB,
                m.peakMiB / fileMiB, m.status == 0 ? "" : " (exit status not 0)");
}

}  // namespace

int main(int argc, char** argv)
{
    // The measured work runs in a fresh process of this program, so that its
    // peak memory is its own and not the generator's.
    if (argc == 5 && !std::strcmp(argv[1], "--child")) {
        if (!std::strcmp(argv[2], "limit")) return ReadAndWrite(argv[3], argv[4]);
        if (!std::strcmp(argv[2], "engine")) return ScanAndRepair(argv[3], argv[4]);
        return 2;
    }
    DamagedPdfOptions options;
    int runs = 3;
    fs::path dir = fs::temp_directory_path() / "kavero-bench-scan";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--pages")) options.pages = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--mb")) options.targetBytes = std::stoull(argv[i + 1]) << 20;
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    }
    fs::create_directories(dir);
    const fs::path in = dir / "damaged.pdf";
    auto child = [&](const char* what, const fs::path& out) {
        return MeasureCommand({"/proc/self/exe", "--child", what, in.string(), out.string()});
    };
    const std::uint64_t bytes = WriteDamagedPdf(in, options);
    const double fileMiB = static_cast<double>(bytes) / (1 << 20);
    std::printf("Standard Mode engine on a damaged PDF of %.1f MiB, %d pages (best of %d runs)\n\n", fileMiB,
                options.pages, runs);
    std::printf("| %-28s | %10s | %8s | %11s | %9s |\n", "what", "time", "vs limit", "peak memory", "vs file");
    std::printf("|------------------------------|------------|----------|-------------|-----------|\n");

    const Measurement limit = BestOf(runs, [&] { return child("limit", dir / "copy.pdf"); });
    Row("read + write (limit)", limit, limit.seconds, fileMiB);
    const Measurement engine = BestOf(runs, [&] { return child("engine", dir / "standard.pdf"); });
    Row("ScanPdfFile + RepairPdfFile", engine, limit.seconds, fileMiB);
    if (CommandExists("qpdf"))
        Row("qpdf (repairs on open)", BestOf(runs, [&] { return MeasureCommand({"qpdf", in.string(), (dir / "qpdf.pdf").string()}); }),
            limit.seconds, fileMiB);
    if (CommandExists("mutool"))
        Row("mutool clean", BestOf(runs, [&] { return MeasureCommand({"mutool", "clean", in.string(), (dir / "mutool.pdf").string()}); }),
            limit.seconds, fileMiB);
    std::printf("\n(qpdf exits with 3 when it repaired with warnings.)\n");
    fs::remove_all(dir);
    return engine.status;
}
