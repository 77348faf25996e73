// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The one way to run an engine on a file and then the rescue on what it
// wrote: the command line's `repair --output`, its lists, the preview job
// and the save job all go through here, so no path forgets the rescue and
// all count the same pages.
//
// Contract: one run per thread, on the stack of the job or command that uses
// it; engine progress goes to the given target. The run flag
// (RunState().m_nProcessRunning) stops the engine and the rescue alike; a
// rescue that was stopped leaves the engine's file as it was.

#include "rescue/rescue.h"

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavero {

class CMessageTarget;
class COrvelAdvanceModeRecCls;
class CPDFRebuildRecCls;

struct RecoveryOptions {
    int m_nMode = 1;        // 1 "Standard Mode", 2 "Advanced Mode"
    bool m_bRescue = true;  // false: the engine's file as it wrote it (the pages are still counted)
    CMessageTarget* m_pProgress = nullptr;
};

class CRecoveryRun {
public:
    CRecoveryRun(std::filesystem::path source, const RecoveryOptions& options);
    ~CRecoveryRun();
    CRecoveryRun(const CRecoveryRun&) = delete;
    CRecoveryRun& operator=(const CRecoveryRun&) = delete;

    // Standard Mode's scan of the source; Advanced Mode has nothing to do
    // before Write.
    bool Scan();
    // The engine's file at `output` (Standard Mode after Scan), then the
    // rescue on it. False when the engine failed; a rescue that cannot be
    // written leaves the engine's file and a note.
    bool Write(const std::filesystem::path& output);
    // Standard Mode's salvage file (after Scan, successful or not), then the
    // rescue on it.
    bool Salvage(const std::filesystem::path& output);

    // What came back in the last file written.
    const rescue::PageAccount& Account() const { return m_account; }
    int PagesWritten() const { return m_account.written; }
    std::string LastError() const;
    // What the input layer could not read.
    std::vector<std::string> InputNotes() const;

private:
    void Rescue(const std::filesystem::path& output, int enginePages);
    // Whether the source lost nothing is looked at on a thread of its own
    // while the engine works, so that a healthy file's rescue has only the
    // output left to read.
    void StartSourceCheck();
    std::optional<bool> SourceVerdict();

    std::filesystem::path m_source;
    RecoveryOptions m_options;
    std::unique_ptr<COrvelAdvanceModeRecCls> m_scan;
    std::unique_ptr<CPDFRebuildRecCls> m_rebuild;
    rescue::PageAccount m_account;
    std::string m_strError;
    std::future<std::optional<bool>> m_sourceCheck;
    std::optional<bool> m_sourceVerdict;
};

// Scan and Write in one.
bool RecoverFile(const std::filesystem::path& source, const std::filesystem::path& output,
                 const RecoveryOptions& options, rescue::PageAccount& account, std::string& reason,
                 std::vector<std::string>* inputNotes = nullptr);

}  // namespace kavero
