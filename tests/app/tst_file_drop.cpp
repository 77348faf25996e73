// SPDX-License-Identifier: AGPL-3.0-or-later
// Files dropped onto the home page and the file list page: which names are
// taken, the one message about the others, and that a drop does what
// choosing the same files does.

#include "desktop/file_drop.h"
#include "pages/file_list_page.h"
#include "pages/home_page.h"
#include "resources/resource_ids.h"
#include "wizard_fakes.h"

#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QTest>

using namespace kavero;

namespace {

// The end of the message for a file that is already listed; a test expects the path followed by
// this text.
const QString kDup = QStringLiteral("already exist in the list.");

// Sends a drag over the page and, when it is taken, the drop; true when
// the page took the drag.
bool Drop(QWidget* page, const QList<QUrl>& urls, const QString& text = {})
{
    QMimeData data;
    if (!urls.isEmpty()) data.setUrls(urls);
    if (!text.isEmpty()) data.setText(text);
    // Both events use the page's centre. sendEvent delivers them at once, and data stays alive on
    // the stack until they are done.
    const QPointF at(page->width() / 2.0, page->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &drop);
    QCoreApplication::processEvents();  // the page answers after the drop has ended
    return drop.isAccepted();
}

// Each path becomes a local-file URL.
QList<QUrl> Urls(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    return urls;
}

}  // namespace

// init and cleanup give every test a fresh environment and home page, so message boxes and queued
// files never carry over from one test to the next.
class TestFileDrop : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;
    std::unique_ptr<COrvelPDFRecDlgProjDlg> m_home;

    COrvelPDFRecDlgProjDlg& Home() { return *m_home; }
    CScriptedMessageBox& Boxes() { return m_env->m_boxes; }
    QString File(const QString& relative) { return m_env->MakeFile(relative); }

    // Chooses several files and moves on; the file list page, or null when it did not open.
    COrvelMultiplePDFFilesDlg* OpenFileList()
    {
        Home().ClickControl(IDC_RADIO_MULTIPLE);
        Home().ClickControl(IDC_NEXT);
        return Home().FileListPage();
    }

