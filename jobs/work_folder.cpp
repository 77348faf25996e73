// SPDX-License-Identifier: AGPL-3.0-or-later
#include "work_folder.h"

#include "platform/temp_file.h"

#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

fs::path WithTrailingSeparator(const fs::path& folder)
{
    // A path with a filename gets a separator appended, e.g. "/tmp/K" becomes "/tmp/K/"; one
    // already ending in a separator has no filename and is returned unchanged.
    if (folder.empty() || folder.has_filename()) return folder / "";
    return folder;
}

fs::path GetWorkFolderPath()
{
    fs::path folder = UserTempFolder() / kWorkFolderName;
    std::error_code ec;
    fs::create_directories(folder, ec);  // an existing folder is fine; a failure shows later
    return WithTrailingSeparator(folder);
}

void DeleteFolderContents(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // increment(ec) ends the loop on an error instead of throwing; if the folder cannot be opened,
    // ec is already set and nothing is deleted.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        std::error_code typeEc;
        // Links are removed as links, never followed out of the folder.
        if (it->is_directory(typeEc) && !it->is_symlink(typeEc)) {
            DeleteFolderContents(entry);
            std::error_code rmEc;
            // Fails quietly if something inside could not be deleted, leaving the subfolder in
            // place.
            fs::remove(entry, rmEc);  // only succeeds once empty
        } else {
            std::error_code rmEc;
            fs::remove(entry, rmEc);
        }
    }
}

void CleanWorkFolder()
{
    const fs::path folder = UserTempFolder() / kWorkFolderName;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    DeleteFolderContents(folder);
    // Fails quietly if any entry survived DeleteFolderContents, leaving the folder.
    fs::remove(folder, ec);
}

fs::path MakeWorkFileName(const fs::path& folder)
{
    // The created temp file supplies a unique name; only its extension changes, e.g. "Tmp1A.tmp"
    // gives "Tmp1A.pdf".
    fs::path tmp = CreateUniqueTempFile(folder, "Tmp");
    if (tmp.empty()) return {};
    fs::path pdf = tmp;
    pdf.replace_extension(".pdf");
    std::error_code ec;
    fs::remove(tmp, ec);
    return pdf;
}

}  // namespace kavero
