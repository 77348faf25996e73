// SPDX-License-Identifier: AGPL-3.0-or-later
// "Show preview in PDF viewer", job side: the copy's name, the opener, the
// preview work file serving one viewing, the refusal while a preview runs,
// and the desktop opener started without a shell.

#include "platform/desktop_open.h"
#include "jobs/preview_job.h"
#include "jobs/viewer_copy.h"
#include "platform/run_state.h"
#include "recorder_page.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <future>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using Status = ViewerCopyResult::Status;
using testpdf::TempFolder;

// Passed as the time argument in place of the current clock, so every copy name expected in this
// file is fixed in advance.
constexpr std::int64_t kDec14Morning = 1797241625;  // 2026-12-14 09:47:05 UTC

// Each test gets its own temporary folder holding an empty "view" folder and a one-page PDF named
// PreviewTmp.pdf, which plays the preview work file; `opened` collects the paths the recording
// opener was given.
class ViewerCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(view);
        preview = dir / "PreviewTmp.pdf";
        testpdf::Write(preview, testpdf::Build({.pages = 1}));
    }
    // Every call hands out a new opener, but all of them capture `this` and append to the same
    // `opened` list, so the fixture must outlive any opener it returns; each one reports success.
    DesktopOpener Recording()
    {
        return [this](const fs::path& p) {
            opened.push_back(p);
            return true;
        };
    }

    TempFolder dir{"viewer"};
    // Declared after `dir` because members are initialised in declaration order, so `dir` already
    // exists when its path is read here.
    fs::path view = dir.path() / "view";
    fs::path preview;
    std::vector<fs::path> opened;
};

TEST_F(ViewerCopyTest, CopiesOpensAndKeepsThePreviewFile)
{
    // Read before the call so that both the copy and the kept preview can be compared with the
    // original bytes.
    const std::string bytes = testpdf::Read(preview);
    const ViewerCopyResult r = CopyPreviewAndOpen(preview, "/d/in/report.pdf", view.string(), kDec14Morning, Recording());
    // The expected name is the date-and-time prefix from kDec14Morning, then "ORVREP_", then the
    // source's file name "report.pdf".
    const fs::path copy = view / "Dec-14-2026(09-47-05-AM)ORVREP_report.pdf";
    EXPECT_EQ(r.m_status, Status::Opened);
    EXPECT_EQ(r.m_strCopy, copy);
    EXPECT_EQ(opened, std::vector<fs::path>{copy});
    EXPECT_EQ(testpdf::Read(copy), bytes);
    EXPECT_EQ(testpdf::Read(preview), bytes) << "kept for the next use";
}

// The command works every time for the same preview: after a use, and after
// a copy that failed (into a folder that could not take it).
TEST_F(ViewerCopyTest, WorksEveryTimeForTheSamePreview)
{
    const fs::path blocked = dir.path() / "blocked";
    // A directory with exactly the copy's name stands in the way, so copying into `blocked` fails
    // while `view` stays usable.
    fs::create_directories(blocked / "Dec-14-2026(09-47-05-AM)ORVREP_report.pdf");  // a folder where the copy goes
    const struct {
        const char* name;
        fs::path folder;
        std::int64_t when;
        Status status;
    } uses[] = {
        {"first use", view, kDec14Morning, Status::Opened},
        {"second use", view, kDec14Morning + 5, Status::Opened},
        {"a copy that fails", blocked, kDec14Morning, Status::CopyFailed},
        {"then another folder", view, kDec14Morning + 10, Status::Opened},
    };
    // Counts the uses expected to open; each Opened use adds exactly one call to the recording
    // opener, and the other uses add none.
    std::size_t opens = 0;
    for (const auto& use : uses) {
        SCOPED_TRACE(use.name);
        const ViewerCopyResult r =
            CopyPreviewAndOpen(preview, "/d/in/report.pdf", use.folder.string(), use.when, Recording());
        EXPECT_EQ(r.m_status, use.status);
        // The bool converts to 0 or 1, so only Opened uses raise the count.
        opens += use.status == Status::Opened;
        EXPECT_EQ(opened.size(), opens);
        EXPECT_TRUE(fs::exists(preview));
    }
    // The three Opened uses go to `view` at +0, +5 and +10 seconds, so each gets a different name
    // and none overwrites another; the failed use went to `blocked`.
    EXPECT_EQ(testpdf::List(view).size(), 3u);
}

TEST_F(ViewerCopyTest, FolderWithBlanksAroundItIsTrimmed)
{
    // Leading spaces and a trailing space and tab around the folder must not stop the copy.
    const ViewerCopyResult r =
        CopyPreviewAndOpen(preview, "/d/in/report.pdf", "  " + view.string() + " \t", kDec14Morning, Recording());
    EXPECT_EQ(r.m_status, Status::Opened);
    EXPECT_TRUE(fs::exists(view / "Dec-14-2026(09-47-05-AM)ORVREP_report.pdf"));
}

