// SPDX-License-Identifier: AGPL-3.0-or-later
// Files from outside the wizard: the command line ("Open With"), a later
// start handing its files over the instance channel, and the channel's
// protocol and its refusals.

#include "app.h"
#include "desktop/instance_channel.h"
#include "pages/file_list_page.h"
#include "pages/home_page.h"
#include "pages/mode_page.h"
#include "resources/resource_ids.h"
#include "wizard_fakes.h"
#include "wizard_main.h"

#include "desktop/path_text.h"
#include "platform/scratch_folders.h"
#include "jobs/work_folder.h"
#include "platform/run_state.h"
#include "platform/temp_file.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kavero;

namespace {

// Expected message texts, compared exactly with what the scripted message boxes record. kDup
// follows the path it names, as in a + kDup.
const QString kDup = QStringLiteral("already exist in the list.");
const QString kNotValid = QStringLiteral("Selected file is not valid.");
const QString kInvalidPath = QStringLiteral("Please select valid PDF file path to continue the recovery process....");
const QString kAnother = QStringLiteral("Another instance of application is already running");
const QString kBusy =
    QStringLiteral("The wizard is busy. Please open the PDF file(s) again from the home page or the file list page.");

// Builds a raw channel request: the header, then each name ended by a NUL byte, then, when closed,
// one more NUL that ends the list. Header "H\n" with {"/a"} gives "H\n/a\0\0"; with closed false
// it gives "H\n/a\0", which must decode as incomplete.
QByteArray Request(const QByteArray& header, const QList<QByteArray>& names, bool closed = true)
{
    QByteArray bytes = header;
    for (const QByteArray& n : names) bytes += n + '\0';
    if (closed) bytes += '\0';
    return bytes;
}

// Leaves a socket file with nobody listening, as a copy that crashed does.
bool MakeStaleSocket(const QString& path)
{
    // Binds a Unix socket at the path but never listens, then closes it. The socket file stays on
    // disk, and connecting to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // sun_path has a fixed size, and the zero-filled address must keep a NUL after the name, so a
    // name of that size or longer cannot be bound.
    if (name.size() >= qsizetype(sizeof(address.sun_path))) return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

// Each test gets a fresh environment and home page. The tests of the application's start reset the
// home page first, so only what the application itself creates is left.
class TestOpenFiles : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;
    std::unique_ptr<COrvelPDFRecDlgProjDlg> m_home;

    COrvelPDFRecDlgProjDlg& Home() { return *m_home; }
    CScriptedMessageBox& Boxes() { return m_env->m_boxes; }
    // File creates the file under the environment's temporary folder. Missing only builds such a
    // path and leaves nothing on disk.
    QString File(const QString& relative) { return m_env->MakeFile(relative); }
    QString Missing(const QString& relative) const { return QDir(m_env->m_tmp.path()).filePath(relative); }
    // The channel's socket name lies inside the temporary folder, so the tests never touch the
    // name InstanceChannelName gives.
    QString Channel() const { return QDir(m_env->m_tmp.path()).filePath(QStringLiteral("channel.socket")); }

    // OpenFiles creates the file list page, and adding runs in the background. This waits until
    // the page is idle, then processes pending events once more before the checks. Returns null
    // when no list page exists.
    COrvelMultiplePDFFilesDlg* WaitForList()
    {
        COrvelMultiplePDFFilesDlg* list = Home().FileListPage();
        if (list) WaitFor([&] { return !list->IsBusy(); });
        QCoreApplication::processEvents();
        return list;
    }

private slots:
    void init()
    {
        m_env = std::make_unique<CWizardTestEnv>();
        m_home = std::make_unique<COrvelPDFRecDlgProjDlg>();
        QVERIFY(m_home->Create());
        m_home->ShowPageAt(QPoint(20, 20));
    }
    void cleanup()
    {
        m_home.reset();
        m_env.reset();
    }

    // ---- The command line's files ---------------------------------------

    void startFilesAreAbsoluteAndClean_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("taken");  // "<cwd>" stands for the current folder
        // Relative paths are joined to the current folder and cleaned, so "in/../in/a.pdf" becomes
        // "<cwd>/in/a.pdf". Absolute ones lose doubled slashes and "." parts, and blanks and
        // non-ASCII letters pass unchanged.
        QTest::newRow("a file named like a command") << "./repair" << "<cwd>/repair";
        QTest::newRow("relative with a folder") << "in/../in/a.pdf" << "<cwd>/in/a.pdf";
        QTest::newRow("absolute") << "/data//x/./b.pdf" << "/data/x/b.pdf";
        QTest::newRow("blanks and non-ASCII") << QString::fromUtf8("/d/Bericht \xc3\xbc.pdf")
                                              << QString::fromUtf8("/d/Bericht \xc3\xbc.pdf");
    }
    void startFilesAreAbsoluteAndClean()
    {
        QFETCH(QString, given);
        QFETCH(QString, taken);
        // Passed in the way a command-line argument arrives: bytes in the local file-name
        // encoding, as a std::string.
        const QStringList paths = StartFilePaths({QFile::encodeName(given).toStdString()});
        // The row's "<cwd>" is replaced with the test's current folder before the comparison.
        QCOMPARE(paths, QStringList{taken.replace("<cwd>", QDir::currentPath())});
    }

