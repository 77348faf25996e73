// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/job_commands.h"

#include "cli/report.h"
#include "cli/terminal.h"

#include "jobs/output_names.h"
#include "jobs/preview_job.h"
#include "jobs/save_job.h"
#include "platform/scratch_folders.h"
#include "pdflib/pdf_mgmt.h"
#include "platform/run_state.h"
#include "platform/temp_file.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <thread>

namespace kavero {

namespace fs = std::filesystem;
using cli::InterruptAsStop;
using cli::StderrIsTerminal;

namespace {

// Exit codes: 0 when every file was recovered, 1 when none was or the command could not run, 2 for
// a usage mistake, and 3 when some but not all files were recovered.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPartial = 3;
// The number of '#' and '-' cells between the bar's brackets.
constexpr int kBarWidth = 40;

int UsageError(const char* command, const std::string& message)
{
    // Prefixes the message with the command's name and returns the usage code, so callers can
    // write return UsageError(...).
    std::fprintf(stderr, "kavero-pdf-recovery %s: %s\n", command, message.c_str());
    return kExitUsage;
}

int TerminalColumns()
{
    return ConsoleColumns();
}

// Cuts text to at most width bytes without splitting a UTF-8 sequence.
std::string Fit(std::string text, std::size_t width)
{
    // Steps back while the byte at cut is a continuation byte, so a split character is dropped
    // whole. "é" is C3 A9, and width 1 finds A9 at index 1, so the result is empty. text[cut] is
    // valid because the size exceeds width.
    if (text.size() <= width) return text;
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

// The headless page: a progress line on stderr (when wanted) made of the
// main bar, the list label and the status label; messages are kept for the
// caller; thumbnails go to a callback.
class TerminalJobPage final : public IJobPage {
public:
    TerminalJobPage(bool drawProgress, int statusLabel, int listLabel)
        : m_bDraw(drawProgress), m_nStatusLabel(statusLabel), m_nListLabel(listLabel), m_nColumns(drawProgress ? TerminalColumns() : 80)
    {
    }
    // Erases a drawn progress line, so later output starts on a clean line.
    ~TerminalJobPage() override { ClearLine(); }

    // Called by ThumbnailsAdd with each thumbnail's 0-based index; it may be left empty.
    std::function<void(int index, const QImage& image)> onThumbnail;

    void ShowControl(int id, bool show) override
    {
        // Hiding the main bar erases the line, and every other control is ignored.
        if (id == IDC_JOB_PROGRESS && !show) ClearLine();
    }
    void EnableControl(int, bool) override {}
    void SetControlText(int id, const std::string& text) override
    {
        // Every text is kept for Text(). Only the two labels shown on the line cause a redraw, and
        // that redraw happens even when the percent is unchanged.
        m_allTexts[id] = text;
        if (id != m_nStatusLabel && id != m_nListLabel) return;
        m_texts[id] = text;
        Redraw(true);
    }
    void SetProgressRange(int id, int lower, int upper) override
    {
        m_ranges[id] = {lower, upper};
        m_filter.Forget(id);
        // The stored position is now measured against the new range, so the percent may change.
        Redraw(false);
    }
    void SetProgressPos(int id, int pos) override
    {
        if (!m_filter.Pass(id, pos)) return;  // engine B reports once per line
        m_positions[id] = pos;
        Redraw(false);
    }
    // The list is only counted. The preview command reads this count as the number of named
    // images.
    void ListDeleteAllItems(int) override { m_nItems = 0; }
    void ListInsertItem(int, int, const std::string&, int) override { ++m_nItems; }
    int ListItemCount(int) override { return m_nItems; }
    void ListAttachThumbnails(int) override {}
    void ThumbnailsClear() override { m_nThumbnails = 0; }
    int ThumbnailsAdd(const QImage& image) override
    {
        // The index is taken before the increment, so thumbnails are numbered 0, 1, 2 and so on.
        const int index = m_nThumbnails++;
        if (onThumbnail) onThumbnail(index, image);
        return index;
    }
    int ThumbnailsCount() override { return m_nThumbnails; }
    MessageAnswer ShowMessageBox(const std::string& text, MessageButtons, MessageKind) override
    {
        // Messages are collected for the caller and always answered Ok, so a job never waits for a
        // reply.
        m_vecMessages.push_back(text);
        return MessageAnswer::Ok;
    }

    const std::vector<std::string>& Messages() const { return m_vecMessages; }
    // The last text the job gave a control (a label it does not draw, too).
    std::string Text(int id) const
    {
        const auto it = m_allTexts.find(id);
        // Gives an empty string for a control that never received text.
        return it == m_allTexts.end() ? std::string() : it->second;
    }
    void ClearLine()
    {
        if (m_bDrawn) {
            // \r returns to column 0 and ESC [K erases to the end of the line. m_strLine is
            // cleared so the next Redraw writes even an identical line.
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            m_bDrawn = false;
            m_strLine.clear();
        }
    }

private:
    int Percent(int bar) const
    {
        auto r = m_ranges.find(bar);
        auto p = m_positions.find(bar);
        if (r == m_ranges.end() || p == m_positions.end()) return 0;
        // The arithmetic is done in long long so the difference of two ints cannot overflow. Range
        // 0 to 200 with position 50 gives 25, an empty or reversed range gives 0, and clamp keeps
        // positions outside the range between 0 and 100.
        const long long span = static_cast<long long>(r->second.second) - r->second.first;
        if (span <= 0) return 0;
        const long long done = static_cast<long long>(p->second) - r->second.first;
        return static_cast<int>(std::clamp(done * 100 / span, 0LL, 100LL));
    }

    void Redraw(bool textChanged)
    {
        if (!m_bDraw) return;
        const int percent = Percent(IDC_JOB_PROGRESS);
        // Progress updates that leave the whole percent unchanged write nothing, while a label
        // change always rebuilds the line.
        if (!textChanged && percent == m_nPercent) return;
        m_nPercent = percent;
        std::string line = "[";
        // At 37%, filled is 37 * 40 / 100 = 14, so 14 '#' and 26 '-' are drawn.
        const int filled = percent * kBarWidth / 100;
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
        char number[16];
        // %3d keeps the field width fixed, so the labels after it do not shift as the number grows
        // from "  5%" to "100%".
        std::snprintf(number, sizeof number, "] %3d%% ", percent);
        line += number;
        if (auto it = m_texts.find(m_nListLabel); it != m_texts.end() && !it->second.empty()) line += it->second + "  ";
        if (auto it = m_texts.find(m_nStatusLabel); it != m_texts.end()) line += it->second;
        // Keeping the line below the full width keeps the cursor off the last column, where
        // terminals may wrap to a new line.
        line = Fit(line, static_cast<std::size_t>(m_nColumns - 1));
        if (line == m_strLine) return;
        m_strLine = line;
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        m_bDrawn = true;
    }

    bool m_bDraw;
    int m_nStatusLabel;
    int m_nListLabel;
    int m_nColumns;
    bool m_bDrawn = false;
    // Starts at -1 so the first computed percent never matches.
    int m_nPercent = -1;
    std::string m_strLine;
    CProgressFilter m_filter;
    std::map<int, std::string> m_texts;
    std::map<int, std::string> m_allTexts;
    std::map<int, std::pair<int, int>> m_ranges;
    std::map<int, int> m_positions;
    int m_nItems = 0;
    int m_nThumbnails = 0;
    std::vector<std::string> m_vecMessages;
};

// The number of cores, 1 when unknown.
int DefaultJobs()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown. Larger counts are capped at 1024.
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 1024u));
}

