// How long the GUI thread of the preview page can go without serving its
// event loop while the preview job runs on a large damaged document.
//
// A 10 ms precise timer runs on the GUI thread for the whole job; each gap
// between two of its ticks is one measurement, and a gap longer than the
// interval means the event loop was held up (by the page applying the
// job's queued changes, laying out the list, converting thumbnails...) for
// that long minus 10 ms. The output is the longest gap and the 50th, 99th
// and 99.9th percentiles, per recovery mode.

#include "look.h"
#include "message_boxes.h"
#include "desktop.h"
#include "preview_page.h"
#include "resources.h"

#include "bench/common/damaged_pdf.h"
#include "pdflib/pdf_mgmt.h"
#include "platform/run_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    void PostQuit() override {}
};

struct RunResult {
    double m_dOpenMs = 0;  // creating and showing the page (its job starts there)
    double m_dJobSeconds = 0;
    double m_dWorstAtSeconds = 0;  // when the longest gap ended
    int m_nThumbnails = 0;
    std::vector<double> m_vecGapsMs;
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
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6;
        result.m_vecGapsMs.push_back(gap);
        if (gap > worst) {
            worst = gap;
            result.m_dWorstAtSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        }
        sinceTick.restart();
        if (page && !page->IsBusy()) loop.quit();
    });

    // The page starts its job as it is created, like the mode page's Next;
    // the ticks measure the rest of the job.
    clock.start();
    page = std::make_unique<COrvelPDFFilePreviewDlg>(nullptr);
    page->ShowPageAt(QPoint(0, 0));
    result.m_dOpenMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    sinceTick.start();
    ticker.start();
    loop.exec();
    ticker.stop();
    result.m_dJobSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    result.m_nThumbnails = page->ThumbnailList() ? page->ThumbnailList()->count() : -1;
    page.reset();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int pages = 300;
    int megabytes = 8;
    std::vector<int> modes{1, 2};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--pages") == 0) pages = std::atoi(argv[i + 1]);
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

    const std::filesystem::path pdf = QFile::encodeName(scratch.filePath("document.pdf")).toStdString();
    DamagedPdfOptions options;
    options.pages = pages;
    options.targetBytes = static_cast<std::uint64_t>(megabytes) << 20;
    const std::uint64_t bytes = WriteDamagedPdf(pdf, options);
    std::printf("document: %d pages, %.1f MB, damaged cross-reference table\n", pages,
                static_cast<double>(bytes) / (1 << 20));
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
    }
    std::printf("(a gap is the time between two ticks of a 10 ms timer on the GUI thread while the job runs;\n"
                " \"open\" is the GUI thread's time to create and show the page, before the first tick)\n");
    WizardContext() = CWizardContext{};
    return 0;
}
