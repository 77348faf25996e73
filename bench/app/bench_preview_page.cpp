// SPDX-License-Identifier: AGPL-3.0-or-later
// How long the GUI thread of the preview page can go without serving its
// event loop while the preview job runs on a large damaged document, and how
// fast the thumbnails come.
//
// A 10 ms precise timer runs on the GUI thread for the whole job; each gap
// between two of its ticks is one measurement, and a gap longer than the
// interval means the event loop was held up (by the page applying the
// job's queued changes, laying out the list, converting thumbnails...) for
// that long minus 10 ms. The output is the longest gap and the 50th, 99th
// and 99.9th percentiles, per recovery mode.
//
// The same ticks watch the list: when its first thumbnail shows and when
// the last one does, counted from the end of the repair (the moment the job
// says it extracts images). With --file the document is a real one, and
// `pdftoppm -scale-to 200` then draws the pages of the job's repaired copy
// (Standard Mode keeps it in the work folder) for comparison.
//   bench_preview_page --file reportlab-userguide.pdf --mode 1

#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "pages/preview_page.h"
#include "resources/resources.h"
#include "widgets/look.h"

#include "jobs/draw_worker.h"
#include "jobs/drawing_pool.h"
#include "jobs/preview_job.h"

#include "bench/common/damaged_pdf.h"
#include "pdflib/pdf_mgmt.h"
#include "platform/run_state.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace kavero;

namespace {

class CNullDesktop final : public IDesktop {
public:
    QString GetOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QStringList GetOpenFileNames(QWidget*, const QString&, const QString&) override { return {}; }
    QString GetExistingDirectory(QWidget*, const QString&) override { return {}; }
    void OpenWithShell(const QString&) override {}
    void OpenDocument(const QString&, std::function<void(const QString&)>) override {}
    void PostQuit() override {}
};

struct RunResult {
    double m_dOpenMs = 0;  // creating and showing the page (its job starts there)
    double m_dJobSeconds = 0;
    double m_dWorstAtSeconds = 0;  // when the longest gap ended
    int m_nThumbnails = 0;
    std::vector<double> m_vecGapsMs;
    double m_dRepairEndSeconds = -1;   // the job began its thumbnail step
    double m_dFirstShownSeconds = -1;  // the list showed its first thumbnail
    double m_dLastShownSeconds = -1;   // ... and its last one
    double m_dWorstAfterRepairMs = 0;  // longest gap during the thumbnail step
    QString m_strRepairedCopy;         // the job's first repaired copy, when it stays
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

RunResult RunPreview(const std::filesystem::path& pdf, int mode)
{
    CAppRunState& state = RunState();
    state.m_nProcessRunning = 0;
    state.m_nSelectionKind = 1;
    state.m_nRecoveryMode = mode;
    state.m_strSelectedFile = pdf;

    RunResult result;
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    std::unique_ptr<COrvelPDFFilePreviewDlg> page;

    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    double worst = 0;
    std::atomic<qint64> repairEndNs{-1};
    int shown = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6;
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        result.m_vecGapsMs.push_back(gap);
        if (gap > worst) {
            worst = gap;
            result.m_dWorstAtSeconds = now;
        }
        if (repairEndNs.load() >= 0) result.m_dWorstAfterRepairMs = std::max(result.m_dWorstAfterRepairMs, gap);
        sinceTick.restart();
        if (page && page->ThumbnailList()) {
            const int count = page->ThumbnailList()->count();
            if (count > 0 && result.m_dFirstShownSeconds < 0) result.m_dFirstShownSeconds = now;
            if (count != shown) result.m_dLastShownSeconds = now;
            shown = count;
        }
        if (page && !page->IsBusy()) loop.quit();
    });

    // The page starts its job as it is created, like the mode page's Next;
    // the ticks measure the rest of the job.
    clock.start();
    page = std::make_unique<COrvelPDFFilePreviewDlg>(nullptr);
    const std::string extracting = std::string("text 1011 ") + kTextExtractingImages;
    page->JobPage().SetObserver([&](const std::string& call) {
        if (call == extracting && repairEndNs.load() < 0) repairEndNs = clock.nsecsElapsed();
    });
    page->ShowPageAt(QPoint(0, 0));
    result.m_dOpenMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    sinceTick.start();
    ticker.start();
    loop.exec();
    ticker.stop();
    result.m_dJobSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    result.m_nThumbnails = page->ThumbnailList() ? page->ThumbnailList()->count() : -1;
    if (repairEndNs.load() >= 0) result.m_dRepairEndSeconds = static_cast<double>(repairEndNs.load()) / 1e9;
    // The first repaired copy, before the page and its work folder go.
    const QDir work(page->WorkFolder());
    const QStringList copies = work.entryList({QStringLiteral("Tmp*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed);
    if (!copies.isEmpty()) {
        result.m_strRepairedCopy = QDir(QFileInfo(work.path()).path()).filePath(QStringLiteral("kavero-bench-copy.pdf"));
        QFile::remove(result.m_strRepairedCopy);
        QFile::copy(work.filePath(copies.front()), result.m_strRepairedCopy);
    }
    page.reset();
    return result;
}

}  // namespace

// Seconds `pdftoppm -scale-to 200` takes for every page of pdf; -1 when it
// cannot be run.
double TimePdftoppm(const QString& pdf, int* pngs)
{
    QTemporaryDir out;
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-scale-to"), QStringLiteral("200"), QStringLiteral("-png"),
                                               pdf, out.filePath(QStringLiteral("p"))});
    if (!process.waitForStarted() || !process.waitForFinished(-1) || process.exitCode() != 0) return -1;
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    *pngs = static_cast<int>(QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size());
    return seconds;
}

