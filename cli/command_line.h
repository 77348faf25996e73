// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// How the first words of the command line choose what the program does:
// the wizard, the wizard with files (what "Open With" runs), help, version
// or a command. Command words win over files of the same name; such a file
// is given with its folder (./repair).

#include "cli/usage.h"

#include <functional>
#include <string>
#include <vector>

namespace kavero::cli {

enum class StartKind {
    Wizard,           // no arguments
    WizardWithFiles,  // every argument is a file to open
    Help,
    Version,
    Repair,           // args: the words after "repair"
    Preview,          // args: the words after "preview"
    ReportMerge,      // args: the words after "report-merge"
    ReportSummary,    // args: the words after "report-summary"
    UsageError,       // error: the one-line reason
};

struct Start {
    StartKind kind = StartKind::Wizard;
    std::vector<std::string> args;
    std::string error;
};

// words: the arguments after the program name. exists tells whether a file
// or folder of that name is there (a seam for tests).
Start ClassifyStart(const std::vector<std::string>& words, const Features& features,
                    const std::function<bool(const std::string&)>& exists);

}  // namespace kavero::cli