TEST_F(ViewerCopyTest, NoUsableFolderKeepsThePreviewFileForLater)
{
    // Three unusable folders: an empty string, a path that does not exist, and an existing file
    // (the preview itself).
    for (const std::string& folder : {std::string(), (dir / "nowhere").string(), preview.string()}) {
        const ViewerCopyResult r = CopyPreviewAndOpen(preview, "/d/in/report.pdf", folder, kDec14Morning, Recording());
        EXPECT_EQ(r.m_status, Status::NotAFolder) << folder;
    }
    EXPECT_TRUE(fs::exists(preview));
    EXPECT_TRUE(opened.empty());
}

TEST_F(ViewerCopyTest, SourceWithoutSeparatorGivesANameWithoutFileName)
{
    // With no '/' in the source, nothing follows "ORVREP_" in the name, yet the copy is still made
    // and opened.
    const ViewerCopyResult r = CopyPreviewAndOpen(preview, "report.pdf", view.string(), kDec14Morning, Recording());
    EXPECT_EQ(r.m_strCopy, view / "Dec-14-2026(09-47-05-AM)ORVREP_");
    EXPECT_EQ(r.m_status, Status::Opened);
}

TEST_F(ViewerCopyTest, FailedCopyOpensNothingAndKeepsThePreviewFile)
{
    // A folder stands where the copy would go: the copy fails.
    fs::create_directories(view / "Dec-14-2026(09-47-05-AM)ORVREP_report.pdf");
    const ViewerCopyResult r = CopyPreviewAndOpen(preview, "/d/in/report.pdf", view.string(), kDec14Morning, Recording());
    EXPECT_EQ(r.m_status, Status::CopyFailed);
    EXPECT_FALSE(r.m_strError.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(fs::exists(preview));
}

TEST_F(ViewerCopyTest, OpenerThatCannotStartIsReported)
{
    const ViewerCopyResult r = CopyPreviewAndOpen(preview, "/d/in/report.pdf", view.string(), kDec14Morning,
                                                  [](const fs::path&) { return false; });
    EXPECT_EQ(r.m_status, Status::OpenFailed);
    // The copy stays on disk even when opening it failed.
    EXPECT_TRUE(fs::exists(r.m_strCopy));
}

// A page that holds the preview job at its first status text until released.
class GatePage : public testpage::RecorderPage {
public:
    // Every status text blocks until Open() has been called; the first call also sets m_bReached,
    // which wakes WaitReached().
    void SetControlText(int id, const std::string& text) override
    {
        std::unique_lock lock(m_gate);
        m_bReached = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_bOpen; });
        // The lock is released before forwarding, so the recorder does not run while m_gate is
        // held.
        lock.unlock();
        RecorderPage::SetControlText(id, text);
    }
    // Returns once the job has reached its first status text, so the test knows the job is started
    // and parked.
    void WaitReached()
    {
        std::unique_lock lock(m_gate);
        m_cv.wait(lock, [this] { return m_bReached; });
    }
    // Releases the parked call and every later one; it must come before Join(), or Join() would
    // wait forever.
    void Open()
    {
        std::lock_guard lock(m_gate);
        m_bOpen = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_gate;
    std::condition_variable m_cv;
    // Set by the job's thread, waited on by the test thread; both access it under m_gate.
    bool m_bReached = false;
    bool m_bOpen = false;
};

TEST_F(ViewerCopyTest, RefusedWhileThePreviewJobRuns)
{
    GatePage page;
    CPreviewJob job;
    PreviewJobInput input;
    input.m_strSourceFile = dir / "in.pdf";
    testpdf::Write(input.m_strSourceFile, testpdf::Build({.pages = 1, .images = 1}));
    input.m_nMode = 1;
    input.m_strWorkFolder = dir / "work";
    fs::create_directories(input.m_strWorkFolder);
    ASSERT_TRUE(job.Start(page, input));
    // From here on the job sits inside SetControlText, so IsRunning() is true for certain rather
    // than by timing.
    page.WaitReached();

    EXPECT_TRUE(job.IsRunning());
    // No preview file is reported until the job has finished.
    EXPECT_TRUE(job.PreviewFile().empty());
    // This call takes the opener before the time, unlike CopyPreviewAndOpen.
    EXPECT_EQ(ShowPreviewInViewer(job, view.string(), Recording(), kDec14Morning).m_status, Status::Refused);
    // A second Start while the first run is parked is refused.
    EXPECT_FALSE(job.Start(page, input)) << "one run at a time";

    page.Open();
    job.Join();
    // The finished job reports PreviewTmp.pdf inside the work folder it was given.
    EXPECT_EQ(job.PreviewFile(), dir / "work" / "PreviewTmp.pdf");
    const ViewerCopyResult r = ShowPreviewInViewer(job, view.string(), Recording(), kDec14Morning);
    EXPECT_EQ(r.m_status, Status::Opened);
    // The copy's name is taken from the job's source file, in.pdf.
    EXPECT_EQ(r.m_strCopy, view / "Dec-14-2026(09-47-05-AM)ORVREP_in.pdf");
    // The work file stays after being shown, ready for the next viewing.
    EXPECT_TRUE(fs::exists(dir / "work" / "PreviewTmp.pdf"));
}

