// SPDX-License-Identifier: AGPL-3.0-or-later
// Benchmark of the "Advanced Mode" rebuild engine on large damaged files.
//
// For each generated file it measures, in one run:
//   limit   reading the whole file and writing the same bytes to a new file
//   engine  RebuildPdfFile in this process (best of --runs), with a progress
//           receiver that drops repeated values as the page does, and again
//           without a receiver, to show what the messages cost
//   RSS     the engine's peak resident memory, in a child process of its own
//   qpdf    "qpdf in out" (which repairs), and "mutool clean in out"
// and prints a table. Cases: a balanced tree of 20,000 and of 40,000 pages
// (100 MB and 200 MB, to show that the cost grows linearly), a flat tree
// (20,000 kids under one node) and a deep one (two kids per node).
//
// Usage: bench_engine_rebuild [--dir DIR] [--keep] [--runs N] [--scale F] [--no-peers]

#include "bench/common/damaged_pdf.h"
#include "engine_rebuild/rebuild_engine.h"
#include "platform/run_state.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Wall time since start, in seconds.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Forwards a progress value only when it differs from the last one, as the
// page does before it crosses to the GUI thread.
class DroppingTarget : public kavero::CMessageTarget {
public:
    // Counts every call. A nonzero wParam that differs from the last forwarded value counts as
    // forwarded; zero is never forwarded. Always returns 1.
    std::intptr_t SendMessage(unsigned, std::uintptr_t wParam, std::intptr_t) override
    {
        ++m_nReceived;
        if (wParam != 0 && wParam != m_nLast) {
            m_nLast = wParam;
            ++m_nForwarded;
        }
        return 1;
    }
    std::uint64_t m_nReceived = 0;
    std::uint64_t m_nForwarded = 0;
    std::uintptr_t m_nLast = 0;
};

void RemoveQuietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// Reading and writing the same bytes: what no rebuild can beat.
double TimeLimit(const fs::path& input, const fs::path& output)
{
    // Removed first so each run creates the output anew, as the engine runs do.
    RemoveQuietly(output);
    const auto start = std::chrono::steady_clock::now();
    std::FILE* in = std::fopen(input.c_str(), "rb");
    if (!in) throw std::runtime_error("cannot open " + input.string());
    // The size comes from seeking to the end, and the whole file is read into one buffer, so
    // memory grows with the file.
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    std::unique_ptr<char[]> data(new char[static_cast<std::size_t>(size)]);
    const std::size_t got = std::fread(data.get(), 1, static_cast<std::size_t>(size), in);
    std::fclose(in);
    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot create " + output.string());
    std::fwrite(data.get(), 1, got, out);
    std::fclose(out);
    // Timing stops after both files are closed, before the output is removed.
    const double seconds = Seconds(start);
    RemoveQuietly(output);
    return seconds;
}

struct EngineRun {
    double seconds = 0;
    std::uint64_t received = 0;
    std::uint64_t forwarded = 0;
    bool ok = false;
};

EngineRun TimeEngine(const fs::path& input, const fs::path& output, bool withTarget)
{
    RemoveQuietly(output);
    // The engine runs with m_nProcessRunning at 1, and it is reset to 0 afterwards.
    kavero::RunState().m_nProcessRunning.store(1);
    DroppingTarget target;
    EngineRun run;
    const auto start = std::chrono::steady_clock::now();
    {
        kavero::CPDFRebuildRecCls engine;
        // Without a target no progress receiver is set, and the counts stay 0.
        if (withTarget) engine.m_pProgressWnd = &target;
        run.ok = engine.RebuildPdfFile(input, output);
        if (!run.ok) std::fprintf(stderr, "engine failed: %s\n", engine.LastError().c_str());
    }
    run.seconds = Seconds(start);
    run.received = target.m_nReceived;
    run.forwarded = target.m_nForwarded;
    kavero::RunState().m_nProcessRunning.store(0);
    return run;
}

