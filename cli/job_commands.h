// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The command-line forms of the wizard's jobs, run by the same job code as
// the preview and save pages, through a headless page that draws a progress
// bar on stderr and prints the final message.

#include <string>
#include <vector>

namespace kavero {

// `repair --mode M (--dest DIR | --beside-source) [--images] [--text]
// [--jobs N] [--quiet] IN.pdf...`; args are the words after "repair". A list
// is saved N files at a time (default: the number of cores) with the same
// folders, messages and exit status as one file at a time. Exit status: 0
// every file recovered, 1 none (or a run error), 2 usage error (one line on
// stderr), 3 some files failed.
int RunRepairJobsCommand(const std::vector<std::string>& args);

// `preview --mode M --thumbnails DIR [--quiet] IN.pdf`: the thumbnails as
// DIR/Image0.png, Image1.png, ... and a line with their count. Exit status:
// 0 at least one thumbnail, 1 none, 2 usage error.
int RunPreviewCommand(const std::vector<std::string>& args);

}  // namespace kavero