// A --jobs value: a whole number of at least 1 (more than the list's files
// just means one thread per file); 0 when it is not one.
int ParseJobs(const std::string& text)
{
    // At most six digits keeps n at 999999 or less, so it cannot overflow. A sign, a space or "0"
    // gives 0, which the caller rejects.
    if (text.empty() || text.size() > 6) return 0;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The library's console output is noise here: the jobs report what matters.
void QuietLibrary()
{
    CPDFMgmtcls::SetTraceOutput(false);
    CPDFMgmtcls::SetErrorOutput(false);
}

struct CommonOptions {
    // mode is 0 until ParseArgs sets 1 for standard or 2 for advanced.
    int mode = 0;
    bool quiet = false;
    bool rescue = true;
    std::vector<std::string> inputs;
};

// Parses the options shared by both commands and hands the others to extra;
// returns an error text, empty on success.
std::string ParseArgs(const std::vector<std::string>& args, CommonOptions& options,
                      const std::function<std::string(const std::string&, const std::function<bool(std::string&)>&)>& extra)
{
    std::string mode;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next word by advancing i, so that word is never taken as an input. It
        // returns false when no word is left.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--mode") {
            if (!value(mode)) return "--mode needs a value";
        } else if (a.rfind("--mode=", 0) == 0) {
            mode = a.substr(7);
        } else if (a == "--quiet" || a == "-q") {
            options.quiet = true;
        } else if (a == "--no-rescue") {
            options.rescue = false;
        } else if (a == "--") {
            // After "--" every remaining word is an input, even one that starts with '-'.
            options.inputs.insert(options.inputs.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            const std::string error = extra(a, value);
            if (!error.empty()) return error;
        } else {
            options.inputs.push_back(a);
        }
    }
    // The mode is checked after all words are read, so --mode can appear anywhere, and a repeated
    // --mode keeps the last value.
    if (mode.empty()) return "--mode standard or --mode advanced is needed";
    if (mode == "standard") {
        options.mode = 1;
    } else if (mode == "advanced") {
        options.mode = 2;
    } else {
        return "unknown mode '" + mode + "' (use standard or advanced)";
    }
    return {};
}

}  // namespace

