// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/batch_repair.h"

#include "cli/batch_report.h"
#include "cli/report.h"
#include "cli/sha256.h"
#include "cli/shard.h"
#include "cli/terminal.h"
#include "jobs/recovery_run.h"
#include "jobs/source_check.h"
#include "platform/durable_file.h"
#include "platform/file.h"
#include "platform/run_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace kavero::cli {

namespace fs = std::filesystem;

namespace {

// Exit codes of the batch commands. RunBatchRepair returns kExitOk only when nothing failed and
// every selected file was finished, kExitFailed when the report could not be written or not one
// file succeeded, and kExitSome for a mix. kExitUsage is for bad words on the command line.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSome = 3;

struct BatchLimits {
    // Input bytes of the files in progress together: the engines hold
    // about their input's size, so this bounds their sum (a larger file
    // runs alone).
    static constexpr std::uint64_t kBytesInProgress = std::uint64_t{1} << 30;
    // Messages of one kind (repeats, unreadable report lines) printed
    // before the rest are only counted: a million-name list must not flood.
    static constexpr int kMessagesShown = 20;
    // Entries of one output folder looked at for temporary files that a
    // killed run left; a larger folder is only partly swept.
    static constexpr std::uint64_t kSweepEntries = 1'000'000;
    // Names read from a --files-from or --files0-from list.
    static constexpr std::size_t kMaxListNames = 100'000'000;
};

// Temporary outputs are named this prefix, the host, "-", the process id, the run's random part
// and a serial, so PartSweeper can tell a dead run's leftovers by prefix and pid.
constexpr const char* kPartPrefix = ".kavero-part-";

// Prints the message with a pointer to --help and returns kExitUsage, so a caller can write
// `return UsageError(...)`.
int UsageError(const char* command, const std::string& message)
{
    std::fprintf(stderr, "kavero-pdf-recovery %s: %s\nTry 'kavero-pdf-recovery --help'.\n", command, message.c_str());
    return kExitUsage;
}

// Counts messages of one kind and prints the first few.
class MessageLimiter {
public:
    // The tail line is printed by the destructor, so a limiter's scope decides where in the output
    // "... and N more" appears. With 25 calls to Say, 20 lines are printed and the destructor adds
    // "... and 5 more".
    MessageLimiter(const char* command, std::string what) : m_command(command), m_what(std::move(what)) {}
    ~MessageLimiter()
    {
        if (m_count > BatchLimits::kMessagesShown)
            std::fprintf(stderr, "kavero-pdf-recovery %s: ... and %llu more %s\n", m_command,
                         static_cast<unsigned long long>(m_count - BatchLimits::kMessagesShown), m_what.c_str());
    }
    void Say(const std::string& text)
    {
        // Counting goes on after the limit, so the destructor's tally covers every call, not just
        // the printed ones.
        if (++m_count <= BatchLimits::kMessagesShown)
            std::fprintf(stderr, "kavero-pdf-recovery %s: %s\n", m_command, text.c_str());
    }

private:
    const char* m_command;
    std::string m_what;
    std::uint64_t m_count = 0;
};

// SIGTERM (what a batch scheduler sends first when it cancels a task) stops
// the run the way Ctrl-C does: the files in progress are dropped, their
// temporary files removed.
std::atomic<int>* g_runFlag = nullptr;
extern "C" void OnTerminate(int)
{
    // Only an atomic store is made here, as is fit inside a signal handler; workers see it through
    // Running() and stop taking files.
    if (g_runFlag) g_runFlag->store(0);
}

class TerminateAsStop {
public:
    TerminateAsStop()
    {
        // The pointer is set before the handler is installed; otherwise a SIGTERM arriving in
        // between would find it null and be lost.
        g_runFlag = &RunState().m_nProcessRunning;
        m_old = std::signal(SIGTERM, OnTerminate);
    }
    ~TerminateAsStop()
    {
        // The earlier handler is put back only when installing ours succeeded, since m_old keeps
        // SIG_ERR otherwise.
        if (m_old != SIG_ERR) std::signal(SIGTERM, m_old);
    }

private:
    void (*m_old)(int) = SIG_ERR;
};

// Only the value 1 means go on: SIGTERM, Ctrl-C and a failed report write all set it to 0.
bool Running() { return RunState().m_nProcessRunning.load() == 1; }

// A readable form of a name for messages: bytes that would break the
// line are escaped.
std::string Shown(const std::string& name)
{
    // JsonQuote's result is taken without its first and last characters, its enclosing quotes,
    // leaving the escaped text. A name with a newline prints as `a\nb` on one line.
    const std::string quoted = JsonQuote(name);
    return quoted.substr(1, quoted.size() - 2);
}

// Filled by ParseOptions. --resume, --files-from and --files0-from may repeat, so they collect in
// vectors. jobs stays 0 when not given and is chosen from the hardware later, and rescue is on
// unless --no-rescue.
struct Options {
    std::string mode;
    std::string destTree;
    std::string root;
    std::string shard;
    std::vector<std::string> resume;
    bool hash = false;
    std::string report;
    int jobs = 0;
    bool quiet = false;
    bool rescue = true;
    std::vector<std::string> filesFrom;
    std::vector<std::string> files0From;
    std::vector<std::string> inputs;
};

int ParseJobs(const std::string& text)
{
    // Only 1 to 6 decimal digits are accepted, so the value stays below 1,000,000 and cannot
    // overflow an int. "8" gives 8, while "-1", "4x" and "1234567" give 0. The caller rejects 0
    // along with those.
    if (text.empty() || text.size() > 6) return 0;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// An error text, empty when the words are good.
std::string ParseOptions(const std::vector<std::string>& args, Options& o)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string name = a, value;
        bool inlineValue = false;
        if (a.rfind("--", 0) == 0) {
            // "--name=value" is split at the first '=', so "--root=a=b" gives the value "a=b".
            // Short forms such as "-j" are matched against the whole word instead.
            if (const std::size_t eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inlineValue = true;
            }
        }
        // With an inline value nothing more is consumed; otherwise the next word becomes the
        // value, even one that starts with "-". A missing next word returns the error text.
        auto take = [&](const char* what) -> std::string {
            if (inlineValue) return {};
            if (i + 1 >= args.size()) return name + " needs " + what;
            value = args[++i];
            return {};
        };
        std::string error;
        if (name == "--mode") {
            error = take("a value");
            o.mode = value;
        } else if (name == "--dest-tree") {
            error = take("a folder");
            o.destTree = value;
        } else if (name == "--root") {
            error = take("a folder");
            o.root = value;
        } else if (name == "--shard") {
            error = take("K/N or slurm");
            o.shard = value;
        } else if (name == "--resume") {
            error = take("a report file");
            o.resume.push_back(value);
        } else if (name == "--hash" && !inlineValue) {
            o.hash = true;
        } else if (name == "--report") {
            error = take("a file name");
            o.report = value;
        } else if (name == "--files-from") {
            error = take("a file name (or -)");
            o.filesFrom.push_back(value);
        } else if (name == "--files0-from") {
            error = take("a file name (or -)");
            o.files0From.push_back(value);
        } else if (name == "--jobs" || a == "-j") {
            error = take("a number of files");
            if (error.empty()) {
                o.jobs = ParseJobs(value);
                if (o.jobs < 1) error = "--jobs needs a whole number of 1 or more, not '" + value + "'";
            }
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "--no-rescue") {
            o.rescue = false;
        } else if (name == "--output" || a == "-o" || name == "--dest" || a == "--beside-source" || a == "--images" ||
                   a == "--text") {
            error = name + " does not go with --dest-tree";
        } else if (a == "--") {
            // Everything after "--" is an input, even words that start with '-'.
            o.inputs.insert(o.inputs.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "'";
        } else {
            o.inputs.push_back(a);
        }
        if (!error.empty()) return error;
        // An empty value, as in "--root=" or "--report ''", is refused for these names; --mode is
        // checked below instead.
        if (value.empty() && (name == "--dest-tree" || name == "--root" || name == "--shard" || name == "--resume" ||
                              name == "--report" || name == "--files-from" || name == "--files0-from"))
            return name + " needs a value";
    }
    if (o.mode.empty()) return "--mode standard or --mode advanced is needed";
    if (o.mode != "standard" && o.mode != "advanced") return "unknown mode '" + o.mode + "' (use standard or advanced)";
    // The hash is only compared against reports read back, so without --resume it would be work
    // for nothing.
    if (o.hash && o.resume.empty()) return "--hash goes with --resume";
    return {};
}

// Reads a list file ("-": standard input) whole.
bool ReadAll(const std::string& path, std::string& bytes)
{
    std::ostringstream buffer;
    // "-" reads all of standard input. An empty list gives true with empty bytes, so the names
    // from it are simply none.
    if (path == "-") {
        buffer << std::cin.rdbuf();
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        buffer << in.rdbuf();
        if (in.bad()) return false;
    }
    bytes = buffer.str();
    return true;
}

std::optional<FileIdentity> IdentityOf(const fs::path& file, bool hash)
{
    // Any failure (size, time or hash) gives nullopt; the caller then neither resumes the file nor
    // repairs it, and Repair reports it as unreadable.
    std::error_code ec;
    FileIdentity id;
    id.size = static_cast<std::uint64_t>(fs::file_size(file, ec));
    if (ec) return std::nullopt;
    const fs::file_time_type time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    // In the Unix epoch, so that the report's times read as dates elsewhere.
    const auto system = std::chrono::file_clock::to_sys(time);
    // Nanoseconds since the Unix epoch, so the mtime_ns value in a report compares across runs and
    // machines.
    id.mtimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
    if (hash) {
        const std::optional<std::string> digest = Sha256OfFile(file);
        if (!digest) return std::nullopt;
        id.sha256 = *digest;
    }
    return id;
}

// Temporary files of runs on this machine whose process has gone (killed
// part-way) are removed; those of live processes and other machines stay.
class PartSweeper {
public:
    void Sweep(const fs::path& folder)
    {
        // The lock is held for the whole sweep, so a second thread asking for the same folder
        // waits until it is done. Each folder is swept at most once per run, since a repeat insert
        // fails.
        std::lock_guard lock(m_mutex);
        if (!m_swept.insert(folder.string()).second) return;
        const std::string mine = std::string(kPartPrefix) + m_host + "-";
        std::error_code ec;
        std::uint64_t seen = 0;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end && seen < BatchLimits::kSweepEntries;
             it.increment(ec), ++seen) {
            const std::string name = it->path().filename().string();
            if (name.rfind(mine, 0) != 0) continue;
            // The digits after "<prefix><host>-" are the pid; the current process's own files and
            // those of live processes are kept.
            const long pid = std::strtol(name.c_str() + mine.size(), nullptr, 10);
            if (pid == CurrentProcessId() || ProcessIsAlive(pid)) continue;
            std::error_code removeEc;
            fs::remove(it->path(), removeEc);
        }
    }
    const std::string& Host() const { return m_host; }

private:
    // Every character but letters, digits and '.' becomes '_', so the host part holds no '-'.
    // Without this, host "a" would take ".kavero-part-a-1-..." from a host named "a-1" for its own
    // and read 1 as the pid. The part is cut to 40 characters, and an empty name becomes "host".
    static std::string SafeHost()
    {
        std::string host = MachineName();
        for (char& c : host)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.')) c = '_';
        if (host.size() > 40) host.resize(40);
        return host.empty() ? std::string("host") : host;
    }
    std::mutex m_mutex;
    std::set<std::string> m_swept;
    std::string m_host = SafeHost();
};