private slots:
    void init()
    {
        m_env = std::make_unique<CWizardTestEnv>();
        m_home = std::make_unique<COrvelPDFRecDlgProjDlg>();
        QVERIFY(m_home->Create());
        m_home->ShowPageAt(QPoint(0, 0));
    }
    // The home page is destroyed before the environment, the reverse of the order init made them
    // in.
    void cleanup()
    {
        m_home.reset();
        m_env.reset();
    }

    // A name is taken by its .pdf extension in any case, and only for a local path. A missing file
    // is still taken so the page can report it. A folder named like a PDF, a backup copy, a name
    // without an extension and a web address are each left out once.
    void whichNamesAreTaken_data()
    {
        QTest::addColumn<QString>("url");  // "<tmp>" stands for the test's folder
        QTest::addColumn<bool>("taken");
        QTest::newRow("lower case") << "<tmp>/a.pdf" << true;
        QTest::newRow("upper case") << "<tmp>/B.PDF" << true;
        QTest::newRow("mixed case") << "<tmp>/c.Pdf" << true;
        QTest::newRow("missing file (the page reports it)") << "<tmp>/gone.pdf" << true;
        QTest::newRow("another extension") << "<tmp>/notes.txt" << false;
        QTest::newRow("a backup copy") << "<tmp>/a.pdf.bak" << false;
        QTest::newRow("no extension") << "<tmp>/pdf" << false;
        QTest::newRow("a folder named like a PDF") << "<tmp>/folder.pdf" << false;
        QTest::newRow("a web address") << "https://example.org/a.pdf" << false;
    }
    // folder.pdf is made a real folder for that row. Paths starting with "/" become local-file
    // URLs and anything else is parsed as it is. A taken name is listed alone with nothing left
    // out; otherwise nothing is listed and one name is left out.
    void whichNamesAreTaken()
    {
        QFETCH(QString, url);
        QFETCH(bool, taken);
        QDir(m_env->m_tmp.path()).mkpath("folder.pdf");
        url.replace("<tmp>", m_env->m_tmp.path());
        const QUrl dropped = url.startsWith("/") ? QUrl::fromLocalFile(url) : QUrl(url);
        const DroppedFiles files = SplitDroppedFiles({dropped});
        QCOMPARE(files.m_listPdfs, taken ? QStringList{url} : QStringList());
        QCOMPARE(files.m_nLeftOut, taken ? 0 : 1);
    }

    // The page accepts drops but its child controls do not, so a drag over the path field or the
    // list reaches the page's own handler.
    void thePagesControlsLeaveDropsToThePage()
    {
        QVERIFY(Home().acceptDrops());
        QVERIFY(!Home().Item<QLineEdit>(IDC_EDIT_PATH)->acceptDrops());
        COrvelMultiplePDFFilesDlg* list = OpenFileList();
        QVERIFY(list->acceptDrops());
        QVERIFY(!list->ListView()->acceptDrops());
        QVERIFY(!list->ListView()->viewport()->acceptDrops());
    }

    // Plain text and a web address are refused when the drag enters, so no message appears and the
    // path stays empty.
    void aDragWithoutFilesIsNotTaken()
    {
        QVERIFY(!Drop(&Home(), {}, "some text"));
        QVERIFY(!Drop(&Home(), {QUrl("https://example.org/a.pdf")}));
        QVERIFY(Boxes().Boxes().empty());
        QVERIFY(Home().GetDlgItemText(IDC_EDIT_PATH).isEmpty());
    }

    // The multiple radio is chosen first to show that one PDF switches the page back to single.
    // The one left-out file gives one message. The path is shown with native separators and no
    // file list opens.
    void onePdfOnTheHomePageIsTheSingleFile()
    {
        const QString pdf = File("in/report.pdf"), other = File("in/notes.txt");
        Home().ClickControl(IDC_RADIO_MULTIPLE);
        QVERIFY(Drop(&Home(), Urls({other, pdf})));
        QCOMPARE(Boxes().Texts(), QStringList{LeftOutText(1)});
        QVERIFY(Home().IsChecked(IDC_RADIO_SINGLE));
        QCOMPARE(Home().GetDlgItemText(IDC_EDIT_PATH), QDir::toNativeSeparators(pdf));
        QCOMPARE(Home().FileListPage(), nullptr);
        QVERIFY(Home().isVisible());
    }

    // The folder counts with the two files, which gives three left out, while the typed path is
    // kept.
    void onlyOtherFilesOnTheHomePageChangeNothing()
    {
        Home().SetDlgItemText(IDC_EDIT_PATH, "/kept/path.pdf");
        QVERIFY(Drop(&Home(), Urls({File("a.txt"), File("b.doc"), m_env->m_tmp.path()})));
        QCOMPARE(Boxes().Texts(), QStringList{LeftOutText(3)});
        QCOMPARE(Home().GetDlgItemText(IDC_EDIT_PATH), QString("/kept/path.pdf"));
        QCOMPARE(Home().FileListPage(), nullptr);
    }

    // Adding runs as a job, so the test waits until it is idle and then processes events before
    // reading the list.
    void severalPdfsOnTheHomePageMakeAList()
    {
        const QString a = File("a.pdf"), b = File("b.PDF");
        QVERIFY(Drop(&Home(), Urls({a, b})));
        COrvelMultiplePDFFilesDlg* list = Home().FileListPage();
        QVERIFY(list && list->isVisible());
        QVERIFY(WaitFor([&] { return !list->IsBusy(); }));
        QCoreApplication::processEvents();
        QCOMPARE(list->ListedPaths(), (QStringList{a, b}));
        QVERIFY(Boxes().Boxes().empty());
    }

    // a is added through Add Files before the drop. From b, x.txt, a, c and y.odt, the two
    // non-PDFs give one left-out message, the repeated a gives the duplicate message, and b and c
    // follow a in the list, which makes 3.
    void theFileListPageAddsADropAsAddFilesDoes()
    {
        const QString a = File("a.pdf"), b = File("b.pdf"), c = File("c.pdf");
        COrvelMultiplePDFFilesDlg* list = OpenFileList();
        m_env->m_desktop.m_queueOpenFiles.push_back({a});
        list->ClickControl(IDC_ADD_FILES);
        QVERIFY(WaitFor([&] { return !list->IsBusy(); }));
        QVERIFY(Drop(list, Urls({b, File("x.txt"), a, c, File("y.odt")})));
        QVERIFY(WaitFor([&] { return !list->IsBusy(); }));
        QCoreApplication::processEvents();
        QCOMPARE(list->ListedPaths(), (QStringList{a, b, c}));
        QCOMPARE(Boxes().Texts(), (QStringList{LeftOutText(2), a + kDup}));
        QCOMPARE(list->GetDlgItemText(IDC_COUNT), QString("3"));
    }

    // The drop comes from inside the chooser callback while the page is busy. The page still
    // accepts the drag but shows only the busy message and adds nothing, so only a, which the
    // chooser returned, is listed.
    void aBusyFileListRefusesADrop()
    {
        const QString a = File("a.pdf"), b = File("b.pdf");
        COrvelMultiplePDFFilesDlg* list = OpenFileList();
        bool taken = false;
        // Dropped while the Add chooser is open: the page is busy.
        m_env->m_desktop.m_fnWhileChooserOpen = [&] { taken = Drop(list, Urls({b, File("x.txt")})); };
        m_env->m_desktop.m_queueOpenFiles.push_back({a});
        list->ClickControl(IDC_ADD_FILES);
        QVERIFY(WaitFor([&] { return !list->IsBusy(); }));
        QCoreApplication::processEvents();
        QVERIFY(taken);
        QCOMPARE(Boxes().Texts(), QStringList{"Please stop the running process to add file(s) in the list."});
        QCOMPARE(list->ListedPaths(), QStringList{a});
    }
};

// argv here comes from main with the suite name already removed.
int RunFileDropTests(int argc, char** argv)
{
    TestFileDrop tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_file_drop.moc"
