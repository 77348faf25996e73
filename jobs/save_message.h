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
// which file and why; a list says how many files were recovered, failed and
// left unfinished, and names the failed ones.
std::string ComposeSaveMessage(const SaveRunSummary& summary);

// Most failed files a list message names one by one.
inline constexpr int kMaxFailuresListed = 10;

}  // namespace kavero
