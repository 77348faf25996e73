// SPDX-License-Identifier: AGPL-3.0-or-later
#include "preview_job.h"

#include "jobs/drawing_pool.h"
#include "jobs/recovery_run.h"
#include "jobs/source_check.h"
#include "jobs/thumbnail.h"
#include "jobs/work_folder.h"
#include "platform/crt.h"
#include "platform/run_state.h"

#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

namespace {

bool Running()
{
    return RunState().m_nProcessRunning.load() == 1;
}

void RemoveQuietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

void StartSequence(IJobPage& page)
{
    ClearThumbnailList(page);
    RunState().m_nProcessRunning.store(1);
    page.ShowControl(IDC_PREVIEW_COUNT_CAPTION, false);
    page.ShowControl(IDC_PREVIEW_COUNT, false);
    page.ShowControl(IDC_PREVIEW_PROGRESS, true);
    page.ShowControl(IDC_PREVIEW_STATUS, true);
    page.ShowControl(IDC_PREVIEW_NEXT, false);
    page.ShowControl(IDC_PREVIEW_STOP, true);
    // The viewer command must not copy or delete the preview work file while
    // this run writes it: it stays disabled until the end sequence.
    page.EnableControl(IDC_PREVIEW_SHOW_IN_VIEWER, false);
}

// How a body ended, for the end sequence.
struct PreviewEnd {
    int mode = 0;
    ThumbnailStep step;
    std::string reason;         // the engine's or the input check's
    bool inputProblem = false;  // the reason is the input's, not the mode's
};

// The end sequence says what came of the run: the count (partial when
// stopped), or on the status line why nothing came back; Next and the viewer
// command are enabled only when they can work.
void EndSequence(IJobPage& page, const PreviewEnd& end, PreviewJobOutput& output)
{
    const bool stopped = !Running();
    RunState().m_nProcessRunning.store(0);
    const int count = page.ListItemCount(IDC_PREVIEW_LIST);
    std::error_code ec;
    output.m_nThumbnails = count;
    output.m_nPages = end.step.m_nPages;
    output.m_nPagesNotDrawn = end.step.m_nPagesNotDrawn;
    output.m_bStopped = stopped;
    output.m_strNothingRecovered.clear();
    output.m_vecThumbnailOrigins = end.step.m_vecOrigins;
    if (count == 0 || !fs::is_regular_file(output.m_strThumbnailSource, ec)) {
        output.m_strThumbnailSource.clear();
        output.m_vecThumbnailOrigins.clear();
    }
    const bool previewFile = !output.m_strPreviewFile.empty() && fs::is_regular_file(output.m_strPreviewFile, ec);
    if (!previewFile) output.m_strPreviewFile.clear();

    page.ShowControl(IDC_PREVIEW_PROGRESS, false);
    if (count == 0) {
        output.m_strNothingRecovered = FormatNothingRecovered(end.mode, end.reason, end.inputProblem, stopped);
        page.SetControlText(IDC_PREVIEW_STATUS, output.m_strNothingRecovered);
    } else {
        page.ShowControl(IDC_PREVIEW_STATUS, false);
    }
    page.ShowControl(IDC_PREVIEW_STOP, false);
    page.ShowControl(IDC_PREVIEW_NEXT, true);
    // A file from which nothing came back cannot be saved either; a stopped
    // run says nothing about the file, so the save stays open.
    page.EnableControl(IDC_PREVIEW_NEXT, count > 0 || stopped);
    if (count > 0) {
        page.ShowControl(IDC_PREVIEW_COUNT_CAPTION, true);
        page.ShowControl(IDC_PREVIEW_COUNT, true);
        page.SetControlText(IDC_PREVIEW_COUNT,
                            stopped ? FormatStoppedCount(count, end.step.m_nPages, end.step.m_nPagesLookedAt,
                                                         end.step.m_nPagesNotDrawn, end.step.m_bInImages)
                                    : FormatThumbnailCount(count, end.step.m_nPagesNotDrawn) +
                                          FormatPageAccount(output.m_account));
    }
    page.EnableControl(IDC_PREVIEW_SHOW_IN_VIEWER, previewFile);
}

void StartEngineRun(IJobPage& page)
{
    page.SetProgressPos(IDC_PREVIEW_PROGRESS, 0);
    page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, 1000);
}

