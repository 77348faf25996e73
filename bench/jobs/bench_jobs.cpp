// SPDX-License-Identifier: AGPL-3.0-or-later
// Speed of the recovery jobs, measured in one run:
//  1. The whole preview of a 100-page document with images (scan, two
//     repairs, rendering, image extraction, thumbnails, list items), per
//     page, against `mutool draw -r 144` of the same pages.
//  2. Saving a list of 200 files: files per second, and the job's overhead
//     around the engines (the same engine calls made directly).
//  3. Engine progress on a page that queues to a GUI thread: the cost of
//     the messages with and without dropping repeated positions.
//
// Usage: bench_jobs [--pages N] [--files N] [--runs R] [--skip-preview] [--skip-progress]

#include "bench_document.h"
#include "bench/common/damaged_pdf.h"
#include "bench/common/measure.h"
#include "engine_rebuild/rebuild_engine.h"
#include "engine_scan/scan_engine.h"
#include "jobs/draw_worker.h"
#include "jobs/preview_job.h"
#include "jobs/save_job.h"
#include "jobs/thumbnail.h"
#include "pdflib/pdf_mgmt.h"
#include "platform/run_state.h"
#include "test_pdf.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace kavero;

// Wall-clock seconds from a steady-clock start point to now, so a change of the system clock
// during a run cannot distort a measurement.
double Since(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU seconds of this process (all threads) or of its waited-for children.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    // Seconds and microseconds of user and system time are added separately and the summed
    // microseconds divided once, so a sum above one million (700000 + 600000 gives 1.3 s) is still
    // counted correctly.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The smallest of the repeated measurements. The vector must not be empty: callers run at least
// once, or check for emptiness before printing.
double Best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// Runs a program without a shell, output discarded; its exit status.
int Run(const std::vector<std::string>& argv)
{
    // Callers read a negative status as the program not being runnable and any non-zero status as
    // a failed run.
    return bench::MeasureCommand(argv).status;
}

// A page that behaves like the Qt page's calling side: every call is handed
// to a consumer thread (the GUI thread) through a locked queue; progress positions are all
// queued (Every), or repeats are dropped (DropRepeats), or repeats are
// dropped and consecutive positions merged (Coalesce). Counts are answered
// on the calling side.
enum class Progress { Every, DropRepeats, Coalesce };

// Two threads share the page. The calling thread runs the job and every override, and m_consumer
// only pops the queue. The counters, the filter and the coalescer are written only by the
// overrides, so only the queue and m_bDone are guarded by m_mutex.
class QueueingPage final : public IJobPage {
public:
    // The consumer thread starts in the initialiser list. m_consumer is declared last, so the
    // mutex, the condition variables and the queue it uses are already constructed when it begins.
    // Moving that field up would let the thread use unconstructed members.
    explicit QueueingPage(Progress mode) : m_mode(mode), m_consumer([this] { Consume(); }) {}
    // m_bDone is set under the lock so the consumer cannot miss it between its predicate check and
    // its wait. The consumer empties the queue before it returns, so nothing queued is dropped,
    // and join makes destruction wait for it.
    ~QueueingPage() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_consumer.join();
    }
    void ShowControl(int, bool) override { Post(); }
    void EnableControl(int, bool) override { Post(); }
    void SetControlText(int, const std::string&) override { Post(); }
    // The filter's entry for this control is forgotten on each new range, then the call is queued
    // like any other.
    void SetProgressRange(int id, int, int) override
    {
        m_filter.Forget(id);
        Post();
    }
    // m_nPositions counts every call in every mode, so comparing it with Posted shows how much
    // each mode queued. In DropRepeats and Coalesce a position the filter rejects queues nothing.
    void SetProgressPos(int id, int pos) override
    {
        ++m_nPositions;
        if (m_mode != Progress::Every && !m_filter.Pass(id, pos)) return;
        if (m_mode == Progress::Coalesce) {
            // This is the only place a non-null update is queued, and only when Offer returns one;
            // the consumer calls Take on it. Every other queued entry is null.
            if (auto update = m_coalescer.Offer(id, pos)) Push(std::move(update));
            return;
        }
        Post();
    }
    void ListDeleteAllItems(int) override
    {
        m_nItems = 0;
        Post();
    }
    void ListInsertItem(int, int, const std::string&, int) override
    {
        ++m_nItems;
        Post();
    }
    int ListItemCount(int) override { return m_nItems; }
    void ListAttachThumbnails(int) override { Post(); }
    void ThumbnailsClear() override
    {
        m_nThumbs = 0;
        Post();
    }
    // Returns the index the thumbnail got: 0 for the first after ThumbnailsClear, then 1, 2 and so
    // on.
    int ThumbnailsAdd(const QImage&) override
    {
        Post();
        return m_nThumbs++;
    }
    int ThumbnailsCount() override { return m_nThumbs; }
    MessageAnswer ShowMessageBox(const std::string&, MessageButtons, MessageKind) override
    {
        Post();
        return MessageAnswer::Ok;
    }

    long Posted() const { return m_nPosted; }
    long Positions() const { return m_nPositions; }
    // The consumer keeps the lock through a whole batch and signals only after it, so Drain
    // returns only after the last Take has run. It returns at once if nothing is queued.
    void Drain()
    {
        std::unique_lock lock(m_mutex);
        m_cvEmpty.wait(lock, [this] { return m_queue.empty(); });
    }

private:
    // Every call except an accepted progress position goes through here. The coalescer is sealed
    // first, then a null entry is queued, which the consumer pops without further work.
    void Post()
    {
        m_coalescer.Seal();
        Push(nullptr);
    }
    // Like a page that posts one wake-up event per batch: the consumer is
    // only woken when the queue was empty.
    void Push(std::shared_ptr<CProgressCoalescer::Update> update)
    {
        // Counted outside the lock because only the calling thread pushes. Waking only on an empty
        // queue is enough: the consumer empties the whole queue on each wake-up and its wait
        // predicate rechecks the queue, so an entry pushed during a batch is still taken.
        ++m_nPosted;
        bool wake;
        {
            std::lock_guard lock(m_mutex);
            wake = m_queue.empty();
            m_queue.push_back(std::move(update));
        }
        if (wake) m_cv.notify_one();
    }
    // The lock is held while a batch is popped and each update's Take runs, so Push on the calling
    // thread waits on the mutex during a batch. m_bDone is checked only after the queue is empty,
    // so shutdown never leaves entries behind.
    void Consume()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_bDone || !m_queue.empty(); });
            while (!m_queue.empty()) {
                auto update = std::move(m_queue.front());
                m_queue.pop_front();
                if (update) update->Take();
            }
            m_cvEmpty.notify_all();
            if (m_bDone) return;
        }
    }

    Progress m_mode;
    CProgressFilter m_filter;
    CProgressCoalescer m_coalescer;
    int m_nItems = 0;
    int m_nThumbs = 0;
    // Entries pushed onto the queue, null and update alike; BenchProgress compares it across the
    // three modes.
    long m_nPosted = 0;
    long m_nPositions = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv, m_cvEmpty;
    std::deque<std::shared_ptr<CProgressCoalescer::Update>> m_queue;
    bool m_bDone = false;
    std::thread m_consumer;
};

