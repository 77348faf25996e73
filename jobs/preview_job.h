// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The preview job: repairs the selected file into the work folder with the
// chosen recovery mode, fills the page's list with a 200 x 200 thumbnail of
// every page and every image of the repaired copy (falling back to engine
// A's salvage file when the copy yields none), and leaves the preview work
// file "PreviewTmp.pdf" for the viewer command.

#include "jobs/drawing_pool.h"
#include "jobs/job_page.h"
#include "jobs/job_worker.h"
#include "rescue/rescue.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kavero {

inline constexpr const char* kPreviewFileName = "PreviewTmp.pdf";

inline constexpr const char* kTextScanning = "Please wait while scanning....";
inline constexpr const char* kTextRepairing = "Please wait while pdf file is repairing....";
inline constexpr const char* kTextExtractingImages = "Please wait while images are extracting....";

// What the page hands the job, copied when the page prepares the preview:
// the job never reads the run state or a widget.
struct PreviewJobInput {
    std::filesystem::path m_strSourceFile;  // the file to preview
    int m_nMode = 0;                         // 1 "Standard Mode", 2 "Advanced Mode"
    std::filesystem::path m_strWorkFolder;  // the work folder
    bool m_bRescue = true;                   // the rescue after the engine
};

// What the job leaves for the page.
struct PreviewJobOutput {
    // The preview work file of this run; empty when no repair made one (a
    // file of an earlier run is gone: the page empties the work folder).
    std::filesystem::path m_strPreviewFile;
    int m_nThumbnails = 0;
    int m_nPages = 0;           // pages of the repaired file drawn from
    int m_nPagesNotDrawn = 0;
    bool m_bStopped = false;
    // Why nothing was recovered, as the page shows it; empty when something was.
    std::string m_strNothingRecovered;
    // What came back of the pages of the file the thumbnails were drawn from.
    rescue::PageAccount m_account;
    // Where the listed thumbnails can be drawn again at another size: a
    // repaired file of this run that stays in the work folder (empty when
    // none does), and what each thumbnail shows, by its index in the image
    // list.
    std::filesystem::path m_strThumbnailSource;
    std::vector<DrawItem> m_vecThumbnailOrigins;
};

// The status line of a preview that recovered nothing: the reason, and the
// other mode when it may help (not for an input that no mode can read).
std::string FormatNothingRecovered(int mode, const std::string& reason, bool inputProblem, bool stopped);

// The count line of a stopped preview: "Stopped after 10,303 of 20,000
// pages", or "Stopped after all 20,000 pages and 35 images" when the pages
// were done; pages that could not be drawn follow in brackets.
std::string FormatStoppedCount(int thumbnails, int pages, int pagesLookedAt, int pagesNotDrawn, bool inImages);

// What the rescue counted, after the thumbnail count, when not every page
// came back whole: "; 134 pages: 14 complete, 118 with substitute fonts, 2
// without content (the source had 134)". Empty for a complete recovery.
std::string FormatPageAccount(const rescue::PageAccount& account);

// A count with thousands separators: "10,303".
std::string FormatCount(int value);

// The preview page's work-folder preparation before each run: the work
// folder, emptied (created again when it is missing).
std::filesystem::path PreparePreviewWorkFolder();

// The thread procedure: empties the list and runs the body for the mode.
// Returns 1.
int PreviewThreadProc(IJobPage& page, const PreviewJobInput& input, PreviewJobOutput& output);

// Job bodies for recovery modes 1 and 2; workFolder ends in a separator.
void RunStandardPreview(IJobPage& page, const std::filesystem::path& source, const std::filesystem::path& workFolder,
                        PreviewJobOutput& output, bool rescue = true);
void RunAdvancedPreview(IJobPage& page, const std::filesystem::path& source, const std::filesystem::path& workFolder,
                        PreviewJobOutput& output, bool rescue = true);

// How one thumbnail step goes.
struct ThumbnailStep {
    // False for a repaired file into which the engine wrote no page: its
    // page tree holds nothing of the source, so none of its pages is drawn
    // (its images still are).
    bool m_bDrawPages = true;
    // Out: pages that could not be drawn.
    int m_nPagesNotDrawn = 0;
    // Out: pages of the file, pages looked at, and whether the image
    // objects were reached (for the count of a stopped run).
    int m_nPages = 0;
    int m_nPagesLookedAt = 0;
    bool m_bInImages = false;
    // Out: what each thumbnail listed shows, by its index in the image list.
    std::vector<DrawItem> m_vecOrigins;
};

// The thumbnail step: thumbnails of the pages (framed) and then of the image
// objects of the repaired file pdf, drawn in memory on every core. Each is
// listed as item "Image<j>" with the tooltip "Page <n>" or "Image <k>" as
// soon as it and every thumbnail before it are made. A page or image that
// cannot be drawn gets no thumbnail. False when the file cannot be opened
// or has no objects, or on an unexpected error.
bool ExtractImagesToList(IJobPage& page, const std::filesystem::path& pdf, ThumbnailStep& step);

// The count line of the end sequence: the number of thumbnails, and how
// many pages could not be drawn when there were any.
std::string FormatThumbnailCount(int thumbnails, int pagesNotDrawn);

// Removes every image from the page's thumbnail image list.
void ClearThumbnailList(IJobPage& page);

// A preview page's job: its input, its output and the worker that runs it.
// The worker is the last member, so it is stopped and joined before the
// rest goes away.
class CPreviewJob {
public:
    // Starts PreviewThreadProc on the worker with a copy of input; onFinished
    // as for CJobWorker::Start. False while a run is still going.
    bool Start(IJobPage& page, PreviewJobInput input, std::function<void()> onFinished = {});
    bool IsRunning() const { return m_worker.IsRunning(); }
    void Stop() { m_worker.Stop(); }
    void Join() { m_worker.Join(); }
    // The preview work file of the last finished run; empty while a run goes
    // on (the file may still be being written) or when no run made one.
    std::filesystem::path PreviewFile() const;
    // What the last finished run found (empty while a run goes on).
    PreviewJobOutput LastOutput() const;
    // The source of the last run started.
    const std::filesystem::path& SourceFile() const { return m_input.m_strSourceFile; }
    CJobWorker& Worker() { return m_worker; }

private:
    PreviewJobInput m_input;
    PreviewJobOutput m_output;
    CJobWorker m_worker;
};

}  // namespace kavero
