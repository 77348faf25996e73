// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// `repair --mode M --dest-tree DIR [--root DIR] [--shard K/N|slurm]
// [--resume REPORT]... [--hash] [--report FILE] [--jobs N]
// [--files-from FILE] [--files0-from FILE] IN.pdf...`: an archive's worth of
// files, each repaired to DIR at its path relative to the root, for a batch
// scheduler's array tasks. A task killed at any moment leaves no output
// under a final name and no report line that is not whole; the same command
// with --resume completes exactly the rest.
//
// Also the report commands: `report-merge [-o OUT] REPORT...` and
// `report-summary REPORT...`.

#include <string>
#include <vector>

namespace kavero::cli {

// args: the words after "repair". Exit status: 0 every file of the share
// recovered or already done, 1 none recovered (or a run error), 2 usage
// error, 3 some failed or the run was stopped.
int RunBatchRepair(const std::vector<std::string>& args);

// Whether args ask for the batch form (--dest-tree).
bool WantsBatchRepair(const std::vector<std::string>& args);

// Exit status: 0 done, 1 a report could not be read or the result written,
// 2 usage error.
int RunReportMerge(const std::vector<std::string>& args);
int RunReportSummary(const std::vector<std::string>& args);

}  // namespace kavero::cli