int RunRepairJobsCommand(const std::vector<std::string>& args)
{
    CommonOptions options;
    std::string destination;
    bool haveDestination = false, besideSource = false, images = false, text = false;
    std::string reportFile, filesFrom;
    int jobs = DefaultJobs();
    const std::string error =
        ParseArgs(args, options, [&](const std::string& a, const std::function<bool(std::string&)>& value) -> std::string {
            if (a == "--dest") {
                if (!value(destination)) return "--dest needs a folder";
                haveDestination = true;
            } else if (a.rfind("--dest=", 0) == 0) {
                destination = a.substr(7);
                haveDestination = true;
            } else if (a == "--beside-source") {
                besideSource = true;
            } else if (a == "--images") {
                images = true;
            } else if (a == "--text") {
                text = true;
            } else if (a == "--report") {
                if (!value(reportFile)) return "--report needs a file name";
            } else if (a.rfind("--report=", 0) == 0) {
                reportFile = a.substr(9);
            } else if (a == "--files-from") {
                if (!value(filesFrom)) return "--files-from needs a file name (or -)";
            } else if (a.rfind("--files-from=", 0) == 0) {
                filesFrom = a.substr(13);
            } else if (a == "--jobs" || a == "-j" || a.rfind("--jobs=", 0) == 0) {
                std::string number;
                if (a == "--jobs" || a == "-j") {
                    if (!value(number)) return "--jobs needs a number of files";
                } else {
                    number = a.substr(7);
                }
                jobs = ParseJobs(number);
                // "0", "-3" and "1000000" are all rejected by ParseJobs.
                if (jobs < 1) return "--jobs needs a whole number of 1 or more, not '" + number + "'";
            } else {
                return "unknown option '" + a + "'";
            }
            return {};
        });
    if (!error.empty()) return UsageError("repair", error);
    if (haveDestination && besideSource) return UsageError("repair", "--dest and --beside-source exclude each other");
    if (!haveDestination && !besideSource) return UsageError("repair", "--dest DIR or --beside-source is needed");
    // The list is read only after the options are valid. A read failure exits with 1 rather than
    // the usage code.
    if (!filesFrom.empty() && !cli::ReadFileList(filesFrom, options.inputs)) {
        std::fprintf(stderr, "kavero-pdf-recovery repair: the list '%s' cannot be read\n", filesFrom.c_str());
        return kExitFailed;
    }
    if (options.inputs.empty()) return UsageError("repair", "no input file given");
    std::error_code ec;
    // The error_code overload does not throw, and any error counts as a missing folder.
    if (haveDestination && (destination.empty() || !fs::is_directory(destination, ec)))
        return UsageError("repair", "the destination folder '" + destination + "' does not exist");

    SaveJobInput input;
    input.m_nMode = options.mode;
    input.m_nPageSelectionKind = options.inputs.size() > 1 ? 2 : 1;
    input.m_strSourceFile = options.inputs.front();
    for (const std::string& name : options.inputs) input.m_vecSourceFiles.emplace_back(name);
    input.m_bBesideSource = besideSource;
    input.m_bSaveImages = images;
    input.m_bSaveText = text;
    input.m_strDestination = destination;
    input.m_nJobs = jobs;
    input.m_bRescue = options.rescue;

    QuietLibrary();
    SaveRunSummary summary;
    {
        // The block ends the page before any result is printed, and its destructor clears the
        // progress line first.
        TerminalJobPage page(!options.quiet && StderrIsTerminal(), IDC_SAVE_STATUS, IDC_SAVE_LIST_LABEL);
        InterruptAsStop interrupt;
        SaveThreadProc(page, input, &summary);
    }

    const int total = static_cast<int>(summary.m_vecFiles.size());
    const int recovered = summary.Recovered();
    std::vector<cli::FileReport> reports;
    for (const FileSaveResult& file : summary.m_vecFiles) {
        cli::FileReport report;
        report.input = file.m_strSource.string();
        report.mode = options.mode == 1 ? "standard" : "advanced";
        report.pages = file.m_account;
        // For a recovered file the status comes from the page account, and the file's notes follow
        // the account's own notes.
        if (file.m_status == FileSaveResult::Status::Recovered) {
            report.status = report.pages.Status();
            report.output = file.m_strOutputFile.string();
            for (const std::string& note : file.m_vecNotes) report.pages.notes.push_back(note);
        } else {
            report.status = "failed";
            std::string why = file.m_strReason;
            // Any status other than Recovered or Failed means the run stopped first, and that
            // reason replaces the file's own reason.
            if (file.m_status != FileSaveResult::Status::Failed) why = "the run was stopped before this file was saved";
            // The reason goes first among the notes. An empty reason adds no note.
            if (!why.empty()) report.pages.notes.insert(report.pages.notes.begin(), why);
        }
        reports.push_back(std::move(report));
    }
    if (!options.quiet) {
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const FileSaveResult& file = summary.m_vecFiles[i];
            if (file.m_status != FileSaveResult::Status::Recovered) continue;
            // stdout is flushed before the stderr line, so the two streams appear in order on one
            // terminal.
            std::printf("%s -> %s\n", file.m_strSource.string().c_str(), file.m_strOutputFile.string().c_str());
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", cli::FormatStderrLine(reports[i]).c_str());
        }
    }
    // The report is written even with --quiet, and a failure to write it turns the exit code into
    // 1.
    if (!reportFile.empty() && !cli::WriteReportFile(reportFile, reports)) {
        std::fprintf(stderr, "kavero-pdf-recovery repair: the report '%s' could not be written\n", reportFile.c_str());
        return kExitFailed;
    }
    // allGood also requires that the run was not stopped. A stop affects where the message goes
    // but not the exit code below.
    const bool allGood = total > 0 && recovered == total && !summary.m_bStopped;
    bool notes = false;
    for (const FileSaveResult& file : summary.m_vecFiles) notes = notes || !file.m_vecNotes.empty();
    // The message is printed to stdout when all files succeeded with no notes, and to stderr
    // otherwise. It is left out only with --quiet when all succeeded and no notes were made.
    if (!allGood || notes || !options.quiet)
        std::fprintf(allGood && !notes ? stdout : stderr, "%s\n", summary.m_strMessage.c_str());
    std::fflush(stdout);
    // 5 of 5 recovered gives 0, 0 of 5 gives 1, and 3 of 5 gives 3. With no files at all,
    // recovered is 0, so the result is 1.
    if (total > 0 && recovered == total) return kExitOk;
    if (recovered == 0) return kExitFailed;
    return kExitPartial;
}