// A progress target that does nothing: the engines alone.
class NullTarget final : public CMessageTarget {
public:
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 1; }
};

// Builds the document once. In each run it times the preview job in mode 1 and mode 2 on a
// Coalesce page, and mutool when it can run. A second loop splits the CPU per page between
// rendering and thumbnail framing. Every figure is the best run divided by the requested page
// count.
void BenchPreview(const fs::path& work, int pages, int runs)
{
    const fs::path document = work / "preview-source.pdf";
    bench::DocumentStats stats;
    // A failure here ends the whole program with status 1, and no later benchmark runs.
    if (!bench::WriteBenchDocument(document, pages, stats)) {
        std::fprintf(stderr, "cannot write the document\n");
        std::exit(1);
    }
    std::printf("== preview of a %d-page document (%d pages with photographs, %s, %.1f MB)\n", stats.nPages,
                stats.nImages, stats.bJpegImages ? "JPEG" : "Flate", stats.nBytes / 1048576.0);

    std::vector<double> mode1, mode2, mutool, cpu1, cpu2, cpuMutool;
    int thumbs1 = 0, thumbs2 = 0;
    // mutool is optional. When `mutool -v` returns a negative status, its rows and ratios are left
    // out.
    const bool haveMutool = Run({"mutool", "-v"}) >= 0;
    for (int run = 0; run < runs; ++run) {
        for (int mode : {1, 2}) {
            const fs::path folder = work / "preview-work";
            fs::remove_all(folder);
            fs::create_directories(folder);
            QueueingPage page(Progress::Coalesce);
            PreviewJobInput input{document, mode, folder};
            PreviewJobOutput output;
            // The drawing workers' CPU counts too: they are children of
            // this process, reaped when the preview ends.
            const double c0 = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
            const auto t0 = Clock::now();
            // Drain is inside the timed span, so the wall time includes the consumer working
            // through the messages the job left queued.
            PreviewThreadProc(page, input, output);
            page.Drain();
            (mode == 1 ? mode1 : mode2).push_back(Since(t0));
            (mode == 1 ? cpu1 : cpu2).push_back(CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - c0);
            (mode == 1 ? thumbs1 : thumbs2) = page.ListItemCount(IDC_PREVIEW_LIST);
        }
        if (haveMutool) {
            const fs::path out = work / "mutool";
            fs::remove_all(out);
            fs::create_directories(out);
            const double c0 = CpuSeconds(RUSAGE_CHILDREN);
            const auto t0 = Clock::now();
            const int status = Run({"mutool", "draw", "-r", "144", "-o", (out / "out%d.png").string(), document.string()});
            mutool.push_back(Since(t0));
            cpuMutool.push_back(CpuSeconds(RUSAGE_CHILDREN) - c0);
            if (status != 0) std::fprintf(stderr, "mutool draw failed (%d)\n", status);
        }
    }
    // Where a page's time goes: drawing it at thumbnail size (the wrapper),
    // then framing it in its cell (the thumbnail), on one thread.
    std::vector<double> renderCpu, thumbCpu;
    // Calls the library directly on one thread. If the document fails to open, the loop stops and
    // the per-page split is not printed.
    for (int run = 0; run < runs; ++run) {
        CPDFMgmtcls pdf;
        if (!pdf.open_document(document)) break;
        std::vector<CRgbRaster> rasters(static_cast<std::size_t>(pdf.PageCount()));
        double c0 = CpuSeconds(RUSAGE_SELF);
        for (int p = 1; p <= pdf.PageCount(); ++p) pdf.render_page_fit(p, kThumbnailSize, rasters[static_cast<std::size_t>(p - 1)]);
        renderCpu.push_back(CpuSeconds(RUSAGE_SELF) - c0);
        c0 = CpuSeconds(RUSAGE_SELF);
        for (const CRgbRaster& raster : rasters) MakeThumbnailFromRaster(raster, true);
        thumbCpu.push_back(CpuSeconds(RUSAGE_SELF) - c0);
    }
    if (!renderCpu.empty())
        std::printf("per page, CPU: drawing it at thumbnail size %.1f ms, its thumbnail cell %.1f ms\n",
                    1000 * Best(renderCpu) / pages, 1000 * Best(thumbCpu) / pages);
    std::printf("standard mode: %d thumbnails, best %.3f s wall (%.1f ms per page), %.1f ms CPU per page\n", thumbs1,
                Best(mode1), 1000 * Best(mode1) / pages, 1000 * Best(cpu1) / pages);
    std::printf("advanced mode: %d thumbnails, best %.3f s wall (%.1f ms per page), %.1f ms CPU per page\n", thumbs2,
                Best(mode2), 1000 * Best(mode2) / pages, 1000 * Best(cpu2) / pages);
    if (!mutool.empty()) {
        std::printf("mutool draw -r 144: best %.3f s wall (%.1f ms per page), %.1f ms CPU per page\n", Best(mutool),
                    1000 * Best(mutool) / pages, 1000 * Best(cpuMutool) / pages);
        // Each ratio divides best by best: 2.40 s for standard against 1.20 s for mutool prints
        // 2.00.
        std::printf("ratio to mutool, wall: standard %.2f, advanced %.2f; CPU: standard %.2f, advanced %.2f\n",
                    Best(mode1) / Best(mutool), Best(mode2) / Best(mutool), Best(cpu1) / Best(cpuMutool),
                    Best(cpu2) / Best(cpuMutool));
    }
}

