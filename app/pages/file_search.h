// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The file list page's folder search and the clean-up of chosen paths;
// plain functions, so they are tested without a window.

#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace kavero {

// Deepest folder level the search descends to. Real folder trees stay far
// below it; it bounds the recursion on trees made to be pathological.
inline constexpr int kMaxSearchDepth = 256;

// Walks folder and all its subfolders, depth first in the order the file
// system gives, and appends to found the full path of every file whose
// name's text after its last dot equals extension, ignoring case (a name
// without a dot never matches). Links to folders are not followed, so a
// link loop cannot trap the walk. The walk stops as soon as busy is 0; an
// error ends the walk of that folder only. Returns how many paths it
// appended.
// onFolder (when given) is called on the walking thread as each folder is
// entered, with that folder and how many paths were found so far.
using SearchProgress = std::function<void(const std::filesystem::path& folder, std::size_t foundSoFar)>;
int SearchFolderForFiles(const std::filesystem::path& folder, std::string_view extension,
                         const std::atomic<int>& busy, std::vector<std::filesystem::path>& found,
                         const SearchProgress& onFolder = {});

// A chosen path with every ":\\" (a file picked in the root of a drive)
// turned into ":\".
QString NormalizeDriveRoot(QString path);

}  // namespace kavero
