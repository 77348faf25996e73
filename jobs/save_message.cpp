// SPDX-License-Identifier: AGPL-3.0-or-later
#include "save_message.h"

#include "platform/crt.h"

namespace kavero {

namespace fs = std::filesystem;
using Status = FileSaveResult::Status;

namespace {

// A reason as a clause: no trailing full stop (the sentence adds its own).
std::string Clause(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
    // Trailing full stops, spaces and newlines are stripped in any mix, so "lost. \n" and "lost.."
    // both become "lost", and a sentence can add its own single full stop.
    return text;
}

// Makes a clause a sentence: trims it through Clause, turns only a leading ASCII lowercase letter
// into a capital, then adds one full stop. For example, "the text was lost.\n" becomes "The text
// was lost.".
std::string Sentence(const std::string& text)
{
    std::string s = Clause(text);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s + ".";
}

// The count comes first and the word is chosen only by n == 1, so zero takes the plural form:
// Plural(0, "page", "pages") gives "0 pages".
std::string Plural(int n, const char* one, const char* many)
{
    return FormatInt(n) + " " + (n == 1 ? one : many);
}

// A file saved with pages that are not all whole (what the rescue counted).
}  // namespace

// Only a Recovered file that wrote at least one page can be partial. A recovered file with zero
// written pages, and any failed or stopped file, never is.
bool IsPartial(const FileSaveResult& file)
{
    return file.m_status == Status::Recovered && file.m_account.written > 0 && !file.m_account.Complete();
}

namespace {

// What is missing of a partial recovery, as a sentence.
std::string DescribeMissing(const rescue::PageAccount& a)
{
    // The verb agrees with the complete count, not the written one. For example, complete 3,
    // written 5 and textLost 2 give "3 of its 5 pages are complete, 2 pages show text that could
    // not be read." Each nonzero count adds a clause in this fixed order.
    std::string text = FormatInt(a.complete) + " of its " + Plural(a.written, "page", "pages") +
                       (a.complete == 1 ? " is" : " are") + " complete";
    if (a.substituteFonts > 0)
        text += ", " + Plural(a.substituteFonts, "page draws", "pages draw") + " lost fonts with substitutes";
    if (a.decipheredFonts > 0)
        text += ", " + Plural(a.decipheredFonts, "page draws", "pages draw") +
                " lost fonts whose codes were learnt from their text";
    if (a.textLost > 0) text += ", " + Plural(a.textLost, "page shows", "pages show") + " text that could not be read";
    if (a.fromOrphanContent > 0)
        text += ", " + Plural(a.fromOrphanContent, "page was", "pages were") + " made from content whose page was lost";
    if (a.withoutContent > 0) text += ", " + Plural(a.withoutContent, "page has", "pages have") + " no content left";
    if (a.lostResources > 0)
        text += ", " + Plural(a.lostResources, "page lacks", "pages lack") + " images or fonts that were lost";
    if (a.damagedContent > 0)
        text += ", " + Plural(a.damagedContent, "page has", "pages have") + " content that is damaged or cut short";
    if (a.unchecked > 0)
        text += ", " + Plural(a.unchecked, "page was", "pages were") + " not checked (the rescue was stopped)";
    // The source's page count is added only when it is known and exceeds the pages written.
    if (a.sourcePages && *a.sourcePages > a.written)
        text += "; the damaged file had " + Plural(*a.sourcePages, "page", "pages");
    return text + ".";
}

std::string SingleFileMessage(const FileSaveResult& file, const SaveRunSummary& summary)
{
    const std::string name = file.m_strSource.filename().string();
    switch (file.m_status) {
    case Status::Recovered: {
        // Pages the preview could not draw are no full success: said here
        // as on the preview page.
        const int notDrawn = summary.m_nPreviewPagesNotDrawn;
        std::string text = kTextSaveCompleted;
        if (IsPartial(file)) {
            text = "The repaired PDF file has been saved, but it was recovered only in part: " +
                   DescribeMissing(file.m_account);
        } else if (notDrawn > 0) {
            text = "The repaired PDF file has been saved, but " + FormatInt(notDrawn) + " of its " +
                   Plural(summary.m_nPreviewPages, "page", "pages") +
                   (notDrawn == 1 ? " could not be drawn in the preview; it may be blank or incomplete."
                                  : " could not be drawn in the preview; they may be blank or incomplete.");
        }
        // Extraction notes follow even a full success, each on its own line and made a sentence.
        for (const std::string& note : file.m_vecNotes) {
            text += '\n';
            text += Sentence(note);
        }
        return text;
    }
    case Status::Failed:
        // A no-page failure is checked before the folder case. Its output file stays, so images
        // extracted from it are reported in the images folder beside that file.
        if (file.m_bNoPage) {
            std::string text = Sentence(file.m_strReason);
            if (file.m_nImagesSaved > 0) {
                text += '\n';
                text += Plural(file.m_nImagesSaved, "image was", "images were");
                text += " saved in \"";
                text += (file.m_strOutputFile.parent_path() / kImagesFolderName).string();
                text += "\".";
            }
            return text;
        }
        if (file.m_bFolderNotWritable)
            return std::string("The repaired PDF file could not be saved: ") + Clause(file.m_strReason) +
                   ". Choose another folder.";
        if (file.m_strReason.empty()) return std::string("Recovery of the PDF file \"") + name + "\" failed.";
        return std::string("Recovery of the PDF file \"") + name + "\" failed: " + Clause(file.m_strReason) + ".";
    // Both end the switch and fall through to the stopped text below it.
    case Status::Stopped:
    case Status::NotStarted:
        break;
    }
    return std::string("Recovery of the PDF file \"") + name + "\" was stopped; no repaired file was saved.";
}

// A failure's reason without the file's path, which its line starts with.
std::string ReasonWithoutPath(const FileSaveResult& file)
{
    // A no-page failure gets a fixed phrase instead of its stored reason.
    if (file.m_bNoPage) return "no page could be recovered";
    return Clause(file.m_strReason);
}

}  // namespace

// The success count leaves out partial files. For example, five files with four recovered (one of
// them partial) and one failed give "3 of 5 PDF files have been recovered successfully. 1 was
// recovered in part (some pages are incomplete). 1 failed." The verb "has" or "have" agrees with
// the total.
std::string ListHeadline(const SaveRunSummary& summary)
{
    const int total = static_cast<int>(summary.m_vecFiles.size());
    const int recovered = summary.Recovered();
    const int failed = summary.Failed();
    const int unfinished = summary.NotFinished();

    int partial = 0;
    for (const FileSaveResult& file : summary.m_vecFiles) partial += IsPartial(file);

    std::string text = FormatInt(recovered - partial);
    text += " of ";
    text += Plural(total, "PDF file", "PDF files");
    text += total == 1 ? " has" : " have";
    text += " been recovered successfully.";
    if (partial > 0) {
        text += ' ';
        text += FormatInt(partial);
        text += partial == 1 ? " was" : " were";
        text += " recovered in part (some pages are incomplete).";
    }
    if (failed > 0) {
        text += ' ';
        text += FormatInt(failed);
        text += " failed.";
    }
    if (unfinished > 0) {
        text += ' ';
        text += FormatInt(unfinished);
        text += unfinished == 1 ? " was" : " were";
        text += " not recovered because the process was stopped.";
    }
    // The location line counts partial files too. An empty SavedFolder means the outputs do not
    // share one folder, which is worded as beside their sources.
    if (recovered > 0) {
        const fs::path where = SavedFolder(summary);
        text += recovered == 1 ? "\nThe repaired file was saved " : "\nThe repaired files were saved ";
        text += where.empty() ? std::string("beside their source files.") : "in \"" + where.string() + "\".";
    }
    return text;
}

// There are up to three sections, always in the order failed, partial, notes. Each heading is
// written only before its first entry, and each entry ends in a newline. The last newline is
// removed, so the result has no trailing break and is empty when nothing applies.
std::string ComposeSaveDetails(const SaveRunSummary& summary)
{
    std::string text;
    // Each failed file once, its path once, every one of them.
    for (const FileSaveResult& file : summary.m_vecFiles) {
        if (file.m_status != Status::Failed) continue;
        if (text.empty()) text += "Failed files:\n";
        text += file.m_strSource.string();
        const std::string reason = ReasonWithoutPath(file);
        if (!reason.empty()) text += ": " + reason;
        text += '\n';
    }
    // Each file recovered in part once, with what is missing of it.
    bool partial = false;
    for (const FileSaveResult& file : summary.m_vecFiles) {
        if (!IsPartial(file)) continue;
        if (!partial) text += "Recovered in part:\n";
        partial = true;
        text += file.m_strSource.string() + ": " + DescribeMissing(file.m_account) + '\n';
    }
    bool notes = false;
    // Notes come only from recovered files, each prefixed with its source path and trimmed by
    // Clause.
    for (const FileSaveResult& file : summary.m_vecFiles) {
        if (file.m_status != Status::Recovered) continue;
        for (const std::string& note : file.m_vecNotes) {
            if (!notes) text += "Notes:\n";
            notes = true;
            text += file.m_strSource.string() + ": " + Clause(note) + '\n';
        }
    }
    // Removes the newline after the last entry; an empty text is left alone.
    if (!text.empty()) text.pop_back();
    return text;
}

fs::path SavedFolder(const SaveRunSummary& summary)
{
    fs::path where;
    for (const FileSaveResult& file : summary.m_vecFiles) {
        if (file.m_status != Status::Recovered) continue;
        // One file: the folder it is in; a list: the folder of their folders.
        const fs::path folder = summary.m_bList ? file.m_strOutputFile.parent_path().parent_path()
                                                : file.m_strOutputFile.parent_path();
        if (where.empty())
            where = folder;
        else if (where != folder)
            return {};
    }
    return where;
}

namespace {

std::string ListMessage(const SaveRunSummary& summary)
{
    const std::string details = ComposeSaveDetails(summary);
    // The headline and the details are joined by one newline, and the details are left out when
    // empty.
    return details.empty() ? ListHeadline(summary) : ListHeadline(summary) + "\n" + details;
}

}  // namespace

std::string ListFileLabel(int index, int total, const fs::path& source)
{
    // The index is zero-based and shown plus one: index 1 of 5 reads "File 2 of 5".
    return std::string("File ") + FormatInt(index + 1) + " of " + FormatInt(total) + ": " + source.filename().string();
}

std::string ComposeSaveMessage(const SaveRunSummary& summary)
{
    // With no files there is a fixed text. A single-file run reads only the first result.
    if (summary.m_vecFiles.empty()) return "No PDF file was selected.";
    if (summary.m_bList) return ListMessage(summary);
    return SingleFileMessage(summary.m_vecFiles.front(), summary);
}

}  // namespace kavero