// Generates the source files once. For each mode and run it times three paths over the same
// sources: the save job on a Coalesce page, the job on a CSilentJobPage, and the engine calls made
// directly. The direct time is the baseline for the overheads.
void BenchSaveList(const fs::path& work, int files, int runs, int imageSide)
{
    const fs::path in = work / "list-in";
    fs::remove_all(in);
    fs::create_directories(in);
    std::vector<fs::path> sources;
    std::uintmax_t bytes = 0;
    for (int i = 0; i < files; ++i) {
        const fs::path path = in / ("file" + std::to_string(i) + ".pdf");
        // Sizes vary with the index: i % 5 gives 4 to 8 pages, and i % 8 widens the images by 0 to
        // 56 pixels. With imageSide 160, file 11 has 5 pages and 184 x 160 images. The images stay
        // uncompressed, so file size grows with imageSide.
        testpdf::Write(path, testpdf::Build({.pages = 4 + i % 5,
                                             .images = 2,
                                             .imageWidth = imageSide + 8 * (i % 8),
                                             .imageHeight = imageSide,
                                             .compressImages = false}));
        bytes += fs::file_size(path);
        sources.push_back(path);
    }
    std::printf("== saving a list of %d files (%.1f KB each on average)\n", files, bytes / 1024.0 / files);

    for (int mode : {1, 2}) {
        std::vector<double> job, silent, engines, cpuJob, cpuSilent, cpuEngines;
        int recovered = 0;
        for (int run = 0; run < runs; ++run) {
            // The job, as the save page runs it.
            const fs::path out = work / "list-out";
            fs::remove_all(out);
            fs::create_directories(out);
            SaveJobInput input;
            input.m_vecSourceFiles = sources;
            input.m_nMode = mode;
            input.m_nPageSelectionKind = 2;
            input.m_strDestination = out.string();
            QueueingPage page(Progress::Coalesce);
            SaveRunSummary summary;
            double c0 = CpuSeconds(RUSAGE_SELF);
            auto t0 = Clock::now();
            SaveThreadProc(page, input, &summary);
            page.Drain();
            job.push_back(Since(t0));
            cpuJob.push_back(CpuSeconds(RUSAGE_SELF) - c0);
            // Only the last run's count is printed. Each run writes into a freshly emptied folder.
            recovered = summary.Recovered();

            // The job on a page that does nothing.
            fs::remove_all(out);
            fs::create_directories(out);
            {
                CSilentJobPage quiet;
                c0 = CpuSeconds(RUSAGE_SELF);
                t0 = Clock::now();
                SaveThreadProc(quiet, input, nullptr);
                silent.push_back(Since(t0));
                cpuSilent.push_back(CpuSeconds(RUSAGE_SELF) - c0);
            }

            // The same engine calls, made directly.
            const fs::path direct = work / "list-direct";
            fs::remove_all(direct);
            fs::create_directories(direct);
            NullTarget target;
            // The shared running flag is 1 only around the direct engine calls and is reset to 0
            // after them, as BenchProgress does around each rebuild.
            RunState().m_nProcessRunning.store(1);
            c0 = CpuSeconds(RUSAGE_SELF);
            t0 = Clock::now();
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const fs::path output = direct / (std::to_string(i) + ".pdf");
                if (mode == 1) {
                    COrvelAdvanceModeRecCls engine;
                    engine.m_pProgressWnd = &target;
                    // Mode 1 repairs only the files whose scan succeeds. The argument order
                    // differs: RepairPdfFile takes the output first, RebuildPdfFile takes the
                    // source first.
                    if (engine.ScanPdfFile(sources[i])) engine.RepairPdfFile(output, sources[i]);
                } else {
                    CPDFRebuildRecCls engine;
                    engine.m_pProgressWnd = &target;
                    engine.RebuildPdfFile(sources[i], output);
                }
            }
            engines.push_back(Since(t0));
            cpuEngines.push_back(CpuSeconds(RUSAGE_SELF) - c0);
            RunState().m_nProcessRunning.store(0);
        }
        const double j = Best(job), q = Best(silent), e = Best(engines);
        const double cj = Best(cpuJob), cq = Best(cpuSilent), ce = Best(cpuEngines);
        std::printf("%s mode: %d of %d recovered, %.0f files/s\n", mode == 1 ? "standard" : "advanced", recovered,
                    files, files / j);
        // Overhead is relative to the engines alone. With the job at 1.10 s and the engines at
        // 1.00 s it prints 10.0%, and over 200 files (1.10 - 1.00) / 200 gives 0.500 ms per file.
        // The three bests may come from different runs.
        std::printf("  wall: job %.3f s, job on a silent page %.3f s, engines alone %.3f s: overhead %.1f%% "
                    "(%.1f%% without the GUI queue), %.3f ms per file\n",
                    j, q, e, 100 * (j - e) / e, 100 * (q - e) / e, 1000 * (j - e) / files);
        std::printf("  CPU:  job %.3f s, job on a silent page %.3f s, engines alone %.3f s: overhead %.1f%% "
                    "(%.1f%% without the GUI queue)\n",
                    cj, cq, ce, 100 * (cj - ce) / ce, 100 * (cq - ce) / ce);
    }
}

