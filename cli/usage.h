// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The program's usage, written once: every way to call it, every option,
// every exit status and the examples. `--help`, the manual page and the bash
// completion are all formatted from these tables, so they cannot disagree.
// Standard library only: the build's documentation tool links it without
// the engines or Qt.

#include <span>
#include <string>

namespace kavero::cli {

// What a build of the program can do; help leaves out what it cannot.
struct Features {
    bool wizard = true;  // the Qt wizard (no arguments, or PDF files)
    bool jobs = true;    // the save and preview forms and their options
};

enum class Needs { Nothing, Wizard, Jobs };

// Commands an option belongs to (a bit set).
// kAnyCommand: both of the repair and preview commands; kReportCommand: the
// report commands (report-merge, report-summary).
enum CommandBits : unsigned {
    kRepairCommand = 1,
    kPreviewCommand = 2,
    kAnyCommand = 3,
    kReportCommand = 4,
    kNoCommand = 0
};

// What follows an option on the command line, for the completion.
enum class ValueKind { None, Mode, File, Folder };

struct UsageForm {
    const char* m_szArguments;  // after the program name
    const char* m_szText;
    Needs m_needs;
};

struct UsageMode {
    const char* m_szName;  // the value of --mode
    const char* m_szTitle;
    const char* m_szText;
};

struct UsageOption {
    const char* m_szShort;  // "-q", or null
    const char* m_szLong;   // "--quiet"
    const char* m_szValue;  // "DIR", or null
    ValueKind m_value;
    unsigned m_nCommands;   // CommandBits; kNoCommand: the program's own (--help)
    const char* m_szText;
    Needs m_needs;
};

struct UsageExit {
    int m_nStatus;
    const char* m_szText;
    Needs m_needs;
};

struct UsageExample {
    const char* m_szCommand;  // after the program name
    const char* m_szText;
    Needs m_needs;
};

inline constexpr const char* kProgramName = "kavero-pdf-recovery";

std::span<const UsageForm> UsageForms();
std::span<const UsageMode> UsageModes();
std::span<const UsageOption> UsageOptions();
std::span<const UsageExit> UsageExits();
std::span<const UsageExample> UsageExamples();
// The command words ("repair", "preview") and whether a build has them.
std::span<const char* const> CommandWords();
bool Has(const Features& features, Needs needs);

// `--help`, wrapped to 80 columns.
std::string FormatHelp(const Features& features);
// The manual page in roff (man macros); date as "YYYY-MM-DD".
std::string FormatManPage(const std::string& version, const std::string& date);
// A bash completion script for the program.
std::string FormatBashCompletion();

}  // namespace kavero::cli
