// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Stand-ins for the system's temporary folder and its unique temporary file
// names.

#include <filesystem>

namespace kavero {

// The current user's temporary folder (TMPDIR, TMP, TEMP, else /tmp).
std::filesystem::path UserTempFolder();

// Creates a new, empty file in folder named prefix + hexadecimal digits +
// ".tmp" and returns its path; an empty path when none could be created.
std::filesystem::path CreateUniqueTempFile(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace kavero