int main(int argc, char** argv)
{
    // Thumbnails are drawn in child processes of this program, as the
    // shipped program draws them: it serves the worker switch itself.
    if (const std::optional<int> status = kavero::RunDrawWorkerIfAsked(argc, argv)) return *status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int pages = 300;
    int megabytes = 8;
    std::vector<int> modes{1, 2};
    std::string file;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--file") == 0) file = argv[i + 1];
        else if (std::strcmp(argv[i], "--pages") == 0) pages = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--mode") == 0) modes = {std::atoi(argv[i + 1])};
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    CPDFMgmtcls::SetTraceOutput(false);  // one line per extracted image otherwise

    QTemporaryDir scratch;
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));  // the work folder goes there
    InitKaveroResources();
    ApplyLook(app);
    CScriptedMessageBox boxes;
    CNullDesktop desktop;
    WizardContext().m_pMessageBox = &boxes;
    WizardContext().m_pDesktop = &desktop;

    std::filesystem::path pdf = QFile::encodeName(scratch.filePath("document.pdf")).toStdString();
    if (file.empty()) {
        DamagedPdfOptions options;
        options.pages = pages;
        options.targetBytes = static_cast<std::uint64_t>(megabytes) << 20;
        const std::uint64_t bytes = WriteDamagedPdf(pdf, options);
        std::printf("document: %d pages, %.1f MB, damaged cross-reference table\n", pages,
                    static_cast<double>(bytes) / (1 << 20));
    } else {
        pdf = file;
        std::printf("document: %s\n", file.c_str());
    }
    std::printf("drawing threads: %d\n", DrawingThreadCount());
    std::printf("%-14s %8s %8s %8s %8s %9s %9s %9s %9s %9s\n", "mode", "open ms", "job s", "thumbs", "ticks",
                "max ms", "max at s", "p50 ms", "p99 ms", "p99.9 ms");
    for (int mode : modes) {
        const RunResult r = RunPreview(pdf, mode);
        std::printf("%-14s %8.1f %8.2f %8d %8zu %9.2f %9.2f %9.2f %9.2f %9.2f\n",
                    mode == 1 ? "Standard Mode" : "Advanced Mode", r.m_dOpenMs, r.m_dJobSeconds, r.m_nThumbnails,
                    r.m_vecGapsMs.size(),
                    r.m_vecGapsMs.empty() ? 0.0 : *std::max_element(r.m_vecGapsMs.begin(), r.m_vecGapsMs.end()),
                    r.m_dWorstAtSeconds,
                    Percentile(r.m_vecGapsMs, 50), Percentile(r.m_vecGapsMs, 99), Percentile(r.m_vecGapsMs, 99.9));
        if (r.m_dRepairEndSeconds >= 0 && r.m_dLastShownSeconds >= 0) {
            const double preview = r.m_dLastShownSeconds - r.m_dRepairEndSeconds;
            std::printf("  after the repair: first thumbnail shown in %.0f ms, last in %.2f s; longest GUI gap %.1f ms\n",
                        (r.m_dFirstShownSeconds - r.m_dRepairEndSeconds) * 1000, preview, r.m_dWorstAfterRepairMs);
            int pngs = 0;
            const double reference = r.m_strRepairedCopy.isEmpty() ? -1 : TimePdftoppm(r.m_strRepairedCopy, &pngs);
            if (reference > 0)
                std::printf("  pdftoppm -scale-to 200 on the repaired copy: %d pages in %.2f s; preview / pdftoppm = %.2f\n",
                            pngs, reference, preview / reference);
        }
    }
    std::printf("(a gap is the time between two ticks of a 10 ms timer on the GUI thread while the job runs;\n"
                " \"open\" is the GUI thread's time to create and show the page, before the first tick)\n");
    WizardContext() = CWizardContext{};
    return 0;
}
