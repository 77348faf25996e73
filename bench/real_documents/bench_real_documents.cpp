// SPDX-License-Identifier: AGPL-3.0-or-later
// Both recovery modes on a large damaged file made of real documents
// (scripts/make-real-bench-pdf.sh), in one run beside a floor probe (the
// file mapped, one memchr pass for its line ends, the output written with
// copy_file_range: what any engine that reads every byte pays), and beside
// qpdf and mutool repairing the same file. Each engine runs alone, then as
// `repair --no-rescue` runs it: the engine and the rescue's count-only
// account of the pages written. The account also has a row of its own.
// Wall time (best of R runs), CPU time, their ratios to the floor probe's,
// and peak memory against the file's size; the machine may be shared, so
// only ratios measured in one run compare.
//
//   bench_real_documents PROGRAM FILE.pdf [--runs R] [--qpdf]
//   (qpdf takes minutes on such a file: its row only with --qpdf)
//   bench_real_documents --floor-probe IN OUT        (the children it runs)
//   bench_real_documents --engine standard|advanced IN OUT
//   bench_real_documents --account OUT SOURCE

#include "bench/common/measure.h"
#include "engine_rebuild/rebuild_engine.h"
#include "engine_scan/scan_engine.h"
#include "platform/run_state.h"
#include "rescue/rescue.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kavero;
using namespace kavero::bench;

namespace {

// A digest of a file's bytes (FNV-1a), read in pieces: holding the output
// itself would add to the memory the next child is measured with.
std::uint64_t Digest(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t hash = 1469598103934665603ull;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            hash = (hash ^ static_cast<unsigned char>(block[static_cast<std::size_t>(i)])) * 1099511628211ull;
    }
    return hash;
}

// The floor: map the input, count its line ends with memchr, copy it to the
// output in the kernel.
int FloorProbe(const char* input, const char* output)
{
    const int in = ::open(input, O_RDONLY);
    if (in < 0) return 1;
    struct stat st {};
    if (::fstat(in, &st) != 0 || st.st_size <= 0) return 1;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0);
    if (map == MAP_FAILED) return 1;
    const char* p = static_cast<const char*>(map);
    const char* end = p + size;
    std::size_t lines = 0;
    while (p < end) {
        const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!hit) break;
        ++lines;
        p = static_cast<const char*>(hit) + 1;
    }
    const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return 1;
    loff_t from = 0;
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, &from, out, nullptr, left, 0);
        if (n <= 0) return 1;
        left -= static_cast<std::size_t>(n);
    }
    ::munmap(map, size);
    ::close(in);
    ::close(out);
    return lines > 0 ? 0 : 1;
}

int EngineAlone(const std::string& mode, const char* input, const char* output)
{
    RunState().m_nProcessRunning = 1;
    if (mode == "standard") {
        COrvelAdvanceModeRecCls engine;
        return engine.ScanPdfFile(input) && engine.RepairPdfFile(output, input) ? 0 : 1;
    }
    CPDFRebuildRecCls engine;
    return engine.RebuildPdfFile(input, output) ? 0 : 1;
}

int CountOnlyAccount(const char* output, const char* source)
{
    RunState().m_nProcessRunning = 1;
    rescue::PageAccount account;
    std::string error;
    return rescue::RescueFile(output, source, false, account, error, &RunState().m_nProcessRunning) &&
                   account.written > 0
               ? 0
               : 1;
}

