// SPDX-License-Identifier: AGPL-3.0-or-later
// The preview page on a document of 19,960 pages: the resident memory of the
// program at every moment, and how long its GUI thread is held up, while the
// preview job runs and then while the grid is scrolled from one end to the
// other (at the default thumbnail size and at a size whose thumbnails are
// drawn again).
//
// What is measured:
//  - Events: the application times every event it delivers from its event
//    loop (the outermost notify()); the longest is the longest the GUI thread
//    went without serving its loop for one event.
//  - Gaps: a 10 ms precise timer on the GUI thread; a gap between two ticks
//    longer than 10 ms means the loop was held up, by an event or by work
//    between events (painting, flushing the backing store).
//  - Memory: a sampling thread reads the resident set of this process every
//    20 ms, and of its drawing workers (its children) with it; the kernel's
//    own peak (VmHWM) is printed at the end.
//
// The document: by default a real document (the ReportLab user guide, when
// installed) merged with itself by qpdf into --pages pages, made at bench
// time in a scratch folder; --generated makes a generated damaged document
// of that many pages instead, and --file takes a document as it is.
//   bench_preview_page [--pages 19960] [--mode 1|2] [--document DOC.pdf]
//                      [--generated] [--file FILE.pdf] [--sides 200,120] [--why]
// --why adds the slowest events by receiver class and event type.

#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "pages/preview_page.h"
#include "resources/resources.h"
#include "widgets/look.h"
#include "widgets/thumbnail_grid.h"

#include "jobs/draw_worker.h"
#include "jobs/drawing_pool.h"
#include "jobs/preview_job.h"

#include "bench/common/damaged_pdf.h"
#include "pdflib/pdf_mgmt.h"
#include "platform/run_state.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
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

// Times each event delivered from the event loop; nested deliveries belong
// to the event that caused them.
class CTimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_bWhy && m_bTiming) return NotifyExplained(receiver, event);
        if (m_nDepth > 0 || !m_bTiming) {
            ++m_nDepth;
            const bool done = QApplication::notify(receiver, event);
            --m_nDepth;
            return done;
        }
        const QEvent::Type type = event->type();
        QElapsedTimer clock;
        clock.start();
        ++m_nDepth;
        const bool done = QApplication::notify(receiver, event);
        --m_nDepth;
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        ++m_nEvents;
        if (ms > m_dLongestMs) {
            m_dLongestMs = ms;
            m_nLongestType = type;
        }
        return done;
    }

    // --why: the slowest events of each receiver class and event type, nested
    // ones too (an event's time includes the events it caused).
    bool NotifyExplained(QObject* receiver, QEvent* event)
    {
        const int type = event->type();
        const std::string key = std::string(receiver->metaObject()->className()) + " " + std::to_string(type);
        QElapsedTimer clock;
        clock.start();
        ++m_nDepth;
        const bool done = QApplication::notify(receiver, event);
        --m_nDepth;
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        double& worst = m_mapWhy[key];
        worst = std::max(worst, ms);
        if (m_nDepth == 0) {
            ++m_nEvents;
            if (ms > m_dLongestMs) {
                m_dLongestMs = ms;
                m_nLongestType = type;
            }
        }
        return done;
    }
    void Explain(bool why) { m_bWhy = why; }
    void PrintWhy()
    {
        std::vector<std::pair<double, std::string>> worst;
        for (const auto& [key, ms] : m_mapWhy)
            if (ms >= 5) worst.emplace_back(ms, key);
        std::sort(worst.rbegin(), worst.rend());
        for (std::size_t i = 0; i < worst.size() && i < 12; ++i)
            std::printf("    %8.1f ms  %s\n", worst[i].first, worst[i].second.c_str());
        m_mapWhy.clear();
    }

    // Starts a new phase of measurement.
    void StartTiming()
    {
        m_bTiming = true;
        m_dLongestMs = 0;
        m_nEvents = 0;
        m_nLongestType = 0;
    }
    void StopTiming() { m_bTiming = false; }
    double LongestMs() const { return m_dLongestMs; }
    int LongestType() const { return m_nLongestType; }
    long Events() const { return m_nEvents; }

private:
    int m_nDepth = 0;
    bool m_bTiming = false;
    bool m_bWhy = false;
    std::map<std::string, double> m_mapWhy;
    double m_dLongestMs = 0;
    int m_nLongestType = 0;
    long m_nEvents = 0;
};

// Resident set of a process in MiB from /proc/PID/statm; 0 when gone.
double ResidentMiB(long pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The children of this process (the drawing workers), from /proc.
std::vector<long> Children()
{
    std::vector<long> pids;
    const long self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = readdir(proc)) {
        const long pid = std::atol(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the command may hold spaces and brackets.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == self) pids.push_back(pid);
    }
    closedir(proc);
    return pids;
}

double KernelPeakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Samples the resident memory of this process and of its workers.
class CMemorySampler {
public:
    CMemorySampler()
        : m_thread([this] {
              int round = 0;
              while (!m_bStop.load()) {
                  const double self = ResidentMiB(getpid());
                  // Listing the children costs more: every fifth sample.
                  if (round++ % 5 == 0) m_vecChildren = Children();
                  double workers = 0;
                  for (long pid : m_vecChildren) workers += ResidentMiB(pid);
                  {
                      std::lock_guard lock(m_mutex);
                      m_dPeakSelf = std::max(m_dPeakSelf, self);
                      m_dPeakWorkers = std::max(m_dPeakWorkers, workers);
                      m_dPeakTotal = std::max(m_dPeakTotal, self + workers);
                      m_dLastSelf = self;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~CMemorySampler()
    {
        m_bStop = true;
        m_thread.join();
    }
    struct Peaks {
        double self = 0, workers = 0, total = 0, now = 0;
    };
    // The peaks since the last call, and the latest sample.
    Peaks Take()
    {
        std::lock_guard lock(m_mutex);
        Peaks peaks{m_dPeakSelf, m_dPeakWorkers, m_dPeakTotal, m_dLastSelf};
        m_dPeakSelf = m_dPeakWorkers = m_dPeakTotal = 0;
        return peaks;
    }

private:
    std::atomic<bool> m_bStop{false};
    std::mutex m_mutex;
    double m_dPeakSelf = 0, m_dPeakWorkers = 0, m_dPeakTotal = 0, m_dLastSelf = 0;
    std::vector<long> m_vecChildren;
    std::thread m_thread;
};

// The gaps between the ticks of a 10 ms timer on the GUI thread.
class CTicker {
public:
    CTicker()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double gap = static_cast<double>(m_since.nsecsElapsed()) / 1e6;
            m_vecGaps.push_back(gap);
            m_since.restart();
            if (m_fnOnTick) m_fnOnTick();
        });
    }
    void Start(std::function<void()> onTick = {})
    {
        m_fnOnTick = std::move(onTick);
        m_vecGaps.clear();
        m_since.start();
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }
    double Longest() const { return m_vecGaps.empty() ? 0 : *std::max_element(m_vecGaps.begin(), m_vecGaps.end()); }
    double Percentile(double p) const
    {
        if (m_vecGaps.empty()) return 0;
        std::vector<double> values = m_vecGaps;
        std::sort(values.begin(), values.end());
        const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
        return values[std::min(index, values.size() - 1)];
    }
    std::size_t Count() const { return m_vecGaps.size(); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    std::vector<double> m_vecGaps;
    std::function<void()> m_fnOnTick;
};

const char* EventName(int type)
{
    switch (type) {
    case QEvent::MetaCall: return "queued call";
    case QEvent::Timer: return "timer";
    case QEvent::Paint: return "paint";
    case QEvent::UpdateRequest: return "update request";
    case QEvent::LayoutRequest: return "layout request";
    case QEvent::Resize: return "resize";
    case QEvent::Show: return "show";
    default: return "other";
    }
}

void PrintPhase(const char* phase, CTimedApplication& app, const CTicker& ticker, CMemorySampler& memory,
                double seconds)
{
    const CMemorySampler::Peaks peaks = memory.Take();
    std::printf("%-22s %7.1f %8ld %9.1f %-15s %8.1f %8.1f %9.0f %9.0f %9.0f\n", phase, seconds, app.Events(),
                app.LongestMs(), EventName(app.LongestType()), ticker.Longest(), ticker.Percentile(99.9), peaks.self,
                peaks.workers, peaks.total);
    app.PrintWhy();
}

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Makes a document of `pages` pages from `document` repeated, with qpdf
// (each copy under a name of its own, so that its pages are pages of their
// own). False when qpdf fails.
bool MergeRepeated(const QString& document, int pages, const QString& out, QTemporaryDir& scratch)
{
    QProcess count;
    count.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), document});
    if (!count.waitForFinished(-1) || count.exitCode() != 0) return false;
    const int each = QString::fromLatin1(count.readAllStandardOutput()).trimmed().toInt();
    if (each < 1) return false;
    QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (int copy = 0, left = pages; left > 0; ++copy, left -= each) {
        const QString name = scratch.filePath(QStringLiteral("copy%1.pdf").arg(copy));
        if (!QFile::link(document, name) && !QFile::copy(document, name)) return false;
        args << name;
        if (left < each) args << QStringLiteral("1-%1").arg(left);
    }
    args << QStringLiteral("--") << out;
    QProcess merge;
    merge.start(QStringLiteral("qpdf"), args);
    return merge.waitForFinished(-1) && (merge.exitCode() == 0 || merge.exitCode() == 3);
}

}  // namespace

