// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole runs through the wizard on small damaged files: one file from the
// home page to a saved repaired file in both modes, a list with one file
// that cannot be recovered, the preview again after Back from the save
// page, Back for a list, and the work folder's life around the preview page.

#include "desktop/path_text.h"
#include "job_pages_fixture.h"
#include "pages/home_page.h"
#include "pages/mode_page.h"
#include "pages/page_factory.h"
#include "pages/preview_page.h"
#include "pages/save_page.h"
#include "resources/resource_ids.h"

#include "jobs/output_names.h"
#include "jobs/save_job.h"
#include "pdflib/pdf_mgmt.h"
#include "platform/run_state.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>

using namespace kavero;

namespace {

// 14 December 2026, 09:47:05 UTC: every save of these tests is named by it.
constexpr std::int64_t kSaveTime = 1797241625;

QString OutputFolderName(const QString& fileName)
{
    return QString::fromStdString(kavero::OutputFolderName(FormatTimeStamp(kSaveTime), fileName.toStdString()));
}

int PageCountOf(const QString& pdf)
{
    CPDFMgmtcls document;
    if (!document.open_document(ToPath(pdf))) return -1;
    const int pages = document.PageCount();
    document.close_document();
    return pages;
}

}  // namespace

class TestWizardRun : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;
    std::unique_ptr<COrvelPDFRecDlgProjDlg> m_home;

    QString Tmp(const QString& relative) const { return QDir(m_env->m_tmp.path()).filePath(relative); }

