// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/usage.h"

#include <array>
#include <sstream>
#include <string_view>
#include <vector>

namespace kavero::cli {

namespace {

// Each form is one usage line with its explanation and the feature it needs; its arguments are
// written after the program name. FormatHelp skips forms whose feature is missing, while
// FormatManPage prints every form in both its synopsis and its description. An empty argument
// string stands for the program name alone.
constexpr std::array kForms{
    UsageForm{"", "Open the recovery wizard.", Needs::Wizard},
    UsageForm{"FILE.pdf...",
              "Open the wizard with these files chosen: one file as the single file to recover, several as "
              "the list of files (this is what a file manager's \"Open With\" runs). When the wizard is "
              "already open, the files go to it instead. A file named like a command is given with its "
              "folder, as ./repair.",
              Needs::Wizard},
    UsageForm{"repair --mode MODE --output OUT.pdf IN.pdf",
              "Repair one damaged PDF file into exactly OUT.pdf with one run of the mode's engine.",
              Needs::Nothing},
    UsageForm{"repair --mode MODE (--dest DIR | --beside-source) [--images] [--text] [--jobs N] "
              "[--files-from FILE] IN.pdf...",
              "Save each file as the wizard's save page does: a new folder named after the moment and the "
              "file (DIR/DEC-14-2026(09-47-05-AM)REPORT.PDF/, or beside the source) holding the repaired "
              "file, and with --images and --text its images and its text. Ctrl-C stops after the current "
              "file.",
              Needs::Jobs},
    UsageForm{"repair --mode MODE --dest-tree DIR [--root DIR] [--shard K/N] [--resume REPORT [--hash]] "
              "[--report FILE] [--jobs N] [--files-from FILE] [--files0-from FILE] IN.pdf...",
              "Repair a whole archive, or a batch scheduler's share of it: each file into DIR at its path "
              "relative to the root, a name that is taken left as it is. Each output is written under a "
              "temporary name and renamed, each report line appended whole, so a task killed at any moment "
              "leaves neither a partial output nor a partial line, and the same command with --resume "
              "completes exactly the rest. Repeated names are repaired once. Ctrl-C or SIGTERM stops the "
              "files in progress and keeps nothing of them.",
              Needs::Nothing},
    UsageForm{"report-merge [--output FILE] REPORT...",
              "Merge the --report files of several tasks (or runs) into one line per input file: a line "
              "with an output wins over one whose output's name was taken, which wins over a failure; of "
              "equals, the later. Lines that cannot be read are named and skipped. With --output the "
              "merged report appears whole under its name or not at all; otherwise it goes to stdout.",
              Needs::Nothing},
    UsageForm{"report-summary REPORT...",
              "Print the totals of the merged reports: files recovered, partial and failed, pages by kind "
              "and the time spent on the files.",
              Needs::Nothing},
    UsageForm{"preview --mode MODE --thumbnails DIR IN.pdf",
              "Make the preview page's thumbnails of a repair as DIR/Image0.png, Image1.png, ... and print "
              "their count.",
              Needs::Jobs},
};

// m_szName is the word given to --mode and the word bash completes after it. m_szTitle appears
// only beside it, in the help and the man page.
constexpr std::array kModes{
    UsageMode{"standard", "Standard Mode",
              "Index the objects by their text, flatten the page tree into one root node and write the "
              "surviving objects into a new file."},
    UsageMode{"advanced", "Advanced Mode",
              "Keep every complete object, rebuild the page tree from the pages' /Parent references and "
              "write a new file with a new cross-reference table."},
};

// The table's order is the order of the help, the man page and the completion lists. m_nCommands
// holds the bits of the commands an option belongs to, and options not on every command get those
// command names before their text. The value kind decides what bash completes after the option:
// Mode gives mode names, Folder gives folders, File gives files, and None with a value name (N,
// K/N) gives nothing, since a number is expected.
constexpr std::array kOptions{
    UsageOption{nullptr, "--mode", "MODE", ValueKind::Mode, kAnyCommand,
                "The recovery mode: standard or advanced. Required.", Needs::Nothing},
    UsageOption{"-o", "--output", "OUT.pdf", ValueKind::File, kRepairCommand | kReportCommand,
                "Write the repaired file to exactly OUT.pdf; takes one input file. For report-merge: the "
                "merged report's file.",
                Needs::Nothing},
    UsageOption{nullptr, "--dest", "DIR", ValueKind::Folder, kRepairCommand,
                "Save into new folders inside DIR, which must exist.", Needs::Jobs},
    UsageOption{nullptr, "--beside-source", nullptr, ValueKind::None, kRepairCommand,
                "Save into new folders beside each source file.", Needs::Jobs},
    UsageOption{nullptr, "--images", nullptr, ValueKind::None, kRepairCommand,
                "Also save the images of each repaired file, as images/img-NNNN.png.", Needs::Jobs},
    UsageOption{nullptr, "--text", nullptr, ValueKind::None, kRepairCommand,
                "Also save the text of each repaired file, as a .txt file.", Needs::Jobs},
    UsageOption{"-j", "--jobs", "N", ValueKind::None, kRepairCommand,
                "Save N files of a list at once (default: the number of cores); the folders, messages and "
                "exit status are those of one file at a time, and the progress bar counts finished files.",
                Needs::Nothing},
    UsageOption{nullptr, "--files-from", "FILE", ValueKind::File, kRepairCommand,
                "Also repair the files named in FILE, one per line (- reads the names from standard input).",
                Needs::Nothing},
    UsageOption{nullptr, "--files0-from", "FILE", ValueKind::File, kRepairCommand,
                "With --dest-tree: also repair the files named in FILE, each ended by a NUL byte (find "
                "-print0), for names with line breaks.",
                Needs::Nothing},
    UsageOption{nullptr, "--dest-tree", "DIR", ValueKind::Folder, kRepairCommand,
                "Write each repaired file into DIR, which must exist, at the input's path relative to "
                "--root; folders are made as needed. A file of that name is never replaced: the report "
                "says \"exists\".",
                Needs::Nothing},
    UsageOption{nullptr, "--root", "DIR", ValueKind::Folder, kRepairCommand,
                "With --dest-tree: the folder the inputs' paths are taken relative to (default: the current "
                "folder); an input outside it fails.",
                Needs::Nothing},
    UsageOption{nullptr, "--shard", "K/N", ValueKind::None, kRepairCommand,
                "With --dest-tree: repair only every N-th name of the list (repeats removed) starting at the "
                "K-th, K from 0 to N-1. \"slurm\" takes K and N from the Slurm array task "
                "(SLURM_ARRAY_TASK_ID and _COUNT, --array=0-N-1); \"slurm/N\" only K, for a task submitted "
                "again on its own.",
                Needs::Nothing},
    UsageOption{nullptr, "--resume", "REPORT", ValueKind::File, kRepairCommand,
                "With --dest-tree: skip the inputs REPORT lists as done for the same file (same size and "
                "modification time): recovered with the output still there, failed, or left as they were; "
                "a line that cannot be read is named and its file repaired again. New lines go to REPORT "
                "unless --report names another file. May be given more than once; a missing REPORT is "
                "empty.",
                Needs::Nothing},
    UsageOption{nullptr, "--hash", nullptr, ValueKind::None, kRepairCommand,
                "With --resume: the same file is the one with the same SHA-256 of its bytes (each input is "
                "read once more to compute it).",
                Needs::Nothing},
    UsageOption{nullptr, "--report", "FILE", ValueKind::File, kRepairCommand,
                "Write one JSON object per input file to FILE, one per line: input, mode, status "
                "(recovered, partial or failed), output, pages (written, complete, substitute_fonts, "
                "from_orphan_content, without_content, lost_resources, damaged_content, unchecked, deciphered_fonts "
                "(lost fonts drawn with codes learnt from their text), text_lost (text that could not be read, "
                "drawn as grey boxes)), source_pages, pages_detail (each page that is not complete: page, its "
                "number, and kinds, the names above that apply to it) and notes. With --dest-tree the lines are appended, each when its file is done, with existing "
                "(the taken name of status \"exists\"), size, mtime_ns, sha256 (with --hash) and seconds.",
                Needs::Nothing},
    UsageOption{nullptr, "--no-rescue", nullptr, ValueKind::None, kAnyCommand,
                "Keep the engine's file as it is: no substitute fonts for lost ones, no pages from content "
                "that no page uses, no mended references. The pages are still counted.",
                Needs::Nothing},
    UsageOption{nullptr, "--thumbnails", "DIR", ValueKind::Folder, kPreviewCommand,
                "Write the thumbnails into DIR, created when missing.", Needs::Jobs},
    UsageOption{"-q", "--quiet", nullptr, ValueKind::None, kAnyCommand,
                "No progress bar on stderr (one is drawn only when stderr is a terminal), no line per file "
                "saying what came back of its pages and no list of the files saved; errors are still "
                "reported.",
                Needs::Nothing},
    UsageOption{nullptr, "--", nullptr, ValueKind::None, kAnyCommand | kReportCommand,
                "End of the options: every later word is an input file.", Needs::Nothing},
    UsageOption{"-h", "--help", nullptr, ValueKind::None, kNoCommand, "Show this help and exit.", Needs::Nothing},
    UsageOption{nullptr, "--version", nullptr, ValueKind::None, kNoCommand, "Show the version and exit.",
                Needs::Nothing},
};

// A status is shown in the help only when its needs are met, and always in the man page.
// FormatHelp prints each number in a five-column gutter, which holds one digit with two spaces on
// each side.
constexpr std::array kExits{
    UsageExit{0, "Success: the repair succeeded, every file of a list was recovered (a partial recovery, "
                 "with some pages incomplete, counts; the line on stderr and --report tell), or the preview "
                 "made at least one thumbnail.",
              Needs::Nothing},
    UsageExit{1, "The repair failed (the reason is one line on stderr), no file of a list was recovered, or "
                 "the preview made no thumbnail.",
              Needs::Nothing},
    UsageExit{2, "Usage error: an unknown command or option, or a missing or conflicting one.", Needs::Nothing},
    UsageExit{3, "Some files of a list were recovered and some were not, or a --dest-tree run was stopped "
                 "before its share was done.",
              Needs::Nothing},
};

// m_szCommand holds only the arguments: both the help and the man page print the program name and
// one space before it.
constexpr std::array kExamples{
    UsageExample{"repair --mode standard --output fixed.pdf damaged.pdf",
                 "Repair damaged.pdf with Standard Mode into fixed.pdf.", Needs::Nothing},
    UsageExample{"repair --mode advanced --dest fixed --images --text *.pdf",
                 "Repair every PDF file of the current folder with Advanced Mode into new folders inside "
                 "the folder fixed, with their images and text.",
                 Needs::Jobs},
    UsageExample{"repair --mode standard --beside-source --quiet report.pdf",
                 "Save the repaired report.pdf into a new folder beside it, printing nothing but errors.",
                 Needs::Jobs},
    UsageExample{"report-merge --output all.jsonl reports/*.jsonl",
                 "One report of every task's, one line per file.", Needs::Nothing},
    UsageExample{"preview --mode standard --thumbnails thumbs damaged.pdf",
                 "Write the thumbnails of what a repair of damaged.pdf yields into the folder thumbs.",
                 Needs::Jobs},
    UsageExample{"~/Downloads/report.pdf", "Open the wizard with report.pdf chosen.", Needs::Wizard},
    UsageExample{"./repair", "Open the wizard with the file named repair in the current folder.",
                 Needs::Wizard},
};

// These are the first words that select a command. Bash offers them at the first position
// alongside PDF files, since files alone open the wizard.
constexpr std::array<const char*, 4> kCommandWords{"repair", "preview", "report-merge", "report-summary"};

// Help lines hold at most 80 columns, indentation included.
constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kOptionColumn = 24;  // where the options' texts start

// Fills words into lines of at most width columns (a longer word gets a
// line of its own); the first line starts with indent spaces, the others
// with hanging spaces.
std::string Wrap(std::string_view text, std::size_t indent, std::size_t width, std::size_t hanging)
{
    // The line starts as indent spaces but counts as empty, so the first word needs no leading
    // space and is never wrapped away. A word longer than the width gets a line of its own instead
    // of being broken.
    std::string out, line(indent, ' ');
    bool lineEmpty = true;
    // Reading with >> splits on any whitespace, so runs of spaces and line breaks in the tables
    // become single spaces.
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        // The width includes the indent: with indent 6 and width 80, a word joins the line while
        // it stays at 80 columns or less, counting the separating space.
        if (!lineEmpty && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.assign(hanging, ' ');
            lineEmpty = true;
        }
        if (!lineEmpty) line += ' ';
        line += word;
        lineEmpty = false;
    }
    // Flushes the last line; text with no words gives an empty string, not a blank line.
    if (!lineEmpty) out += line + '\n';
    return out;
}

std::string OptionLabel(const UsageOption& o)
{
    // Without a short name, four spaces take its place so that long names line up: "-o, --output"
    // and "    --dest" both start their -- in the same column.
    std::string label = o.m_szShort ? std::string(o.m_szShort) + ", " : std::string("    ");
    label += o.m_szLong;
    if (o.m_szValue) label += std::string(" ") + o.m_szValue;
    return label;
}

std::string CommandsOf(const UsageOption& o)
{
    std::string names;
    // Only three bits have names here, in this fixed order, and kReportCommand is written as
    // report-merge. Example: --output, which is on the repair and report commands, gives "repair,
    // report-merge".
    for (const auto& [bit, name] : {std::pair{kRepairCommand, "repair"}, std::pair{kPreviewCommand, "preview"},
                                    std::pair{kReportCommand, "report-merge"}}) {
        if (!(o.m_nCommands & bit)) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

// Roff text: backslashes doubled, hyphens as minus signs (so options can be
// searched and copied), and a line that would start with a control
// character protected.
std::string Roff(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    // Roff reads a line starting with . or ' as a request; the zero-width \& in front makes it
    // text. Only the first character of the whole string is checked.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Bold and italic words of a synopsis: the program's own words in bold,
// placeholders (upper case) in italics.
std::string RoffSynopsis(std::string_view arguments)
{
    std::string out;
    std::istringstream words{std::string(arguments)};
    std::string word;
    while (words >> word) {
        // Split off brackets and bars, which stay roman.
        std::size_t a = 0, b = word.size();
        while (a < b && (word[a] == '[' || word[a] == '(')) ++a;
        while (b > a && (word[b - 1] == ']' || word[b - 1] == ')')) --b;
        // Example: "[--jobs" gives a = 1 and core --jobs, printed as a roman "[" then bold. "N]"
        // gives an italic N then "]". "[--hash]]" loses both closing brackets, and "(--dest" keeps
        // its parenthesis roman.
        const std::string core = word.substr(a, b - a);
        // Only the first character decides: "K/N", "IN.pdf..." and "FILE" are placeholders, while
        // "--mode" and "repair" are the program's words.
        const bool placeholder = !core.empty() && core[0] >= 'A' && core[0] <= 'Z';
        if (!out.empty()) out += ' ';
        out += Roff(word.substr(0, a));
        // A bare bar, or a word made only of brackets, has a bar or an empty core and stays roman
        // with no font switch.
        if (core == "|" || core.empty()) out += Roff(core);
        else out += (placeholder ? "\\fI" : "\\fB") + Roff(core) + "\\fR";
        out += Roff(word.substr(b));
    }
    return out;
}

}  // namespace

// Each span views a constexpr array with static storage, so it stays valid for the whole run.
std::span<const UsageForm> UsageForms() { return kForms; }
std::span<const UsageMode> UsageModes() { return kModes; }
std::span<const UsageOption> UsageOptions() { return kOptions; }
std::span<const UsageExit> UsageExits() { return kExits; }
std::span<const UsageExample> UsageExamples() { return kExamples; }
std::span<const char* const> CommandWords() { return kCommandWords; }

// Needs::Nothing falls out of the switch, and with no default any unlisted value also reaches the
// true below. Only Wizard and Jobs can hide an entry.
bool Has(const Features& features, Needs needs)
{
    switch (needs) {
    case Needs::Wizard:
        return features.wizard;
    case Needs::Jobs:
        return features.jobs;
    case Needs::Nothing:
        break;
    }
    return true;
}

// Sections come in a fixed order: usage, modes, options, exit status, examples. Forms, options,
// exits and examples pass through Has; modes are always listed.
std::string FormatHelp(const Features& features)
{
    std::string out = "Usage:\n";
    for (const UsageForm& form : kForms) {
        if (!Has(features, form.m_needs)) continue;
        // A form's continuation lines hang at column 8, past the 2-column indent of its first
        // line. An empty form prints the program name with no trailing space.
        out += Wrap(std::string(kProgramName) + (*form.m_szArguments ? " " : "") + form.m_szArguments, 2, kHelpWidth, 8);
        out += Wrap(form.m_szText, 6, kHelpWidth, 6);
    }
    out += "\nModes:\n";
    for (const UsageMode& mode : kModes) {
        // Mode headers are neither filtered by features nor wrapped.
        out += "  " + std::string(mode.m_szName) + " (" + mode.m_szTitle + ")\n";
        out += Wrap(mode.m_szText, 6, kHelpWidth, 6);
    }
    out += "\nOptions:\n";
    for (const UsageOption& option : kOptions) {
        if (!Has(features, option.m_needs)) continue;
        std::string text = option.m_szText;
        const std::string commands = CommandsOf(option);
        // The prefix is left off when the option is on every command, and when it names none, as
        // with --help and --version. Example: --dest reads "(repair) Save into new folders inside
        // DIR...".
        if (!commands.empty() && (option.m_nCommands & kAnyCommand) != kAnyCommand) text = "(" + commands + ") " + text;
        // The text beside the label, or below it when the label is too long.
        const std::string label = "  " + OptionLabel(option);
        // Wrap fills the first 24 columns with spaces, and replace swaps the leading ones for the
        // label, which must leave two spaces to spare. "  -o, --output OUT.pdf" is 22 columns and
        // fits; "      --files-from FILE" is 23 and goes on its own line above its text.
        if (label.size() + 2 <= kOptionColumn) {
            std::string wrapped = Wrap(text, kOptionColumn, kHelpWidth, kOptionColumn);
            wrapped.replace(0, label.size(), label);
            out += wrapped;
        } else {
            out += label + '\n' + Wrap(text, kOptionColumn, kHelpWidth, kOptionColumn);
        }
    }
    out += "\nExit status:\n";
    for (const UsageExit& exit : kExits) {
        if (!Has(features, exit.m_needs)) continue;
        std::string wrapped = Wrap(exit.m_szText, 5, kHelpWidth, 5);
        // Same trick as for options: the five-space indent of the first line becomes "  0  " and
        // so on, so the text starts in column 5.
        wrapped.replace(0, 5, "  " + std::to_string(exit.m_nStatus) + "  ");
        out += wrapped;
    }
    out += "\nExamples:\n";
    for (const UsageExample& example : kExamples) {
        if (!Has(features, example.m_needs)) continue;
        // The example command is printed on one line, unwrapped, however long it is.
        out += "  " + std::string(kProgramName) + " " + example.m_szCommand + "\n";
        out += Wrap(example.m_szText, 6, kHelpWidth, 6);
    }
    out += "\nThe input files are only read, never changed.\n";
    return out;
}

// Unlike FormatHelp, no Features filter applies here: every form, option, exit and example
// appears. The date and version go through Roff like all table text.
std::string FormatManPage(const std::string& version, const std::string& date)
{
    std::ostringstream m;
    // A line starting with .\" is a roff comment, so this note never shows in the rendered page.
    m << ".\\\" Made by the build from the program's usage tables; edit cli/usage.cpp instead.\n";
    m << ".TH KAVERO\\-PDF\\-RECOVERY 1 \"" << Roff(date) << "\" \"Kavero PDF Recovery " << Roff(version)
      << "\" \"User Commands\"\n";
    // Ragged right and no hyphenation: option names must stay whole.
    m << ".ad l\n.nh\n";
    m << ".SH NAME\n" << Roff(kProgramName) << " \\- repair damaged PDF files\n";
    m << ".SH SYNOPSIS\n";
    // Each form gets its own .SY/.YS synopsis block, with the arguments on the line after the
    // program name. A form with no arguments shows the name alone.
    for (const UsageForm& form : kForms) {
        m << ".SY " << Roff(kProgramName) << "\n";
        if (*form.m_szArguments) m << RoffSynopsis(form.m_szArguments) << "\n";
        m << ".YS\n";
    }
    m << ".SH DESCRIPTION\n"
      << "Kavero PDF Recovery repairs damaged PDF files: truncated ones, ones with a lost or wrong "
         "cross\\-reference table, a broken page tree or a missing catalog.\n"
         "Neither recovery engine trusts the damaged file's own cross\\-reference data; both load the file "
         "whole and find its objects by their text.\n"
         "Without arguments, or with PDF files, the program opens its wizard; with a command it works "
         "without a window.\n"
         "The input files are only read, never changed.\n";
    for (const UsageForm& form : kForms) {
        // .TP makes the next line the tag and the line after it the indented body: here, the
        // program name with the form's arguments, then the explanation.
        m << ".TP\n\\fB" << Roff(kProgramName) << "\\fR";
        if (*form.m_szArguments) m << " " << RoffSynopsis(form.m_szArguments);
        m << "\n" << Roff(form.m_szText) << "\n";
    }
    m << ".SH MODES\n";
    for (const UsageMode& mode : kModes)
        m << ".TP\n\\fB" << Roff(mode.m_szName) << "\\fR (" << Roff(mode.m_szTitle) << ")\n" << Roff(mode.m_szText)
          << "\n";
    m << ".SH OPTIONS\n";
    for (const UsageOption& option : kOptions) {
        m << ".TP\n";
        if (option.m_szShort) m << "\\fB" << Roff(option.m_szShort) << "\\fR, ";
        m << "\\fB" << Roff(option.m_szLong) << "\\fR";
        if (option.m_szValue) m << " \\fI" << Roff(option.m_szValue) << "\\fR";
        const std::string commands = CommandsOf(option);
        // Same rule as in the help: command names are shown only for options not on every command.
        if (!commands.empty() && (option.m_nCommands & kAnyCommand) != kAnyCommand) m << " (" << Roff(commands) << ")";
        m << "\n" << Roff(option.m_szText) << "\n";
    }
    m << ".PP\nA progress bar is drawn on stderr when it is a terminal. "
         "Ctrl\\-C stops a run the way the wizard's Stop does.\n";
    m << ".SH EXIT STATUS\n";
    // .B sets the status number in bold as the tag of its paragraph.
    for (const UsageExit& exit : kExits) m << ".TP\n.B " << exit.m_nStatus << "\n" << Roff(exit.m_szText) << "\n";
    m << ".SH EXAMPLES\n";
    for (const UsageExample& example : kExamples) {
        // .RS/.RE indent the example and .EX/.EE keep the command's line as written. The command
        // also goes through Roff, so its hyphens become minus signs.
        m << ".PP\n" << Roff(example.m_szText) << "\n.RS\n.EX\n"
          << Roff(kProgramName) << " " << Roff(example.m_szCommand) << "\n.EE\n.RE\n";
    }
    // Paths are set in italics with .I. Their hyphens are escaped by hand, since this text does
    // not go through Roff.
    m << ".SH FILES\n"
         ".TP\n.I $XDG_CONFIG_HOME/KaveroPDFRecv18.0/kavero\\-pdf\\-recovery.conf\n"
         "The folder the wizard's file and folder choosers used last and the last destination folder "
         "(in ~/.config when XDG_CONFIG_HOME is not set).\n"
         "Nothing else is stored.\n"
         ".TP\n.I $TMPDIR/KaveroOrvelPDFTm3\n"
         "The wizard's work folder for previews, removed when the wizard leaves a page or closes "
         "(in /tmp when TMPDIR is not set).\n";
    return m.str();
}

// Builds a bash script from the same tables. A case on the previous word completes an option's
// value. The first word offers commands or files, and for later words the command in words[1]
// picks its option list.
std::string FormatBashCompletion()
{
    // An option is offered for a command when it carries that command's bit or equals kNoCommand,
    // as --help does. --version and -- are left out, and only long names are offered.
    auto optionsFor = [](unsigned command) {
        std::string words;
        for (const UsageOption& o : kOptions) {
            if (!(o.m_nCommands & command) && o.m_nCommands != kNoCommand) continue;
            if (std::string_view(o.m_szLong) == "--version" || std::string_view(o.m_szLong) == "--") continue;
            if (!words.empty()) words += ' ';
            words += o.m_szLong;
        }
        return words;
    };
    // Joins the short and long names of every option of one value kind with |, which makes a bash
    // case pattern. For File this gives -o|--output|--files-from|--files0-from|--resume|--report.
    auto valuesOf = [](ValueKind kind) {
        std::string words;
        for (const UsageOption& o : kOptions) {
            if (o.m_value != kind) continue;
            for (const char* name : {o.m_szShort, o.m_szLong}) {
                if (!name) continue;
                if (!words.empty()) words += '|';
                words += name;
            }
        }
        return words;
    };
    // Options whose value is a number: nothing to complete after them.
    std::string numbers;
    // With the current table this gives -j|--jobs|--shard. Its branch returns with COMPREPLY
    // empty, so no file names are proposed where a number belongs; with no such options the branch
    // is left out.
    for (const UsageOption& o : kOptions) {
        if (o.m_value != ValueKind::None || o.m_szValue == nullptr) continue;
        for (const char* name : {o.m_szShort, o.m_szLong}) {
            if (!name) continue;
            if (!numbers.empty()) numbers += '|';
            numbers += name;
        }
    }
    // Modes and commands are joined by spaces, the word list that compgen -W takes, unlike the |
    // patterns above.
    std::string modes, commands;
    for (const UsageMode& mode : kModes) {
        if (!modes.empty()) modes += ' ';
        modes += mode.m_szName;
    }
    for (const char* word : kCommandWords) {
        if (!commands.empty()) commands += ' ';
        commands += word;
    }

    std::ostringstream s;
    // At the first word, a leading dash gets only --help and --version; otherwise command words
    // and PDF files are offered together. The report commands complete any file, not only PDF
    // files.
    s << "# bash completion for kavero-pdf-recovery\n"
         "# Made by the build from the program's usage tables; edit cli/usage.cpp instead.\n"
         "_kavero_pdf_recovery()\n"
         "{\n"
         "    local cur prev words cword\n"
         "    _init_completion || return\n"
         "\n"
         "    case $prev in\n"
         "        " << valuesOf(ValueKind::Mode) << ")\n"
         "            COMPREPLY=($(compgen -W '" << modes << "' -- \"$cur\"))\n"
         "            return ;;\n"
         "        " << valuesOf(ValueKind::Folder) << ")\n"
         "            _filedir -d\n"
         "            return ;;\n"
         "        " << valuesOf(ValueKind::File) << ")\n"
         "            _filedir pdf\n"
         "            return ;;\n"
         << (numbers.empty() ? std::string() : "        " + numbers + ")\n            return ;;\n") <<
         "    esac\n"
         "\n"
         "    if ((cword == 1)); then\n"
         "        if [[ $cur == -* ]]; then\n"
         "            COMPREPLY=($(compgen -W '--help --version' -- \"$cur\"))\n"
         "        else\n"
         "            COMPREPLY=($(compgen -W '" << commands << "' -- \"$cur\"))\n"
         "            _filedir pdf\n"
         "        fi\n"
         "        return\n"
         "    fi\n"
         "\n"
         "    case ${words[1]} in\n"
         "        repair)\n"
         "            if [[ $cur == -* ]]; then\n"
         "                COMPREPLY=($(compgen -W '" << optionsFor(kRepairCommand) << "' -- \"$cur\"))\n"
         "            else\n"
         "                _filedir pdf\n"
         "            fi ;;\n"
         "        preview)\n"
         "            if [[ $cur == -* ]]; then\n"
         "                COMPREPLY=($(compgen -W '" << optionsFor(kPreviewCommand) << "' -- \"$cur\"))\n"
         "            else\n"
         "                _filedir pdf\n"
         "            fi ;;\n"
         "        report-merge|report-summary)\n"
         "            if [[ $cur == -* ]]; then\n"
         "                COMPREPLY=($(compgen -W '" << optionsFor(kReportCommand) << "' -- \"$cur\"))\n"
         "            else\n"
         "                _filedir\n"
         "            fi ;;\n"
         "        *)\n"
         "            _filedir pdf ;;\n"
         "    esac\n"
         "} &&\n"
         "    complete -F _kavero_pdf_recovery kavero-pdf-recovery\n";
    return s.str();
}

}  // namespace kavero::cli