int main(int argc, char** argv)
{
    // Thumbnails are drawn in child processes of this program, as the
    // shipped program draws them: it serves the worker switch itself.
    if (const std::optional<int> status = kavero::RunDrawWorkerIfAsked(argc, argv)) return *status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int pages = 19960;
    int mode = 1;
    bool generated = false;
    bool why = false;
    std::string file;
    QString document = QStringLiteral("/usr/share/doc/python-reportlab-doc/reportlab-userguide.pdf");
    std::vector<int> sides{kDefaultThumbnailSide, 120};
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "--generated") == 0) generated = true;
        else if (std::strcmp(argv[i], "--why") == 0) why = true;
        else if (value && std::strcmp(argv[i], "--file") == 0) file = argv[++i];
        else if (value && std::strcmp(argv[i], "--pages") == 0) pages = std::atoi(argv[++i]);
        else if (value && std::strcmp(argv[i], "--mode") == 0) mode = std::atoi(argv[++i]);
        else if (value && std::strcmp(argv[i], "--document") == 0) document = QString::fromLocal8Bit(argv[++i]);
        else if (value && std::strcmp(argv[i], "--sides") == 0) {
            sides.clear();
            for (const QString& side : QString::fromLatin1(argv[++i]).split(QLatin1Char(',')))
                sides.push_back(side.toInt());
        }
    }
    CTimedApplication app(argc, argv);
    app.Explain(why);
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

    QString pdf = scratch.filePath(QStringLiteral("document.pdf"));
    if (!file.empty()) {
        pdf = QString::fromLocal8Bit(file.c_str());
    } else if (!generated && QFileInfo::exists(document)) {
        QTemporaryDir copies;
        if (!MergeRepeated(document, pages, pdf, copies)) {
            std::fprintf(stderr, "qpdf could not merge %s\n", qPrintable(document));
            return 1;
        }
    } else {
        DamagedPdfOptions options;
        options.pages = pages;
        options.targetBytes = 8u << 20;
        WriteDamagedPdf(QFile::encodeName(pdf).toStdString(), options);
    }
    std::printf("document: %s, %.1f MB%s\n", qPrintable(file.empty() ? (generated ? QStringLiteral("generated") : document) : pdf),
                static_cast<double>(QFileInfo(pdf).size()) / (1 << 20),
                file.empty() ? qPrintable(QStringLiteral(", %1 pages").arg(pages)) : "");
    std::printf("drawing threads: %d; window 1366 x 768\n", DrawingThreadCount());

    CAppRunState& state = RunState();
    state.m_nProcessRunning = 0;
    state.m_nSelectionKind = 1;
    state.m_nRecoveryMode = mode;
    state.m_strSelectedFile = QFile::encodeName(pdf).toStdString();

    CMemorySampler memory;
    CTicker ticker;
    std::printf("%-22s %7s %8s %9s %-15s %8s %8s %9s %9s %9s\n", "phase", "s", "events", "event ms", "longest",
                "gap ms", "p99.9", "rss MiB", "workers", "total");

    // The job: the page starts it as it is created, like the mode page's Next.
    QElapsedTimer clock;
    clock.start();
    app.StartTiming();
    auto page = std::make_unique<COrvelPDFFilePreviewDlg>(nullptr);
    page->ShowPageAt(QPoint(0, 0));
    page->resize(1366, 768);
    {
        QEventLoop loop;
        ticker.Start([&] {
            if (!page->IsBusy()) loop.quit();
        });
        loop.exec();
        ticker.Stop();
    }
    app.StopTiming();
    CThumbnailView* view = page->ThumbnailList();
    const int thumbnails = view ? view->count() : 0;
    PrintPhase("preview job", app, ticker, memory, static_cast<double>(clock.nsecsElapsed()) / 1e9);
    std::printf("  %d thumbnails; %.1f MB kept encoded\n", thumbnails,
                static_cast<double>(page->Thumbnails().EncodedBytes()) / (1 << 20));

    // Scrolling from the top to the bottom, a screen at a time with a frame's
    // pause, as a user dragging the scroll bar's handle would show them.
    for (const int side : sides) {
        if (!view || thumbnails == 0) break;
        page->SetThumbnailSide(side);
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(0);
        Wait(500);
        clock.restart();
        app.StartTiming();
        memory.Take();
        ticker.Start();
        const int step = std::max(1, bar->pageStep());
        for (int value = 0;; value += step) {
            bar->setValue(std::min(value, bar->maximum()));
            Wait(16);
            if (value >= bar->maximum()) break;
        }
        Wait(500);
        ticker.Stop();
        app.StopTiming();
        const std::string phase = "scroll at " + std::to_string(side) + " px";
        PrintPhase(phase.c_str(), app, ticker, memory, static_cast<double>(clock.nsecsElapsed()) / 1e9);
        std::printf("  %d pixels per screen, %d screens; %d kB of pictures decoded at the end\n", step,
                    bar->maximum() / step + 1, page->Thumbnails().CachedKb());
    }
    page.reset();
    std::printf("peak resident memory of this process (VmHWM): %.0f MiB\n", KernelPeakMiB());
    std::printf("(event ms: the longest event the loop delivered; gap ms: the longest time between two ticks of a\n"
                " 10 ms timer; rss: peak resident MiB of this process, of its drawing workers, and of both)\n");
    WizardContext() = CWizardContext{};
    return 0;
}
