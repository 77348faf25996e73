// SPDX-License-Identifier: AGPL-3.0-or-later
// The command line's first words (wizard, files, help, commands) and the
// usage text formatted from the one table: help that fits a terminal and
// leaves out what a build lacks, and a manual page that roff reads as text.

#include "cli/command_line.h"
#include "cli/usage.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace kavero::cli;

namespace {

// Tests how the first words of a command line are sorted into a start kind, and the help text,
// manual page and bash completion built from the option, mode and exit tables. StartCase rows
// drive a parameterised test that is named through PrintTo and the name field. Features values say
// which parts a build has: the first flag is the wizard, the second jobs. Lines splits formatted
// text so each line can be checked on its own.
struct StartCase {
    const char* name;
    std::vector<std::string> words;
    Features features;
    StartKind kind;
    std::vector<std::string> args;  // for commands and files
    const char* errorPart;          // for usage errors: part of the reason
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// As the names show, the first flag is the wizard and the second jobs.
const Features kAll{true, true};
const Features kNoWizard{false, true};
const Features kNoJobs{true, false};

// getline drops each newline, and a final newline adds no empty line at the end.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Returns a std::string so it can be joined with + to the text around it.
std::string LongName(const UsageOption& o) { return o.m_szLong; }

}  // namespace

class ClassifyStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(ClassifyStartTest, ChoosesWhatToRun)
{
    const StartCase& c = GetParam();
    // Only "notes" is there without looking like a file.
    const Start start = ClassifyStart(c.words, c.features, [](const std::string& n) { return n == "notes"; });
    EXPECT_EQ(start.kind, c.kind);
    // For a usage error only part of the reason is matched; every other kind compares the
    // arguments passed on.
    if (c.kind == StartKind::UsageError) {
        EXPECT_NE(start.error.find(c.errorPart), std::string::npos) << start.error;
    } else {
        EXPECT_EQ(start.args, c.args);
    }
}

// report-merge and report-summary work in builds without wizard or jobs. A word with a slash, such
// as ./repair, is a file even if it spells a command, and an unknown bare word is a mistyped
// command. An option among files is refused with ./--quiet in the reason.
INSTANTIATE_TEST_SUITE_P(
    Words, ClassifyStartTest,
    ::testing::Values(
        StartCase{"nothing", {}, kAll, StartKind::Wizard, {}, ""},
        StartCase{"nothing_without_wizard", {}, kNoWizard, StartKind::UsageError, {}, "no command"},
        StartCase{"repair", {"repair", "--mode", "standard", "a.pdf"}, kAll, StartKind::Repair,
                  {"--mode", "standard", "a.pdf"}, ""},
        StartCase{"preview", {"preview", "x.pdf"}, kAll, StartKind::Preview, {"x.pdf"}, ""},
        StartCase{"preview_without_jobs", {"preview", "x.pdf"}, kNoJobs, StartKind::UsageError, {}, "preview"},
        StartCase{"report_merge", {"report-merge", "-o", "all.jsonl", "a.jsonl"}, kNoJobs, StartKind::ReportMerge,
                  {"-o", "all.jsonl", "a.jsonl"}, ""},
        StartCase{"report_summary", {"report-summary", "a.jsonl"}, Features{false, false}, StartKind::ReportSummary,
                  {"a.jsonl"}, ""},
        StartCase{"help_word", {"help"}, kAll, StartKind::Help, {}, ""},
        StartCase{"help_option_after_a_command", {"repair", "--help"}, kAll, StartKind::Help, {}, ""},
        StartCase{"short_help_after_files", {"a.pdf", "-h"}, kAll, StartKind::Help, {}, ""},
        StartCase{"version", {"--version"}, kAll, StartKind::Version, {}, ""},
        StartCase{"one_pdf", {"report.pdf"}, kAll, StartKind::WizardWithFiles, {"report.pdf"}, ""},
        StartCase{"full_paths", {"/home/u/a.pdf", "/home/u/b"}, kAll, StartKind::WizardWithFiles,
                  {"/home/u/a.pdf", "/home/u/b"}, ""},
        StartCase{"a_file_named_repair", {"./repair"}, kAll, StartKind::WizardWithFiles, {"./repair"}, ""},
        StartCase{"a_bare_name_that_is_there", {"notes"}, kAll, StartKind::WizardWithFiles, {"notes"}, ""},
        StartCase{"a_mistyped_command", {"mend", "good.pdf"}, kAll, StartKind::UsageError, {}, "unknown command 'mend'"},
        StartCase{"an_unknown_option", {"--frobnicate"}, kAll, StartKind::UsageError, {}, "unknown option"},
        StartCase{"an_option_among_files", {"a.pdf", "--quiet"}, kAll, StartKind::UsageError, {}, "./--quiet"},
        StartCase{"files_without_wizard", {"a.pdf"}, kNoWizard, StartKind::UsageError, {}, "no wizard"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(HelpText, FitsEightyColumns)
{
    // All four combinations of wizard and jobs.
    for (const Features& features : {kAll, kNoWizard, kNoJobs, Features{false, false}}) {
        for (const std::string& line : Lines(FormatHelp(features))) EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(HelpText, ListsWhatTheBuildHasAndNothingElse)
{
    struct Case {
        Features features;
        bool wizard, jobs;
    };
    for (const Case& c : {Case{kAll, true, true}, Case{kNoJobs, true, false}, Case{kNoWizard, false, true}}) {
        const std::string help = FormatHelp(c.features);
        for (const UsageOption& o : UsageOptions()) {
            // The whole option: --dest is not --dest-tree.
            bool listed = false;
            // An option counts as listed when it has two spaces or a comma and a space before it,
            // and a space or line end after it.
            for (const char* before : {"  ", ", "})
                for (const char* after : {" ", "\n"})
                    listed = listed || help.find(before + LongName(o) + after) != std::string::npos;
            // The option must be listed exactly when the build has what it needs.
            EXPECT_EQ(listed, Has(c.features, o.m_needs)) << o.m_szLong;
        }
        // The preview form appears only with jobs, and the FILE.pdf... form only with the wizard.
        EXPECT_EQ(help.find("preview --mode") != std::string::npos, c.jobs);
        EXPECT_EQ(help.find("FILE.pdf...") != std::string::npos, c.wizard);
        // Some files failed: the saving forms and --dest-tree, which every build has.
        EXPECT_NE(help.find("\n  3  "), std::string::npos);
    }
}

TEST(ManPage, DescribesEveryFormOptionAndExitStatus)
{
    // Fixed version and date, so the title line can be matched.
    const std::string page = FormatManPage("1.2.3", "2026-12-16");
    auto roff = [](std::string text) {
        std::string out;
        // Escapes every hyphen as \-, the form in which the page is expected to write option
        // names.
        for (char ch : text) out += ch == '-' ? std::string("\\-") : std::string(1, ch);
        return out;
    };
    for (const UsageOption& o : UsageOptions()) EXPECT_NE(page.find("\\fB" + roff(o.m_szLong) + "\\fR"), std::string::npos) << o.m_szLong;
    // Each exit status must have its own .B line holding just the number.
    for (const UsageExit& e : UsageExits()) EXPECT_NE(page.find(".B " + std::to_string(e.m_nStatus) + "\n"), std::string::npos);
    for (const UsageMode& m : UsageModes()) EXPECT_NE(page.find("\\fB" + std::string(m.m_szName) + "\\fR"), std::string::npos);
    EXPECT_NE(page.find("\"Kavero PDF Recovery 1.2.3\""), std::string::npos);
}

// roff takes a line that starts with a dot or an apostrophe as a request,
// and a bare hyphen as a hyphen that may break a line inside an option.
TEST(ManPage, TextCannotBeReadAsRequests)
{
    // The roff requests the page may use; \" is the comment request.
    const std::set<std::string> requests{"\\\"", "TH", "SH", "SY", "YS", "TP", "PP", "RS", "RE", "EX", "EE",
                                         "B", "I", "BR", "ad", "nh"};
    const std::vector<std::string> lines = Lines(FormatManPage("1.0.0", "2026-12-16"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        EXPECT_NE(line[0], '\'') << line;
        if (line[0] == '.') {
            // The request name runs from after the dot to the first space. For .SH NAME, find
            // gives 3, and the length 3 - 1 = 2 gives SH.
            const std::string request = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos
                                                                                            : line.find(' ') - 1);
            EXPECT_TRUE(requests.count(request)) << "line " << i << ": " << line;
        }
        // The first line is exempt from the hyphen rule.
        if (i == 0) continue;  // the comment
        // Each hyphen needs a backslash before it; a hyphen at the very start fails through at >
        // 0.
        for (std::size_t at = line.find('-'); at != std::string::npos; at = line.find('-', at + 1))
            EXPECT_TRUE(at > 0 && line[at - 1] == '\\') << "bare hyphen in: " << line;
    }
}

// After an option that takes a value, the completion offers what fits the
// value (or nothing for a number), never the PDF files of an input.
TEST(BashCompletion, EveryOptionWithAValueHasItsOwnCase)
{
    const std::string script = FormatBashCompletion();
    // Only the block from case $prev in up to its esac is read.
    const std::size_t caseStart = script.find("case $prev in");
    const std::size_t caseEnd = script.find("esac", caseStart);
    ASSERT_NE(caseStart, std::string::npos);
    ASSERT_NE(caseEnd, std::string::npos);
    std::set<std::string> patterns;
    std::istringstream lines(script.substr(caseStart, caseEnd - caseStart));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t paren = line.find(')');
        // Pattern lines contain a ); action lines are told apart by COMPREPLY and skipped.
        if (paren == std::string::npos || line.find("COMPREPLY") != std::string::npos) continue;
        std::istringstream names(line.substr(0, paren));
        // Alternatives are split on | with leading spaces trimmed, so a pattern listing a long and
        // a short form yields both names.
        for (std::string name; std::getline(names, name, '|');) {
            name.erase(0, name.find_first_not_of(' '));
            patterns.insert(name);
        }
    }
    for (const UsageOption& o : UsageOptions()) {
        // An option gets a pattern exactly when it takes a value, and short forms are held to the
        // same rule.
        EXPECT_EQ(patterns.count(o.m_szLong) == 1, o.m_szValue != nullptr) << o.m_szLong;
        if (o.m_szShort) {
            EXPECT_EQ(patterns.count(o.m_szShort) == 1, o.m_szValue != nullptr) << o.m_szShort;
        }
    }
    // --jobs must have its own case.
    EXPECT_EQ(patterns.count("--jobs"), 1u);
}
