// SPDX-License-Identifier: AGPL-3.0-or-later
#include "viewer_copy.h"

#include "jobs/preview_job.h"
#include "platform/file.h"

#include <system_error>

namespace kavero {

namespace fs = std::filesystem;
using Status = ViewerCopyResult::Status;

ViewerCopyResult CopyPreviewAndOpen(const fs::path& previewFile, const fs::path& sourceFile,
                                    const std::string& chosenFolder, std::int64_t now, const DesktopOpener& opener)
{
    ViewerCopyResult result;
    std::error_code ec;
    const fs::path folder(TrimBlanks(chosenFolder));
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        result.m_status = Status::NotAFolder;
        return result;
    }
    if (previewFile.empty() || !fs::exists(previewFile, ec)) {
        result.m_status = Status::NoPreviewFile;
        return result;
    }

    const fs::path copy = MakeViewerCopyName(folder, sourceFile, now);
    if (SameFile(copy, sourceFile) || SameFile(copy, previewFile)) {
        result.m_status = Status::CopyFailed;
        result.m_strError = "the copy would replace " + copy.string();
    } else if (!fs::copy_file(previewFile, copy, fs::copy_options::overwrite_existing, ec)) {
        result.m_status = Status::CopyFailed;
        result.m_strError = ec ? ec.message() : std::string("the file was not copied");
    } else {
        result.m_strCopy = copy;
        result.m_status = (opener && opener(copy)) ? Status::Opened : Status::OpenFailed;
    }
    // The preview work file stays for the next use (another folder after a
    // failed copy, a second look): it goes when the preview is made again or
    // the wizard closes, with the work folder.
    return result;
}

ViewerCopyResult ShowPreviewInViewer(const CPreviewJob& job, const std::string& chosenFolder,
                                     const DesktopOpener& opener, std::int64_t now)
{
    if (job.IsRunning()) {
        ViewerCopyResult refused;
        refused.m_status = Status::Refused;
        return refused;
    }
    return CopyPreviewAndOpen(job.PreviewFile(), job.SourceFile(), chosenFolder, now, opener);
}

}  // namespace kavero
