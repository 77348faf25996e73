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

#include <QFontMetrics>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

using namespace kavero;

namespace {

// 14 December 2026, 09:47:05 UTC: every save of these tests is named by it.
constexpr std::int64_t kSaveTime = 1797241625;

// Builds the folder name a save gets for fileName at kSaveTime, so expected paths match only while
// the test clock returns that same time.
QString OutputFolderName(const QString& fileName)
{
    return QString::fromStdString(kavero::OutputFolderName(FormatTimeStamp(kSaveTime), fileName.toStdString()));
}

// Opens the saved PDF and counts its pages; -1 means the file could not be opened, which no test
// expects, so a failed save shows up as a count mismatch.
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
    // The home page owns the rest of the wizard; the pages reached from it are reached through its
    // accessors.
    std::unique_ptr<COrvelPDFRecDlgProjDlg> m_home;

    // Resolves a path inside the test's temporary folder, which the environment also makes TMPDIR.
    QString Tmp(const QString& relative) const { return QDir(m_env->m_tmp.path()).filePath(relative); }

private slots:
    // Builds the environment first so the fakes are installed before any page exists, then fixes
    // the save clock so every output folder name is predictable from kSaveTime.
    void init()
    {
        m_env = std::make_unique<CWizardTestEnv>();
        InstallPageFactories();
        // With this clock, each save in a test gets the same stamp that OutputFolderName builds
        // above, so the expected paths can be computed ahead of the run.
        SetSaveClock([] { return kSaveTime; });
        m_home = std::make_unique<COrvelPDFRecDlgProjDlg>();
        QVERIFY(m_home->Create());
        m_home->ShowPageAt(QPoint(20, 20));
    }
    // Tears down in reverse order: the pages go first, while the fakes they were given still
    // exist, then the clock returns to its default, and the environment last.
    void cleanup()
    {
        m_home.reset();
        SetSaveClock({});
        m_env.reset();
    }