struct ChildRun {
    double seconds = 0;
    // The child's ru_maxrss, in kilobytes on Linux.
    long maxRssKb = 0;
    int status = -1;
};

// Child processes are started by a small helper forked when this process
// is still small: a process started from a large one reports the large one's
// peak memory as its own (Linux keeps the peak of the image an exec
// replaces), and the figure wanted is the child's alone.
class Spawner {
public:
    // Must run before Run; main calls it before generating any file or running the engine. The
    // helper keeps the read end of requests and the write end of replies, and this process keeps
    // the other two.
    void Start()
    {
        int requests[2];
        int replies[2];
        if (pipe(requests) != 0 || pipe(replies) != 0) throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid == 0) {
            close(requests[1]);
            close(replies[0]);
            Serve(requests[0], replies[1]);
            _exit(0);
        }
        close(requests[0]);
        close(replies[1]);
        m_nRequests = requests[1];
        m_nReplies = replies[0];
    }
    // Closing the request pipe makes the helper's next read fail and end Serve, so waitpid
    // returns.
    void Stop()
    {
        if (m_pid <= 0) return;
        close(m_nRequests);
        close(m_nReplies);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    // A request is a 4-byte length, then each argument followed by a NUL; qpdf --check out.pdf
    // gives 21 bytes. The reply is the ChildRun as raw bytes, which match on both sides because
    // both ends are this binary. Requests are served one at a time.
    ChildRun Run(const std::vector<std::string>& args)
    {
        std::string request;
        for (const std::string& a : args) request.append(a).push_back('\0');
        const std::uint32_t size = static_cast<std::uint32_t>(request.size());
        ChildRun run;
        if (!WriteAll(m_nRequests, &size, sizeof size) || !WriteAll(m_nRequests, request.data(), size) ||
            !ReadAll(m_nReplies, &run, sizeof run))
            throw std::runtime_error("the spawner helper failed");
        return run;
    }

private:
    // Loops over partial writes; a write returning 0 or an error fails.
    static bool WriteAll(int fd, const void* data, std::size_t size)
    {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = write(fd, p, size);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // Loops over partial reads; a read of 0 (end of file) or an error fails.
    static bool ReadAll(int fd, void* data, std::size_t size)
    {
        char* p = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = read(fd, p, size);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static void Serve(int requests, int replies)
    {
        std::uint32_t size = 0;
        // Ends when the request pipe is closed.
        while (ReadAll(requests, &size, sizeof size)) {
            std::string request(size, '\0');
            if (!ReadAll(requests, request.data(), size)) return;
            std::vector<char*> argv;
            // Splits on the NULs; the pointers point into request, which outlives the exec.
            for (std::size_t at = 0; at < request.size(); at += std::strlen(&request[at]) + 1) argv.push_back(&request[at]);
            argv.push_back(nullptr);
            ChildRun run;
            const auto start = std::chrono::steady_clock::now();
            const pid_t pid = fork();
            // The grandchild's output goes to /dev/null, and 127 becomes its status if exec fails.
            if (pid == 0) {
                const int null = open("/dev/null", O_WRONLY);
                if (null >= 0) {
                    dup2(null, 1);
                    dup2(null, 2);
                }
                execvp(argv[0], argv.data());
                _exit(127);
            }
            if (pid > 0) {
                int status = 0;
                rusage usage{};
                wait4(pid, &status, 0, &usage);
                run.seconds = Seconds(start);
                run.maxRssKb = usage.ru_maxrss;
                // A child killed by a signal reports -1; a failed fork leaves the default run,
                // whose status is -1.
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (!WriteAll(replies, &run, sizeof run)) return;
        }
    }

    pid_t m_pid = 0;
    int m_nRequests = -1;
    int m_nReplies = -1;
};

// One helper for the whole process, started and stopped by main.
Spawner g_spawner;

ChildRun RunChild(const std::vector<std::string>& args)
{
    return g_spawner.Run(args);
}

bool HaveProgram(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct Case {
    const char* name;
    int pages;
    kavero::DamagedPdfOptions::Tree tree;
    std::uint64_t bytes;
    unsigned seed;
};

struct Result {
    std::string name;
    int pages = 0;
    double sizeMb = 0;
    double limit = 0;
    EngineRun engine;
    EngineRun silent;
    ChildRun child;
    std::optional<ChildRun> qpdf;
    std::optional<ChildRun> mutool;
};

// Run by the helper as a separate process, so its peak memory is the engine's alone; it exits 0 on
// success.
int EngineChild(const char* input, const char* output)
{
    kavero::RunState().m_nProcessRunning.store(1);
    kavero::CPDFRebuildRecCls engine;
    DroppingTarget target;
    engine.m_pProgressWnd = &target;
    return engine.RebuildPdfFile(input, output) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The child mode is checked before Start, so an engine child never forks a helper of its own.
    if (argc == 4 && std::strcmp(argv[1], "--engine-child") == 0) return EngineChild(argv[2], argv[3]);
    // Started before any large allocation, so the helper stays small.
    g_spawner.Start();

    fs::path dir;
    bool keep = false;
    bool peers = true;
    int runs = 3;
    double scale = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (arg == "--keep") keep = true;
        else if (arg == "--no-peers") peers = false;
        else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--scale" && i + 1 < argc) scale = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--dir DIR] [--keep] [--runs N] [--scale F] [--no-peers]\n", argv[0]);
            return 2;
        }
    }
    bool ownDir = false;
    if (dir.empty()) {
        dir = fs::temp_directory_path() / ("kavero-bench-rebuild-" + std::to_string(getpid()));
        ownDir = true;
    }
    fs::create_directories(dir);
    // Linux path to this binary, run again as the engine child.
    const std::string self = fs::canonical("/proc/self/exe").string();
    const bool haveQpdf = peers && HaveProgram("qpdf");
    const bool haveMutool = peers && HaveProgram("mutool");

    using Tree = kavero::DamagedPdfOptions::Tree;
    // --scale multiplies both page counts and byte targets; 0.1 gives the first case 2000 pages
    // and 10 MiB.
    const auto scaled = [&](double v) { return static_cast<std::uint64_t>(v * scale); };
    // Seeds 1 and 3 give CR LF files, and seed 2 gives LF.
    const Case cases[] = {
        {"balanced 20k", static_cast<int>(scaled(20000)), Tree::Balanced, scaled(100.0 * (1 << 20)), 1},
        {"balanced 40k", static_cast<int>(scaled(40000)), Tree::Balanced, scaled(200.0 * (1 << 20)), 1},
        {"flat 20k", static_cast<int>(scaled(20000)), Tree::Flat, scaled(100.0 * (1 << 20)), 2},
        {"deep 20k", static_cast<int>(scaled(20000)), Tree::Deep, scaled(100.0 * (1 << 20)), 3},
    };

    std::vector<Result> results;
    std::string check = "not run";
    for (const Case& c : cases) {
        const fs::path input = dir / (std::string("in-") + std::to_string(results.size()) + ".pdf");
        const fs::path output = dir / "out.pdf";
        kavero::DamagedPdfOptions options;
        options.pages = c.pages;
        options.tree = c.tree;
        options.targetBytes = c.bytes;
        options.seed = c.seed;
        std::fprintf(stderr, "generating %s ...\n", c.name);
        const std::uint64_t size = kavero::WriteDamagedPdf(input, options);

        Result r;
        r.name = c.name;
        r.pages = c.pages;
        r.sizeMb = static_cast<double>(size) / (1 << 20);
        std::fprintf(stderr, "timing %s ...\n", c.name);
        // Large starting values, so the first run always becomes the minimum.
        r.limit = 1e9;
        r.engine.seconds = 1e9;
        r.silent.seconds = 1e9;
        // Each round times the copy, the engine with a receiver, then the engine without one,
        // keeping the fastest of each separately.
        for (int i = 0; i < runs; ++i) {
            r.limit = std::min(r.limit, TimeLimit(input, output));
            const EngineRun withTarget = TimeEngine(input, output, true);
            if (withTarget.seconds < r.engine.seconds) r.engine = withTarget;
            const EngineRun silent = TimeEngine(input, output, false);
            if (silent.seconds < r.silent.seconds) r.silent = silent;
        }
        // Only on the first case, and even with --no-peers: the file is rebuilt once more and
        // checked by qpdf.
        if (results.empty() && HaveProgram("qpdf") && r.engine.ok) {
            TimeEngine(input, output, true);
            const ChildRun checked = RunChild({"qpdf", "--check", output.string()});
            check = "qpdf --check exit status " + std::to_string(checked.status) + " on the rebuilt '" + c.name + "' file";
        }
        RemoveQuietly(output);
        // Peak memory comes from this separate child run, not from the timed runs.
        r.child = RunChild({self, "--engine-child", input.string(), output.string()});
        RemoveQuietly(output);
        if (haveQpdf) {
            r.qpdf = RunChild({"qpdf", input.string(), output.string()});
            RemoveQuietly(output);
        }
        if (haveMutool) {
            r.mutool = RunChild({"mutool", "clean", input.string(), output.string()});
            RemoveQuietly(output);
        }
        results.push_back(r);
        if (!keep) RemoveQuietly(input);
    }
    // A directory given with --dir is left in place.
    if (ownDir && !keep) fs::remove_all(dir);
    g_spawner.Stop();

    std::printf("%-13s %6s %7s %8s %8s %6s %8s %8s %8s %8s %9s %9s\n", "case", "pages", "MB", "limit s", "engine s", "xlimit",
                "silent s", "qpdf s", "mutool s", "RSS MB", "RSS/size", "messages");
    for (const Result& r : results) {
        char qpdf[16] = "-", mutool[16] = "-";
        if (r.qpdf) {
            // A trailing '!' marks a status not counted as a repair.
            const bool repaired = r.qpdf->status == 0 || r.qpdf->status == 3;  // 3: done, with warnings
            std::snprintf(qpdf, sizeof qpdf, "%.2f%s", r.qpdf->seconds, repaired ? "" : "!");
        }
        if (r.mutool) std::snprintf(mutool, sizeof mutool, "%.2f%s", r.mutool->seconds, r.mutool->status == 0 ? "" : "!");
        // xlimit is engine time over copy time, and RSS/size is peak MB over file MB. messages
        // counts every progress call in the fastest engine run. FAILED marks an engine or child
        // failure.
        std::printf("%-13s %6d %7.1f %8.3f %8.3f %6.2f %8.3f %8s %8s %8.1f %9.2f %9llu%s\n", r.name.c_str(), r.pages, r.sizeMb,
                    r.limit, r.engine.seconds, r.engine.seconds / r.limit, r.silent.seconds, qpdf, mutool,
                    static_cast<double>(r.child.maxRssKb) / 1024.0, static_cast<double>(r.child.maxRssKb) / 1024.0 / r.sizeMb,
                    static_cast<unsigned long long>(r.engine.received), r.engine.ok && r.child.status == 0 ? "" : "  FAILED");
    }
    // Compares the first two cases, 20k and 40k pages at the default scale.
    if (results.size() >= 2) {
        const Result& a = results[0];
        const Result& b = results[1];
        std::printf("\nlinearity: %s -> %s: size x%.2f, engine time x%.2f, limit x%.2f\n", a.name.c_str(), b.name.c_str(),
                    b.sizeMb / a.sizeMb, b.engine.seconds / a.engine.seconds, b.limit / a.limit);
    }
    std::printf("messages: WM_JOB_PROGRESS sent by the engine (forwarded after dropping repeats: %llu on the first case)\n",
                results.empty() ? 0ull : static_cast<unsigned long long>(results[0].engine.forwarded));
    std::printf("check: %s\n", check.c_str());
    return 0;
}