// Lists one thumbnail at once: its image, its item and its tooltip; notes
// what it shows.
void ListThumbnail(IJobPage& page, const QImage& image, const std::string& tip, const DrawItem& origin,
                   std::vector<DrawItem>& origins)
{
    const int j = page.ThumbnailsAdd(image);
    if (j >= 0) {
        if (static_cast<std::size_t>(j) >= origins.size()) origins.resize(static_cast<std::size_t>(j) + 1);
        origins[static_cast<std::size_t>(j)] = origin;
    }
    const int index = page.ListItemCount(IDC_PREVIEW_LIST);
    page.ListInsertItem(IDC_PREVIEW_LIST, index, "Image" + FormatInt(j), j);
    page.ListSetItemToolTip(IDC_PREVIEW_LIST, index, tip);
}

}  // namespace

fs::path PreparePreviewWorkFolder()
{
    fs::path folder = GetWorkFolderPath();
    std::error_code ec;
    if (fs::is_directory(folder, ec)) DeleteFolderContents(folder);
    if (!fs::is_directory(folder, ec)) folder = GetWorkFolderPath();
    return folder;
}

void ClearThumbnailList(IJobPage& page)
{
    page.ThumbnailsClear();
}

std::string FormatCount(int value)
{
    const std::string digits = FormatInt(value < 0 ? -static_cast<std::int64_t>(value) : value);
    std::string text = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

namespace {

std::string NotDrawnNote(int pagesNotDrawn)
{
    if (pagesNotDrawn <= 0) return {};
    return " (" + FormatCount(pagesNotDrawn) + (pagesNotDrawn == 1 ? " page" : " pages") + " could not be drawn)";
}

}  // namespace

std::string FormatPageAccount(const rescue::PageAccount& account)
{
    if (account.written <= 0 || account.Complete()) return {};
    return "; " + account.Summary();
}

std::string FormatThumbnailCount(int thumbnails, int pagesNotDrawn)
{
    return FormatCount(thumbnails) + NotDrawnNote(pagesNotDrawn);
}

std::string FormatStoppedCount(int thumbnails, int pages, int pagesLookedAt, int pagesNotDrawn, bool inImages)
{
    std::string text;
    if (inImages || pages == 0) {
        const int images = thumbnails - (pages - pagesNotDrawn);
        text = pages > 0 ? "Stopped after all " + FormatCount(pages) + (pages == 1 ? " page and " : " pages and ") +
                               FormatCount(images) + (images == 1 ? " image" : " images")
                         : "Stopped after " + FormatCount(thumbnails) + (thumbnails == 1 ? " image" : " images");
    } else {
        text = "Stopped after " + FormatCount(pagesLookedAt) + " of " + FormatCount(pages) +
               (pages == 1 ? " page" : " pages");
    }
    return text + NotDrawnNote(pagesNotDrawn);
}

std::string FormatNothingRecovered(int mode, const std::string& reason, bool inputProblem, bool stopped)
{
    if (stopped) return "The preview was stopped before any page or image could be shown.";
    std::string text = "Nothing could be recovered";
    if (!inputProblem) text += mode == 2 ? " in Advanced Mode" : " in Standard Mode";
    std::string why = reason;
    while (!why.empty() && why.back() == '.') why.pop_back();
    if (why.empty()) why = "the repaired file holds no page or image that could be drawn";
    text += ": " + why + ".";
    // Another mode reads the same bytes differently; an input that is not
    // there, empty or of another kind no mode can help.
    if (!inputProblem) text += mode == 2 ? " Try Standard Mode." : " Try Advanced Mode.";
    return text;
}

bool ExtractImagesToList(IJobPage& page, const fs::path& pdf, ThumbnailStep& step)
{
    step.m_nPagesNotDrawn = 0;
    step.m_nPages = 0;
    step.m_nPagesLookedAt = 0;
    step.m_bInImages = false;
    step.m_vecOrigins.clear();
    try {
        int pages = 0;
        int objects = 0;
        // The counts come from the first drawer, which keeps the file open
        // for the drawing: a file that crashes the PDF library as it opens
        // costs a drawing worker, not this process.
        CDrawingPool pool;
        const std::function<bool()> running = [] { return Running(); };
        if (!pool.Count(pdf, running, objects, pages)) return false;
        if (objects <= 0) return false;
        if (step.m_bDrawPages) step.m_nPages = pages;
        page.SetProgressPos(IDC_PREVIEW_PROGRESS, 0);
        page.SetControlText(IDC_PREVIEW_STATUS, kTextExtractingImages);
        // The list shows each thumbnail as soon as it is made.
        page.ListAttachThumbnails(IDC_PREVIEW_LIST);

        // Pages, framed, in page order.
        if (pages > 0 && step.m_bDrawPages) {
            page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, pages);
            std::vector<DrawItem> items;
            items.reserve(static_cast<std::size_t>(pages));
            for (int i = 1; i <= pages; ++i) items.push_back({DrawItem::Kind::Page, i});
            pool.Run(pdf, items, running, [&](std::size_t k, DrawResult& result) {
                const int number = items[k].m_nNumber;
                if (result.m_status == DrawResult::Status::Drawn)
                    ListThumbnail(page, result.m_image, "Page " + FormatInt(number), items[k], step.m_vecOrigins);
                else if (result.m_status == DrawResult::Status::Failed && Running())
                    ++step.m_nPagesNotDrawn;  // a worker ended by Stop is no page that failed
                if (result.m_status != DrawResult::Status::Skipped) ++step.m_nPagesLookedAt;
                page.SetProgressPos(IDC_PREVIEW_PROGRESS, number);
                return true;
            });
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, pages);
        }

        // Image objects, unframed, in object-number order. Object 0 heads
        // the free list and is never an image.
        page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, objects);
        if (Running()) {
            step.m_bInImages = true;
            std::vector<DrawItem> items;
            items.reserve(static_cast<std::size_t>(objects));
            for (int d = 1; d < objects; ++d) items.push_back({DrawItem::Kind::ImageObject, d});
            int imageNumber = 0;
            pool.Run(pdf, items, running, [&](std::size_t k, DrawResult& result) {
                if (result.m_status == DrawResult::Status::Drawn)
                    ListThumbnail(page, result.m_image, "Image " + FormatInt(++imageNumber), items[k],
                                  step.m_vecOrigins);
                page.SetProgressPos(IDC_PREVIEW_PROGRESS, items[k].m_nNumber);
                return true;
            });
        }
        page.SetProgressPos(IDC_PREVIEW_PROGRESS, objects);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// The input check shared with the save and the command line: an input no