private slots:
    void init()
    {
        m_env = std::make_unique<CWizardTestEnv>();
        InstallPageFactories();
        SetSaveClock([] { return kSaveTime; });
        m_home = std::make_unique<COrvelPDFRecDlgProjDlg>();
        QVERIFY(m_home->Create());
        m_home->ShowPageAt(QPoint(20, 20));
    }
    void cleanup()
    {
        m_home.reset();
        SetSaveClock({});
        m_env.reset();
    }

    void singleFileFromHomeToSavedFile_data()
    {
        QTest::addColumn<int>("modeRadio");
        QTest::addColumn<int>("mode");
        QTest::newRow("Standard Mode") << IDC_STANDARD_MODE << 1;
        QTest::newRow("Advanced Mode") << IDC_ADVANCED_MODE << 2;
    }
    void singleFileFromHomeToSavedFile()
    {
        QFETCH(int, modeRadio);
        QFETCH(int, mode);
        const QString file = MakeSample(*m_env, "in/report.pdf");
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, file, modeRadio);
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->Mode(), mode);
        QCOMPARE(preview->SourceFile(), file);
        QVERIFY(WaitUntilIdle(preview));

        // Three framed pages, then the two images.
        QListWidget* list = preview->ThumbnailList();
        QCOMPARE(list->count(), 5);
        QCOMPARE(preview->Thumbnails().Count(), 5);
        for (int i = 0; i < list->count(); ++i) {
            QCOMPARE(list->item(i)->text(), QString("Image%1").arg(i));
            QVERIFY(!list->item(i)->icon().isNull());
            QCOMPARE(preview->Thumbnails().Image(i).size(), QSize(200, 200));
        }
        QCOMPARE(list->viewMode(), QListView::IconMode);
        QCOMPARE(list->iconSize(), QSize(200, 200));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_COUNT_CAPTION));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_COUNT));
        QCOMPARE(preview->GetDlgItemText(IDC_PREVIEW_COUNT), QString("5"));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_NEXT));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_STOP));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_PROGRESS));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_STATUS));
        QVERIFY(preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
        QCOMPARE(RunState().m_nProcessRunning.load(), 0);

        // The work folder holds the preview work file; in Advanced Mode the
        // first repaired copy is gone once its thumbnails were made.
        const QStringList work = Entries(m_env->WorkFolder());
        QVERIFY2(work.contains("PreviewTmp.pdf"), qPrintable(work.join(',')));
        QCOMPARE(preview->PreviewFile(), QDir(m_env->WorkFolder()).filePath("PreviewTmp.pdf"));
        const int tmpCopies = int(work.filter(QRegularExpression("^Tmp.*\\.pdf$")).size());
        QCOMPARE(tmpCopies, mode == 1 ? 1 : 0);
        QVERIFY(!work.contains("tmp.png"));

        // Next: the save page, and no work folder any more.
        preview->ClickControl(IDC_PREVIEW_NEXT);
        COrvelPDFSaveFileDlg* save = preview->SavePage();
        QVERIFY(save);
        QVERIFY(save->isVisible());
        QVERIFY(!preview->isVisible());
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
        QCOMPARE(save->Mode(), mode);
        QCOMPARE(save->PageSelectionKind(), 1);

        QDir().mkpath(Tmp("out"));
        save->SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        save->ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(save));

        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Recovery for selected PDF file has been completed successfully."});
        QCOMPARE(m_env->m_boxes.Boxes().back().m_pOwner, save);
        QCOMPARE(Entries(Tmp("out")), QStringList{OutputFolderName("report.pdf")});
        const QString output = QDir(Tmp("out")).filePath(OutputFolderName("report.pdf") + "/report.pdf");
        QVERIFY(QFile::exists(output));
        QCOMPARE(PageCountOf(output), 3);
        QVERIFY(save->IsControlVisible(IDC_SAVE_SAVE));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_STOP));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_PROGRESS));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_STATUS));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_LIST_PROGRESS));
        for (int id : {IDC_SAVE_BESIDE_SOURCE, IDC_SAVE_EXTRACT_IMAGES, IDC_SAVE_EXTRACT_TEXT, IDC_SAVE_DESTINATION,
                       IDC_SAVE_BROWSE})
            QVERIFY(save->IsControlEnabled(id));
        QCOMPARE(save->LastSummary().Recovered(), 1);
        QCOMPARE(RunState().m_nProcessRunning.load(), 0);
    }

    void listWithOneBadFile_data()
    {
        QTest::addColumn<int>("modeRadio");
        QTest::newRow("Standard Mode") << IDC_STANDARD_MODE;
        QTest::newRow("Advanced Mode") << IDC_ADVANCED_MODE;
    }
    void listWithOneBadFile()
    {
        QFETCH(int, modeRadio);
        const QString first = MakeSample(*m_env, "in/first.pdf");
        const QString bad = MakeNotAPdf(*m_env, "in/bad.pdf");
        const QString last = MakeSample(*m_env, "in/last.pdf", SmallSample(2, 1));
        COrvelPDFSaveFileDlg* save = GoToListSave(*m_home, *m_env, {first, bad, last}, modeRadio);
        QVERIFY(save);
        QCOMPARE(save->PageSelectionKind(), 2);
        QVERIFY(save->SourceFile().isEmpty());

        CJobGate gate("text 1015 File 2 of 3: bad.pdf");
        save->JobPage().SetObserver(gate.Observer());
        QDir().mkpath(Tmp("out"));
        save->SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        save->ClickControl(IDC_SAVE_SAVE);
        QVERIFY(gate.WaitReached());
        // The second bar and label follow the files of the list.
        QVERIFY(WaitLong([&] { return save->GetDlgItemText(IDC_SAVE_LIST_LABEL) == "File 2 of 3: bad.pdf"; }));
        QVERIFY(save->IsControlVisible(IDC_SAVE_LIST_PROGRESS));
        QVERIFY(save->IsControlVisible(IDC_SAVE_LIST_LABEL));
        QCOMPARE(save->Item<QProgressBar>(IDC_SAVE_LIST_PROGRESS)->value(), 1);
        QCOMPARE(save->Item<QProgressBar>(IDC_SAVE_LIST_PROGRESS)->maximum(), 3);
        QVERIFY(save->IsControlVisible(IDC_SAVE_STOP));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_SAVE));
        QVERIFY(!save->IsControlEnabled(IDC_SAVE_DESTINATION));
        gate.Release();
        QVERIFY(WaitUntilIdle(save));

        const QStringList texts = m_env->m_boxes.Texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].startsWith("2 of 3 PDF files have been recovered successfully. 1 failed.\nFailed files:\n" + bad),
                 qPrintable(texts[0]));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_LIST_PROGRESS));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_LIST_LABEL));
        const QString out = Tmp("out");
        QCOMPARE(PageCountOf(QDir(out).filePath(OutputFolderName("first.pdf") + "/first.pdf")), 3);
        QCOMPARE(PageCountOf(QDir(out).filePath(OutputFolderName("last.pdf") + "/last.pdf")), 2);
        // Nothing that looks like a result is left for the bad file.
        QVERIFY(Entries(QDir(out).filePath(OutputFolderName("bad.pdf"))).isEmpty());
        QCOMPARE(save->LastSummary().Recovered(), 2);
        QCOMPARE(save->LastSummary().Failed(), 1);
    }

    void backFromTheSavePageRunsThePreviewAgain()
    {
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, MakeSample(*m_env, "in/report.pdf"), IDC_STANDARD_MODE);
        QVERIFY(preview);
        QVERIFY(WaitUntilIdle(preview));
        preview->ClickControl(IDC_PREVIEW_NEXT);
        COrvelPDFSaveFileDlg* save = preview->SavePage();
        QVERIFY(save);

        CJobGate gate("disable 1009");
        preview->JobPage().SetObserver(gate.Observer());
        save->ClickControl(IDC_SAVE_BACK);
        QVERIFY(preview->isVisible());
        QVERIFY(save->IsWindowDestroyed());
        QVERIFY(preview->IsBusy());
        QVERIFY(gate.WaitReached());
        // The second run also keeps the viewer command away from the file it
        // writes, and empties the list first.
        QVERIFY(WaitLong([&] { return !preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER); }));
        QCOMPARE(preview->ThumbnailList()->count(), 0);
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_NEXT));
        gate.Release();
        QVERIFY(WaitUntilIdle(preview));
        QCOMPARE(preview->ThumbnailList()->count(), 5);
        QCOMPARE(preview->Thumbnails().Count(), 5);
        QCOMPARE(preview->GetDlgItemText(IDC_PREVIEW_COUNT), QString("5"));
        QVERIFY(preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
        QVERIFY(Entries(m_env->WorkFolder()).contains("PreviewTmp.pdf"));
        QVERIFY(m_env->m_boxes.Boxes().empty());
    }

    void backForAListReturnsToTheModePage()
    {
        COrvelPDFSaveFileDlg* save =
            GoToListSave(*m_home, *m_env, {MakeSample(*m_env, "in/a.pdf")}, IDC_ADVANCED_MODE);
        QVERIFY(save);
        auto* mode = dynamic_cast<COrvelPDFRecModeDlg*>(save->ParentPage());
        QVERIFY(mode);
        QDir().mkpath(m_env->WorkFolder());
        save->ClickControl(IDC_SAVE_BACK);
        QVERIFY(mode->isVisible());
        QVERIFY(mode->IsChecked(IDC_ADVANCED_MODE));
        QVERIFY(save->IsWindowDestroyed());
        QVERIFY(!save->IsBusy());
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
    }

    void workFolderLivesWithThePreviewPage_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("Next") << IDC_PREVIEW_NEXT;
        QTest::newRow("Back") << IDC_PREVIEW_BACK;
        QTest::newRow("Home") << IDC_PREVIEW_HOME;
        QTest::newRow("Close") << IDC_CLOSE;
        QTest::newRow("title-bar close") << IDC_TITLE_CLOSE;
    }
    void workFolderLivesWithThePreviewPage()
    {
        QFETCH(int, command);
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, MakeSample(*m_env, "in/report.pdf"), IDC_STANDARD_MODE);
        QVERIFY(preview);
        QVERIFY(QDir(m_env->WorkFolder()).exists());
        QCOMPARE(preview->WorkFolder(), m_env->WorkFolder() + "/");
        QVERIFY(WaitUntilIdle(preview));
        QVERIFY(!Entries(m_env->WorkFolder()).isEmpty());

        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);  // the close question
        preview->ClickControl(command);
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
        if (command == IDC_CLOSE || command == IDC_TITLE_CLOSE) {
            QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Do you want to close the application?"});
            QCOMPARE(m_env->m_desktop.m_nQuitPosts, 1);
        } else {
            QVERIFY(m_env->m_boxes.Boxes().empty());
            QVERIFY(!preview->isVisible());
        }
        if (command == IDC_PREVIEW_HOME) QVERIFY(m_home->isVisible());
        if (command == IDC_PREVIEW_BACK) QVERIFY(m_home->ModePage()->isVisible());
        if (command == IDC_PREVIEW_NEXT) QVERIFY(preview->SavePage()->isVisible());
    }

    void closeAnsweredNoKeepsEverything()
    {
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, MakeSample(*m_env, "in/report.pdf"), IDC_STANDARD_MODE);
        QVERIFY(preview);
        QVERIFY(WaitUntilIdle(preview));
        m_env->m_boxes.QueueAnswer(MessageAnswer::No);
        preview->ClickControl(IDC_CLOSE);
        QVERIFY(QDir(m_env->WorkFolder()).exists());
        QVERIFY(preview->isVisible());
        QCOMPARE(m_env->m_desktop.m_nQuitPosts, 0);
    }

    void homeFromTheSavePageGoesThreeLevelsUp()
    {
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, MakeSample(*m_env, "in/report.pdf"), IDC_STANDARD_MODE);
        QVERIFY(preview);
        QVERIFY(WaitUntilIdle(preview));
        preview->ClickControl(IDC_PREVIEW_NEXT);
        COrvelPDFSaveFileDlg* save = preview->SavePage();
        QDir().mkpath(m_env->WorkFolder());
        save->ClickControl(IDC_SAVE_HOME);
        QVERIFY(m_home->isVisible());
        QVERIFY(!save->isVisible());
        QVERIFY(!preview->isVisible());
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
        // The next Next builds everything afresh.
        m_home->ClickControl(IDC_NEXT);
        QVERIFY(m_home->ModePage()->isVisible());
        QCOMPARE(m_home->ModePage()->PreviewPage(), nullptr);
    }
};

int RunWizardRunTests(int argc, char** argv)
{
    TestWizardRun tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_wizard_run.moc"
