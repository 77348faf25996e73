// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What every path that repairs a file looks at before an engine reads it,
// so that the preview, the save (in either mode) and the command line give
// the same reason for the same input: a missing file, a folder, an empty
// file, one that cannot be read, and a file of another kind (a picture or
// an archive named .pdf). The check is deliberately narrow: a damaged PDF
// without its header is still handed to the engines.

#include <filesystem>
#include <string>
#include <string_view>

namespace kavero {

inline constexpr const char* kReasonNoSuchFile = "the file does not exist";
inline constexpr const char* kReasonFolder = "the path names a folder, not a file";
inline constexpr const char* kReasonEmptyFile = "the file is empty";
inline constexpr const char* kReasonNotPdf = "not a PDF file";

// How much of the file the check reads: readers look for the header in the
// first 1024 bytes; the object keyword is looked for a little further.
inline constexpr std::size_t kHeaderWindow = 1024;
inline constexpr std::size_t kSniffWindow = 64 * 1024;

// Why source cannot be repaired, or empty when the engines may try.
std::string SourceFileProblem(const std::filesystem::path& source);

// Whether head (the start of a file) is a file of another known kind with
// no sign of PDF in it.
bool LooksLikeAnotherFormat(std::string_view head);

}  // namespace kavero