// stopped marks a file dropped by a stop; such files are counted but get no report line. existing
// holds the target when its name was taken by other bytes, and identity feeds the size, mtime and
// hash fields of the line.
struct Outcome {
    FileReport report;
    bool stopped = false;
    bool reported = false;  // its report line is written already
    std::optional<std::string> existing;
    std::optional<FileIdentity> identity;
    double seconds = 0;
};

std::string RandomHex()
{
    // Two 32-bit draws give 16 hex digits, for which the 20-byte buffer has room with the
    // terminator.
    std::random_device device;
    char text[20];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

// Whether two files hold the same bytes (the engines write the same output
// for the same input).
bool SameBytes(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    // Sizes are compared first, so files of different length never get read. Two empty files
    // compare equal, because both streams reach eof on the first read.
    const auto size = fs::file_size(a, ec);
    if (ec || fs::file_size(b, ec) != size || ec) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bufferX(1 << 16), bufferY(1 << 16);
    while (x && y) {
        x.read(bufferX.data(), static_cast<std::streamsize>(bufferX.size()));
        y.read(bufferY.data(), static_cast<std::streamsize>(bufferY.size()));
        if (x.gcount() != y.gcount() ||
            !std::equal(bufferX.begin(), bufferX.begin() + x.gcount(), bufferY.begin()))
            return false;
    }
    // Equal only when both streams ended cleanly together; a read error on either side counts as
    // different.
    return !x.bad() && !y.bad() && x.eof() && y.eof();
}

class BatchRun {
public:
    BatchRun(const Options& options, std::string cwd) : m_o(options), m_cwd(std::move(cwd)) {}

    Outcome RepairOne(const std::string& input, const std::optional<FileIdentity>& identity)
    {
        const auto start = std::chrono::steady_clock::now();
        Outcome out = Repair(input, identity, start);
        // A published outcome got its seconds before its report line was written, so they are kept
        // and the line and the outcome agree.
        if (!out.reported) out.seconds = Since(start);
        return out;
    }

    PartSweeper& Sweeper() { return m_sweeper; }
    // Called under the publishing lock right after an output took its name:
    // the caller writes the file's report line there.
    void OnPublished(std::function<void(Outcome&)> onPublished) { m_onPublished = std::move(onPublished); }

private:
    Outcome Failed(Outcome out, const std::string& why)
    {
        out.report.status = "failed";
        out.report.output.reset();
        // The reason goes first because the caller prints notes.front() for failed files.
        out.report.pages.notes.insert(out.report.pages.notes.begin(), why);
        return out;
    }

    static double Since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Outcome Repair(const std::string& input, const std::optional<FileIdentity>& identity,
                   std::chrono::steady_clock::time_point start)
    {
        // Steps in order: check the source, find its place in the tree, make the folder and sweep
        // it, run the engine into a temporary file, sync it, then give it its name under the lock.
        // Each early return leaves no temporary file behind.
        Outcome out;
        out.report.input = input;
        out.report.mode = m_o.mode;
        out.identity = identity;
        const fs::path source(input);
        if (const std::string problem = SourceFileProblem(source); !problem.empty()) return Failed(out, problem);
        if (!identity) return Failed(out, "the file cannot be read");
        std::string error;
        // The input's path relative to --root (or the current folder) decides its place under
        // --dest-tree; an input outside it fails here.
        const std::optional<std::string> relative = TreePath(input, m_o.root, m_cwd, error);
        if (!relative) return Failed(out, error);
        const fs::path target = fs::path(m_o.destTree) / *relative;
        std::error_code ec;
        const fs::path folder = target.parent_path();
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec)) return Failed(out, "the folder '" + folder.string() + "' cannot be made");
        m_sweeper.Sweep(folder);
        // Host, process, run id and serial together keep temporary names apart across machines,
        // containers, processes and threads sharing one output folder.
        const fs::path temp = folder / (std::string(kPartPrefix) + m_sweeper.Host() + "-" +
                                        std::to_string(CurrentProcessId()) + "-" + m_runId + "-" +
                                        std::to_string(m_serial++) + ".pdf");

        RecoveryOptions recovery;
        recovery.m_nMode = m_o.mode == "standard" ? 1 : 2;
        recovery.m_bRescue = m_o.rescue;
        std::string reason;
        bool ok = false;
        {
            CRecoveryRun run(source, recovery);
            // The stop check between Scan and Write spares a long write once a stop was asked for
            // during the scan.
            ok = run.Scan() && Running() && run.Write(temp);
            // The account, the error and the input's notes are copied out before the run leaves
            // scope at the end of the block.
            out.report.pages = run.Account();
            reason = run.LastError();
            for (const std::string& note : run.InputNotes()) out.report.pages.notes.push_back(note);
        }
        auto dropTemp = [&] {
            std::error_code removeEc;
            fs::remove(temp, removeEc);
        };
        // A stopped file is neither failed nor written to the report, so a later --resume repairs
        // it again.
        if (!Running()) {
            dropTemp();
            out.stopped = true;
            return out;
        }
        // A run that reports success but wrote no page is still a failure. The engine's reason is
        // used only when it failed and gave one.
        if (!ok || out.report.pages.written == 0) {
            dropTemp();
            return Failed(out, !ok && !reason.empty() ? reason : "no page could be recovered from '" + input + "'");
        }
        // On the disk before it takes its name: a crash never leaves a
        // named output that is empty.
        if (!SyncToDisk(temp)) {
            dropTemp();
            return Failed(out, "the output could not be written to the disk in '" + folder.string() + "'");
        }
        // Named and reported under one lock, so that a kill between the
        // two is a matter of microseconds; and an output that is there
        // already with the same bytes (a run killed in between, or another
        // task on the same file) is this repair's, not a taken name.
        bool published = false;
        {
            // PublishFile does not overwrite. A taken name holding the same bytes, say from a run
            // killed between naming and reporting, counts as this repair's output.
            std::lock_guard lock(m_publishMutex);
            PublishResult result = PublishFile(temp, target, error);
            if (result == PublishResult::NameTaken && SameBytes(temp, target)) {
                result = PublishResult::Done;
                out.report.pages.notes.push_back("the same output was there already");
            }
            if (result == PublishResult::Done) {
                // The status comes from the page account (recovered or partial), and seconds is
                // set before the callback writes the line with it.
                out.report.status = out.report.pages.Status();
                out.report.output = target.string();
                out.seconds = Since(start);
                if (m_onPublished) m_onPublished(out);
                published = true;
            } else if (result == PublishResult::NameTaken) {
                // Another file's output, or an earlier repair of a changed input.
                out.report.status = "exists";
                out.existing = target.string();
                out.report.pages.notes.insert(out.report.pages.notes.begin(),
                                              "the output's name is taken by another file, which was left as it "
                                              "was");
            }
        }
        // The temporary file is removed on every path. After a publish, the folder is synced so
        // the new name lasts through a crash.
        if (published || out.existing) {
            dropTemp();
            if (published) SyncToDisk(folder);
            // Only a published outcome has its line written; an "exists" one is left to the
            // caller, which writes it.
            out.reported = published;
            return out;
        }
        dropTemp();
        return Failed(out, "the output '" + target.string() + "' could not be named: " + error);
    }

    const Options& m_o;
    std::string m_cwd;
    PartSweeper m_sweeper;
    std::mutex m_publishMutex;
    std::function<void(Outcome&)> m_onPublished;
    // Atomic because RepairOne is called from every worker thread at once.
    std::atomic<std::uint64_t> m_serial{0};
    // Containers may share a host name and a process id (1): a random part
    // keeps two of them from writing the same temporary file.
    std::string m_runId = RandomHex();
};

