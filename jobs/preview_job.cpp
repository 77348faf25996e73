#include "preview_job.h"

#include "engine_rebuild/rebuild_engine.h"
#include "engine_scan/scan_engine.h"
#include "jobs/thumbnail.h"
#include "jobs/work_folder.h"
#include "pdflib/pdf_mgmt.h"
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

void EndSequence(IJobPage& page)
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
        page.SetControlText(IDC_PREVIEW_COUNT, FormatInt(count));
    }
    page.EnableControl(IDC_PREVIEW_SHOW_IN_VIEWER, true);
}

void StartEngineRun(IJobPage& page)
{
    page.SetProgressPos(IDC_PREVIEW_PROGRESS, 0);
    page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, 1000);
}

// Thumbnail of the scratch image, added to the image list; a scratch image
// that cannot be loaded gives none.
void AddThumbnail(IJobPage& page, const fs::path& scratch, bool framed)
{
    if (std::optional<QImage> thumb = MakeThumbnail(scratch, framed)) page.ThumbnailsAdd(*thumb);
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

bool ExtractImagesToList(IJobPage& page, const fs::path& pdf, const fs::path& scratch)
{
    try {
        CPDFMgmtcls document;
        if (!document.open_document(pdf)) return false;
        const int objects = document.ObjectCount();
        if (objects <= 0) {
            document.close_document();
            return false;
        }
        page.SetProgressPos(IDC_PREVIEW_PROGRESS, 0);
        page.SetControlText(IDC_PREVIEW_STATUS, kTextExtractingImages);

        // Pages, framed. The scratch file is deleted before each item so that
        // a page that wrote nothing never shows the previous item's picture.
        const int pages = document.PageCount();
        if (pages > 0) {
            page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, pages);
            for (int i = 1; i <= pages && Running(); ++i) {
                RemoveQuietly(scratch);
                if (document.render_page(i, scratch)) AddThumbnail(page, scratch, true);
                page.SetProgressPos(IDC_PREVIEW_PROGRESS, i);
            }
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, pages);
        }

        // Image objects, in object-number order, unframed.
        page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, objects);
        for (int d = 0; d < objects && Running(); ++d) {
            if (document.is_image_object(d)) {
                RemoveQuietly(scratch);
                if (document.extract_image(d, scratch)) AddThumbnail(page, scratch, false);
            }
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, d);
        }
        page.SetProgressPos(IDC_PREVIEW_PROGRESS, objects);
        RemoveQuietly(scratch);

        // One named item per thumbnail.
        page.ListAttachThumbnails(IDC_PREVIEW_LIST);
        const int images = page.ThumbnailsCount();
        page.SetProgressPos(IDC_PREVIEW_PROGRESS, 0);
        page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, images);
        for (int j = 0; j < images && Running(); ++j) {
            page.ListInsertItem(IDC_PREVIEW_LIST, page.ListItemCount(IDC_PREVIEW_LIST), "Image" + FormatInt(j), j);
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, j);
        }
        document.close_document();
        return true;
    } catch (...) {
        RemoveQuietly(scratch);
        return false;
    }
}

void RunStandardPreview(IJobPage& page, const fs::path& source, const fs::path& workFolder, PreviewJobOutput& output)
{
    StartSequence(page);
    const fs::path scratch = workFolder / kScratchImageName;
    try {
        COrvelAdvanceModeRecCls engine;
        engine.m_pProgressWnd = &page;
        StartEngineRun(page);
        page.SetControlText(IDC_PREVIEW_STATUS, kTextScanning);
        if (engine.ScanPdfFile(source)) {
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, 1000);
            if (Running()) {
                const fs::path first = MakeWorkFileName(workFolder);
                page.SetControlText(IDC_PREVIEW_STATUS, kTextRepairing);
                if (!first.empty() && engine.RepairPdfFile(first, source)) {
                    const fs::path preview = workFolder / kPreviewFileName;
                    engine.RepairPdfFile(preview, source);  // the viewer copy; its result does not matter here
                    output.m_strPreviewFile = preview;
                    if (Running()) ExtractImagesToList(page, first, scratch);
                }
            }
        }
        // Fallback: the salvage file, on the same engine, also after a scan
        // that failed.
        if (Running() && page.ThumbnailsCount() == 0) {
            const fs::path salvage = MakeWorkFileName(workFolder);
            if (!salvage.empty() && engine.SalvagePdfFile(salvage, source) && Running())
                ExtractImagesToList(page, salvage, scratch);
        }
    } catch (...) {
        // The end sequence still restores the page and clears the flag.
    }
    EndSequence(page);
}

void RunAdvancedPreview(IJobPage& page, const fs::path& source, const fs::path& workFolder, PreviewJobOutput& output)
{
    StartSequence(page);
    const fs::path scratch = workFolder / kScratchImageName;
    try {
        CPDFRebuildRecCls engine;
        engine.m_pProgressWnd = &page;
        const fs::path first = MakeWorkFileName(workFolder);
        StartEngineRun(page);
        page.SetControlText(IDC_PREVIEW_STATUS, kTextRepairing);
        if (!first.empty() && engine.RebuildPdfFile(source, first)) {
            const fs::path preview = workFolder / kPreviewFileName;
            engine.RebuildPdfFile(source, preview);  // the viewer copy; its result does not matter here
            output.m_strPreviewFile = preview;
            page.SetProgressPos(IDC_PREVIEW_PROGRESS, 1000);
            if (Running()) {
                ExtractImagesToList(page, first, scratch);
                RemoveQuietly(first);
            }
        }
        // Fallback with engine A's salvage file.
        if (Running() && page.ThumbnailsCount() == 0) {
            const fs::path salvage = MakeWorkFileName(workFolder);
            COrvelAdvanceModeRecCls scanEngine;
            scanEngine.m_pProgressWnd = &page;
            StartEngineRun(page);
            page.SetControlText(IDC_PREVIEW_STATUS, kTextScanning);
            if (scanEngine.ScanPdfFile(source)) {
                page.SetProgressPos(IDC_PREVIEW_PROGRESS, 1000);
                if (Running() && !salvage.empty() && scanEngine.SalvagePdfFile(salvage, source) && Running())
                    ExtractImagesToList(page, salvage, scratch);
            }
        }
    } catch (...) {
    }
    EndSequence(page);
}

int PreviewThreadProc(IJobPage& page, const PreviewJobInput& input, PreviewJobOutput& output)
{
    try {
        const fs::path source = input.m_strSourceFile;
        const fs::path workFolder = WithTrailingSeparator(input.m_strWorkFolder);
        page.ListDeleteAllItems(IDC_PREVIEW_LIST);
        if (input.m_nMode == 1)
            RunStandardPreview(page, source, workFolder, output);
        else if (input.m_nMode == 2)
            RunAdvancedPreview(page, source, workFolder, output);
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
