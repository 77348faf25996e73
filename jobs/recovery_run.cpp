// SPDX-License-Identifier: AGPL-3.0-or-later
#include "jobs/recovery_run.h"

#include "engine_rebuild/rebuild_engine.h"
#include "engine_scan/scan_engine.h"
#include "platform/run_state.h"

#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

CRecoveryRun::CRecoveryRun(fs::path source, const RecoveryOptions& options)
    : m_source(std::move(source)), m_options(options)
{
}

CRecoveryRun::~CRecoveryRun() = default;

void CRecoveryRun::StartSourceCheck()
{
    // A check already started, or already answered, is not started again, so a Write after a Scan,
    // or a Salvage after either, reuses the same verdict.
    if (m_sourceCheck.valid() || m_sourceVerdict) return;
    try {
        // The lambda holds its own copy of the source path and watches the run flag, so a Stop
        // also ends the check.
        m_sourceCheck = std::async(std::launch::async, [source = m_source] {
            return rescue::SourceFileLostNothing(source, &RunState().m_nProcessRunning);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the rescue looks for itself.
    }
}

std::optional<bool> CRecoveryRun::SourceVerdict()
{
    // get() waits for the check thread and leaves the future invalid, so the verdict is taken once
    // and then kept in m_sourceVerdict; with no check started, the result is std::nullopt.
    if (m_sourceCheck.valid()) m_sourceVerdict = m_sourceCheck.get();
    return m_sourceVerdict;
}

bool CRecoveryRun::Scan()
{
    // Advanced Mode has no scan, and true lets RecoverFile go on to Write.
    if (m_options.m_nMode != 1) return true;
    StartSourceCheck();
    m_scan = std::make_unique<COrvelAdvanceModeRecCls>();
    m_scan->m_pProgressWnd = m_options.m_pProgress;
    return m_scan->ScanPdfFile(m_source);
}

bool CRecoveryRun::Write(const fs::path& output)
{
    // The account and error of an earlier write are cleared, so Account and LastError speak only
    // of this one.
    m_account = rescue::PageAccount{};
    m_strError.clear();
    if (m_options.m_nMode == 1) {
        // Without a successful Scan there is no scan engine to repair from.
        if (!m_scan) return false;
        if (!m_scan->RepairPdfFile(output, m_source)) return false;
        Rescue(output, m_scan->PagesWritten());
        return true;
    }
    StartSourceCheck();
    // The rebuild engine is made once and kept, so LastError and InputNotes can still read it
    // after the write.
    if (!m_rebuild) {
        m_rebuild = std::make_unique<CPDFRebuildRecCls>();
        m_rebuild->m_pProgressWnd = m_options.m_pProgress;
        // The rescue may make pages of content whose page objects are lost.
        m_rebuild->WriteEmptyTreeWhenNoPage(m_options.m_bRescue);
    }
    if (!m_rebuild->RebuildPdfFile(m_source, output)) return false;
    Rescue(output, m_rebuild->PagesWritten());
    // A file without pages that the rescue made none of either: the
    // engine's reason says why.
    if (m_account.written == 0 && !m_rebuild->EmptyTreeReason().empty()) {
        m_strError = m_rebuild->EmptyTreeReason();
        return false;
    }
    return true;
}

bool CRecoveryRun::Salvage(const fs::path& output)
{
    m_account = rescue::PageAccount{};
    m_strError.clear();
    // Salvage also works after a failed Scan, or with none, making the scan engine when it is
    // missing.
    if (!m_scan) {
        m_scan = std::make_unique<COrvelAdvanceModeRecCls>();
        m_scan->m_pProgressWnd = m_options.m_pProgress;
    }
    StartSourceCheck();
    if (!m_scan->SalvagePdfFile(output, m_source)) return false;
    Rescue(output, m_scan->PagesWritten());
    return true;
}

void CRecoveryRun::Rescue(const fs::path& output, int enginePages)
{
    std::string error;
    // A rescue failure only adds a note. Afterwards, if the rescue counted 0 pages but the engine
    // wrote 12, written becomes 12.
    if (!rescue::RescueFile(output, m_source, m_options.m_bRescue, m_account, error,
                            &RunState().m_nProcessRunning, SourceVerdict()))
        m_account.notes.push_back(error);
    // A file the rescue could not read still has the pages its engine wrote.
    if (m_account.written < enginePages) m_account.written = enginePages;
}

std::string CRecoveryRun::LastError() const
{
    // The empty-tree reason set by Write comes before the engines' own errors, and the rebuild
    // engine is asked before the scan engine.
    if (!m_strError.empty()) return m_strError;
    if (m_rebuild) return m_rebuild->LastError();
    if (m_scan) return m_scan->LastError();
    return {};
}

std::vector<std::string> CRecoveryRun::InputNotes() const
{
    if (m_rebuild) return m_rebuild->InputNotes();
    if (m_scan) return m_scan->InputNotes();
    return {};
}

bool RecoverFile(const fs::path& source, const fs::path& output, const RecoveryOptions& options,
                 rescue::PageAccount& account, std::string& reason, std::vector<std::string>* inputNotes)
{
    CRecoveryRun run(source, options);
    bool ok = run.Scan();
    // Standard Mode's notes are taken after the scan, so they are kept even when Write is skipped.
    if (inputNotes && options.m_nMode == 1) *inputNotes = run.InputNotes();
    // Because of the short-circuit, Write runs only if the scan succeeded and the run flag is
    // still 1.
    ok = ok && RunState().m_nProcessRunning.load() == 1 && run.Write(output);
    if (inputNotes) *inputNotes = run.InputNotes();
    account = run.Account();
    // The reason is filled in even on success, where it may be empty.
    reason = run.LastError();
    return ok;
}

}  // namespace kavero