std::string FormatLine(const Outcome& out, bool hash)
{
    // FormatReportLine's object has its closing brace removed, the batch fields are appended and
    // the brace is closed again. seconds has three decimals, so 1.23456 becomes "1.235".
    std::string line = FormatReportLine(out.report);
    line.pop_back();  // the closing brace: the batch's own fields follow
    if (out.existing) line += ",\"existing\":" + JsonQuote(*out.existing);
    if (out.identity) {
        line += ",\"size\":" + std::to_string(out.identity->size);
        line += ",\"mtime_ns\":" + std::to_string(out.identity->mtimeNs);
        if (hash) line += ",\"sha256\":" + JsonQuote(out.identity->sha256);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", out.seconds);
    line += ",\"seconds\":" + std::string(seconds) + "}";
    return line;
}

bool ReadNames(const Options& o, std::vector<std::string>& names)
{
    // Names on the command line come first, then each --files-from list, then each --files0-from
    // list in order. One unreadable list stops the whole run before any repair.
    names = o.inputs;
    for (const std::string& list : o.filesFrom) {
        if (!ReadFileList(list, names)) {
            std::fprintf(stderr, "kavero-pdf-recovery repair: the list '%s' cannot be read\n", Shown(list).c_str());
            return false;
        }
    }
    for (const std::string& list : o.files0From) {
        std::string bytes;
        if (!ReadAll(list, bytes)) {
            std::fprintf(stderr, "kavero-pdf-recovery repair: the list '%s' cannot be read\n", Shown(list).c_str());
            return false;
        }
        for (std::string& name : SplitNulList(bytes)) names.push_back(std::move(name));
    }
    // The cap is checked after every list is read, so it bounds the names kept for the run, not
    // the reading.
    if (names.size() > BatchLimits::kMaxListNames) {
        std::fprintf(stderr, "kavero-pdf-recovery repair: the list names more than %zu files; split it\n",
                     BatchLimits::kMaxListNames);
        return false;
    }
    return true;
}

// The --resume reports; false when one cannot be read at all.
bool LoadResume(const Options& o, ResumeIndex& index)
{
    for (const std::string& path : o.resume) {
        std::ifstream in(path, std::ios::binary);
        std::error_code ec;
        if (!in) {
            // A --resume report that does not exist yet is only a note, so the same command works
            // for the first run and for later ones.
            if (!fs::exists(path, ec)) {
                std::fprintf(stderr, "kavero-pdf-recovery repair: note: the report '%s' does not exist yet; nothing to resume from it\n",
                             Shown(path).c_str());
                continue;
            }
            std::fprintf(stderr, "kavero-pdf-recovery repair: the report '%s' cannot be read\n", Shown(path).c_str());
            return false;
        }
        MessageLimiter bad("repair", "unreadable lines in '" + Shown(path) + "'");
        std::vector<ReportLine> lines;
        std::string error;
        // Unreadable lines are skipped with a message rather than failing the load; their files
        // are then repaired again. Only a failed read of the stream itself returns false.
        const bool read = ReadReport(
            in, lines,
            [&](std::uint64_t number, const std::string& why) {
                bad.Say("the report '" + Shown(path) + "', line " + std::to_string(number) + ": " + why +
                        "; skipped (its file is repaired again)");
            },
            error);
        if (!read) {
            std::fprintf(stderr, "kavero-pdf-recovery repair: the report '%s' cannot be read: %s\n", Shown(path).c_str(),
                         error.c_str());
            return false;
        }
        for (const ReportLine& line : lines) index.Add(line);
    }
    return true;
}

}  // namespace