// Writes one damaged file of 20000 pages, aimed at 100 << 20 = 104857600 bytes. It then times the
// rebuild of that file with no page, and with a QueueingPage in each of the three progress modes.
void BenchProgress(const fs::path& work, int runs)
{
    const fs::path big = work / "progress.pdf";
    DamagedPdfOptions options;
    options.pages = 20000;
    options.targetBytes = 100ull << 20;
    const std::uint64_t size = WriteDamagedPdf(big, options);
    std::printf("== engine progress through a queueing page (Advanced Mode, %.0f MB damaged file)\n",
                size / 1048576.0);

    const fs::path out = work / "progress-out.pdf";
    // Accepts any CMessageTarget: NullTarget and QueueingPage are both passed in. Only the rebuild
    // is timed, with the running flag at 1 around it, and every call overwrites the same output
    // file.
    auto once = [&](CMessageTarget& target) {
        RunState().m_nProcessRunning.store(1);
        CPDFRebuildRecCls engine;
        engine.m_pProgressWnd = &target;
        const auto t0 = Clock::now();
        engine.RebuildPdfFile(big, out);
        const double s = Since(t0);
        RunState().m_nProcessRunning.store(0);
        return s;
    };
    std::vector<double> bare;
    std::vector<double> times[3];
    long messages = 0, posted[3] = {0, 0, 0};
    const char* names[3] = {"every position queued", "repeats dropped", "repeats dropped, runs merged"};
    for (int run = 0; run < runs; ++run) {
        NullTarget null;
        bare.push_back(once(null));
        for (int m = 0; m < 3; ++m) {
            // The cast relies on the enumerators being declared in the order Every, DropRepeats,
            // Coalesce, which matches names[]. Reordering either one mislabels the results.
            QueueingPage page(static_cast<Progress>(m));
            times[m].push_back(once(page));
            // Drain runs after the timed call, so the consumer's backlog is done before the page
            // is destroyed and before the next measurement starts.
            page.Drain();
            // Overwritten on every page, so the printed count comes from the Coalesce page of the
            // last run.
            messages = page.Positions();
            posted[m] = page.Posted();
        }
    }
    std::printf("no page: %.3f s; %ld non-zero positions reported\n", Best(bare), messages);
    // The signed percentage compares each mode with the run without a page: 1.10 s against 1.00 s
    // prints +10.0%.
    for (int m = 0; m < 3; ++m)
        std::printf("%s: %.3f s (%+.1f%%), %ld calls queued\n", names[m], Best(times[m]),
                    100 * (Best(times[m]) - Best(bare)) / Best(bare), posted[m]);
}

}  // namespace

