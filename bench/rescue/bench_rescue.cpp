// SPDX-License-Identifier: AGPL-3.0-or-later
// The rescue's cost: each mode's engine alone against the engine followed by
// the rescue, on a healthy file (whose output the rescue leaves as it is:
// the aim is within 5% of the engine alone) and on the same file cut at 75%
// of its length (where the rescue has work to do), in one run. Wall time and
// CPU time (user and system) are the median of R runs (21 unless told),
// each in a fresh process of this program. "engine + rescue" runs
// as the program does (the source's own check on a thread of its own while
// the engine works: CPU time counts it, wall time hides it where a core is
// free); "rescue alone" is the whole of the rescue on the engine's output,
// as a share of the engine's time.
//
//   bench_rescue [FILE.pdf] [--pages N] [--mb M] [--runs R] [--dir DIR] [--keep]
//
// --keep leaves the files in DIR, for a profiler on one child:
//   perf record bench_rescue --child standard rescue DIR/healthy.pdf DIR/standard-healthy.pdf
//
// Without FILE the healthy file is made by the benchmarks' generator (every
// object whole, the table's offsets wrong, so both engines repair it).

#include "bench/common/damaged_pdf.h"
#include "bench/common/measure.h"

#include "engine_rebuild/rebuild_engine.h"
#include "engine_scan/scan_engine.h"
#include "jobs/recovery_run.h"
#include "platform/run_state.h"
#include "rescue/rescue.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kavero;
using namespace kavero::bench;

namespace {

bool Engine(const std::string& mode, const fs::path& in, const fs::path& out)
{
    RunState().m_nProcessRunning = 1;
    if (mode == "standard") {
        COrvelAdvanceModeRecCls engine;
        return engine.ScanPdfFile(in) && engine.RepairPdfFile(out, in);
    }
    CPDFRebuildRecCls engine;
    return engine.RebuildPdfFile(in, out);
}

bool Rescue(const fs::path& in, const fs::path& out, rescue::PageAccount& account)
{
    std::string error;
    return rescue::RescueFile(out, in, true, account, error);
}

// The measured work, in the child: "engine", "engine+rescue", or "rescue"
// (on a copy of the engine's output at OUT.engine, so that every run starts
// from the same file).
int Child(const std::string& mode, const std::string& what, const fs::path& in, const fs::path& out)
{
    rescue::PageAccount account;
    if (what == "engine") return Engine(mode, in, out) ? 0 : 1;
    if (what == "engine+rescue") {
        // As the program runs it: the source's own check on a thread of its
        // own while the engine works, then the rescue.
        RunState().m_nProcessRunning = 1;
        RecoveryOptions options;
        options.m_nMode = mode == "standard" ? 1 : 2;
        std::string reason;
        return RecoverFile(in, out, options, account, reason) ? 0 : 1;
    }
    if (what == "rescue") {
        std::error_code ec;
        fs::copy_file(fs::path(out.string() + ".engine"), out, fs::copy_options::overwrite_existing, ec);
        return !ec && Rescue(in, out, account) ? 0 : 1;
    }
    return 2;
}

// CPU seconds (user and system) of the children waited for so far: on a
// shared machine it moves less than wall time with the others' load.
double ChildrenCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The median of the runs: on a shared or virtual machine single runs stray
// by several percent either way, more than the best of a few evens out.
struct Timing {
    Measurement wall;
    double cpu = 0;
    std::vector<double> walls, cpus;

    void Add(const Measurement& m, double cpuSeconds)
    {
        walls.push_back(m.seconds);
        cpus.push_back(cpuSeconds);
        if (m.status != 0) wall.status = m.status;
        wall.seconds = Median(walls);
        cpu = Median(cpus);
    }
    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
};

std::string Bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void Row(const char* name, const Timing& t, const Timing& base)
{
    const auto change = [](double value, double of) { return of > 0 ? 100.0 * (value / of - 1.0) : 0.0; };
    std::printf("| %-16s | %8.3f s | %+8.1f%% | %8.3f s | %+8.1f%% |%s\n", name, t.wall.seconds,
                change(t.wall.seconds, base.wall.seconds), t.cpu, change(t.cpu, base.cpu),
                t.wall.status == 0 ? "" : " (failed)");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && !std::strcmp(argv[1], "--child")) return Child(argv[2], argv[3], argv[4], argv[5]);