bool WantsBatchRepair(const std::vector<std::string>& args)
{
    // Words after "--" are inputs, so a file named "--dest-tree" after it does not select the
    // batch path.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--dest-tree" || a.rfind("--dest-tree=", 0) == 0) return true;
    }
    return false;
}

int RunBatchRepair(const std::vector<std::string>& args)
{
    Options o;
    // Checked in order: options, folders, current folder, dest≠root, shard, names, resume reports
    // and report file. Each failure returns before any repair starts.
    if (const std::string error = ParseOptions(args, o); !error.empty()) return UsageError("repair", error);
    std::error_code ec;
    if (!fs::is_directory(o.destTree, ec))
        return UsageError("repair", "the destination folder '" + Shown(o.destTree) + "' does not exist");
    if (!o.root.empty() && !fs::is_directory(o.root, ec))
        return UsageError("repair", "the root folder '" + Shown(o.root) + "' does not exist");
    const std::string cwd = fs::current_path(ec).string();
    if (ec) {
        std::fprintf(stderr, "kavero-pdf-recovery repair: the current folder cannot be found\n");
        return kExitFailed;
    }
    // Without --root, inputs are placed relative to the current folder, so that folder is what
    // must differ from --dest-tree. If either path cannot be resolved, equivalent returns false
    // and the run goes on.
    if (fs::equivalent(o.destTree, o.root.empty() ? std::string(".") : o.root, ec))
        return UsageError("repair", "--dest-tree and --root are the same folder: the outputs would take the inputs' names");

    Shard shard;
    if (!o.shard.empty()) {
        std::string error;
        const std::optional<Shard> parsed = ParseShard(
            o.shard,
            [](const char* name) -> std::optional<std::string> {
                const char* value = std::getenv(name);
                return value ? std::optional<std::string>(value) : std::nullopt;
            },
            error);
        if (!parsed) return UsageError("repair", error);
        shard = *parsed;
    }

    std::vector<std::string> names;
    if (!ReadNames(o, names)) return kExitFailed;
    if (names.empty()) return UsageError("repair", "no input file given");
    std::vector<std::pair<std::string, std::uint64_t>> repeats;
    // Repeats are removed before the shard is selected, so a name listed twice is repaired once
    // and counted once.
    names = WithoutRepeats(names, repeats);
    {
        // Kept in its own block so the limiter's "and N more" line comes out before any repair
        // starts.
        MessageLimiter say("repair", "names listed more than once");
        for (const auto& [name, times] : repeats)
            say.Say("note: '" + Shown(name) + "' is listed " + std::to_string(times) + " times; it is repaired once");
    }
    const std::vector<std::string> mine = SelectShard(names, shard);

    ResumeIndex resume;
    if (!LoadResume(o, resume)) return kExitFailed;
    // Without --report, lines are appended to the first --resume report, so a resumed run adds to
    // the report it read; with neither, no report is written.
    const std::string reportPath = !o.report.empty() ? o.report : (o.resume.empty() ? std::string() : o.resume.front());
    CLineLog report;
    if (!reportPath.empty()) {
        std::string error;
        if (!report.Open(reportPath, error)) {
            std::fprintf(stderr, "kavero-pdf-recovery repair: the report '%s' cannot be written: %s\n",
                         Shown(reportPath).c_str(), error.c_str());
            return kExitFailed;
        }
    }

    // The flag is set before the handlers are installed. InterruptAsStop and TerminateAsStop put
    // back the old handlers when they leave scope at the end of this function.
    RunState().m_nProcessRunning = 1;
    InterruptAsStop interrupt;
    TerminateAsStop terminate;
    BatchRun run(o, cwd);
    // --jobs, or the hardware's thread count (treated as 1 when reported as 0), capped by the file
    // count and by 1024, and never below 1. With 16 threads and 3 files, 3 are used; with no
    // files, 1.
    const int threads = std::max(1, std::min<int>(o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
                                                  static_cast<int>(std::min<std::size_t>(mine.size(), 1024))));

    // Lock order: reportMutex is only taken inside mutex (line writes after a repair) or inside
    // the publishing lock (on publish), never the other way round, so the two paths cannot
    // deadlock.
    std::mutex mutex;  // the counters, the report, stderr
    std::condition_variable finishedOne;
    std::size_t next = 0;
    int inProgress = 0;
    std::uint64_t bytesInProgress = 0;
    std::uint64_t recovered = 0, partial = 0, failed = 0, exists = 0, skipped = 0, stopped = 0;
    std::atomic<bool> reportFailed{false};
    std::mutex reportMutex;  // the report file; taken after either of the others
    auto writeLine = [&](const Outcome& out) {
        std::lock_guard lock(reportMutex);
        // Once a write fails, later lines are dropped, and clearing the run flag makes every
        // worker stop taking files.
        if (!report.IsOpen() || reportFailed) return;
        if (!report.AppendLine(FormatLine(out, o.hash))) {
            reportFailed = true;
            RunState().m_nProcessRunning = 0;
            std::fprintf(stderr, "kavero-pdf-recovery repair: the report '%s' could not be written; stopping\n",
                         Shown(reportPath).c_str());
        }
    };
    run.OnPublished([&](Outcome& out) {
        writeLine(out);
        out.reported = true;
    });
    auto outputExists = [](const std::string& path) {
        std::error_code existsEc;
        // symlink_status counts a dangling link at the output's place as an output that is there.
        return fs::exists(fs::symlink_status(path, existsEc));
    };

    auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            std::uint64_t bytes = 0;
            {
                std::unique_lock lock(mutex);
                for (;;) {
                    // A stop or a failed report ends this worker as soon as it asks for work.
                    if (next >= mine.size() || !Running() || reportFailed) return;
                    std::error_code sizeEc;
                    bytes = static_cast<std::uint64_t>(fs::file_size(mine[next], sizeEc));
                    if (sizeEc) bytes = 0;
                    // A file starts when nothing else is running or when it fits the 1 GiB budget.
                    // With 600 MiB in progress, a 500 MiB file waits, and a 2 GiB file runs only
                    // alone.
                    if (inProgress == 0 || bytesInProgress + bytes <= BatchLimits::kBytesInProgress) break;
                    // The timed wait re-checks the stop flag and the budget every 50 ms even
                    // without a notify. The size is read again on each check.
                    finishedOne.wait_for(lock, std::chrono::milliseconds(50));
                }
                i = next++;
                ++inProgress;
                bytesInProgress += bytes;
            }
            const std::string& input = mine[i];
            // Done outside the lock, since hashing a large file takes long. A file whose identity
            // cannot be read is never taken as done.
            const std::optional<FileIdentity> identity = IdentityOf(input, o.hash);
            const bool done = identity && resume.Done(input, *identity, o.hash, outputExists);
            Outcome out;
            if (!done) {
                try {
                    // An exception from one repair makes only that file fail; the worker goes on
                    // with the next.
                    out = run.RepairOne(input, identity);
                } catch (...) {
                    out.report.input = input;
                    out.report.mode = o.mode;
                    out.report.status = "failed";
                    out.report.pages.notes.push_back("an unexpected error occurred");
                }
            }
            {
                std::lock_guard lock(mutex);
                --inProgress;
                // The same byte count that was added is taken off, even if the file changed size
                // meanwhile.
                bytesInProgress -= bytes;
                if (done) {
                    ++skipped;
                } else if (out.stopped) {
                    ++stopped;
                } else {
                    const std::string& status = out.report.status;
                    if (status == "recovered") ++recovered;
                    else if (status == "partial") ++partial;
                    else if (status == "exists") ++exists;
                    else ++failed;
                    // Failed and "exists" lines are written here; published ones were written
                    // under the publishing lock. Skipped and stopped files get no line.
                    if (!out.reported) writeLine(out);
                    if (status == "failed" || status == "exists") {
                        std::fprintf(stderr, "kavero-pdf-recovery repair: '%s': %s\n", Shown(input).c_str(),
                                     out.report.pages.notes.empty() ? status.c_str() : out.report.pages.notes.front().c_str());
                    } else if (!o.quiet) {
                        std::fprintf(stderr, "%s\n", FormatStderrLine(out.report).c_str());
                    }
                }
            }
            // Called after the lock is released, so workers waiting on the budget wake and
            // re-check.
            finishedOne.notify_all();
        }
    };
    // An exception leaving a thread's function would end the program, so it is swallowed and that
    // worker simply ends.
    auto guarded = [&work] {
        try {
            work();
        } catch (...) {
        }
    };
    std::vector<std::thread> helpers;
    // If a thread cannot be made, the run goes on with those it has. The calling thread also
    // works, so at least one worker always runs.
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(guarded);
        } catch (...) {
            break;
        }
    }
    guarded();
    for (std::thread& helper : helpers) helper.join();
    // Read before the flag is cleared, to tell a stop from a report error in the summary.
    const bool wasStopped = !Running();
    RunState().m_nProcessRunning = 0;

    // Files neither counted nor skipped: stopped ones and ones never started. With 10 files, 6
    // recovered, 1 failed, 1 skipped and 2 stopped, notDone is 2.
    const std::uint64_t notDone = mine.size() - (recovered + partial + failed + exists + skipped);
    // --quiet hides the summary only when all went well; failures, unfinished files and taken
    // names always print it.
    if (!o.quiet || failed > 0 || notDone > 0 || exists > 0) {
        std::fprintf(stderr,
                     "kavero-pdf-recovery repair: shard %llu/%llu: %zu of %zu files: %llu recovered, %llu partial, "
                     "%llu failed, %llu left as they were (name taken), %llu done before (--resume)%s\n",
                     static_cast<unsigned long long>(shard.index), static_cast<unsigned long long>(shard.count),
                     mine.size(), names.size(), static_cast<unsigned long long>(recovered),
                     static_cast<unsigned long long>(partial), static_cast<unsigned long long>(failed),
                     static_cast<unsigned long long>(exists), static_cast<unsigned long long>(skipped),
                     notDone > 0 ? ("; " + std::to_string(notDone) + " not finished (" +
                                    (wasStopped ? "stopped" : "report error") + "): run it again with --resume")
                                       .c_str()
                                 : "");
    }
    if (reportFailed) return kExitFailed;
    if (failed == 0 && notDone == 0) return kExitOk;
    // "exists" and resumed files count as success here. So 5 recovered and 1 failed gives
    // kExitSome, and only failures or an empty result give kExitFailed.
    if (recovered + partial + skipped + exists == 0) return kExitFailed;
    return kExitSome;
}

