// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The work folder in the user's temporary folder, where jobs keep their
// intermediate files: unique "Tmp....pdf" repairs and "PreviewTmp.pdf" (the
// thumbnails are drawn in memory).

#include <filesystem>

namespace kavero {

inline constexpr const char* kWorkFolderName = "KaveroOrvelPDFTm3";

// The work folder with a trailing separator; creates it when missing.
std::filesystem::path GetWorkFolderPath();

// Deletes every file below folder and every subfolder once empty; the folder
// itself stays. Entries that cannot be deleted are left in place.
void DeleteFolderContents(const std::filesystem::path& folder);

// Removes the work folder and everything in it, if it exists.
void CleanWorkFolder();

// A fresh name "Tmp<hex>.pdf" in folder. The system-made ".tmp" file is
// deleted again; the ".pdf" file does not exist yet. Empty on failure.
std::filesystem::path MakeWorkFileName(const std::filesystem::path& folder);

// folder with a trailing separator.
std::filesystem::path WithTrailingSeparator(const std::filesystem::path& folder);

}  // namespace kavero
