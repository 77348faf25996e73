// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the command line says of each file: the one line on stderr and the
// JSON line of --report.

#include "rescue/rescue.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kavero::cli {

struct FileReport {
    std::string input;
    std::string mode;                   // "standard" or "advanced"
    std::string status;                 // "recovered", "partial" or "failed"
    std::optional<std::string> output;  // the repaired file, when there is one
    rescue::PageAccount pages;
};

// One JSON object on one line (no line break in it).
std::string FormatReportLine(const FileReport& report);

// "report.pdf: 134 pages: 14 complete, ... (the source had 134)".
std::string FormatStderrLine(const FileReport& report);

// Writes the lines to `path`, one per report. False when it cannot be written.
bool WriteReportFile(const std::string& path, const std::vector<FileReport>& reports);

// The names of --files-from: one per line of `path` ("-": standard input),
// empty lines skipped, a carriage return before the line end dropped. False
// when it cannot be read.
bool ReadFileList(const std::string& path, std::vector<std::string>& names);

}  // namespace kavero::cli