    void oneFileBecomesTheSingleFile()
    {
        const QString file = File("in/damaged.pdf");
        // Starting from the several-files choice shows that a single opened file switches the home
        // page back to single-file mode.
        Home().ClickControl(IDC_RADIO_MULTIPLE);  // whatever was chosen before
        Home().OpenFiles({file});
        QVERIFY(Home().IsChecked(IDC_RADIO_SINGLE));
        QVERIFY(!Home().IsChecked(IDC_RADIO_MULTIPLE));
        QVERIFY(Home().IsControlEnabled(IDC_EDIT_PATH));
        QCOMPARE(Home().GetDlgItemText(IDC_EDIT_PATH), QDir::toNativeSeparators(file));
        QVERIFY(Boxes().Boxes().empty());
        QCOMPARE(Home().FileListPage(), nullptr);
        // Next is all that is left to do.
        Home().ClickControl(IDC_NEXT);
        QVERIFY(Home().ModePage() && Home().ModePage()->isVisible());
        // Next records the single-file kind (1) and the chosen path in the run state. The
        // several-files case below records 2.
        QCOMPARE(RunState().m_nSelectionKind, 1);
        QCOMPARE(QString::fromStdString(RunState().m_strSelectedFile.string()), file);
    }

    // A missing single file is still placed in the path field, and the invalid-path message is
    // owned by the home page. Home stays shown and no mode page is made.
    void aMissingFileGetsTheMessageOfAMissingPath()
    {
        const QString file = Missing("gone/damaged.pdf");
        Home().OpenFiles({file});
        QCOMPARE(Boxes().Texts(), QStringList{kInvalidPath});
        QCOMPARE(Boxes().Boxes()[0].m_pOwner, &Home());
        QCOMPARE(Home().GetDlgItemText(IDC_EDIT_PATH), file);
        QVERIFY(Home().isVisible());
        QCOMPARE(Home().ModePage(), nullptr);
    }

    void severalFilesFillTheFileList()
    {
        // a is given twice and one file is missing. The list keeps a and b once each, in the order
        // given, and accepts b's upper-case ".PDF".
        const QString a = File("a.pdf"), b = File("sub/b.PDF"), gone = Missing("gone.pdf");
        Home().OpenFiles({a, b, a, gone});
        COrvelMultiplePDFFilesDlg* list = WaitForList();
        QVERIFY(list && list->isVisible());
        QVERIFY(!Home().isVisible());
        QCOMPARE(RunState().m_nSelectionKind, 2);
        QCOMPARE(list->ListedPaths(), (QStringList{a, b}));
        // As the Add button: the missing file said as it comes, the duplicate
        // once at the end.
        QCOMPARE(Boxes().Texts(), (QStringList{kNotValid, a + kDup}));
        // The duplicate message is the second box, and it is the one flagged as a report.
        QVERIFY(Boxes().Boxes()[1].m_bReport);
        // The count field shows the number of listed files, 2, and Next is offered.
        QCOMPARE(list->GetDlgItemText(IDC_COUNT), QString("2"));
        QVERIFY(list->IsControlVisible(IDC_NEXT));
    }

