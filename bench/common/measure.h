// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Small tools for the benchmarks: run a piece of work or a command in a
// child process, and report its wall time and peak resident memory.

#include <functional>
#include <string>
#include <vector>

namespace kavero::bench {

struct Measurement {
    double seconds = 0;
    double peakMiB = 0;
    int status = 0;  // the child's exit status
    double cpuSeconds = 0;  // user and system time of the child: steadier than wall time on a shared machine
};


// Runs a command (no shell) with its output discarded.
Measurement MeasureCommand(const std::vector<std::string>& argv);

// Best (shortest) of several runs; the peak memory is the largest seen.
Measurement BestOf(int runs, const std::function<Measurement()>& once);

bool CommandExists(const std::string& name);

}  // namespace kavero::bench
