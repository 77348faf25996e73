// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The job side of "Show preview in PDF viewer": the preview work file is
// copied into the folder the user chose as time stamp + "ORVREP_" + file
// name, the copy is opened with the desktop's associated program, and the
// preview work file is deleted. The page shows the folder browser and the
// wait cursor; this runs on the page's thread after the user chose.

#include "platform/desktop_open.h"
#include "jobs/output_names.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace kavero {

class CPreviewJob;

struct ViewerCopyResult {
    enum class Status {
        Refused,        // a preview run is still writing the preview work file
        NotAFolder,     // the chosen path (trimmed) is not an existing folder
        NoPreviewFile,  // nothing to copy: the repair made no file with pages
        CopyFailed,     // the copy could not be made; the preview work file stays for another try
        OpenFailed,     // copied, but no opener could be started
        Opened,         // copied and handed to the opener
    };
    Status m_status = Status::NoPreviewFile;
    std::filesystem::path m_strCopy;  // the copy's name, once made
    std::string m_strError;
};

// chosenFolder is the folder browser's path, blanks trimmed here.
ViewerCopyResult CopyPreviewAndOpen(const std::filesystem::path& previewFile, const std::filesystem::path& sourceFile,
                                    const std::string& chosenFolder, std::int64_t now, const DesktopOpener& opener);

// The same for a preview page's job; refused while the job runs.
ViewerCopyResult ShowPreviewInViewer(const CPreviewJob& job, const std::string& chosenFolder,
                                     const DesktopOpener& opener = CurrentDesktopOpener(),
                                     std::int64_t now = CurrentTime());

}  // namespace kavero