// engine can read ends the run before either starts, with its reason.
bool RefuseUnreadableInput(const fs::path& source, PreviewEnd& end)
{
    const std::string problem = SourceFileProblem(source);
    if (problem.empty()) return false;
    end.reason = problem;
    end.inputProblem = true;
    return true;
}

// Keeps an engine's reason for a failure (not a stop) for the status line.
void NoteEngineFailure(PreviewEnd& end, const std::string& reason)
{
    if (Running() && !reason.empty()) end.reason = reason;
}

}  // namespace

void RunStandardPreview(IJobPage& page, const fs::path& source, const fs::path& workFolder, PreviewJobOutput& output,
                        bool rescue)
{
    StartSequence(page);
    output.m_strPreviewFile.clear();
    output.m_account = rescue::PageAccount{};
    output.m_strThumbnailSource.clear();
    PreviewEnd end;
    end.mode = 1;
    ThumbnailStep& step = end.step;
    try {
        if (RefuseUnreadableInput(source, end)) {
            EndSequence(page, end, output);
            return;
        }
        CRecoveryRun engine(source, RecoveryOptions{1, rescue, &page});
        StartEngineRun(page);
        page.SetControlText(IDC_PREVIEW_STATUS, kTextScanning);
        if (engine.Scan()) {
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, 1000);
            if (Running()) {
                const fs::path first = MakeWorkFileName(workFolder);
                page.SetControlText(IDC_PREVIEW_STATUS, kTextRepairing);
                if (!first.empty() && engine.Write(first)) {
                    step.m_bDrawPages = engine.PagesWritten() > 0;
                    output.m_account = engine.Account();
                    if (!step.m_bDrawPages) end.reason = "no page could be recovered";
                    const fs::path preview = workFolder / kPreviewFileName;
                    // The viewer copy: only a copy with pages is worth showing.
                    if (engine.Write(preview) && step.m_bDrawPages) output.m_strPreviewFile = preview;
                    if (Running()) {
                        ExtractImagesToList(page, first, step);
                        output.m_strThumbnailSource = first;
                    }
                } else {
                    NoteEngineFailure(end, first.empty() ? "no work file could be made" : engine.LastError());
                }
            }
        } else {
            NoteEngineFailure(end, engine.LastError());
        }
        // Fallback: the salvage file, on the same engine, also after a scan
        // that failed.
        if (Running() && page.ThumbnailsCount() == 0) {
            const fs::path salvage = MakeWorkFileName(workFolder);
            step = ThumbnailStep{};
            if (!salvage.empty() && engine.Salvage(salvage) && Running()) {
                output.m_account = engine.Account();
                ExtractImagesToList(page, salvage, step);
                output.m_strThumbnailSource = salvage;
            }
        }
    } catch (...) {
        // The end sequence still restores the page and clears the flag.
    }
    EndSequence(page, end, output);
}