struct Row {
    std::string name;
    std::vector<std::string> argv;
    bool available = true;
    int outputSlot = -1;  // a mode's output: every run must write the same bytes
    std::string output;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--floor-probe") == 0) return FloorProbe(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--engine") == 0) return EngineAlone(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "--account") == 0) return CountOnlyAccount(argv[2], argv[3]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM FILE.pdf [--runs R] [--qpdf]\n", argv[0]);
        return 2;
    }
    const std::string self = fs::absolute(argv[0]).string();
    const std::string program = argv[1];
    const fs::path input = argv[2];
    int runs = 3;
    bool withQpdf = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--qpdf") == 0) withQpdf = true;
    }
    std::error_code ec;
    const double fileMiB = static_cast<double>(fs::file_size(input, ec)) / (1024.0 * 1024.0);
    if (ec) {
        std::fprintf(stderr, "cannot read %s\n", input.c_str());
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("kavero-bench-real-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string out = (folder / "out.pdf").string();
    const std::string kept = (folder / "standard.pdf").string();  // the account's output
    const std::string in = input.string();

    const std::vector<Row> rows = {
        {"floor probe", {self, "--floor-probe", in, out}, true, -1, {}},
        {"standard engine alone", {self, "--engine", "standard", in, kept}, true, 0, kept},
        {"advanced engine alone", {self, "--engine", "advanced", in, out}, true, 1, out},
        {"count-only account", {self, "--account", kept, in}, true, -1, {}},
        {"repair standard --no-rescue",
         {program, "repair", "--quiet", "--no-rescue", "--mode", "standard", "--output", out, in}, true, 0, out},
        {"repair advanced --no-rescue",
         {program, "repair", "--quiet", "--no-rescue", "--mode", "advanced", "--output", out, in}, true, 1, out},
        {"qpdf", {"qpdf", in, out}, withQpdf && CommandExists("qpdf"), -1, {}},
        {"mutool clean", {"mutool", "clean", in, out}, CommandExists("mutool"), -1, {}},
    };

    std::printf("%s: %.1f MiB, best of %d runs\n\n", input.c_str(), fileMiB, runs);
    std::printf("| %-28s | %9s | %7s | %9s | %7s | %11s | %8s |\n", "", "wall", "/floor", "cpu", "/floor",
                "peak memory", "/file");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(11, '-').c_str(),
                std::string(9, '-').c_str(), std::string(11, '-').c_str(), std::string(9, '-').c_str(),
                std::string(13, '-').c_str(), std::string(10, '-').c_str());
    Measurement floor;
    std::uint64_t firstOutput[2] = {0, 0};
    std::vector<std::pair<std::string, Measurement>> measured;
    for (const Row& row : rows) {
        if (!row.available) {
            std::printf("| %-28s | %9s | %7s | %9s | %7s | %11s | %8s |\n", row.name.c_str(), "n/a", "", "", "", "", "");
            continue;
        }
        const Measurement m = BestOf(runs, [&] {
            const Measurement once = MeasureCommand(row.argv);
            if (row.outputSlot >= 0 && once.status == 0) {
                const std::uint64_t digest = Digest(row.output);
                std::uint64_t& first = firstOutput[row.outputSlot];
                if (first == 0) first = digest;
                else if (digest != first) std::printf("!! %s wrote other bytes than the same mode before\n", row.name.c_str());
            }
            return once;
        });
        if (measured.empty()) floor = m;
        measured.emplace_back(row.name, m);
        std::printf("| %-28s | %7.3f s | %6.2fx | %7.3f s | %6.2fx | %7.1f MiB | %7.2fx |%s\n", row.name.c_str(),
                    m.seconds, m.seconds / floor.seconds, m.cpuSeconds,
                    floor.cpuSeconds > 0 ? m.cpuSeconds / floor.cpuSeconds : 0.0, m.peakMiB, m.peakMiB / fileMiB,
                    m.status == 0 ? "" : " (failed)");
    }
    // How much longer mutool clean takes than each mode.
    const auto find = [&](const std::string& name) -> const Measurement* {
        for (const auto& [n, m] : measured)
            if (n == name) return &m;
        return nullptr;
    };
    if (const Measurement* mutool = find("mutool clean")) {
        std::printf("\n");
        for (const char* mode : {"repair standard --no-rescue", "repair advanced --no-rescue", "standard engine alone",
                                 "advanced engine alone"})
            if (const Measurement* m = find(mode))
                std::printf("mutool clean / %-28s: %5.1fx wall, %5.1fx cpu\n", mode, mutool->seconds / m->seconds,
                            m->cpuSeconds > 0 ? mutool->cpuSeconds / m->cpuSeconds : 0.0);
    }
    fs::remove_all(folder, ec);
    return 0;
}
