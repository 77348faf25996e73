// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Texts the save job shows: the current file of a list and the one message
// that ends a run.

#include "jobs/save_job.h"

#include <filesystem>
#include <string>

namespace kavero {

// Label 1015 while a list is saved: "File 2 of 5: report.pdf".
std::string ListFileLabel(int index, int total, const std::filesystem::path& source);

// The final message. A single file that was recovered gets the completion
// text (followed by any extraction problems); a failed or stopped file says
// which file and why; a list is its headline followed by its details.
std::string ComposeSaveMessage(const SaveRunSummary& summary);

// The parts of a list's message: the counts and where the files went; then
// every failed file once (its path, then why), every file recovered in part
// (what is missing of it) and every note, for a details area the wizard
// shows apart.
std::string ListHeadline(const SaveRunSummary& summary);
std::string ComposeSaveDetails(const SaveRunSummary& summary);

// Where the recovered files went: the folder of a single file's output, the
// destination of a list; empty when nothing was recovered or a list's files
// went beside sources in different folders.
std::filesystem::path SavedFolder(const SaveRunSummary& summary);

// A file saved with pages that are not all whole (what the rescue counted).
bool IsPartial(const FileSaveResult& file);

}  // namespace kavero
