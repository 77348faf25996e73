// SPDX-License-Identifier: AGPL-3.0-or-later
#include "save_job.h"

#include "jobs/output_names.h"
#include "jobs/recovery_run.h"
#include "jobs/save_extract.h"
#include "jobs/save_message.h"
#include "jobs/source_check.h"
#include "pdflib/pdf_mgmt.h"
#include "platform/file.h"
#include "platform/run_state.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace kavero {

namespace fs = std::filesystem;
using Status = FileSaveResult::Status;

namespace {

bool Running()
{
    return RunState().m_nProcessRunning.load() == 1;
}

std::mutex g_clockMutex;
std::function<std::int64_t()> g_clock;

std::int64_t SaveClock()
{
    std::lock_guard lock(g_clockMutex);
    return g_clock ? g_clock() : CurrentTime();
}

void StartEngineRun(IJobPage& page)
{
    page.SetProgressPos(IDC_SAVE_PROGRESS, 0);
    page.SetProgressRange(IDC_SAVE_PROGRESS, 0, 1000);
}

// After an engine returned false: stopped when the run flag was cleared,
// otherwise failed with the engine's reason.
void EngineFailed(FileSaveResult& result, const std::string& reason, const char* fallback)
{
    if (!Running()) {
        result.m_status = Status::Stopped;
        return;
    }
    result.m_status = Status::Failed;
    result.m_strReason = reason.empty() ? fallback : reason;
}

// A failed or stopped repair leaves no partial file that looks like a result.
void RemovePartialOutput(const FileSaveResult& result, const fs::path& outputFile)
{
    if (result.m_status == Status::Recovered) return;
    std::error_code ec;
    if (fs::is_regular_file(outputFile, ec)) fs::remove(outputFile, ec);
}

// A folder this run created and left empty goes again: a failed or stopped
// file must not leave an empty time-stamped folder in the destination.
void RemoveFolderIfEmpty(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

// The engine wrote pages, but a reader might still find none in the file.
void CheckWrittenPages(FileSaveResult& result)
{
    if (result.m_status != Status::Recovered) return;
    CPDFMgmtcls document;
    if (document.open_document(result.m_strOutputFile) && document.PageCount() == 0) {
        result.m_status = Status::Failed;
        result.m_bNoPage = true;
        result.m_strReason = NoPageReason(result.m_strSource);
    }
}

void AddExtractions(IJobPage& page, const SaveJobInput& input, const SaveNames& names, FileSaveResult& result)
{
    if (!input.m_bSaveImages && !input.m_bSaveText) return;
    if (input.m_bSaveImages && Running()) {
        ExtractResult images = SaveExtractedImages(page, names.m_strOutputFile,
                                                   names.m_strOutputFolder / kImagesFolderName);
        result.m_nImagesSaved = images.m_nCount;
        if (!images.m_bDone) result.m_vecNotes.push_back(images.m_strProblem);
    }
    // A file without pages has no text; its images are still worth saving.
    // A Stop during the images leaves the text unwritten: said, not hidden.
    if (input.m_bSaveText && !result.m_bNoPage && !Running())
        result.m_vecNotes.push_back(kNoteTextNotSavedStopped);
    if (input.m_bSaveText && Running() && !result.m_bNoPage) {
        const fs::path textFile = MakeTextFileName(names.m_strOutputFile);
        if (SameFile(textFile, result.m_strSource)) {
            result.m_vecNotes.push_back("the text file would replace the source file and was not written");
        } else {
            ExtractResult text = SaveExtractedText(page, names.m_strOutputFile, textFile);
            result.m_bTextSaved = text.m_bDone;
            if (!text.m_bDone) result.m_vecNotes.push_back(text.m_strProblem);
        }
    }
    // The extraction texts must not stay on while the next file of a list is
    // rebuilt in Advanced Mode, which shows no status text of its own.
    page.SetControlText(IDC_SAVE_STATUS, "");
}

// The checks and names of one source file, its folder reserved. False (and
// result saying why) when the file cannot be saved.
bool PrepareOneFile(const SaveJobInput& input, const fs::path& source, COutputFolderReservations& reservations,
                    SaveNames& names, FileSaveResult& result)
{
    result = FileSaveResult();
    result.m_strSource = source;
    result.m_status = Status::Failed;

    const std::string problem = SourceFileProblem(source);
    if (!problem.empty()) {
        result.m_strReason = problem;
        return false;
    }
    if (input.m_nMode != 1 && input.m_nMode != 2) {
        result.m_strReason = "no recovery mode was chosen";
        return false;
    }
    if (!input.m_bBesideSource && input.m_strDestination.empty()) {
        result.m_strReason = "no destination folder was given";
        return false;
    }
    names = MakeSaveNames(source, input.m_bBesideSource, input.m_strDestination, SaveClock());
    if (names.m_strFileName.empty()) {
        result.m_strReason = "the path names no file";
        return false;
    }
    if (names.m_strTimeStamp.empty()) {
        result.m_strReason = "the current time could not be formatted";
        return false;
    }
    reservations.Reserve(names);
    result.m_strOutputFile = names.m_strOutputFile;
    return true;
}

// Folder, repair and extractions of a prepared file.
FileSaveResult SaveOneFile(IJobPage& page, const SaveJobInput& input, const fs::path& source, const SaveNames& names,
                           FileSaveResult result)
{
    std::error_code ec;
    // A folder made just now cannot hold the source; an existing one (a save
    // in the same second, or a source inside such a folder) might.
    const bool created = fs::create_directory(names.m_strOutputFolder, ec);
    std::error_code dirEc;
    if (!created && !fs::is_directory(names.m_strOutputFolder, dirEc)) {
        // The destination itself is at fault (read-only, missing, full), not
        // the file: said as such, so that the user chooses another folder.
        fs::path destination = names.m_strDestination.empty() ? fs::current_path(dirEc) : names.m_strDestination;
        if (!destination.has_filename()) destination = destination.parent_path();
        result.m_bFolderNotWritable = true;
        result.m_strFolder = destination;
        result.m_strReason = "the folder \"" + destination.string() + "\" cannot be written" +
                             (ec ? " (" + ec.message() + ")" : std::string());
        return result;
    }
    if (!created && SameFile(names.m_strOutputFile, source)) {
        result.m_strReason = "the output file would replace the source file";
        return result;
    }

    if (input.m_nMode == 1)
        result = SaveStandardFile(source, names.m_strOutputFile, names.m_strOutputFolder, names.m_strFileName, page,
                                  input.m_bRescue);
    else
        result = SaveAdvancedFile(source, names.m_strOutputFile, names.m_strOutputFolder, names.m_strFileName, page,
                                  input.m_bRescue);
    CheckWrittenPages(result);
    // The images of a file without pages are still saved when asked.
    if (result.m_status == Status::Recovered || result.m_bNoPage) AddExtractions(page, input, names, result);
    RemovePartialOutput(result, names.m_strOutputFile);
    if (created) RemoveFolderIfEmpty(names.m_strOutputFolder);
    return result;
}

FileSaveResult UnexpectedFailure(const fs::path& source)
{
    FileSaveResult result;
    result.m_strSource = source;
    result.m_status = Status::Failed;
    result.m_strReason = "an unexpected error occurred";
    return result;
}

// One file, whatever goes wrong: an exception fails that file only.
FileSaveResult SaveListedFile(IJobPage& page, const SaveJobInput& input, const fs::path& source,
                              COutputFolderReservations& reservations)
{
    FileSaveResult result;
    try {
        SaveNames names;
        if (PrepareOneFile(input, source, reservations, names, result))
            result = SaveOneFile(page, input, source, names, result);
    } catch (...) {
        result = UnexpectedFailure(source);
    }
    return result;
}

std::uint64_t InputBytes(const fs::path& source)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(source, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// A list saved on input.m_nJobs threads (this one among them). Files start
// in list order, each once the input bytes in progress leave room for it
// under the budget (or nothing else runs), and are prepared (names, folder
// reserved) in that order under the lock, so the folders are those of a run
// one file after the other. The run flag belongs to the whole list: no
// file's end touches it, and a Stop stops every file in progress and starts
// no other.
void SaveListAtOnce(IJobPage& page, const SaveJobInput& input, const std::vector<fs::path>& sources,
                    SaveRunSummary& summary)
{
    const int total = static_cast<int>(sources.size());
    std::mutex mutex;  // the page, the queue, the summary
    std::condition_variable finishedOne;
    COutputFolderReservations reservations;
    int next = 0;
    int inProgress = 0;
    int finished = 0;
    std::uint64_t bytesInProgress = 0;

    // The main bar counts finished files too: there is no one engine to follow.
    page.SetProgressRange(IDC_SAVE_PROGRESS, 0, total);
    page.SetProgressPos(IDC_SAVE_PROGRESS, 0);

    auto work = [&] {
        CSilentJobPage filePage;
        for (;;) {
            int i = 0;
            std::uint64_t bytes = 0;
            FileSaveResult result;
            SaveNames names;
            bool ready = false;
            {
                std::unique_lock lock(mutex);
                for (;;) {
                    if (next >= total || !Running()) return;
                    bytes = InputBytes(sources[next]);
                    const std::uint64_t room = input.m_nBytesInProgressBudget > bytesInProgress
                                                   ? input.m_nBytesInProgressBudget - bytesInProgress
                                                   : 0;
                    if (inProgress == 0 || bytes <= room) break;
                    // A Stop clears a flag and notifies no one: look again soon.
                    finishedOne.wait_for(lock, std::chrono::milliseconds(50));
                }
                i = next++;
                ++inProgress;
                bytesInProgress += bytes;
                try {
                    page.SetControlText(IDC_SAVE_LIST_LABEL, ListFileLabel(i, total, sources[i]));
                    // Prepared under the lock of the claim, so files take
                    // their folders in list order.
                    ready = PrepareOneFile(input, sources[i], reservations, names, result);
                } catch (...) {
                    result = UnexpectedFailure(sources[i]);
                }
            }
            if (ready) {
                try {
                    result = SaveOneFile(filePage, input, sources[i], names, result);
                } catch (...) {
                    result = UnexpectedFailure(sources[i]);
                }
            }
            {
                std::lock_guard lock(mutex);
                summary.m_vecFiles[i] = std::move(result);
                --inProgress;
                bytesInProgress -= bytes;
                ++finished;
                try {
                    page.SetProgressPos(IDC_SAVE_PROGRESS, finished);
                    page.SetProgressPos(IDC_SAVE_LIST_PROGRESS, finished);
                } catch (...) {
                }
            }
            finishedOne.notify_all();
        }
    };

    // Every file's own steps catch what they throw; this only keeps a
    // thread from ending the process.
    auto guardedWork = [&work] {
        try {
            work();
        } catch (...) {
        }
    };
    std::vector<std::thread> helpers;
    const int threads = std::min(input.m_nJobs, total);
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(guardedWork);
        } catch (...) {
            break;  // fewer threads: the list still gets saved
        }
    }
    guardedWork();
    for (std::thread& helper : helpers) helper.join();
}

std::vector<fs::path> SourcesOf(const SaveJobInput& input)
{
    if (input.m_nPageSelectionKind == 2) return input.m_vecSourceFiles;
    return {input.m_strSourceFile};
}

}  // namespace