void RunAdvancedPreview(IJobPage& page, const fs::path& source, const fs::path& workFolder, PreviewJobOutput& output,
                        bool rescue)
{
    StartSequence(page);
    output.m_strPreviewFile.clear();
    output.m_account = rescue::PageAccount{};
    output.m_strThumbnailSource.clear();
    PreviewEnd end;
    end.mode = 2;
    ThumbnailStep& step = end.step;
    try {
        if (RefuseUnreadableInput(source, end)) {
            EndSequence(page, end, output);
            return;
        }
        CRecoveryRun engine(source, RecoveryOptions{2, rescue, &page});
        const fs::path first = MakeWorkFileName(workFolder);
        StartEngineRun(page);
        page.SetControlText(IDC_PREVIEW_STATUS, kTextRepairing);
        if (!first.empty() && engine.Write(first)) {
            step.m_bDrawPages = engine.PagesWritten() > 0;
            output.m_account = engine.Account();
            if (!step.m_bDrawPages) end.reason = "no page could be recovered";
            const fs::path preview = workFolder / kPreviewFileName;
            // The viewer copy: only a copy with pages is worth showing.
            if (engine.Write(preview) && step.m_bDrawPages) output.m_strPreviewFile = preview;
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, 1000);
            if (Running()) {
                ExtractImagesToList(page, first, step);
                RemoveQuietly(first);
                // The preview work file is the same repair written again:
                // thumbnails at another size are drawn from it.
                if (!output.m_strPreviewFile.empty()) output.m_strThumbnailSource = output.m_strPreviewFile;
            }
        } else {
            NoteEngineFailure(end, first.empty() ? "no work file could be made" : engine.LastError());
        }
        // Fallback with engine A's salvage file.
        if (Running() && page.ThumbnailsCount() == 0) {
            const fs::path salvage = MakeWorkFileName(workFolder);
            CRecoveryRun scanEngine(source, RecoveryOptions{1, rescue, &page});
            StartEngineRun(page);
            page.SetControlText(IDC_PREVIEW_STATUS, kTextScanning);
            step = ThumbnailStep{};
            if (scanEngine.Scan()) {
                page.SetProgressPos(IDC_PREVIEW_PROGRESS, 1000);
                if (Running() && !salvage.empty() && scanEngine.Salvage(salvage) && Running()) {
                    output.m_account = scanEngine.Account();
                    ExtractImagesToList(page, salvage, step);
                    output.m_strThumbnailSource = salvage;
                }
            }
        }
    } catch (...) {
    }
    EndSequence(page, end, output);
}

int PreviewThreadProc(IJobPage& page, const PreviewJobInput& input, PreviewJobOutput& output)
{
    try {
        const fs::path source = input.m_strSourceFile;
        const fs::path workFolder = WithTrailingSeparator(input.m_strWorkFolder);
        page.ListDeleteAllItems(IDC_PREVIEW_LIST);
        if (input.m_nMode == 1)
            RunStandardPreview(page, source, workFolder, output, input.m_bRescue);
        else if (input.m_nMode == 2)
            RunAdvancedPreview(page, source, workFolder, output, input.m_bRescue);
    } catch (...) {
        // Never leave the pages refusing navigation after an unexpected error.
        RunState().m_nProcessRunning.store(0);
    }
    return 1;
}

bool CPreviewJob::Start(IJobPage& page, PreviewJobInput input, std::function<void()> onFinished)
{
    if (m_worker.IsRunning()) return false;
    m_input = std::move(input);
    return m_worker.Start([this, &page] { PreviewThreadProc(page, m_input, m_output); }, std::move(onFinished));
}

PreviewJobOutput CPreviewJob::LastOutput() const
{
    if (m_worker.IsRunning()) return {};
    return m_output;
}

fs::path CPreviewJob::PreviewFile() const
{
    if (m_worker.IsRunning()) return {};
    return m_output.m_strPreviewFile;
}

}  // namespace kavero