// The desktop opener is global state; this test sets it and then restores it so the other tests
// see the default.
TEST(DesktopOpener, CanBeReplacedAndRestored)
{
    int calls = 0;
    SetDesktopOpener([&](const fs::path&) {
        ++calls;
        return true;
    });
    EXPECT_TRUE(CurrentDesktopOpener()("/x.pdf"));
    EXPECT_EQ(calls, 1);
    // An empty function restores the default; `target` checks that the stored callable is the
    // plain function pointer OpenWithDesktop.
    SetDesktopOpener({});
    const DesktopOpener restored = CurrentDesktopOpener();
    ASSERT_TRUE(static_cast<bool>(restored));
    EXPECT_EQ(*restored.target<bool (*)(const fs::path&)>(), &OpenWithDesktop);
}

TEST(DesktopOpener, PassesThePathAsOneArgumentWithoutAShell)
{
    // A stand-in xdg-open first on PATH records the arguments it was given.
    TempFolder dir("opener");
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path record = dir / "args.txt";
    testpdf::Write(bin / "xdg-open",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() + ".part\"\n"
                   "mv \"" + record.string() + ".part\" \"" + record.string() + "\"\n");
    // owner_all includes execute permission, which the script needs to be run.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);

    // Contains a space, a semicolon, a command substitution and quotes; if a shell parsed the
    // name, it would be split apart or `touch pwned` would run.
    const fs::path tricky = dir / "a b; $(touch pwned) 'q'.pdf";
    testpdf::Write(tricky, "x");
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    const bool started = OpenWithDesktop(tricky);
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(started);

    // The opener runs on its own; wait for its record (bounded).
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(record));
    // A single line equal to the whole path shows it arrived as exactly one argument.
    EXPECT_EQ(testpdf::Read(record), tricky.string() + "\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

// The checked opener tells why the desktop could not show the file. Stand-in
// xdg-open and xdg-mime programs on PATH play the desktop.
TEST(DesktopOpener, CheckedOpenerSaysWhyNoViewerCameUp)
{
    const struct {
        const char* name;
        // If null, no script is written under that name.
        const char* xdgOpen;  // script body, or null for none
        const char* xdgMime;
        const char* reason;   // expected part of the reason
        bool openerRuns;
    } cases[] = {
        {"no opener installed", nullptr, nullptr, "xdg-open, which starts the PDF viewer, is not installed", false},
        {"the opener fails", "exit 4", nullptr, "xdg-open could not start a PDF viewer (exit status 4)", true},
        {"this program is the default viewer", "exit 0", "echo com.kavero.pdfrecovery.desktop",
         "this program is the system's default PDF viewer", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir("opener-checked");
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        const fs::path ran = dir / "opener-ran";
        auto script = [&](const char* name, const char* body) {
            if (!body) return;
            testpdf::Write(bin / name, "#!/bin/sh\ntouch \"" + ran.string() + "-" + name + "\"\n" + body + "\n");
            fs::permissions(bin / name, fs::perms::owner_all);
        };
        script("xdg-open", c.xdgOpen);
        script("xdg-mime", c.xdgMime);
        const fs::path pdf = dir / "copy.pdf";
        testpdf::Write(pdf, "%PDF-1.4\n");

        const char* oldPath = std::getenv("PATH");
        const std::string saved = oldPath ? oldPath : "";
        // Only the stand-ins (and the shell they need) can be found.
        setenv("PATH", (bin.string() + ":/bin:/usr/bin").c_str(), 1);
        if (!c.xdgOpen) setenv("PATH", bin.string().c_str(), 1);
        // The callback fulfils the promise with its reason; the future lets the test wait for it
        // on this thread.
        std::promise<std::string> failed;
        std::future<std::string> reason = failed.get_future();
        OpenWithDesktopChecked(pdf, "com.kavero.pdfrecovery", [&](const std::string& r) { failed.set_value(r); });
        // Bounded only so that a broken opener cannot hang the suite.
        const bool reported = reason.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        setenv("PATH", saved.c_str(), 1);
        ASSERT_TRUE(reported);
        EXPECT_NE(reason.get().find(c.reason), std::string::npos);
        EXPECT_EQ(fs::exists(ran.string() + "-xdg-open"), c.openerRuns);
    }
}

}  // namespace
}  // namespace kavero
