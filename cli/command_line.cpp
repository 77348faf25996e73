// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/command_line.h"

#include <algorithm>

namespace kavero::cli {

namespace {

bool IsHelpWord(const std::string& w) { return w == "--help" || w == "-h"; }

// A word that is not a command is a file when it looks like a path (a file
// manager passes full paths) or names something that is there; anything
// else is taken for a mistyped command, which says more than "no such file".
bool LooksLikeFile(const std::string& word, const std::function<bool(const std::string&)>& exists)
{
    return word.find('/') != std::string::npos || word.find('.') != std::string::npos || exists(word);
}

Start Error(std::string text) { return {StartKind::UsageError, {}, std::move(text)}; }

}  // namespace

Start ClassifyStart(const std::vector<std::string>& words, const Features& features,
                    const std::function<bool(const std::string&)>& exists)
{
    if (words.empty()) return features.wizard ? Start{StartKind::Wizard, {}, {}} : Error("no command given");
    const std::string& first = words.front();
    if (first == "help" || std::any_of(words.begin(), words.end(), IsHelpWord)) return {StartKind::Help, {}, {}};
    if (first == "--version") return {StartKind::Version, {}, {}};
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (first == "repair") return {StartKind::Repair, rest, {}};
    if (first == "preview" && features.jobs) return {StartKind::Preview, rest, {}};
    if (first == "report-merge") return {StartKind::ReportMerge, rest, {}};
    if (first == "report-summary") return {StartKind::ReportSummary, rest, {}};
    if (first.size() > 1 && first[0] == '-') return Error("unknown option '" + first + "'");
    if (!LooksLikeFile(first, exists)) return Error("unknown command '" + first + "'");
    if (!features.wizard) return Error("this build has no wizard to open '" + first + "' in");
    for (const std::string& w : words) {
        if (w.size() > 1 && w[0] == '-')
            return Error("unknown option '" + w + "' (a file whose name starts with '-' is given as ./" + w + ")");
    }
    return {StartKind::WizardWithFiles, words, {}};
}

}  // namespace kavero::cli
