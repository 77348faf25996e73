// SPDX-License-Identifier: AGPL-3.0-or-later
// How fast the file list page's Search files fills the list from a large
// folder tree, and how long its GUI thread goes without serving the event
// loop meanwhile.
//
// The tree is made once in a temporary folder: 100,000 files in a few
// hundred nested folders, 20,000 of them named *.pdf (in every letter case,
// next to look-alikes such as *.pdf.bak). The search looks at names only and
// tests that each found file still exists, so the files are empty. One
// untimed walk warms the file-system cache; then each run opens a fresh
// page offscreen and presses Search files on it, the way a user does.
//
// A 1 ms precise timer runs on the GUI thread for the whole search; each gap
// between two of its ticks is one measurement, and a gap well above 1 ms
// means the event loop was held up for that long. A last run presses Stop
// halfway through and reports how soon the page is idle again.
//   bench_file_search [--files N] [--pdfs M] [--runs R] [--tree DIR]

#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "desktop/path_text.h"
#include "desktop/user_places.h"
#include "pages/file_list_page.h"
#include "pages/file_search.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"
#include "widgets/look.h"

#include "platform/run_state.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kavero;

namespace {

namespace fs = std::filesystem;

class CBenchDesktop final : public IDesktop {
public:
    QString m_strFolder;
    QString GetOpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QStringList GetOpenFileNames(QWidget*, const QString&, const QString&) override { return {}; }
    QString GetExistingDirectory(QWidget*, const QString&) override { return m_strFolder; }
    void OpenWithShell(const QString&) override {}
    void OpenDocument(const QString&, std::function<void(const QString&)>) override {}
    void PostQuit() override {}
};

// A fixed pseudo-random sequence, so every tree has the same shape.
struct CSequence {
    std::uint64_t m_nState = 0x2545F4914F6CDD1DULL;
    std::uint32_t Next()
    {
        m_nState = m_nState * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_nState >> 33);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

// Folders as a user's documents grow them: a handful at the top, each with
// years and months or projects below, and a few deep chains of nested
// archives. Returns the folders made (the root first).
std::vector<fs::path> MakeFolders(const fs::path& root)
{
    std::vector<fs::path> folders{root};
    const char* top[] = {"Invoices", "Contracts", "Scans", "Projects", "Archive", "Downloads", "Reports", "Personal"};
    for (const char* t : top) {
        const fs::path a = root / t;
        folders.push_back(a);
        for (int year = 2018; year < 2024; ++year) {
            const fs::path b = a / std::to_string(year);
            folders.push_back(b);
            for (int part = 1; part <= 6; ++part) folders.push_back(b / ("Part " + std::to_string(part)));
        }
    }
    for (int chain = 0; chain < 4; ++chain) {
        fs::path deep = root / "Archive" / ("old backup " + std::to_string(chain));
        for (int level = 0; level < 10; ++level) {
            folders.push_back(deep);
            deep /= "nested " + std::to_string(level);
        }
    }
    for (const fs::path& f : folders) fs::create_directories(f);
    return folders;
}

// Writes the tree; returns how many files are named like a PDF.
int MakeTree(const fs::path& root, int files, int pdfs)
{
    const std::vector<fs::path> folders = MakeFolders(root);
    const char* others[] = {".jpg", ".txt", ".docx", ".xlsx", ".png", ".pdf.bak", ".html", "", ".PDFX", ".zip"};
    CSequence seq;
    int named = 0;
    for (int i = 0; i < files; ++i) {
        // Some folders hold far more than others: pick the smaller of two draws.
        const int folder = std::min(seq.Below(int(folders.size())), seq.Below(int(folders.size())));
        char name[64];
        // Every (files / pdfs)-th file is a PDF, spread evenly over the run.
        const bool pdf = named < pdfs && static_cast<long long>(i) * pdfs / files >= named;
        if (pdf) {
            const char* ext = (named % 10 == 0) ? ".PDF" : (named % 37 == 0) ? ".Pdf" : ".pdf";
            std::snprintf(name, sizeof name, "Document %06d%s", i, ext);
            ++named;
        } else {
            std::snprintf(name, sizeof name, "file_%06d%s", i, others[seq.Below(10)]);
        }
        std::ofstream(folders[std::size_t(folder)] / name);
    }
    return named;
}

struct RunResult {
    double m_dSeconds = 0;       // from the press on Search files to an idle page
    double m_dFirstRowSeconds = -1;
    double m_dStopToIdleMs = -1;  // Stop runs: from Stop's Yes to an idle page
    int m_nRowsAtStop = -1;
    int m_nRows = 0;
    int m_nFound = 0;
    bool m_bListOk = false;  // no duplicates, in the order of the walk
    std::vector<double> m_vecGapsMs;
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double MaxOf(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

int CountAbove(const std::vector<double>& values, double limit)
{
    return static_cast<int>(std::count_if(values.begin(), values.end(), [limit](double v) { return v > limit; }));
}

// stopAtRows > 0: Stop is pressed (and confirmed) once the list has that many rows.
RunResult RunSearch(CScriptedMessageBox& boxes, int stopAtRows)
{
    RunState().m_nProcessRunning = 0;
    RunState().m_pFileList = nullptr;
    auto page = std::make_unique<COrvelMultiplePDFFilesDlg>(nullptr);
    if (!page->Create()) {
        std::fprintf(stderr, "the file list page cannot be built: %s\n", qPrintable(page->CreateError()));
        std::exit(1);
    }
    page->ShowPageAt(QPoint(0, 0));
    QCoreApplication::processEvents();

    RunResult result;
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    bool pressed = false;
    bool stopped = false;
    qint64 stopNs = -1;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        result.m_vecGapsMs.push_back(static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        if (!pressed) return;
        const int rows = page->ListView()->model()->rowCount();
        if (rows > 0 && result.m_dFirstRowSeconds < 0)
            result.m_dFirstRowSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (stopAtRows > 0 && !stopped && rows >= stopAtRows) {
            stopped = true;
            boxes.QueueAnswer(MessageAnswer::Yes);
            page->ClickControl(IDC_STOP);
            stopNs = clock.nsecsElapsed();
            result.m_nRowsAtStop = rows;
        }
        if (!page->IsBusy()) loop.quit();
    });
    // The press itself runs in the loop, so its time on the GUI thread
    // counts as a gap too.
    QTimer::singleShot(0, [&] {
        clock.start();
        pressed = true;
        page->ClickControl(IDC_SEARCH_FILES);
    });
    sinceTick.start();
    ticker.start();
    loop.exec();
    ticker.stop();
    result.m_dSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (stopNs >= 0) result.m_dStopToIdleMs = static_cast<double>(clock.nsecsElapsed() - stopNs) / 1e6;

    const QStringList listed = page->ListedPaths();
    result.m_nRows = int(listed.size());
    result.m_nFound = page->FoundCount();
    // The list must be the found files in their order, each once (every
    // file of the tree is new to the list), up to where Stop ended the run.
    const std::vector<fs::path>& found = page->FoundFiles();
    bool ok = listed.size() <= qsizetype(found.size());
    for (qsizetype i = 0; ok && i < listed.size(); ++i) ok = listed[i] == ToQString(found[std::size_t(i)]);
    ok = ok && QSet<QString>(listed.begin(), listed.end()).size() == listed.size();
    result.m_bListOk = ok && boxes.Boxes().size() == (stopAtRows > 0 ? 1u : 0u);
    boxes.Clear();
    page.reset();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int files = 100000;
    int pdfs = 20000;
    int runs = 3;
    std::string tree;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--pdfs") == 0) pdfs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--tree") == 0) tree = argv[i + 1];
    }
    pdfs = std::clamp(pdfs, 0, files);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QTemporaryDir scratch;
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));  // the page's work folder goes there
    InitKaveroResources();
    ApplyLook(app);
    CScriptedMessageBox boxes;
    CBenchDesktop desktop;
    CUserPlaces places(QDir(scratch.path()).filePath(QStringLiteral("config/places.conf")));
    WizardContext().m_pMessageBox = &boxes;
    WizardContext().m_pDesktop = &desktop;
    WizardContext().m_pPlaces = &places;

    // --tree keeps the tree between invocations (it is made when missing).
    const fs::path root = tree.empty() ? ToPath(scratch.filePath(QStringLiteral("tree"))) : fs::path(tree);
    QElapsedTimer made;
    made.start();
    if (!fs::exists(root)) MakeTree(root, files, pdfs);
    const double makeSeconds = static_cast<double>(made.nsecsElapsed()) / 1e9;

    // The warm-up walk, untimed; it also counts what a search must find.
    std::atomic<int> busy{1};
    std::vector<fs::path> expected;
    SearchFolderForFiles(root, "pdf", busy, expected);
    int entries = 0, folders = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        ++entries;
        if (it->is_directory()) ++folders;
    }
    std::printf("tree: %d files in %d folders, %zu of them named *.pdf (made in %.1f s)\n", entries - folders,
                folders + 1, expected.size(), makeSeconds);
    desktop.m_strFolder = ToQString(root);

    std::printf("%-6s %9s %11s %8s %8s %8s %9s %9s %8s %6s\n", "run", "total s", "first row s", "rows", "found",
                "ticks", "max gap", "p99 gap", ">50 ms", "list");
    std::vector<double> totals, worst;
    std::vector<int> over;
    for (int r = 0; r < runs; ++r) {
        const RunResult res = RunSearch(boxes, 0);
        totals.push_back(res.m_dSeconds);
        worst.push_back(MaxOf(res.m_vecGapsMs));
        over.push_back(CountAbove(res.m_vecGapsMs, 50));
        const bool complete = res.m_nRows == int(expected.size()) && res.m_bListOk;
        std::printf("%-6d %9.2f %11.2f %8d %8d %8zu %9.1f %9.2f %8d %6s\n", r + 1, res.m_dSeconds,
                    res.m_dFirstRowSeconds, res.m_nRows, res.m_nFound, res.m_vecGapsMs.size(), worst.back(),
                    Percentile(res.m_vecGapsMs, 99), over.back(), complete ? "ok" : "WRONG");
        if (!complete) return 1;
    }
    std::vector<int> overSorted = over;
    std::sort(overSorted.begin(), overSorted.end());
    std::printf("median: %.2f s to a filled list of %zu files, longest GUI gap %.1f ms, %d gaps over 50 ms\n",
                Percentile(totals, 50), expected.size(), Percentile(worst, 50), overSorted[overSorted.size() / 2]);

    if (!expected.empty()) {
        const RunResult res = RunSearch(boxes, int(expected.size() / 2));
        std::printf("Stop pressed at %d rows: idle %.1f ms later with %d rows, longest GUI gap %.1f ms, list %s\n",
                    res.m_nRowsAtStop, res.m_dStopToIdleMs, res.m_nRows, MaxOf(res.m_vecGapsMs),
                    res.m_bListOk && res.m_nRows == res.m_nRowsAtStop ? "ok" : "WRONG");
        if (!res.m_bListOk || res.m_nRows != res.m_nRowsAtStop) return 1;
    }
    std::printf("(a gap is the time between two ticks of a 1 ms timer on the GUI thread while the search runs)\n");
    WizardContext() = CWizardContext{};
    return 0;
}