int RunReportMerge(const std::vector<std::string>& args)
{
    std::string output;
    std::vector<std::string> reports;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--output" || a == "-o") {
            if (i + 1 >= args.size()) return UsageError("report-merge", "--output needs a file name");
            output = args[++i];
        } else if (a.rfind("--output=", 0) == 0) {
            // Nine characters is the length of "--output=".
            output = a.substr(9);
        } else if (a == "--") {
            reports.insert(reports.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError("report-merge", "unknown option '" + a + "'");
        } else {
            reports.push_back(a);
        }
    }
    if (reports.empty()) return UsageError("report-merge", "no report given");
    std::vector<ReportLine> lines;
    for (const std::string& path : reports) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kavero-pdf-recovery report-merge: the report '%s' cannot be read\n", Shown(path).c_str());
            return kExitFailed;
        }
        std::string error;
        MessageLimiter bad("report-merge", "unreadable lines in '" + Shown(path) + "'");
        if (!ReadReport(
                in, lines,
                [&](std::uint64_t number, const std::string& why) {
                    bad.Say("the report '" + Shown(path) + "', line " + std::to_string(number) + ": " + why + "; skipped");
                },
                error)) {
            std::fprintf(stderr, "kavero-pdf-recovery report-merge: the report '%s' cannot be read: %s\n",
                         Shown(path).c_str(), error.c_str());
            return kExitFailed;
        }
    }
    // Lines of every report are merged together, so the same file in several shards' reports ends
    // up once in the result.
    const std::vector<const ReportLine*> merged = MergeReportLines(lines);
    std::string text;
    for (const ReportLine* line : merged) text += line->text + "\n";
    if (output.empty() || output == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    }
    // Whole or not at all: the merged report appears under its name only
    // when it is complete (a report of the same name is replaced).
    const fs::path target(output);
    // The temporary file sits beside the target, so the rename stays on one file system and
    // replaces any earlier file of that name in one step.
    const fs::path temp = target.parent_path() / (std::string(kPartPrefix) + MachineName() + "-" +
                                                  std::to_string(CurrentProcessId()) + "-" + RandomHex() + "-merge");
    bool ok = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        ok = static_cast<bool>(out);
    }
    std::error_code ec;
    // Synced before the rename, so a crash never leaves an empty or partial report under the final
    // name.
    ok = ok && SyncToDisk(temp);
    if (ok) fs::rename(temp, target, ec);
    if (!ok || ec) {
        fs::remove(temp, ec);
        std::fprintf(stderr, "kavero-pdf-recovery report-merge: '%s' could not be written\n", Shown(output).c_str());
        return kExitFailed;
    }
    std::fprintf(stderr, "kavero-pdf-recovery report-merge: %zu lines read, %zu files\n", lines.size(), merged.size());
    return kExitOk;
}

