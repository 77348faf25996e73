#include "preview_job.h"

#include "jobs/drawing_pool.h"
#include "jobs/recovery_run.h"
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

void EndSequence(IJobPage& page, int pagesNotDrawn)
{
    RunState().m_nProcessRunning.store(0);
    page.ShowControl(IDC_PREVIEW_PROGRESS, false);
    page.ShowControl(IDC_PREVIEW_STATUS, false);
    page.ShowControl(IDC_PREVIEW_STOP, false);
    page.ShowControl(IDC_PREVIEW_NEXT, true);
    const int count = page.ListItemCount(IDC_PREVIEW_LIST);
    if (count > 0) {
        page.ShowControl(IDC_PREVIEW_COUNT_CAPTION, true);
        page.ShowControl(IDC_PREVIEW_COUNT, true);
        page.SetControlText(IDC_PREVIEW_COUNT, FormatThumbnailCount(count, pagesNotDrawn));
    }
    page.EnableControl(IDC_PREVIEW_SHOW_IN_VIEWER, true);
}

void StartEngineRun(IJobPage& page)
{
    page.SetProgressPos(IDC_PREVIEW_PROGRESS, 0);
    page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, 1000);
}

// Lists one thumbnail at once: its image, its item and its tooltip.
void ListThumbnail(IJobPage& page, const QImage& image, const std::string& tip)
{
    const int j = page.ThumbnailsAdd(image);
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

std::string FormatThumbnailCount(int thumbnails, int pagesNotDrawn)
{
    std::string text = FormatInt(thumbnails);
    if (pagesNotDrawn > 0)
        text += " (" + FormatInt(pagesNotDrawn) + (pagesNotDrawn == 1 ? " page" : " pages") + " could not be drawn)";
    return text;
}

bool ExtractImagesToList(IJobPage& page, const fs::path& pdf, ThumbnailStep& step)
{
    step.m_nPagesNotDrawn = 0;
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
                    ListThumbnail(page, result.m_image, "Page " + FormatInt(number));
                else if (result.m_status == DrawResult::Status::Failed)
                    ++step.m_nPagesNotDrawn;
                page.SetProgressPos(IDC_PREVIEW_PROGRESS, number);
                return true;
            });
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, pages);
        }

        // Image objects, unframed, in object-number order. Object 0 heads
        // the free list and is never an image.
        page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, objects);
        if (Running()) {
            std::vector<DrawItem> items;
            items.reserve(static_cast<std::size_t>(objects));
            for (int d = 1; d < objects; ++d) items.push_back({DrawItem::Kind::ImageObject, d});
            int imageNumber = 0;
            pool.Run(pdf, items, running, [&](std::size_t k, DrawResult& result) {
                if (result.m_status == DrawResult::Status::Drawn)
                    ListThumbnail(page, result.m_image, "Image " + FormatInt(++imageNumber));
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

void RunStandardPreview(IJobPage& page, const fs::path& source, const fs::path& workFolder, PreviewJobOutput& output,
                        bool rescue)
{
    StartSequence(page);
    ThumbnailStep step;
    output.m_account = rescue::PageAccount{};
    try {
        CRecoveryRun run(source, RecoveryOptions{1, rescue, &page});
        StartEngineRun(page);
        page.SetControlText(IDC_PREVIEW_STATUS, kTextScanning);
        if (run.Scan()) {
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, 1000);
            if (Running()) {
                const fs::path first = MakeWorkFileName(workFolder);
                page.SetControlText(IDC_PREVIEW_STATUS, kTextRepairing);
                if (!first.empty() && run.Write(first)) {
                    step.m_bDrawPages = run.PagesWritten() > 0;
                    output.m_account = run.Account();
                    const fs::path preview = workFolder / kPreviewFileName;
                    run.Write(preview);  // the viewer copy; its result does not matter here
                    output.m_strPreviewFile = preview;
                    if (Running()) ExtractImagesToList(page, first, step);
                }
            }
        }
        // Fallback: the salvage file, on the same engine, also after a scan
        // that failed.
        if (Running() && page.ThumbnailsCount() == 0) {
            const fs::path salvage = MakeWorkFileName(workFolder);
            step = ThumbnailStep{};
            if (!salvage.empty() && run.Salvage(salvage) && Running()) {
                output.m_account = run.Account();
                ExtractImagesToList(page, salvage, step);
            }
        }
    } catch (...) {
        // The end sequence still restores the page and clears the flag.
    }
    EndSequence(page, step.m_nPagesNotDrawn);
}

void RunAdvancedPreview(IJobPage& page, const fs::path& source, const fs::path& workFolder, PreviewJobOutput& output,
                        bool rescue)
{
    StartSequence(page);
    ThumbnailStep step;
    output.m_account = rescue::PageAccount{};
    try {
        CRecoveryRun run(source, RecoveryOptions{2, rescue, &page});
        const fs::path first = MakeWorkFileName(workFolder);
        StartEngineRun(page);
        page.SetControlText(IDC_PREVIEW_STATUS, kTextRepairing);
        if (!first.empty() && run.Write(first)) {
            step.m_bDrawPages = run.PagesWritten() > 0;
            output.m_account = run.Account();
            const fs::path preview = workFolder / kPreviewFileName;
            run.Write(preview);  // the viewer copy; its result does not matter here
            output.m_strPreviewFile = preview;
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, 1000);
            if (Running()) {
                ExtractImagesToList(page, first, step);
                RemoveQuietly(first);
            }
        }
        // Fallback with engine A's salvage file.
        if (Running() && page.ThumbnailsCount() == 0) {
            const fs::path salvage = MakeWorkFileName(workFolder);
            CRecoveryRun scanRun(source, RecoveryOptions{1, rescue, &page});
            StartEngineRun(page);
            page.SetControlText(IDC_PREVIEW_STATUS, kTextScanning);
            step = ThumbnailStep{};
            if (scanRun.Scan()) {
                page.SetProgressPos(IDC_PREVIEW_PROGRESS, 1000);
                if (Running() && !salvage.empty() && scanRun.Salvage(salvage) && Running()) {
                    output.m_account = scanRun.Account();
                    ExtractImagesToList(page, salvage, step);
                }
            }
        }
    } catch (...) {
    }
    EndSequence(page, step.m_nPagesNotDrawn);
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

fs::path CPreviewJob::PreviewFile() const
{
    if (m_worker.IsRunning()) return {};
    return m_output.m_strPreviewFile;
}

}  // namespace kavero
