// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The wizard's entry point, for a start without arguments or with files.

#include <string>
#include <vector>

#include <QStringList>

namespace kavero {

// The files of the command line as the wizard takes them: absolute and
// clean, because a running copy that gets them reads them from its own
// folder.
QStringList StartFilePaths(const std::vector<std::string>& files);

// Runs the wizard until the user closes it, with files (as given on the
// command line) chosen; returns the process exit code.
int RunWizard(int argc, char** argv, const std::vector<std::string>& files = {});

}  // namespace kavero