int RunPreviewCommand(const std::vector<std::string>& args)
{
    CommonOptions options;
    std::string thumbnails;
    const std::string error =
        ParseArgs(args, options, [&](const std::string& a, const std::function<bool(std::string&)>& value) -> std::string {
            if (a == "--thumbnails") {
                if (!value(thumbnails)) return "--thumbnails needs a folder";
            } else if (a.rfind("--thumbnails=", 0) == 0) {
                thumbnails = a.substr(13);
            } else {
                return "unknown option '" + a + "'";
            }
            return {};
        });
    if (!error.empty()) return UsageError("preview", error);
    if (thumbnails.empty()) return UsageError("preview", "--thumbnails DIR is needed");
    if (options.inputs.size() != 1) return UsageError("preview", "exactly one input file is needed");

    const fs::path source = options.inputs.front();
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined counts as missing.
    if (!fs::is_regular_file(source, ec)) {
        std::fprintf(stderr, "kavero-pdf-recovery preview: cannot open input '%s'\n", source.string().c_str());
        return kExitFailed;
    }
    const fs::path folder(thumbnails);
    // The error from create_directories is not checked. The is_directory test below decides
    // whether the folder is usable.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "kavero-pdf-recovery preview: cannot create the folder '%s'\n", thumbnails.c_str());
        return kExitFailed;
    }

    // A private work folder: two previews at once must not empty each other's.
    // It goes with this process, also when a signal ends it; folders of
    // earlier runs that ended without their clean-up go first.
    RemoveStaleScratchFolders(UserTempFolder(), kPreviewScratchPrefix);
    const CScratchFolder scratch(UserTempFolder(), kPreviewScratchPrefix);
    const fs::path work = scratch.Path();
    if (work.empty() || !fs::is_directory(work, ec)) {
        std::fprintf(stderr, "kavero-pdf-recovery preview: cannot create a work folder\n");
        return kExitFailed;
    }

    QuietLibrary();
    int written = 0;
    bool writeFailed = false;
    int named = 0;
    std::string countLine;
    PreviewJobOutput output;
    {
        TerminalJobPage page(!options.quiet && StderrIsTerminal(), IDC_PREVIEW_STATUS, 0);
        page.onThumbnail = [&](int index, const QImage& image) {
            // Each thumbnail is saved as Image<index>.png. written becomes the highest saved index
            // plus one, and a failed save is recorded while the run goes on.
            const fs::path file = folder / ("Image" + std::to_string(index) + ".png");
            if (image.save(QString::fromStdString(file.string()), "PNG")) {
                written = std::max(written, index + 1);
            } else {
                writeFailed = true;
            }
        };
        InterruptAsStop interrupt;
        PreviewJobInput input;
        input.m_strSourceFile = source;
        input.m_nMode = options.mode;
        input.m_strWorkFolder = work;
        input.m_bRescue = options.rescue;
        PreviewThreadProc(page, input, output);
        // The count is read before the page is destroyed at the end of the block.
        named = page.ListItemCount(IDC_PREVIEW_LIST);
        // The page's count line: the number, and the pages that could not
        // be drawn when there were any.
        countLine = named > 0 ? page.Text(IDC_PREVIEW_COUNT) : std::string();
    }
    // Thumbnails made but not listed (a stop before they were named) are not
    // part of the result.
    for (int i = named; i < written; ++i) fs::remove(folder / ("Image" + std::to_string(i) + ".png"), ec);

    // Without the page's count text, the line shows the plain number of named images.
    if (countLine.empty()) countLine = std::to_string(named);
    std::printf("Total images found: %s\n", countLine.c_str());
    std::fflush(stdout);
    // A failed thumbnail write exits with 1 even when images were named, after the count line has
    // been printed.
    if (writeFailed) {
        std::fprintf(stderr, "kavero-pdf-recovery preview: some thumbnails could not be written to '%s'\n",
                     thumbnails.c_str());
        return kExitFailed;
    }
    if (named == 0 && !output.m_strNothingRecovered.empty())
        std::fprintf(stderr, "kavero-pdf-recovery preview: %s\n", output.m_strNothingRecovered.c_str());
    // Success requires at least one named image.
    return named > 0 ? kExitOk : kExitFailed;
}

}  // namespace kavero