std::string NoPageReason(const fs::path& source)
{
    return "no page could be recovered from '" + source.string() + "'";
}

int SaveRunSummary::Recovered() const
{
    int n = 0;
    for (const FileSaveResult& f : m_vecFiles) n += f.m_status == Status::Recovered;
    return n;
}

int SaveRunSummary::Failed() const
{
    int n = 0;
    for (const FileSaveResult& f : m_vecFiles) n += f.m_status == Status::Failed;
    return n;
}

int SaveRunSummary::NotFinished() const
{
    int n = 0;
    for (const FileSaveResult& f : m_vecFiles) n += f.m_status == Status::Stopped || f.m_status == Status::NotStarted;
    return n;
}

void SetSaveClock(std::function<std::int64_t()> clock)
{
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

void EnableSaveOptions(IJobPage& page, bool enable, bool besideSource)
{
    page.EnableControl(IDC_SAVE_EXTRACT_IMAGES, enable);
    page.EnableControl(IDC_SAVE_EXTRACT_TEXT, enable);
    page.EnableControl(IDC_SAVE_BESIDE_SOURCE, enable);
    page.EnableControl(IDC_SAVE_BROWSE, enable && !besideSource);
    page.EnableControl(IDC_SAVE_DESTINATION, enable && !besideSource);
}

FileSaveResult SaveStandardFile(const fs::path& source, const fs::path& outputFile, const fs::path& /*outputFolder*/,
                                const fs::path& /*fileName*/, IJobPage& page, bool rescue)
{
    FileSaveResult result;
    result.m_strSource = source;
    result.m_strOutputFile = outputFile;
    CRecoveryRun run(source, RecoveryOptions{1, rescue, &page});
    StartEngineRun(page);
    page.SetControlText(IDC_SAVE_STATUS, kTextSaveScanning);
    if (!run.Scan()) {
        EngineFailed(result, run.LastError(), "no PDF object could be found in the file");
        return result;
    }
    page.SetProgressPos(IDC_SAVE_PROGRESS, 1000);
    if (!Running()) {
        result.m_status = Status::Stopped;
        return result;
    }
    page.SetControlText(IDC_SAVE_STATUS, kTextSaveRepairing);
    if (!run.Write(outputFile)) {
        EngineFailed(result, run.LastError(), "the repaired file could not be written");
        return result;
    }
    result.m_account = run.Account();
    if (run.PagesWritten() == 0) {
        result.m_status = Status::Failed;
        result.m_bNoPage = true;
        result.m_strReason = NoPageReason(source);
        return result;
    }
    result.m_status = Status::Recovered;
    return result;
}

FileSaveResult SaveAdvancedFile(const fs::path& source, const fs::path& outputFile, const fs::path& /*outputFolder*/,
                                const fs::path& /*fileName*/, IJobPage& page, bool rescue)
{
    FileSaveResult result;
    result.m_strSource = source;
    result.m_strOutputFile = outputFile;
    CRecoveryRun run(source, RecoveryOptions{2, rescue, &page});
    StartEngineRun(page);
    if (!run.Write(outputFile)) {
        EngineFailed(result, run.LastError(), "the rebuilt file could not be written");
        return result;
    }
    result.m_account = run.Account();
    if (run.PagesWritten() == 0) {
        result.m_status = Status::Failed;
        result.m_bNoPage = true;
        result.m_strReason = NoPageReason(source);
        return result;
    }
    result.m_status = Status::Recovered;
    return result;
}

int SaveThreadProc(IJobPage& page, const SaveJobInput& input, SaveRunSummary* summaryOut)
{
    SaveRunSummary summary;
    try {
        const std::vector<fs::path> sources = SourcesOf(input);
        const int total = static_cast<int>(sources.size());
        summary.m_bList = input.m_nPageSelectionKind == 2;
        summary.m_nPreviewPages = input.m_nPreviewPages;
        summary.m_nPreviewPagesNotDrawn = input.m_nPreviewPagesNotDrawn;
        for (const fs::path& source : sources) {
            FileSaveResult pending;
            pending.m_strSource = source;
            summary.m_vecFiles.push_back(pending);
        }

        RunState().m_nProcessRunning.store(1);
        page.ShowControl(IDC_SAVE_PROGRESS, true);
        page.ShowControl(IDC_SAVE_STATUS, true);
        page.SetProgressPos(IDC_SAVE_PROGRESS, 0);
        page.SetProgressRange(IDC_SAVE_PROGRESS, 0, 1000);
        page.ShowControl(IDC_SAVE_STOP, true);
        page.ShowControl(IDC_SAVE_SAVE, false);
        EnableSaveOptions(page, false, input.m_bBesideSource);
        if (summary.m_bList) {
            page.SetProgressPos(IDC_SAVE_LIST_PROGRESS, 0);
            page.SetProgressRange(IDC_SAVE_LIST_PROGRESS, 0, total > 0 ? total : 1);
            page.ShowControl(IDC_SAVE_LIST_PROGRESS, true);
            page.ShowControl(IDC_SAVE_LIST_LABEL, true);
        }

        if (summary.m_bList && input.m_nJobs > 1 && total > 1) {
            SaveListAtOnce(page, input, sources, summary);
        } else {
            COutputFolderReservations reservations;
            for (int i = 0; i < total; ++i) {
                // Stop ends the list: no further file is started.
                if (!Running()) break;
                if (summary.m_bList) page.SetControlText(IDC_SAVE_LIST_LABEL, ListFileLabel(i, total, sources[i]));
                summary.m_vecFiles[i] = SaveListedFile(page, input, sources[i], reservations);
                if (summary.m_bList) page.SetProgressPos(IDC_SAVE_LIST_PROGRESS, i + 1);
            }
        }
        summary.m_bStopped = !Running();
    } catch (...) {
        summary.m_bStopped = !Running();
    }

    // End sequence, however the run went.
    try {
        page.SetProgressPos(IDC_SAVE_PROGRESS, 0);
        page.ShowControl(IDC_SAVE_PROGRESS, false);
        page.ShowControl(IDC_SAVE_STATUS, false);
        if (summary.m_bList) {
            page.SetProgressPos(IDC_SAVE_LIST_PROGRESS, 0);
            page.ShowControl(IDC_SAVE_LIST_PROGRESS, false);
            page.ShowControl(IDC_SAVE_LIST_LABEL, false);
        }
        RunState().m_nProcessRunning.store(0);
        page.ShowControl(IDC_SAVE_STOP, false);
        page.ShowControl(IDC_SAVE_SAVE, true);
        EnableSaveOptions(page, true, input.m_bBesideSource);
        summary.m_strMessage = ComposeSaveMessage(summary);
        // The completion notice keeps its information icon; a run that did
        // not recover every file says so with a warning.
        bool allWhole = true;
        for (const FileSaveResult& file : summary.m_vecFiles)
            allWhole = allWhole && (file.m_account.written == 0 || file.m_account.Complete());
        if (summary.Recovered() == static_cast<int>(summary.m_vecFiles.size()) && !summary.m_vecFiles.empty() &&
            summary.m_nPreviewPagesNotDrawn == 0 && allWhole)
            page.ShowMessageBox(summary.m_strMessage, MessageButtons::Ok, MessageKind::Information);
        else
            page.ShowWarningBox(summary.m_strMessage);
    } catch (...) {
        RunState().m_nProcessRunning.store(0);
    }
    if (summaryOut) *summaryOut = std::move(summary);
    return 1;
}

bool CSaveJob::Start(IJobPage& page, SaveJobInput input, std::function<void()> onFinished)
{
    if (m_worker.IsRunning()) return false;
    m_input = std::move(input);
    return m_worker.Start([this, &page] {
        SaveRunSummary summary;
        SaveThreadProc(page, m_input, &summary);
        m_summary = std::move(summary);
    }, std::move(onFinished));
}

SaveRunSummary CSaveJob::LastSummary() const
{
    if (m_worker.IsRunning()) return {};
    return m_summary;
}

}  // namespace kavero
