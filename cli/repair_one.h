// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// `repair --mode standard|advanced --output OUT.pdf IN.pdf`: one engine run
// on one file, writing exactly OUT.pdf.

#include <string>
#include <vector>

namespace kavero::cli {

struct ProgressOptions {
    bool quiet = false;
    bool rescue = true;      // false: --no-rescue, the engine's file unchanged
    std::string reportFile;  // --report FILE: a JSON line for the file
};

// Exit status: 0 the engine succeeded, 1 it did not (reason on stderr).
int RepairOneFile(const std::string& mode, const std::string& input, const std::string& output,
                  const ProgressOptions& progress);

}  // namespace kavero::cli