int main(int argc, char** argv)
{
    // Thumbnails are drawn in child processes of this program, as the
    // shipped program draws them: it serves the worker switch itself.
    if (const std::optional<int> status = kavero::RunDrawWorkerIfAsked(argc, argv)) return *status;
    // Defaults are 100 pages, 200 files and 3 runs. A numeric option needs a value after it and is
    // clamped to at least 1, so a non-number (atoi gives 0) becomes 1. Unknown arguments are
    // ignored.
    int pages = 100, files = 200, runs = 3;
    bool progress = true, preview = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pages" && i + 1 < argc) pages = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--files" && i + 1 < argc) files = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--skip-progress") progress = false;
        else if (arg == "--skip-preview") preview = false;
    }
    CPDFMgmtcls::SetTraceOutput(false);
    CPDFMgmtcls::SetErrorOutput(false);
    // The process id in the folder name keeps concurrent runs apart; the whole folder is removed
    // at the end.
    const fs::path work = fs::temp_directory_path() / ("kavero_bench_jobs_" + std::to_string(::getpid()));
    fs::create_directories(work);
    if (preview) BenchPreview(work, pages, runs);
    BenchSaveList(work, files, runs, 160);
    BenchSaveList(work, files, runs, 400);
    if (progress) BenchProgress(work, runs);
    std::error_code ec;
    // This overload reports a failure through ec instead of throwing, so cleanup cannot change the
    // exit status.
    fs::remove_all(work, ec);
    return 0;
}