    void theFileListPageAddsToItsList()
    {
        const QString a = File("a.pdf"), b = File("b.pdf"), c = File("c.pdf");
        Home().OpenFiles({a, b});
        COrvelMultiplePDFFilesDlg* list = WaitForList();
        QVERIFY(list);
        Boxes().Clear();
        // The list page is already shown, so the new files are added to it. b counts as a
        // duplicate of the earlier list, and only its message is recorded.
        Home().OpenFiles({c, b});  // b again: a duplicate
        WaitFor([&] { return !list->IsBusy(); });
        QCOMPARE(Home().FileListPage(), list);  // the same page, not a new one
        QCOMPARE(list->ListedPaths(), (QStringList{a, b, c}));
        QCOMPARE(Boxes().Texts(), QStringList{b + kDup});
    }

    void aBusyFileListRefuses_data()
    {
        QTest::addColumn<bool>("dialogOpen");
        QTest::newRow("its chooser open") << false;
        QTest::newRow("one of its messages open too") << true;
    }
    // Clicking Add opens the fake chooser, and the callback runs while it is still open, so
    // OpenFiles arrives while the page is busy. In both rows the page answers with its own
    // message, and c is not added.
    void aBusyFileListRefuses()
    {
        QFETCH(bool, dialogOpen);
        const QString a = File("a.pdf"), b = File("b.pdf");
        Home().OpenFiles({a, b});
        COrvelMultiplePDFFilesDlg* list = WaitForList();
        QVERIFY(list);
        Boxes().Clear();
        // While the Add chooser is open the page is busy; it says so itself.
        m_env->m_desktop.m_fnWhileChooserOpen = [&] {
            // A dialog owned by the list page. In the first row it is made but neither modal nor
            // shown; in the second it is modal and shown.
            QDialog message(list);
            message.setModal(dialogOpen);
            if (dialogOpen) message.show();
            Home().OpenFiles({File("c.pdf")});
        };
        list->ClickControl(IDC_ADD_FILES);
        WaitFor([&] { return !list->IsBusy(); });
        QCOMPARE(Boxes().Texts(), QStringList{"Please stop the running process to add file(s) in the list."});
        QCOMPARE(list->ListedPaths(), (QStringList{a, b}));
    }

