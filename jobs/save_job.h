// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The save job: repairs the selected file (or each file of a list) once more,
// into a new folder named after the moment of saving and the file, inside
// the destination the user chose or beside the source; optionally saves the
// images and the text of the repaired file too; ends with one message.

#include "jobs/job_page.h"
#include "jobs/job_worker.h"
#include "rescue/rescue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kavero {

inline constexpr const char* kTextSaveScanning = "Please wait while pdf file is scanning....";
inline constexpr const char* kTextSaveRepairing = "Please wait while pdf file is repairing....";
inline constexpr const char* kTextSaveExtractingImages = "Please wait while images are extracting....";
inline constexpr const char* kTextSaveExtractingText = "Please wait while text is extracting....";
inline constexpr const char* kTextSaveCompleted = "Recovery for selected PDF file has been completed successfully.";
inline constexpr const char* kImagesFolderName = "images";
inline constexpr const char* kNoteTextNotSavedStopped =
    "the extracted text was not saved because the process was stopped";

// The bound on memory when several files of a list are saved at once: the
// input bytes of the files in progress together. The engines hold about
// their input's size (a little more), so this bounds their sum. A file
// larger than the budget runs alone.
inline constexpr std::uint64_t kListBytesInProgressBudget = std::uint64_t{1} << 30;  // 1 GiB

// Everything the job needs, copied from the run state and the page's
// controls when Save is pressed; the job never reads a widget.
struct SaveJobInput {
    std::filesystem::path m_strSourceFile;               // single file (selection kind 1)
    std::vector<std::filesystem::path> m_vecSourceFiles;  // the list (selection kind 2)
    int m_nMode = 0;                                      // 1 Standard, 2 Advanced
    int m_nPageSelectionKind = 0;                         // 1 single file, 2 list
    bool m_bBesideSource = false;                         // check box 1012
    bool m_bSaveImages = false;                           // check box 1000
    bool m_bSaveText = false;                             // check box 1001
    std::string m_strDestination;                         // edit 1016, UTF-8
    // Files of a list saved at once. 1 (the save page): one after the
    // other, each with its steps on the page. More: one thread per file in
    // progress, the main bar and the list bar counting finished files.
    int m_nJobs = 1;
    std::uint64_t m_nBytesInProgressBudget = kListBytesInProgressBudget;
    // What the preview of this file (single file, same mode) found: its
    // pages and those that could not be drawn, for the final message.
    int m_nPreviewPages = 0;
    int m_nPreviewPagesNotDrawn = 0;
    // The rescue after the engine (on unless the command line's --no-rescue).
    bool m_bRescue = true;
};

// How one file ended.
struct FileSaveResult {
    enum class Status { Recovered, Failed, Stopped, NotStarted };
    Status m_status = Status::NotStarted;
    std::filesystem::path m_strSource;
    std::filesystem::path m_strOutputFile;
    std::string m_strReason;             // why it failed, when known
    bool m_bNoPage = false;              // failed because no page could be recovered
    // Failed because the destination could not be written: m_strFolder is
    // that folder (the page offers to choose another).
    bool m_bFolderNotWritable = false;
    std::filesystem::path m_strFolder;
    std::vector<std::string> m_vecNotes;  // extraction problems of a recovered file
    int m_nImagesSaved = 0;
    bool m_bTextSaved = false;
    rescue::PageAccount m_account;       // what came back of its pages
};

// How the whole run ended.
struct SaveRunSummary {
    std::vector<FileSaveResult> m_vecFiles;  // one per source, in order
    bool m_bList = false;
    bool m_bStopped = false;
    std::string m_strMessage;  // the final message shown
    int m_nPreviewPages = 0;   // copied from the input (single file)
    int m_nPreviewPagesNotDrawn = 0;
    int Recovered() const;
    int Failed() const;       // failed
    int NotFinished() const;  // stopped while it ran, or never started after a Stop
};

// The thread procedure. Fills summary (when given) and returns 1.
int SaveThreadProc(IJobPage& page, const SaveJobInput& input, SaveRunSummary* summary = nullptr);

// Why a repair that wrote a file failed all the same: the engine wrote no
// page, or the written file opens with none.
std::string NoPageReason(const std::filesystem::path& source);

// Per-file steps with engine A (mode 1) and engine B (mode 2). They leave
// the controls as the single-file save shows them and report how the repair
// went; the output folder must exist. A repair in which the engine wrote no
// page has failed (m_bNoPage); its output file is still there, for the
// images the caller may extract from it.
FileSaveResult SaveStandardFile(const std::filesystem::path& source, const std::filesystem::path& outputFile,
                                const std::filesystem::path& outputFolder, const std::filesystem::path& fileName,
                                IJobPage& page, bool rescue = true);
FileSaveResult SaveAdvancedFile(const std::filesystem::path& source, const std::filesystem::path& outputFile,
                                const std::filesystem::path& outputFolder, const std::filesystem::path& fileName,
                                IJobPage& page, bool rescue = true);

// The save page's enable-options step: check boxes 1000, 1001 and 1012,
// and (unless 1012 is ticked when enabling) browse 1011 and edit 1016.
void EnableSaveOptions(IJobPage& page, bool enable, bool besideSource);

// The clock the job names its folders by; tests set a fixed one. An empty
// function restores the system clock.
void SetSaveClock(std::function<std::int64_t()> clock);

// A save page's job and the worker that runs it (last member: joined first).
class CSaveJob {
public:
    // Starts SaveThreadProc on the worker with a copy of input; onFinished
    // as for CJobWorker::Start. False while a run is still going.
    bool Start(IJobPage& page, SaveJobInput input, std::function<void()> onFinished = {});
    bool IsRunning() const { return m_worker.IsRunning(); }
    void Stop() { m_worker.Stop(); }
    void Join() { m_worker.Join(); }
    // The summary of the last finished run (empty while one runs).
    SaveRunSummary LastSummary() const;
    CJobWorker& Worker() { return m_worker; }

private:
    SaveJobInput m_input;
    SaveRunSummary m_summary;
    CJobWorker m_worker;
};

}  // namespace kavero
