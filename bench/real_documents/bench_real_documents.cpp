// SPDX-License-Identifier: AGPL-3.0-or-later
// Both recovery modes on a large damaged file made of real documents
// (scripts/make-real-bench-pdf.sh), side by side with the limit (cat) and
// with qpdf and mutool repairing the same file, in one run: wall time (best
// of R runs), its ratio to cat, and peak memory against the file's size.
//
//   bench_real_documents PROGRAM FILE.pdf [--runs R]

#include "bench/common/measure.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

namespace fs = std::filesystem;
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM FILE.pdf [--runs R]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const fs::path input = argv[2];
    int runs = 3;
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    std::error_code ec;
    const double fileMiB = static_cast<double>(fs::file_size(input, ec)) / (1024.0 * 1024.0);
    if (ec) {
        std::fprintf(stderr, "cannot read %s\n", input.c_str());
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("kavero-bench-real-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string out = (folder / "out.pdf").string();

    struct Row {
        const char* name;
        std::vector<std::string> argv;
        bool available;
    };
    const std::vector<Row> rows = {
        {"cat (the limit)", {"sh", "-c", "cat \"$0\" > \"$1\"", input.string(), out}, true},
        {"repair --mode standard", {program, "repair", "--quiet", "--mode", "standard", "--output", out, input.string()}, true},
        {"repair --mode advanced", {program, "repair", "--quiet", "--mode", "advanced", "--output", out, input.string()}, true},
        {"qpdf", {"qpdf", input.string(), out}, CommandExists("qpdf")},
        {"mutool clean", {"mutool", "clean", input.string(), out}, CommandExists("mutool")},
    };

    std::printf("%s: %.1f MiB, best of %d runs\n\n", input.c_str(), fileMiB, runs);
    std::printf("| %-24s | %9s | %8s | %11s | %9s |\n", "", "time", "vs cat", "peak memory", "per file");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(26, '-').c_str(), std::string(11, '-').c_str(),
                std::string(10, '-').c_str(), std::string(13, '-').c_str(), std::string(11, '-').c_str());
    double limit = 0;
    std::uint64_t firstOutput[2] = {0, 0};
    int modeIndex = 0;
    for (const Row& row : rows) {
        if (!row.available) {
            std::printf("| %-24s | %9s | %8s | %11s | %9s |\n", row.name, "n/a", "", "", "");
            continue;
        }
        const bool ours = row.argv[0] == program;
        const Measurement m = BestOf(runs, [&] {
            const Measurement once = MeasureCommand(row.argv);
            // Every run of a mode must write the same bytes.
            if (ours && once.status == 0) {
                const std::uint64_t digest = Digest(out);
                std::uint64_t& first = firstOutput[modeIndex];
                if (first == 0) first = digest;
                else if (digest != first) std::printf("!! %s wrote different bytes in two runs\n", row.name);
            }
            return once;
        });
        if (ours) ++modeIndex;
        if (limit == 0) limit = m.seconds;
        std::printf("| %-24s | %7.3f s | %7.2fx | %7.1f MiB | %8.2fx |%s\n", row.name, m.seconds, m.seconds / limit,
                    m.peakMiB, m.peakMiB / fileMiB, m.status == 0 ? "" : " (failed)");
    }
    fs::remove_all(folder, ec);
    return 0;
}