int RunReportSummary(const std::vector<std::string>& args)
{
    std::vector<std::string> reports;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            reports.insert(reports.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (a.size() > 1 && a[0] == '-') return UsageError("report-summary", "unknown option '" + a + "'");
        reports.push_back(a);
    }
    if (reports.empty()) return UsageError("report-summary", "no report given");
    std::vector<ReportLine> lines;
    std::uint64_t badLines = 0;
    for (const std::string& path : reports) {
        std::ifstream file;
        // "-" reads standard input instead of a file.
        std::istream* in = &std::cin;
        if (path != "-") {
            file.open(path, std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "kavero-pdf-recovery report-summary: the report '%s' cannot be read\n",
                             Shown(path).c_str());
                return kExitFailed;
            }
            in = &file;
        }
        std::string error;
        MessageLimiter bad("report-summary", "unreadable lines in '" + Shown(path) + "'");
        if (!ReadReport(
                *in, lines,
                [&](std::uint64_t number, const std::string& why) {
                    // Counted across all reports, so the total of skipped lines appears once below
                    // the totals.
                    ++badLines;
                    bad.Say("the report '" + Shown(path) + "', line " + std::to_string(number) + ": " + why + "; skipped");
                },
                error)) {
            std::fprintf(stderr, "kavero-pdf-recovery report-summary: the report '%s' cannot be read: %s\n",
                         Shown(path).c_str(), error.c_str());
            return kExitFailed;
        }
    }
    // Lines are merged before being summed, so a file repaired in several runs is counted once.
    std::string text = FormatTotals(SumReport(MergeReportLines(lines)));
    if (badLines > 0) text += "unreadable lines skipped: " + std::to_string(badLines) + "\n";
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace kavero::cli
