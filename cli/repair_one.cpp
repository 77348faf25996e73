// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/repair_one.h"

#include "cli/terminal.h"

#include "cli/report.h"
#include "jobs/recovery_run.h"
#include "jobs/source_check.h"
#include "platform/file.h"
#include "platform/message_target.h"
#include "platform/native_path.h"
#include "platform/run_state.h"
#include "platform/temp_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kavero::cli {

namespace {

// Draws the engine's progress as a bar on stderr when it is a terminal.
class TerminalProgress final : public CMessageTarget {
public:
    explicit TerminalProgress(bool enabled) : m_enabled(enabled) {}
    ~TerminalProgress() override
    {
        if (m_enabled && m_drawn >= 0) std::fputs("\r\033[K", stderr);
    }
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override
    {
        if (!m_enabled || message != WM_JOB_PROGRESS || wParam == 0) return 1;
        const int percent = static_cast<int>(wParam > 1000 ? 100 : wParam / 10);
        if (percent == m_drawn) return 1;
        m_drawn = percent;
        char bar[41];
        const int filled = percent * 40 / 100;
        for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '-';
        bar[40] = 0;
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        std::fflush(stderr);
        return 1;
    }

private:
    bool m_enabled;
    int m_drawn = -1;
};

}  // namespace

int RepairOneFile(const std::string& mode, const std::string& input, const std::string& output,
                  const ProgressOptions& options)
{
    const std::filesystem::path in = SystemPath(PathFromUtf8(input)), out = SystemPath(PathFromUtf8(output));
    std::error_code ec;
    // The same reasons as the wizard's, in either mode.
    if (const std::string problem = SourceFileProblem(in); !problem.empty()) {
        std::fprintf(stderr, "kavero-pdf-recovery: '%s': %s\n", input.c_str(), problem.c_str());
        return 1;
    }
    if (const std::string problem = PlatformNameProblem(PathToUtf8(out.filename())); !problem.empty()) {
        std::fprintf(stderr, "kavero-pdf-recovery: cannot write '%s': %s\n", output.c_str(), problem.c_str());
        return 1;
    }
    if (SameFile(in, out)) {
        std::fprintf(stderr, "kavero-pdf-recovery: the output '%s' is the input file; choose another output\n",
                     output.c_str());
        return 1;
    }

    TerminalProgress progress(!options.quiet && StderrIsTerminal());
    InterruptAsStop interrupt;
    RunState().m_nProcessRunning = 1;
    RecoveryOptions recovery;
    recovery.m_nMode = mode == "standard" ? 1 : 2;
    recovery.m_bRescue = options.rescue;
    recovery.m_pProgress = &progress;
    FileReport report;
    report.input = input;
    report.mode = mode;
    std::string reason;
    std::vector<std::string> notes;
    // Written under a temporary name beside the output and moved into place
    // when done, so that the output's name never holds half a file; where
    // no such name can be made, straight into the output. The name is only
    // reserved here: the engine creates the file, with the usual permissions.
    std::filesystem::path written = CreateUniqueTempFile(out.parent_path().empty() ? "." : out.parent_path(), ".kavero-");
    if (written.empty() || !std::filesystem::remove(written, ec)) written = out;
    bool ok = RecoverFile(in, written, recovery, report.pages, reason, &notes);
    RunState().m_nProcessRunning = 0;
    if (ok && report.pages.written > 0 && written != out) ok = MoveIntoPlace(written, out, reason);
    if (written != out) std::filesystem::remove(written, ec);
    // What the input layer could not read is worth a line, not a failure.
    for (const std::string& note : notes) std::fprintf(stderr, "\rkavero-pdf-recovery: note: %s\n", note.c_str());
    if (ok && report.pages.written == 0) {
        ok = false;
        reason = "no page could be recovered from '" + input + "'";
    }
    if (!ok) {
        // A failed or empty repair leaves nothing under the output's name: a
        // partial file there would pass for a result.
        if (std::filesystem::is_regular_file(out, ec)) std::filesystem::remove(out, ec);
        if (reason.empty()) reason = "the repair failed";
        std::fprintf(stderr, "\rkavero-pdf-recovery: %s\n", reason.c_str());
        report.status = "failed";
        report.pages.notes.insert(report.pages.notes.begin(), reason);
    } else {
        report.status = report.pages.Status();
        report.output = output;
        if (!options.quiet) std::fprintf(stderr, "\r%s\n", FormatStderrLine(report).c_str());
    }
    if (!options.reportFile.empty() && !WriteReportFile(options.reportFile, {report})) {
        std::fprintf(stderr, "kavero-pdf-recovery: the report '%s' could not be written\n", options.reportFile.c_str());
        return 1;
    }
    return ok ? 0 : 1;
}

}  // namespace kavero::cli