    DamagedPdfOptions options;
    options.pages = 2000;
    options.targetBytes = 24ull << 20;
    int runs = 21;
    fs::path dir = fs::temp_directory_path() / "kavero-bench-rescue";
    fs::path given;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (value && !std::strcmp(argv[i], "--pages")) options.pages = std::atoi(argv[++i]);
        else if (value && !std::strcmp(argv[i], "--mb")) options.targetBytes = std::stoull(argv[++i]) << 20;
        else if (value && !std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[++i]));
        else if (value && !std::strcmp(argv[i], "--dir")) dir = argv[++i];
        else if (!std::strcmp(argv[i], "--keep")) keep = true;
        else given = argv[i];
    }
    fs::create_directories(dir);
    const fs::path healthy = dir / "healthy.pdf";
    if (given.empty()) {
        WriteDamagedPdf(healthy, options);
    } else {
        std::error_code ec;
        fs::copy_file(given, healthy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "cannot read %s\n", given.c_str());
            return 1;
        }
    }
    const std::string bytes = Bytes(healthy);
    const fs::path cut = dir / "cut.pdf";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 3 / 4));

    std::printf("The rescue after each engine: %s (%.1f MiB) and its first 75%%, median of %d runs\n",
                given.empty() ? "a generated file" : given.c_str(), static_cast<double>(bytes.size()) / (1 << 20), runs);
    int status = 0;
    for (const std::string mode : {"standard", "advanced"}) {
        for (const fs::path& in : {healthy, cut}) {
            const bool whole = in == healthy;
            const fs::path out = dir / (mode + (whole ? "-healthy.pdf" : "-cut.pdf"));
            // One run of a child.
            const auto once = [&](const char* what, Timing& timing) {
                const double before = ChildrenCpu();
                const Measurement m =
                    MeasureCommand({"/proc/self/exe", "--child", mode, what, in.string(), out.string()});
                timing.Add(m, ChildrenCpu() - before);
            };
            std::printf("\n%s Mode, %s file\n\n", mode == "standard" ? "Standard" : "Advanced",
                        whole ? "healthy" : "cut");
            std::printf("| %-16s | %10s | %9s | %10s | %9s |\n", "what", "wall", "vs engine", "cpu", "vs engine");
            std::printf("|------------------|------------|-----------|------------|-----------|\n");
            Timing engine, both, alone;
            once("engine", engine);
            const std::string engineBytes = Bytes(out);
            std::error_code ec;
            fs::copy_file(out, fs::path(out.string() + ".engine"), fs::copy_options::overwrite_existing, ec);
            // The engine alone and with the rescue take turns, so that a
            // machine whose speed drifts during the runs weighs on both alike.
            for (int run = 0; run < runs; ++run) {
                if (run > 0) once("engine", engine);
                once("engine+rescue", both);
            }
            Row("engine alone", engine, engine);
            Row("engine + rescue", both, engine);
            for (int run = 0; run < runs; ++run) once("rescue", alone);
            const auto share = [](double value, double of) { return of > 0 ? 100.0 * value / of : 0.0; };
            std::printf("| %-16s | %8.3f s | %8.1f%% | %8.3f s | %8.1f%% |\n", "rescue alone", alone.wall.seconds,
                        share(alone.wall.seconds, engine.wall.seconds), alone.cpu, share(alone.cpu, engine.cpu));
            const std::string rescued = Bytes(out);
            rescue::PageAccount account;
            std::string error;
            rescue::RescueFile(fs::path(out.string() + ".engine"), in, false, account, error);
            std::printf("\n%s; the rescue %s\n", account.Summary().c_str(),
                        rescued == engineBytes ? "left the output byte for byte as the engine wrote it"
                                               : ("appended " + std::to_string(rescued.size() - engineBytes.size()) +
                                                  " bytes")
                                                     .c_str());
            if (engine.wall.status != 0 || both.wall.status != 0 || alone.wall.status != 0) status = 1;
            if (whole && rescued != engineBytes) status = 1;
        }
    }
    if (!keep) fs::remove_all(dir);
    return status;
}
