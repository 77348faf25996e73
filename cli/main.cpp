// SPDX-License-Identifier: AGPL-3.0-or-later
// kavero-pdf-recovery: the wizard when started without arguments, otherwise
// a command-line front end to the same engines and jobs.

#include "cli/batch_repair.h"
#include "cli/command_line.h"
#include "cli/repair_one.h"
#include "platform/native_path.h"
#ifdef KAVERO_HAVE_JOBS
#include "cli/job_commands.h"
#include "jobs/draw_worker.h"
#endif
#ifdef KAVERO_HAVE_GUI
#include "app/wizard_main.h"
#endif

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Returned for every usage error, here and by UsageError, so a caller can tell a bad command line
// from a failed run.
constexpr int kExitUsage = 2;

// The two flags, in order, say whether the build has the wizard (KAVERO_HAVE_GUI) and the jobs
// (KAVERO_HAVE_JOBS); help text and start classification both read them, so neither offers what
// the build left out.
constexpr kavero::cli::Features kBuildFeatures{
#ifdef KAVERO_HAVE_GUI
    true,
#else
    false,
#endif
#ifdef KAVERO_HAVE_JOBS
    true,
#else
    false,
#endif
};

void PrintHelp(std::FILE* to)
{
    std::fputs(kavero::cli::FormatHelp(kBuildFeatures).c_str(), to);
}

// Writes the message and a pointer to --help on stderr and returns 2, so any parser can end with
// `return UsageError(...)`.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "kavero-pdf-recovery: %s\nTry 'kavero-pdf-recovery --help'.\n", message.c_str());
    return kExitUsage;
}

// Only whole words match: "--dest=DIR" does not count as "--dest".
bool HasOption(const std::vector<std::string>& args, const char* name)
{
    for (const std::string& a : args)
        if (a == name) return true;
    return false;
}

// The order of routes matters: the batch form is tried first, then (with jobs) the save form, and
// only what is left is parsed as the single-file form with --output.
int RunRepair(const std::vector<std::string>& args)
{
    if (kavero::cli::WantsBatchRepair(args)) return kavero::cli::RunBatchRepair(args);
#ifdef KAVERO_HAVE_JOBS
    // An explicit --output keeps the single-file form even when --dest or --beside-source is also
    // given, so that the parser below reports the mix.
    if (!HasOption(args, "--output") && (HasOption(args, "--dest") || HasOption(args, "--beside-source")))
        return kavero::RunRepairJobsCommand(args);
#else
    // A core-only build (no PDF library, no jobs) repairs one file into
    // --output; the save's forms are named as missing, not as unknown.
    for (const std::string& a : args)
        for (const char* name : {"--dest", "--beside-source", "--images", "--text", "--jobs", "--files-from"})
            if (a == name || a.rfind(std::string(name) + "=", 0) == 0)
                return UsageError(std::string("'") + name + "' is not available in this build (it has no PDF library)");
#endif
    std::string mode, output;
    std::vector<std::string> inputs;
    kavero::cli::ProgressOptions progress;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the following word as the value and moves i past it, so it is not read again as an
        // input; the word is taken even if it starts with '-', e.g. "--output --quiet" makes the
        // output "--quiet". False when the option is the last word.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--mode") {
            if (!value(mode)) return UsageError("--mode needs a value");
        } else if (a.rfind("--mode=", 0) == 0) {
            // 7 is the length of "--mode=", so "--mode=advanced" gives "advanced"; the 9s below
            // are the lengths of "--output=" and "--report=".
            mode = a.substr(7);
        } else if (a == "--output" || a == "-o") {
            if (!value(output)) return UsageError("--output needs a file name");
        } else if (a.rfind("--output=", 0) == 0) {
            output = a.substr(9);
        } else if (a == "--quiet" || a == "-q") {
            progress.quiet = true;
        } else if (a == "--no-rescue") {
            progress.rescue = false;
        } else if (a == "--report") {
            if (!value(progress.reportFile)) return UsageError("--report needs a file name");
        } else if (a.rfind("--report=", 0) == 0) {
            progress.reportFile = a.substr(9);
        } else if (a == "--") {
            // Every word after "--" is an input, even one starting with '-'.
            inputs.insert(inputs.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else {
            inputs.push_back(a);
        }
    }
    // The checks run in this order, so "repair a.pdf b.pdf" reports the missing mode first, and
    // "repair --mode standard -o out.pdf a.pdf b.pdf" fails only at the input count.
    if (mode.empty()) return UsageError("repair needs --mode standard or --mode advanced");
    if (mode != "standard" && mode != "advanced")
        return UsageError("unknown mode '" + mode + "' (use standard or advanced)");
    if (output.empty()) return UsageError("repair needs --output OUT.pdf (or --dest DIR / --beside-source)");
    if (inputs.size() != 1) return UsageError("repair --output takes exactly one input file");
    return kavero::cli::RepairOneFile(mode, inputs[0], output, progress);
}

}  // namespace

// A worker start is settled first; then the console is prepared, the words are converted, the
// start is classified and one command runs, its status becoming the exit status.
int main(int argc, char** argv)
{
#ifdef KAVERO_HAVE_JOBS
    // A drawing worker, a child of this program that runs the PDF library
    // (jobs/draw_worker.h): before any Qt object exists. Its switch is
    // hidden from --help.
    if (const std::optional<int> status = kavero::RunDrawWorkerIfAsked(argc, argv)) return *status;
#endif
    using kavero::cli::StartKind;
    kavero::PrepareConsole();
    // UTF-8 whatever the system's narrow encoding (Windows passes its ANSI
    // code page's approximation of the words in argv).
    const std::vector<std::string> words = kavero::ProgramArguments(argc, argv);
    // The classifier gets a way to test whether a word names an existing path; with the error_code
    // overload a failed check counts as absent instead of throwing.
    const kavero::cli::Start start = kavero::cli::ClassifyStart(words, kBuildFeatures, [](const std::string& name) {
        std::error_code ec;
        return std::filesystem::exists(kavero::SystemPath(kavero::PathFromUtf8(name)), ec);
    });
    // A command whose part is missing from this build breaks out of the switch to the message
    // after it.
    switch (start.kind) {
    case StartKind::Help:
        PrintHelp(stdout);
        return 0;
    case StartKind::Version:
        std::printf("kavero-pdf-recovery %s\n", KAVERO_VERSION);
        return 0;
    case StartKind::Repair:
        return RunRepair(start.args);
    case StartKind::ReportMerge:
        return kavero::cli::RunReportMerge(start.args);
    case StartKind::ReportSummary:
        return kavero::cli::RunReportSummary(start.args);
    case StartKind::Preview:
#ifdef KAVERO_HAVE_JOBS
        return kavero::RunPreviewCommand(start.args);
#else
        break;
#endif
    case StartKind::Wizard:
    case StartKind::WizardWithFiles:
#ifdef KAVERO_HAVE_GUI
        return kavero::RunWizard(argc, argv, start.args);
#else
        break;
#endif
    case StartKind::UsageError:
        return UsageError(start.error);
    }
    // Reached only through those breaks: Preview without the jobs, or the wizard without the GUI.
    return UsageError("'" + words.front() + "' is not available in this build");
}