    // What the preview found reaches the save's message: pages it could not
    // draw (here a drawing worker that crashes on page 2) are no plain
    // success.
    void previewCountsReachTheSaveMessage_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("message");
        // The count is pages plus images: 3 framed pages and 2 images give 5; with page 2 not
        // drawn it reads 4 with a note.
        QTest::newRow("every page drawn") << QByteArray() << QString("5")
                                          << QString("Recovery for selected PDF file has been completed successfully.");
        QTest::newRow("page 2 not drawn")
            << QByteArray("crash:page:2") << QString("4 (1 page could not be drawn)")
            << QString("The repaired PDF file has been saved, but 1 of its 3 pages could not be drawn in the preview; "
                       "it may be blank or incomplete.");
    }
    // The fault reaches the drawing worker through the environment variable; the earlier value is
    // kept so it can be put back afterwards.
    void previewCountsReachTheSaveMessage()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, count);
        QFETCH(QString, message);
        // qgetenv gives an empty value both when the variable is unset and when it is empty; the
        // restore below treats both as unset.
        const QByteArray saved = qgetenv("KAVERO_TEST_DRAW_FAULT");
        if (fault.isEmpty())
            qunsetenv("KAVERO_TEST_DRAW_FAULT");
        else
            qputenv("KAVERO_TEST_DRAW_FAULT", fault);
        const QString file = MakeSample(*m_env, "in/report.pdf");
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, file, IDC_STANDARD_MODE);
        QVERIFY(preview);
        QVERIFY(WaitUntilIdle(preview));
        // Restored once the preview has finished and before the checks, so a failing QCOMPARE
        // cannot leave the fault set for later tests.
        if (saved.isEmpty()) qunsetenv("KAVERO_TEST_DRAW_FAULT"); else qputenv("KAVERO_TEST_DRAW_FAULT", saved);
        QCOMPARE(preview->GetDlgItemText(IDC_PREVIEW_COUNT), count);
        preview->ClickControl(IDC_PREVIEW_NEXT);
        COrvelPDFSaveFileDlg* save = preview->SavePage();
        QVERIFY(save);
        QDir().mkpath(Tmp("out"));
        save->SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        save->ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(save));
        // Exactly one message box: the save's result, whose text depends on what the preview could
        // draw.
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{message});
        // A warning box only when a page was not drawn; a full draw is a plain success.
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_bWarning, !fault.isEmpty());
    }

    // A list with bad entries: each failure once, with the same reason in
    // both modes, every one in the details area.
    void listFailuresHaveTheSameReasonInBothModes_data()
    {
        QTest::addColumn<int>("modeRadio");
        QTest::newRow("Standard Mode") << IDC_STANDARD_MODE;
        QTest::newRow("Advanced Mode") << IDC_ADVANCED_MODE;
    }
    // Three files, one good, one empty, one not a PDF, must give one summary box naming both
    // failures with their reasons.
    void listFailuresHaveTheSameReasonInBothModes()
    {
        QFETCH(int, modeRadio);
        const QString good = MakeSample(*m_env, "in/good.pdf");
        const QString empty = Tmp("in/empty.pdf");
        const QString png = Tmp("in/photo.pdf");
        {
            QFile e(empty);
            QVERIFY(e.open(QIODevice::WriteOnly));
            QFile p(png);
            QVERIFY(p.open(QIODevice::WriteOnly));
            // Writes 16 bytes to a file with a .pdf name; the expected details call it not a PDF
            // file.
            p.write(QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
        }
        COrvelPDFSaveFileDlg* save = GoToListSave(*m_home, *m_env, {good, empty, png}, modeRadio);
        QVERIFY(save);
        QDir().mkpath(Tmp("out"));
        save->SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        save->ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(save));
        QCOMPARE(m_env->m_boxes.Boxes().size(), std::size_t(1));
        const CScriptedMessageBox::Shown& report = m_env->m_boxes.Boxes()[0];
        // Singular "file was" because only 1 of 3 was recovered; the two-file case below expects
        // "files were".
        QCOMPARE(report.m_strText, QString("1 of 3 PDF files have been recovered successfully. 2 failed.\n"
                                           "The repaired file was saved in \"%1\".")
                                       .arg(Tmp("out")));
        // Failures appear in list order, one per line, each with the full path and its reason.
        QCOMPARE(report.m_report.m_strDetails,
                 QString("Failed files:\n%1: the file is empty\n%2: not a PDF file").arg(empty, png));
        QCOMPARE(report.m_report.m_strFolder, Tmp("out"));
    }

    // Names the file system must take, in full Unicode upper case: a long
    // name's folder is shortened, a name with ß and umlauts upper-cased
    // whole; the images folder only with images; a Stop during the
    // extraction says what was not saved.
    void savedNamesAndExtraction_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("images");
        QTest::addColumn<bool>("stopInImages");
        QTest::addColumn<QString>("folderStart");
        QTest::addColumn<QStringList>("entries");
        // Upper-cased because the expected folder names are compared in full upper case.
        const QString stamp = QString::fromStdString(FormatTimeStamp(kSaveTime)).toUpper();
        QTest::newRow("umlauts and sharp s") << QString("Ärger über Größe.pdf") << 2 << false
                                             << stamp + "ÄRGER ÜBER GRÖSSE.PDF"
                                             << QStringList{"images", "Ärger über Größe.pdf", "Ärger über Größe.txt"};
        // "Quarterly report " is 17 characters; 14 repeats give 238, plus ".pdf" gives 242 bytes,
        // close enough to the 255-byte limit that the stamped folder name must be shortened.
        const QString longName = QString("Quarterly report ").repeated(14) + ".pdf";  // 242 bytes
        QTest::newRow("a long name") << longName << 2 << false << stamp + "QUARTERLY REPORT QUARTERLY"
                                     << QStringList{"images", longName, longName.chopped(4) + ".txt"};
        // With no images the images folder must not be created at all.
        QTest::newRow("no images: no images folder") << QString("plain.pdf") << 0 << false << stamp + "PLAIN.PDF"
                                                     << QStringList{"plain.pdf", "plain.txt"};
        // Stopping during image extraction leaves only the repaired PDF: no images folder and no
        // text file.
        QTest::newRow("stop while images are saved") << QString("stopped.pdf") << 2 << true << stamp + "STOPPED.PDF"
                                                     << QStringList{"stopped.pdf"};
    }
    void savedNamesAndExtraction()
    {
        QFETCH(QString, name);
        QFETCH(int, images);
        QFETCH(bool, stopInImages);
        QFETCH(QString, folderStart);
        QFETCH(QStringList, entries);
        sample::SamplePdfOptions options = SmallSample();
        // The image count of the sample decides whether an images folder is expected.
        options.m_nImages = images;
        const QString file = MakeSample(*m_env, "in/" + name, options);
        QVERIFY(!file.isEmpty());
        COrvelPDFSaveFileDlg* save = GoToListSave(*m_home, *m_env, {file}, IDC_STANDARD_MODE);
        QVERIFY(save);
        if (stopInImages) {
            // Setting the running flag to 0 when the job shows the image-extraction status acts as
            // a Stop at exactly that step.
            save->JobPage().SetObserver([](const std::string& call) {
                if (call == "text 1013 " + std::string(kTextSaveExtractingImages)) RunState().m_nProcessRunning = 0;
            });
        }
        QDir().mkpath(Tmp("out"));
        save->SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        // Clicks both extraction options so the save writes the images folder and the text file
        // the rows expect.
        save->ClickControl(IDC_SAVE_EXTRACT_IMAGES);
        save->ClickControl(IDC_SAVE_EXTRACT_TEXT);
        save->ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(save));
        const QStringList folders = Entries(Tmp("out"));
        QCOMPARE(folders.size(), 1);
        // Only the start is compared because a long name's folder is shortened; the message shows
        // the actual name on failure.
        QVERIFY2(folders[0].startsWith(folderStart), qPrintable(folders[0]));
        // A single folder name must fit in 255 bytes, counted in UTF-8, where umlauts and ß take
        // two bytes each.
        QVERIFY(folders[0].toUtf8().size() <= 255);
        QStringList got = Entries(QDir(Tmp("out")).filePath(folders[0]));
        got.sort();
        entries.sort();
        // Both lists are sorted so the check ignores the order in which the directory lists its
        // entries.
        QCOMPARE(got, entries);
        if (stopInImages) {
            // The stop must be explained in the report's details, naming the text that was not
            // saved.
            QVERIFY2(m_env->m_boxes.Boxes()[0].m_report.m_strDetails.contains(
                         "the extracted text was not saved because the process was stopped"),
                     qPrintable(m_env->m_boxes.Boxes()[0].m_report.m_strDetails));
        }
    }

    void singleFileFromHomeToSavedFile_data()
    {
        QTest::addColumn<int>("modeRadio");
        QTest::addColumn<int>("mode");
        QTest::newRow("Standard Mode") << IDC_STANDARD_MODE << 1;
        QTest::newRow("Advanced Mode") << IDC_ADVANCED_MODE << 2;
    }
    // Drives one sample from the home page through preview and save in each mode and checks
    // controls, work files and output.
    void singleFileFromHomeToSavedFile()
    {
        QFETCH(int, modeRadio);
        // Standard Mode is reported as 1 and Advanced Mode as 2 by the pages.
        QFETCH(int, mode);
        const QString file = MakeSample(*m_env, "in/report.pdf");
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, file, modeRadio);
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->Mode(), mode);
        QCOMPARE(preview->SourceFile(), file);
        QVERIFY(WaitUntilIdle(preview));

        // Three framed pages, then the two images.
        CThumbnailView* list = preview->ThumbnailList();
        // 3 page thumbnails plus 2 images give 5 entries, in the view and in the thumbnail store
        // alike.
        QCOMPARE(list->count(), 5);
        QCOMPARE(preview->Thumbnails().Count(), 5);
        for (int i = 0; i < list->count(); ++i) {
            // Captions are numbered from 0 across pages and images alike, Image0 to Image4.
            QCOMPARE(list->Model()->Name(i), QString("Image%1").arg(i));
            QVERIFY(!list->Model()->Picture(i).isNull());
            // Each stored thumbnail is 200 by 200, the same as the view's icon size.
            QCOMPARE(preview->Thumbnails().Image(i).size(), QSize(200, 200));
        }
        // An icon view: thumbnails side by side in rows that wrap, each
        // above its caption.
        QVERIFY(list->isWrapping());
        QCOMPARE(list->flow(), QListView::LeftToRight);
        QCOMPARE(list->iconSize(), QSize(200, 200));
        const QRect first = list->visualRect(list->Model()->index(0));
        const QRect second = list->visualRect(list->Model()->index(1));
        // Same top and non-overlapping left edges show that the first two items sit side by side
        // in one row.
        QCOMPARE(second.top(), first.top());
        QVERIFY(second.left() >= first.right());
        // An item taller than the icon plus one line of text leaves room for the caption under the
        // picture.
        QVERIFY(first.height() > 200 + QFontMetrics(list->font()).height());
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_COUNT_CAPTION));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_COUNT));
        QCOMPARE(preview->GetDlgItemText(IDC_PREVIEW_COUNT), QString("5"));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_NEXT));
        // Once idle, the Stop button, progress bar and status line are hidden and only Next
        // remains.
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_STOP));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_PROGRESS));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_STATUS));
        QVERIFY(preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
        // The shared running flag must be back to 0 once the preview job has finished.
        QCOMPARE(RunState().m_nProcessRunning.load(), 0);

        // The work folder holds the preview work file; in Advanced Mode the
        // first repaired copy is gone once its thumbnails were made.
        const QStringList work = Entries(m_env->WorkFolder());
        QVERIFY2(work.contains("PreviewTmp.pdf"), qPrintable(work.join(',')));
        QCOMPARE(preview->PreviewFile(), QDir(m_env->WorkFolder()).filePath("PreviewTmp.pdf"));
        // Standard Mode keeps one Tmp*.pdf copy; Advanced Mode removes its first repaired copy
        // after the thumbnails, so 0.
        const int tmpCopies = int(work.filter(QRegularExpression("^Tmp.*\\.pdf$")).size());
        QCOMPARE(tmpCopies, mode == 1 ? 1 : 0);
        // No tmp.png is left behind in the work folder after the thumbnails are made.
        QVERIFY(!work.contains("tmp.png"));

        // Next: the save page, and no work folder any more.
        preview->ClickControl(IDC_PREVIEW_NEXT);
        COrvelPDFSaveFileDlg* save = preview->SavePage();
        QVERIFY(save);
        QVERIFY(save->isVisible());
        QVERIFY(!preview->isVisible());
        // Leaving the preview for the save page removes the whole work folder.
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
        QCOMPARE(save->Mode(), mode);
        // Kind 1 is a single file; a list gives 2, as the list test checks.
        QCOMPARE(save->PageSelectionKind(), 1);

        QDir().mkpath(Tmp("out"));
        save->SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        save->ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(save));

        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Recovery for selected PDF file has been completed successfully."});
        // The result box is owned by the save page, not by the preview or the home page.
        QCOMPARE(m_env->m_boxes.Boxes().back().m_pOwner, save);
        // The output folder holds exactly one entry, the stamped folder for report.pdf.
        QCOMPARE(Entries(Tmp("out")), QStringList{OutputFolderName("report.pdf")});
        const QString output = QDir(Tmp("out")).filePath(OutputFolderName("report.pdf") + "/report.pdf");
        QVERIFY(QFile::exists(output));
        // The repaired copy keeps all 3 pages of the sample.
        QCOMPARE(PageCountOf(output), 3);
        QVERIFY(save->IsControlVisible(IDC_SAVE_SAVE));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_STOP));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_PROGRESS));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_STATUS));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_LIST_PROGRESS));
        // After the save, every destination and extraction option is enabled again.
        for (int id : {IDC_SAVE_BESIDE_SOURCE, IDC_SAVE_EXTRACT_IMAGES, IDC_SAVE_EXTRACT_TEXT, IDC_SAVE_DESTINATION,
                       IDC_SAVE_BROWSE})
            QVERIFY(save->IsControlEnabled(id));
        // The summary kept by the save page counts the one recovered file.
        QCOMPARE(save->LastSummary().Recovered(), 1);
        QCOMPARE(RunState().m_nProcessRunning.load(), 0);
    }

    void listWithOneBadFile_data()
    {
        QTest::addColumn<int>("modeRadio");
        QTest::newRow("Standard Mode") << IDC_STANDARD_MODE;
        QTest::newRow("Advanced Mode") << IDC_ADVANCED_MODE;
    }
    // Two good samples around one file that is not a PDF, saved as a list in each mode.
    void listWithOneBadFile()
    {
        QFETCH(int, modeRadio);
        const QString first = MakeSample(*m_env, "in/first.pdf");
        const QString bad = MakeNotAPdf(*m_env, "in/bad.pdf");
        // The last sample is smaller, 2 pages instead of 3, so the page counts tell the two
        // outputs apart.
        const QString last = MakeSample(*m_env, "in/last.pdf", SmallSample(2, 1));
        COrvelPDFSaveFileDlg* save = GoToListSave(*m_home, *m_env, {first, bad, last}, modeRadio);
        QVERIFY(save);
        // A list of files leaves the save page without a single source file.
        QCOMPARE(save->PageSelectionKind(), 2);
        QVERIFY(save->SourceFile().isEmpty());

        // The gate holds the job when it shows the status for the second file, so the test can
        // inspect the page mid-run.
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
        // The list bar counts files already finished: 1 of 3 while the second file is in progress.
        QCOMPARE(save->Item<QProgressBar>(IDC_SAVE_LIST_PROGRESS)->value(), 1);
        QCOMPARE(save->Item<QProgressBar>(IDC_SAVE_LIST_PROGRESS)->maximum(), 3);
        QVERIFY(save->IsControlVisible(IDC_SAVE_STOP));
        QVERIFY(!save->IsControlVisible(IDC_SAVE_SAVE));
        // While the job runs, Stop replaces Save and the destination cannot be changed.
        QVERIFY(!save->IsControlEnabled(IDC_SAVE_DESTINATION));
        gate.Release();
        QVERIFY(WaitUntilIdle(save));

        const QStringList texts = m_env->m_boxes.Texts();
        // One summary box for the whole list, not one box per failure.
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0], QString("2 of 3 PDF files have been recovered successfully. 1 failed.\n"
                                   "The repaired files were saved in \"%1\".")
                               .arg(Tmp("out")));
        // Every failure in the details area, with the button to the folder.
        const CScriptedMessageBox::Shown& report = m_env->m_boxes.Boxes()[0];
        // A report box with a warning, since one file failed.
        QVERIFY(report.m_bReport);
        QVERIFY(report.m_bWarning);
        // The failed file is named by its full path, followed by its reason.
        QVERIFY2(report.m_report.m_strDetails.startsWith("Failed files:\n" + bad + ": "),
                 qPrintable(report.m_report.m_strDetails));
        // The report's folder button points to the chosen destination.
        QCOMPARE(report.m_report.m_strFolder, Tmp("out"));
        // The list bar and label are hidden again once the list is done.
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

    // Back from the save page returns to the preview and runs it again from the start.
    void backFromTheSavePageRunsThePreviewAgain()
    {
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, MakeSample(*m_env, "in/report.pdf"), IDC_STANDARD_MODE);
        QVERIFY(preview);
        QVERIFY(WaitUntilIdle(preview));
        preview->ClickControl(IDC_PREVIEW_NEXT);
        COrvelPDFSaveFileDlg* save = preview->SavePage();
        QVERIFY(save);

        // The gate holds the second preview run at this call so the page can be seen half-way
        // through.
        CJobGate gate("disable 1009");
        preview->JobPage().SetObserver(gate.Observer());
        save->ClickControl(IDC_SAVE_BACK);
        QVERIFY(preview->isVisible());
        // Back destroys the save page, and the preview becomes busy straight away.
        QVERIFY(save->IsWindowDestroyed());
        QVERIFY(preview->IsBusy());
        QVERIFY(gate.WaitReached());
        // The second run also keeps the viewer command away from the file it
        // writes, and empties the list first.
        QVERIFY(WaitLong([&] { return !preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER); }));
        // The thumbnail list is emptied before the rerun draws anything, and Next stays hidden.
        QCOMPARE(preview->ThumbnailList()->count(), 0);
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_NEXT));
        gate.Release();
        QVERIFY(WaitUntilIdle(preview));
        // After the rerun the same 5 thumbnails and count return, and the work file is back.
        QCOMPARE(preview->ThumbnailList()->count(), 5);
        QCOMPARE(preview->Thumbnails().Count(), 5);
        QCOMPARE(preview->GetDlgItemText(IDC_PREVIEW_COUNT), QString("5"));
        QVERIFY(preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
        QVERIFY(Entries(m_env->WorkFolder()).contains("PreviewTmp.pdf"));
        // Going back and previewing again shows no message box.
        QVERIFY(m_env->m_boxes.Boxes().empty());
    }

    // A list has no preview page, so Back on its save page goes straight to the mode page with the
    // mode kept.
    void backForAListReturnsToTheModePage()
    {
        COrvelPDFSaveFileDlg* save =
            GoToListSave(*m_home, *m_env, {MakeSample(*m_env, "in/a.pdf")}, IDC_ADVANCED_MODE);
        QVERIFY(save);
        auto* mode = dynamic_cast<COrvelPDFRecModeDlg*>(save->ParentPage());
        QVERIFY(mode);
        // Creates the work folder so the test can see that Back removes it.
        QDir().mkpath(m_env->WorkFolder());
        save->ClickControl(IDC_SAVE_BACK);
        QVERIFY(mode->isVisible());
        QVERIFY(mode->IsChecked(IDC_ADVANCED_MODE));
        QVERIFY(save->IsWindowDestroyed());
        // Back leaves no job running on the destroyed save page.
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
    // Each way of leaving the preview page, whether forward, back, home or closing, removes the
    // work folder.
    void workFolderLivesWithThePreviewPage()
    {
        QFETCH(int, command);
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, MakeSample(*m_env, "in/report.pdf"), IDC_STANDARD_MODE);
        QVERIFY(preview);
        QVERIFY(QDir(m_env->WorkFolder()).exists());
        // The preview page reports its work folder with a trailing slash.
        QCOMPARE(preview->WorkFolder(), m_env->WorkFolder() + "/");
        QVERIFY(WaitUntilIdle(preview));
        QVERIFY(!Entries(m_env->WorkFolder()).isEmpty());

        // The queued Yes answers only the close question; Next, Back and Home show no box, so it
        // stays unused for them.
        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);  // the close question
        preview->ClickControl(command);
        // The folder is gone as soon as the command returns, before any further event processing.
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
        if (command == IDC_CLOSE || command == IDC_TITLE_CLOSE) {
            QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Do you want to close the application?"});
            // Answering Yes posts exactly one quit to the desktop fake.
            QCOMPARE(m_env->m_desktop.m_nQuitPosts, 1);
        } else {
            QVERIFY(m_env->m_boxes.Boxes().empty());
            QVERIFY(!preview->isVisible());
        }
        // Each command must land on its own page: home, mode page or save page.
        if (command == IDC_PREVIEW_HOME) QVERIFY(m_home->isVisible());
        if (command == IDC_PREVIEW_BACK) QVERIFY(m_home->ModePage()->isVisible());
        if (command == IDC_PREVIEW_NEXT) QVERIFY(preview->SavePage()->isVisible());
    }

    // Answering No to the close question leaves the work folder, the page and the application as
    // they were.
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

    // Home from the save page returns past preview and mode pages to the home page and drops the
    // work folder.
    void homeFromTheSavePageGoesThreeLevelsUp()
    {
        COrvelPDFFilePreviewDlg* preview = GoToPreview(*m_home, MakeSample(*m_env, "in/report.pdf"), IDC_STANDARD_MODE);
        QVERIFY(preview);
        QVERIFY(WaitUntilIdle(preview));
        preview->ClickControl(IDC_PREVIEW_NEXT);
        COrvelPDFSaveFileDlg* save = preview->SavePage();
        // Creates the work folder again so the test can see that Home removes it.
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

// Runs the slots of this class with QTest's usual command-line handling and returns its failure
// count.
int RunWizardRunTests(int argc, char** argv)
{
    TestWizardRun tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_wizard_run.moc"