    // A page that waits on the user (here the mode page) offers to start
    // over with the files; the answer decides, and nothing is dropped
    // without a word.
    void aWaitingPageOffersToStartOver_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("files");
        QTest::newRow("one file, Yes") << int(MessageAnswer::Yes) << 1;
        QTest::newRow("one file, No") << int(MessageAnswer::No) << 1;
        QTest::newRow("two files, Yes") << int(MessageAnswer::Yes) << 2;
    }
    // The mode page is minimized before the files arrive, so the No branch can check that the
    // question brought it back.
    void aWaitingPageOffersToStartOver()
    {
        QFETCH(int, answer);
        QFETCH(int, files);
        const QString file = File("a.pdf");
        Home().SetDlgItemText(IDC_EDIT_PATH, file);
        Home().ClickControl(IDC_NEXT);
        COrvelPDFRecModeDlg* mode = Home().ModePage();
        QVERIFY(mode && mode->isVisible());
        mode->showMinimized();
        QStringList later{File("b.pdf")};
        if (files == 2) later << File("c.pdf");
        // Queued before OpenFiles, because the question is asked and recorded within that call, as
        // the size check right after shows.
        Boxes().QueueAnswer(MessageAnswer(answer));
        Home().OpenFiles(later);
        QCOMPARE(Boxes().Texts().size(), 1);
        QCOMPARE(Boxes().Texts()[0], StartOverQuestion(later));
        QCOMPARE(Boxes().Boxes()[0].m_buttons, MessageButtons::YesNo);
        // The question is owned by the page the user is on, the mode page.
        QCOMPARE(Boxes().Boxes()[0].m_pOwner, mode);
        // Yes with one file returns to home with the new path filled in. Yes with two files shows
        // the file list holding exactly the new files.
        if (MessageAnswer(answer) == MessageAnswer::Yes) {
            QCOMPARE(Home().ShownPage(), files == 1 ? static_cast<CWizardPage*>(&Home())
                                                    : static_cast<CWizardPage*>(Home().FileListPage()));
            if (files == 1) {
                QCOMPARE(Home().GetDlgItemText(IDC_EDIT_PATH), later.front());
            } else {
                COrvelMultiplePDFFilesDlg* list = WaitForList();
                QVERIFY(list);
                QCOMPARE(list->ListedPaths(), later);
            }
        } else {
            // On No the mode page is shown again, no longer minimized, and the first path stays in
            // home's field.
            QVERIFY(mode->isVisible());
            QVERIFY(!mode->isMinimized());  // brought back to the user
            QCOMPARE(Home().GetDlgItemText(IDC_EDIT_PATH), file);
        }
    }
    void startOverQuestionNamesTheFiles()
    {
        // A single file is named in quotes; two or more are only counted.
        QCOMPARE(StartOverQuestion({"/in/a.pdf"}),
                 QString("Start over with \"/in/a.pdf\"? The wizard goes back to the home page; nothing is saved."));
        QCOMPARE(StartOverQuestion({"/in/a.pdf", "/in/b.pdf"}),
                 QString("Start over with these 2 files? The wizard goes back to the home page; nothing is saved."));
        // The busy text is followed by a line "Not opened:" and the paths, joined by ", ".
        QCOMPARE(WizardBusyText({"/in/a.pdf", "/in/b.pdf"}), kBusy + "\nNot opened: /in/a.pdf, /in/b.pdf");
    }

    // An open modal dialog of the home page makes the wizard busy. The file is refused with the
    // busy message naming it, and the path field stays empty.
    void anOpenDialogIsBusy()
    {
        QDialog dialog(&Home());
        dialog.setModal(true);
        dialog.show();
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
        Home().OpenFiles({File("a.pdf")});
        QCOMPARE(Boxes().Texts(), QStringList{kBusy + "\nNot opened: " + File("a.pdf")});
        QVERIFY(Home().GetDlgItemText(IDC_EDIT_PATH).isEmpty());
    }

    // ---- Scratch folders at start ----------------------------------------

    // At start, scratch folders of runs whose process is gone are removed;
    // the shared work folder only by the first copy; a running copy's
    // private folder never.
    void startRemovesScratchOfGoneRunsOnly_data()
    {
        QTest::addColumn<int>("instance");
        QTest::addColumn<bool>("workFolderRemoved");
        QTest::newRow("first copy") << int(InstanceCheck::First) << true;
        QTest::newRow("another copy runs") << int(InstanceCheck::AlreadyRunning) << false;
        QTest::newRow("cannot tell") << int(InstanceCheck::Unknown) << false;
    }
    // Each row leaves a work folder with a file inside, a preview scratch folder of a gone run,
    // and a live scratch folder made by this process. Only the work folder's fate depends on the
    // row.
    void startRemovesScratchOfGoneRunsOnly()
    {
        QFETCH(int, instance);
        QFETCH(bool, workFolderRemoved);
        const QString temp = m_env->m_tmp.path();
        const QString work = QDir(temp).filePath(kWorkFolderName);
        QVERIFY(QDir().mkpath(work));
        QFile left(QDir(work).filePath("PreviewTmp.pdf"));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        const QString gone = QDir(temp).filePath(QString(kPreviewScratchPrefix) + "2147483646-AbC123");
        QVERIFY(QDir().mkpath(gone));
        // Made by this process while the test runs, so it belongs to a running copy and must
        // survive in every row.
        const CScratchFolder live(ToPath(temp), kPreviewScratchPrefix);
        QVERIFY(!live.Path().empty());

        // Only InstanceCheck::First removes the work folder, the file inside included. Unknown is
        // handled like AlreadyRunning and keeps it.
        PrepareScratchFolders(InstanceCheck(instance));
        QCOMPARE(QDir(work).exists(), !workFolderRemoved);
        QVERIFY(!QDir(gone).exists());
        QVERIFY(std::filesystem::is_directory(live.Path()));
        UnregisterScratchFolder(UserTempFolder() / kWorkFolderName);
    }

    // ---- The channel's protocol ------------------------------------------

    void decodeRequest_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("state");  // OpenRequest::State
        QTest::addColumn<QStringList>("files");
        // Version 1 of the header. The row with "KAVERO-OPEN/2" shows that any other header is
        // invalid.
        const QByteArray h = "KAVERO-OPEN/1\n";
        // Incomplete means more bytes may still make a request. Invalid is final, and no files
        // come with it.
        const auto incomplete = int(OpenRequest::State::Incomplete);
        const auto complete = int(OpenRequest::State::Complete);
        const auto invalid = int(OpenRequest::State::Invalid);
        QTest::newRow("two files") << Request(h, {"/a.pdf", "/b c.pdf"}) << complete
                                   << QStringList{"/a.pdf", "/b c.pdf"};
        // Names end at NUL bytes, not at line breaks, so a line break inside a name survives
        // decoding.
        QTest::newRow("a name with a line break") << Request(h, {"/x\ny.pdf"}) << complete << QStringList{"/x\ny.pdf"};
        QTest::newRow("nothing yet") << QByteArray() << incomplete << QStringList();
        QTest::newRow("half a header") << h.left(5) << incomplete << QStringList();
        // A prefix of a valid request is incomplete wherever it is cut: inside the header, inside
        // a name, or before the closing NUL.
        QTest::newRow("a name not ended yet") << h + "/a.p" << incomplete << QStringList();
        QTest::newRow("names, not closed yet") << Request(h, {"/a.pdf"}, false) << incomplete << QStringList();
        QTest::newRow("another header") << Request("KAVERO-OPEN/2\n", {"/a.pdf"}) << invalid << QStringList();
        QTest::newRow("another program") << QByteArray("GET / HTTP/1.0\r\n\r\n") << invalid << QStringList();
        // Every name must be absolute. One relative name makes the whole request invalid, the good
        // name included.
        QTest::newRow("a relative name") << Request(h, {"/a.pdf", "b.pdf"}) << invalid << QStringList();
        QTest::newRow("no file") << Request(h, {}) << invalid << QStringList();
        // A closed list with no names is invalid, and so is any byte after the closing NUL.
        QTest::newRow("bytes after the end") << Request(h, {"/a.pdf"}) + "x" << invalid << QStringList();
        QList<QByteArray> many;
        // i runs from 0 to kMaxFiles inclusive, which gives kMaxFiles + 1 names, one past the
        // limit.
        for (int i = 0; i <= OpenRequestLimits::kMaxFiles; ++i) many << "/f" + QByteArray::number(i);
        QTest::newRow("one file too many") << Request(h, many) << invalid << QStringList();
        // One name of kMaxBytes + 1 bytes, left unclosed: the size alone makes it invalid, without
        // waiting for the end.
        QTest::newRow("too many bytes") << Request(h, {"/" + QByteArray(OpenRequestLimits::kMaxBytes, 'a')}, false)
                                        << invalid << QStringList();
    }
    void decodeRequest()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        QFETCH(QStringList, files);
        const OpenRequest request = DecodeOpenRequest(bytes);
        QCOMPARE(int(request.m_state), state);
        QCOMPARE(request.m_listFiles, files);
    }

    void encodedRequestsDecode()
    {
        // The round trip keeps non-ASCII letters and a line break inside a name.
        const QStringList files{"/a.pdf", QString::fromUtf8("/Dokumente/\xc3\xa4 b.pdf"), "/x\ny"};
        const OpenRequest request = DecodeOpenRequest(EncodeOpenRequest(files));
        QCOMPARE(request.m_state, OpenRequest::State::Complete);
        QCOMPARE(request.m_listFiles, files);
    }

    void channelNameIsTheUsersOwn()
    {
        // The variable is saved here and put back at the end, so the later tests see it as before.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        // Mode 0700: a folder only its owner can enter, so the channel lives there.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(InstanceChannelName(), runtime.path() + "/kavero-pdf-recovery.socket");
        // A runtime folder others can enter is not private: the name falls
        // back to one with the user's id.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther);
        // Once others may read and enter the folder, the name moves to /tmp with the user's id.
        // With the variable unset, the same fallback is used.
        QCOMPARE(InstanceChannelName(), QStringLiteral("/tmp/kavero-pdf-recovery-%1.socket").arg(::getuid()));
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(InstanceChannelName(), QStringLiteral("/tmp/kavero-pdf-recovery-%1.socket").arg(::getuid()));
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    // ---- The channel ----------------------------------------------------

    void filesTravelToTheRunningCopy()
    {
        QStringList received;
        int calls = 0;
        // true lets this server claim the name, as the lock holder below does. The callback gets
        // the decoded file list.
        CInstanceServer server(Channel(), true, [&](const QStringList& files) {
            received = files;
            ++calls;
        });
        QVERIFY2(server.IsListening(), qPrintable(server.ErrorString()));
        const QStringList files{"/one.pdf", QString::fromUtf8("/zw\xc3\xb6lf.pdf")};
        // Returns true once the files were handed over within 1000 ms. The server's callback runs
        // later, from the event loop, hence the wait.
        QVERIFY(SendFilesToRunningCopy(Channel(), files, 1000));
        QVERIFY(WaitFor([&] { return calls == 1; }));
        QCOMPARE(received, files);
    }

    void aDeadCopysSocketIsReplacedOnlyByTheLockHolder()
    {
        // A stale socket file sits at the name. A server without the lock leaves it and does not
        // listen; the lock holder takes the name over and serves.
        QVERIFY(MakeStaleSocket(Channel()));
        {
            CInstanceServer notHolder(Channel(), false, {});
            QVERIFY(!notHolder.IsListening());
        }
        int calls = 0;
        CInstanceServer holder(Channel(), true, [&](const QStringList&) { ++calls; });
        QVERIFY2(holder.IsListening(), qPrintable(holder.ErrorString()));
        QVERIFY(SendFilesToRunningCopy(Channel(), {"/a.pdf"}, 1000));
        QVERIFY(WaitFor([&] { return calls == 1; }));
    }

    void aLiveCopyIsNotDisplaced()
    {
        int firstCalls = 0;
        CInstanceServer first(Channel(), true, [&](const QStringList&) { ++firstCalls; });
        QVERIFY(first.IsListening());
        // A second server without the lock cannot take a name that a live server holds. Sends
        // still reach the first.
        CInstanceServer second(Channel(), false, {});
        QVERIFY(!second.IsListening());
        QVERIFY(SendFilesToRunningCopy(Channel(), {"/a.pdf"}, 1000));
        QVERIFY(WaitFor([&] { return firstCalls == 1; }));
    }

    void noFilesReachNobody_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("nothing at the name") << "nothing";
        QTest::newRow("a plain file at the name") << "file";
        QTest::newRow("a dead copy's socket") << "stale";
    }
    // In every row nothing is delivered within 300 ms. A plain file at the name is kept, with its
    // contents unchanged.
    void noFilesReachNobody()
    {
        QFETCH(QString, what);
        if (what == "file") {
            QFile f(Channel());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        } else if (what == "stale") {
            QVERIFY(MakeStaleSocket(Channel()));
        }
        QVERIFY(!SendFilesToRunningCopy(Channel(), {"/a.pdf"}, 300));
        if (what == "file") {
            QFile f(Channel());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep me"));
        }
    }

    // A raw client sends a request with a relative name. The server closes the connection without
    // writing anything and without calling back, yet keeps serving new clients.
    void aBadRequestIsDroppedUnanswered()
    {
        int calls = 0;
        CInstanceServer server(Channel(), true, [&](const QStringList&) { ++calls; });
        QVERIFY(server.IsListening());
        QLocalSocket socket;
        socket.connectToServer(Channel());
        QVERIFY(socket.waitForConnected(2000));
        socket.write(Request("KAVERO-OPEN/1\n", {"relative.pdf"}));
        QVERIFY(WaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        QVERIFY(socket.readAll().isEmpty());
        // Lets any queued callback run before calls is checked, so a late call cannot slip past
        // the check.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
        // The server still serves the next client.
        QVERIFY(SendFilesToRunningCopy(Channel(), {"/a.pdf"}, 1000));
        QVERIFY(WaitFor([&] { return calls == 1; }));
    }

    // ---- The application's start ------------------------------------------

    void aSecondStartHandsItsFilesOver()
    {
        // The test's own home page is destroyed, so the visibility check at the end sees only what
        // the second start made.
        m_home.reset();
        QStringList received;
        CInstanceServer running(Channel(), true, [&](const QStringList& files) { received = files; });
        QVERIFY(running.IsListening());
        const QStringList files{File("a.pdf"), File("b.pdf")};
        // Told that another copy runs, and given the files, the channel and a 1000 ms timeout. It
        // hands the files over, and InitInstance returns false without showing a page.
        COrvelPDFRecDlgProjApp second(InstanceCheck::AlreadyRunning, {files, Channel(), 1000});
        // The second start prints nothing: no Qt warning as its socket closes.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                                                    const QString& text) {
            // Debug messages may appear; warnings and worse are collected and must not occur.
            if (type != QtDebugMsg) warnings << text;
        });
        const bool initResult = second.InitInstance();
        qInstallMessageHandler(previous);
        QVERIFY(!initResult);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QVERIFY(Boxes().Boxes().empty());  // it ends quietly
        QVERIFY(WaitFor([&] { return !received.isEmpty(); }));
        QCOMPARE(received, files);
        for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
    }

    void aSecondStartWithoutAListenerSaysAnotherCopyRuns_data()
    {
        QTest::addColumn<bool>("withFiles");
        QTest::newRow("with files, nobody listening") << true;
        QTest::newRow("without files") << false;
    }
    void aSecondStartWithoutAListenerSaysAnotherCopyRuns()
    {
        QFETCH(bool, withFiles);
        m_home.reset();
        int calls = 0;
        std::unique_ptr<CInstanceServer> running;
        // Without files nothing is sent even though a copy listens.
        if (!withFiles) running = std::make_unique<CInstanceServer>(Channel(), true, [&](const QStringList&) { ++calls; });
        // With files, nobody listens and the 300 ms timeout runs out, so the files are not handed
        // over.
        CStartOptions options{withFiles ? QStringList{File("a.pdf")} : QStringList(), Channel(), 300};
        COrvelPDFRecDlgProjApp second(InstanceCheck::AlreadyRunning, options);
        QVERIFY(!second.InitInstance());
        // Files nobody took are named.
        QCOMPARE(Boxes().Texts(),
                 QStringList{withFiles ? kAnother + "\nThese files were not opened:\n" + File("a.pdf") : kAnother});
        QCOMPARE(Boxes().Boxes()[0].m_pOwner, nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    // The first start with a file shows it chosen; a later start's files
    // reach the same home page; closing ends it.
    void theFirstStartOpensItsFilesAndListens()
    {
        // InitInstance runs the wizard until it closes. The test's steps therefore run from a
        // zero-delay timer inside that run.
        m_home.reset();
        const QString first = File("first.pdf"), later = File("later.pdf");
        COrvelPDFRecDlgProjApp app(InstanceCheck::First, {{first}, Channel(), 1000});
        COrvelPDFRecDlgProjDlg* shown = nullptr;
        QString chosenAtStart, chosenLater;
        bool handedOver = false;
        // Closes the found home page when the application quits, so InitInstance returns.
        m_env->m_desktop.m_fnOnQuit = [&] {
            if (shown) shown->EndDialog(0);
        };
        QTimer::singleShot(0, [&] {
            // The application's home page is found among the visible top-level widgets. If none is
            // shown, the step stops and the QVERIFY on shown fails.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* home = dynamic_cast<COrvelPDFRecDlgProjDlg*>(w); home && home->isVisible()) shown = home;
            if (!shown) return;
            WaitFor([&] { return !shown->GetDlgItemText(IDC_EDIT_PATH).isEmpty(); });
            chosenAtStart = shown->GetDlgItemText(IDC_EDIT_PATH);
            handedOver = SendFilesToRunningCopy(Channel(), {later}, 1000);
            WaitFor([&] { return shown->GetDlgItemText(IDC_EDIT_PATH) == later; });
            chosenLater = shown->GetDlgItemText(IDC_EDIT_PATH);
            // The answer is queued before Close, for the question that closing asks.
            m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);
            shown->ClickControl(IDC_CLOSE);
        });
        QVERIFY(!app.InitInstance());
        QVERIFY(shown);
        QCOMPARE(chosenAtStart, first);
        QVERIFY(handedOver);
        QCOMPARE(chosenLater, later);
        // The channel went with the wizard.
        QVERIFY(!QFile::exists(Channel()));
    }
};

// Runs this suite with the given Qt Test arguments and returns qExec's result.
int RunOpenFilesTests(int argc, char** argv)
{
    TestOpenFiles tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_open_files.moc"
