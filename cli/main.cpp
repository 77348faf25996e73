// kavero-pdf-recovery: the wizard when started without arguments, otherwise
// a command-line front end to the same engines and jobs.

#include "cli/repair_one.h"
#ifdef KAVERO_HAVE_JOBS
#include "cli/job_commands.h"
#endif
#ifdef KAVERO_HAVE_GUI
#include "app/wizard_main.h"
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kExitUsage = 2;

void PrintHelp(std::FILE* to)
{
    std::fputs(
        "Usage:\n"
        "  kavero-pdf-recovery                 open the recovery wizard\n"
        "  kavero-pdf-recovery repair --mode standard|advanced --output OUT.pdf IN.pdf\n"
        "      Repair one damaged PDF file into exactly OUT.pdf.\n"
        "      standard: index the objects by their text, flatten the page tree into\n"
        "                one root node and write the surviving objects;\n"
        "      advanced: keep every complete object, rebuild the page tree from the\n"
        "                pages' /Parent references and write a new cross-reference table.\n",
        to);
#ifdef KAVERO_HAVE_JOBS
    std::fputs(kavero::JobCommandsHelp(), to);
#endif
    std::fputs(
        "Options:\n"
        "  --quiet     no progress bar on stderr\n"
        "  --help      show this help\n"
        "  --version   show the version\n"
        "Exit status: 0 success, 1 the repair failed (reason on stderr), 2 usage error"
#ifdef KAVERO_HAVE_JOBS
        ", 3 some files of a list failed"
#endif
        ".\n"
        "The input file is only read, never changed.\n",
        to);
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "kavero-pdf-recovery: %s\nTry 'kavero-pdf-recovery --help'.\n", message.c_str());
    return kExitUsage;
}

bool HasOption(const std::vector<std::string>& args, const char* name)
{
    for (const std::string& a : args)
        if (a == name) return true;
    return false;
}

int RunRepair(const std::vector<std::string>& args)
{
#ifdef KAVERO_HAVE_JOBS
    if (!HasOption(args, "--output") && (HasOption(args, "--dest") || HasOption(args, "--beside-source")))
        return kavero::RunRepairJobsCommand(args);
#endif
    std::string mode, output;
    std::vector<std::string> inputs;
    kavero::cli::ProgressOptions progress;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--mode") {
            if (!value(mode)) return UsageError("--mode needs a value");
        } else if (a.rfind("--mode=", 0) == 0) {
            mode = a.substr(7);
        } else if (a == "--output" || a == "-o") {
            if (!value(output)) return UsageError("--output needs a file name");
        } else if (a.rfind("--output=", 0) == 0) {
            output = a.substr(9);
        } else if (a == "--quiet" || a == "-q") {
            progress.quiet = true;
        } else if (a == "--") {
            inputs.insert(inputs.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else {
            inputs.push_back(a);
        }
    }
    if (mode.empty()) return UsageError("repair needs --mode standard or --mode advanced");
    if (mode != "standard" && mode != "advanced")
        return UsageError("unknown mode '" + mode + "' (use standard or advanced)");
    if (output.empty()) return UsageError("repair needs --output OUT.pdf (or --dest DIR / --beside-source)");
    if (inputs.size() != 1) return UsageError("repair --output takes exactly one input file");
    return kavero::cli::RepairOneFile(mode, inputs[0], output, progress);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc <= 1) {
#ifdef KAVERO_HAVE_GUI
        return kavero::RunWizard(argc, argv);
#else
        PrintHelp(stderr);
        return kExitUsage;
#endif
    }
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        PrintHelp(stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("kavero-pdf-recovery %s\n", KAVERO_VERSION);
        return 0;
    }
    if (HasOption(args, "--help") || HasOption(args, "-h")) {
        PrintHelp(stdout);
        return 0;
    }
    if (command == "repair") return RunRepair(args);
#ifdef KAVERO_HAVE_JOBS
    if (command == "preview") return kavero::RunPreviewCommand(args);
#endif
    return UsageError("unknown command '" + command + "'");
}
