// SPDX-License-Identifier: AGPL-3.0-or-later
// The save page: its first state, the check box, Browse, Save's check of
// the destination, the extraction options, the refusals while it saves and
// Stop.

#include "desktop/path_text.h"
#include "job_pages_fixture.h"
#include "pages/home_page.h"
#include "pages/page_factory.h"
#include "pages/save_page.h"
#include "resources/resource_ids.h"
#include "widgets/button_st.h"

#include "jobs/output_names.h"
#include "jobs/save_job.h"
#include "platform/run_state.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "desktop/message_boxes.h"

using namespace kavero;

namespace {
// The fixed value that init hands to SetSaveClock, so the output folder name of every save in
// these tests can be computed before the save runs.
constexpr std::int64_t kSaveTime = 1797241625;  // 14 December 2026, 09:47:05 UTC

// Builds the output folder name that a save of fileName is expected to create. It passes the fixed
// timestamp through FormatTimeStamp and the library's own OutputFolderName, converting between
// QString and std::string both ways, so tests can check exact paths without listing the folder
// first.
QString OutputFolderName(const QString& fileName)
{
    return QString::fromStdString(kavero::OutputFolderName(FormatTimeStamp(kSaveTime), fileName.toStdString()));
}
}  // namespace

// Qt Test runs each private slot as one test, with init before it and cleanup after it, so every
// test starts from a fresh environment, home page and save page; a slot ending in _data supplies
// the rows its twin reads with QFETCH.
class TestSavePage : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;
    // The page that each save page is constructed with and shown from; it also owns the visibility
    // that the Home and Back tests check.
    std::unique_ptr<COrvelPDFRecDlgProjDlg> m_home;
    // The page under test; aFileThatCannotBeRecoveredIsSaid replaces it to read a different source
    // file.
    std::unique_ptr<COrvelPDFSaveFileDlg> m_page;
    // Full path of the sample PDF made in init; the page must report it as its source file.
    QString m_strFile;

    // Resolves a path inside the environment's temporary folder, which holds the "in", "out",
    // "other" and "missing" paths the tests use.
    QString Tmp(const QString& relative) const { return QDir(m_env->m_tmp.path()).filePath(relative); }

    // A save page for one file, opened from the home page (which stands in
    // for the pages between).
    COrvelPDFSaveFileDlg& Page() { return *m_page; }

private slots:
    // Order matters: the clock and the run state are set before the page is constructed, since
    // firstState shows that the page reports the selected file, mode and selection kind that were
    // in place when it was built.
    void init()
    {
        m_env = std::make_unique<CWizardTestEnv>();
        // Installs the factories before the first page is created.
        InstallPageFactories();
        SetSaveClock([] { return kSaveTime; });
        m_home = std::make_unique<COrvelPDFRecDlgProjDlg>();
        QVERIFY(m_home->Create());
        m_strFile = MakeSample(*m_env, "in/report.pdf");
        CAppRunState& state = RunState();
        // Kind 1 is the one-file case: firstState reads it back as the single-file flow, and
        // headingSaysFileOrFiles maps it to the singular heading.
        state.m_nSelectionKind = 1;
        state.m_nRecoveryMode = 1;
        state.m_strSelectedFile = ToPath(m_strFile);
        m_page = std::make_unique<COrvelPDFSaveFileDlg>(m_home.get());
        // The home page must show the save page before tests touch its controls; this also checks
        // that showing succeeds.
        QVERIFY(m_home->ShowChildPage(m_page.get()));
        // Most saves go to "out"; "missing" is never created, so refusal cases always have a
        // folder that does not exist.
        QDir().mkpath(Tmp("out"));
    }
    // Teardown runs in reverse: the page goes before the home page it was built with, and the
    // clock is reset to an empty function before the environment goes away.
    void cleanup()
    {
        m_page.reset();
        m_home.reset();
        SetSaveClock({});
        m_env.reset();
    }

    void firstState()
    {
        // The saving-state controls must all be hidden while idle; QVERIFY2 prints the failing
        // control id.
        for (int id : {IDC_SAVE_WAIT_LABEL, IDC_SAVE_STOP, IDC_SAVE_PROGRESS, IDC_SAVE_STATUS, IDC_SAVE_LIST_PROGRESS,
                       IDC_SAVE_LIST_LABEL})
            QVERIFY2(!Page().IsControlVisible(id), qPrintable(QString::number(id)));
        for (int id : {IDC_SAVE_SAVE, IDC_SAVE_BACK, IDC_SAVE_HOME, IDC_CLOSE, IDC_SAVE_BROWSE, IDC_SAVE_DESTINATION})
            QVERIFY2(Page().IsControlVisible(id) && Page().IsControlEnabled(id), qPrintable(QString::number(id)));
        for (int id : {IDC_SAVE_BESIDE_SOURCE, IDC_SAVE_EXTRACT_IMAGES, IDC_SAVE_EXTRACT_TEXT})
            QVERIFY(!Page().IsChecked(id));
        // Empty because nothing has stored a destination yet (see
        // theLastDestinationIsOfferedNextTime).
        QVERIFY(Page().GetDlgItemText(IDC_SAVE_DESTINATION).isEmpty());  // no save before
        QCOMPARE(Page().GetDlgItemText(IDC_SAVE_WAIT_LABEL), QString("Please wait while process is running.."));
        QCOMPARE(Page().SourceFile(), m_strFile);
        QCOMPARE(Page().Mode(), 1);
        QCOMPARE(Page().PageSelectionKind(), 1);
        // The last step of the one-file flow.
        QCOMPARE(Page().StepPanel()->Flow(), WizardFlow::SingleFile);
        QCOMPARE(Page().StepPanel()->Current(), 3);
        // The work folder is reported with a trailing slash, e.g. "<work>/".
        QCOMPARE(Page().WorkFolder(), m_env->WorkFolder() + "/");
        // Named, not made: nothing of this page lives there.
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
        QCOMPARE(Page().windowTitle(), QString("Kavero PDF Recovery"));
    }

    // The heading speaks of one file or of the files of a list.
    void headingSaysFileOrFiles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("heading");
        QTest::newRow("one file") << 1 << "Save the repaired file";
        QTest::newRow("a list") << 2 << "Save the repaired files";
    }
    void headingSaysFileOrFiles()
    {
        QFETCH(int, kind);
        QFETCH(QString, heading);
        // The kind is set before building a separate page, because the heading is chosen when the
        // page is created.
        RunState().m_nSelectionKind = kind;
        COrvelPDFSaveFileDlg page(m_home.get());
        QVERIFY(page.Create());
        QStringList headings;
        // Only direct child labels styled "heading" are collected, so comparing with a one-item
        // list also proves there is exactly one heading.
        for (QLabel* label : page.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (label->property(kStyleProperty).toString() == "heading") headings << label->text();
        QCOMPARE(headings, QStringList{heading});
    }

    void besideSourceDisablesTheDestination()
    {
        // Clicking twice shows that the tick both disables and re-enables the destination and
        // Browse.
        Page().ClickControl(IDC_SAVE_BESIDE_SOURCE);
        QVERIFY(Page().IsChecked(IDC_SAVE_BESIDE_SOURCE));
        QVERIFY(!Page().IsControlEnabled(IDC_SAVE_DESTINATION));
        QVERIFY(!Page().IsControlEnabled(IDC_SAVE_BROWSE));
        Page().ClickControl(IDC_SAVE_BESIDE_SOURCE);
        QVERIFY(!Page().IsChecked(IDC_SAVE_BESIDE_SOURCE));
        QVERIFY(Page().IsControlEnabled(IDC_SAVE_DESTINATION));
        QVERIFY(Page().IsControlEnabled(IDC_SAVE_BROWSE));
    }

    void browse_data()
    {
        QTest::addColumn<QString>("answer");  // what the chooser gives ("<tmp>" stands for the folder)
        QTest::addColumn<bool>("taken");
        QTest::newRow("a folder") << "<tmp>/out" << true;
        // Surrounding blanks are trimmed; the field ends up as the bare folder path.
        QTest::newRow("a folder with blanks around it") << " <tmp>/out  " << true;
        // An empty answer queues nothing, so the chooser returns nothing, which is the cancel
        // case.
        QTest::newRow("cancelled") << "" << false;
        QTest::newRow("a folder that does not exist") << "<tmp>/missing" << false;
        QTest::newRow("a file") << "<tmp>/in/report.pdf" << false;
    }
    void browse()
    {
        QFETCH(QString, answer);
        QFETCH(bool, taken);
        // Pre-filled text shows that a refused answer leaves the field as it was.
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, "typed before");
        // replace changes answer in place, so the queued path is the real temporary path.
        if (!answer.isEmpty()) m_env->m_desktop.m_queueFolders.push_back(answer.replace("<tmp>", m_env->m_tmp.path()));
        Page().ClickControl(IDC_SAVE_BROWSE);
        // Exactly one chooser call, with the fixed title and the page as owner; every row, refused
        // ones included, shows no message box.
        QCOMPARE(m_env->m_desktop.m_nChooserCalls, 1);
        QCOMPARE(m_env->m_desktop.m_strLastTitle, QString("Select location to select file(s)."));
        QCOMPARE(m_env->m_desktop.m_pLastOwner, &Page());
        QCOMPARE(Page().GetDlgItemText(IDC_SAVE_DESTINATION), taken ? Tmp("out") : QString("typed before"));
        QVERIFY(m_env->m_boxes.Boxes().empty());
    }

    void saveRefusesADestinationThatIsNoFolder_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::newRow("empty") << "";
        QTest::newRow("missing folder") << "<tmp>/missing";
        QTest::newRow("a file") << "<tmp>/in/report.pdf";
    }
    void saveRefusesADestinationThatIsNoFolder()
    {
        QFETCH(QString, destination);
        // All three rows meet the same refusal: one information box owned by the page, the page
        // stays idle with Save shown, the source folder keeps only report.pdf, and "out" stays
        // empty.
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, destination.replace("<tmp>", m_env->m_tmp.path()));
        Page().ClickControl(IDC_SAVE_SAVE);
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Please select valid destination folder path to save PDF files."});
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_pOwner, &Page());
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_kind, MessageKind::Information);
        QVERIFY(!Page().IsBusy());
        QVERIFY(Page().IsControlVisible(IDC_SAVE_SAVE));
        QCOMPARE(Entries(Tmp("in")), QStringList{"report.pdf"});
        QVERIFY(Entries(Tmp("out")).isEmpty());
    }

    void besideSourceIgnoresTheDestination()
    {
        Page().ClickControl(IDC_SAVE_BESIDE_SOURCE);
        // The empty destination would be refused on its own; with the box ticked it is not checked
        // at all.
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, "");
        Page().ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(&Page()));
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Recovery for selected PDF file has been completed successfully."});
        // The output goes next to the source: <tmp>/in/<output folder name>/report.pdf.
        QVERIFY(QFile::exists(QDir(Tmp("in")).filePath(OutputFolderName("report.pdf") + "/report.pdf")));
        // The end of the run keeps the destination off while the box is ticked.
        QVERIFY(!Page().IsControlEnabled(IDC_SAVE_DESTINATION));
        QVERIFY(!Page().IsControlEnabled(IDC_SAVE_BROWSE));
        QVERIFY(Page().IsControlEnabled(IDC_SAVE_BESIDE_SOURCE));
    }

    // The destination of a save is offered by the next save page, in this
    // run or a later one, as long as the folder is there; nothing else of
    // the page is kept.
    void theLastDestinationIsOfferedNextTime()
    {
        // An option is ticked only so the next page can show that ticks are not carried over.
        Page().ClickControl(IDC_SAVE_EXTRACT_IMAGES);
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        Page().ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(&Page()));
        // A successful save into a chosen folder stores that folder as the remembered destination.
        QCOMPARE(m_env->m_places.Destination(), Tmp("out"));
        {
            COrvelPDFSaveFileDlg next(m_home.get());
            QVERIFY(next.Create());
            QCOMPARE(next.GetDlgItemText(IDC_SAVE_DESTINATION), Tmp("out"));
            for (int id : {IDC_SAVE_BESIDE_SOURCE, IDC_SAVE_EXTRACT_IMAGES, IDC_SAVE_EXTRACT_TEXT})
                QVERIFY(!next.IsChecked(id));
        }
        QVERIFY(QDir(Tmp("out")).removeRecursively());
        COrvelPDFSaveFileDlg afterRemoval(m_home.get());
        QVERIFY(afterRemoval.Create());
        // Once the stored folder is gone, a new page offers nothing.
        QVERIFY(afterRemoval.GetDlgItemText(IDC_SAVE_DESTINATION).isEmpty());
    }

    void refusedOrBesideSourceSavesKeepNoDestination()
    {
        // A refused save stores nothing, even though a destination was typed.
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("missing"));
        Page().ClickControl(IDC_SAVE_SAVE);
        QVERIFY(m_env->m_places.Destination().isEmpty());
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        // A valid folder is typed, but ticking beside-source makes the save ignore it, so nothing
        // is stored.
        Page().ClickControl(IDC_SAVE_BESIDE_SOURCE);
        Page().ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(&Page()));
        QVERIFY(m_env->m_places.Destination().isEmpty());
    }

    // The end of a save: where the file went, with a button to that folder;
    // a destination that cannot be written is said as such, with another
    // folder offered, which saves there.
    void theReportSaysWhereAndOffersAnotherFolder_data()
    {
        QTest::addColumn<bool>("blocked");   // something stands where the new folder would go
        QTest::addColumn<int>("answer");     // ReportAnswer of the first report
        QTest::newRow("saved, Open Folder") << false << int(ReportAnswer::OpenFolder);
        QTest::newRow("saved, OK") << false << int(ReportAnswer::Ok);
        QTest::newRow("folder not writable, Choose Another Folder") << true << int(ReportAnswer::ChooseOtherFolder);
        QTest::newRow("folder not writable, OK") << true << int(ReportAnswer::Ok);
    }
    void theReportSaysWhereAndOffersAnotherFolder()
    {
        QFETCH(bool, blocked);
        QFETCH(int, answer);
        const QString folderName = OutputFolderName("report.pdf");
        // A plain file is put where the output folder would be created inside "in", so creating
        // the folder fails and the report turns into a warning.
        if (blocked) {
            QFile plain(QDir(Tmp("in")).filePath(folderName));
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        QDir().mkpath(Tmp("other"));
        // The chooser answer and the report answer are queued up front; the chooser is only
        // reached when ChooseOtherFolder is answered.
        m_env->m_desktop.m_queueFolders.push_back(Tmp("other"));
        m_env->m_boxes.QueueReportAnswer(ReportAnswer(answer));
        Page().ClickControl(IDC_SAVE_BESIDE_SOURCE);
        Page().ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(&Page()));
        const std::vector<CScriptedMessageBox::Shown> boxes = m_env->m_boxes.Boxes();
        QVERIFY(!boxes.empty());
        const CScriptedMessageBox::Shown& first = boxes[0];
        QVERIFY(first.m_bReport);
        QCOMPARE(first.m_report.m_bOfferOtherFolder, blocked);
        // The unblocked rows give one success report that names the output folder; OpenFolder
        // opens exactly that folder and OK opens none.
        if (!blocked) {
            QCOMPARE(first.m_strText, QString("Recovery for selected PDF file has been completed successfully."));
            const QString where = QDir(Tmp("in")).filePath(folderName);
            QCOMPARE(first.m_report.m_strFolder, where);
            QCOMPARE(m_env->m_desktop.m_listOpened,
                     ReportAnswer(answer) == ReportAnswer::OpenFolder ? QStringList{where} : QStringList{});
            QCOMPARE(boxes.size(), std::size_t(1));
            return;
        }
        QVERIFY(first.m_bWarning);
        // Only the text up to the opening parenthesis is fixed; the rest is not checked.
        QVERIFY2(first.m_strText.startsWith(QString("The repaired PDF file could not be saved: the folder \"%1\" "
                                                    "cannot be written (")
                                                .arg(Tmp("in"))),
                 qPrintable(first.m_strText));
        // A failed save has no folder to offer for opening.
        QVERIFY(first.m_report.m_strFolder.isEmpty());
        // Choosing another folder saves again into "other": a second success box, the file is
        // there, the beside-source tick is cleared, and the destination field shows "other".
        if (ReportAnswer(answer) == ReportAnswer::ChooseOtherFolder) {
            // Saved again, into the folder chosen.
            QCOMPARE(boxes.size(), std::size_t(2));
            QCOMPARE(boxes[1].m_strText, QString("Recovery for selected PDF file has been completed successfully."));
            QVERIFY(QFile::exists(QDir(Tmp("other")).filePath(folderName + "/report.pdf")));
            QVERIFY(!Page().IsChecked(IDC_SAVE_BESIDE_SOURCE));
            QCOMPARE(Page().GetDlgItemText(IDC_SAVE_DESTINATION), Tmp("other"));
        } else {
            QCOMPARE(boxes.size(), std::size_t(1));
            // Answering OK ends the run, and nothing is written to "other".
            QVERIFY(Entries(Tmp("other")).isEmpty());
        }
    }

    void extractionOptionsAddImagesAndText()
    {
        Page().ClickControl(IDC_SAVE_EXTRACT_IMAGES);
        Page().ClickControl(IDC_SAVE_EXTRACT_TEXT);
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        Page().ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(&Page()));
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Recovery for selected PDF file has been completed successfully."});
        const QString folder = QDir(Tmp("out")).filePath(OutputFolderName("report.pdf"));
        // Both options add an "images" folder and a "report.txt" next to the repaired PDF; the
        // sample yields two images, matching the count in the page's last summary.
        QCOMPARE(Entries(folder), QStringList({"images", "report.pdf", "report.txt"}));
        QCOMPARE(Entries(folder + "/images").size(), 2);
        QCOMPARE(Page().LastSummary().m_vecFiles.at(0).m_nImagesSaved, 2);
    }

    void refusalsWhileSaving_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("text");
        // Back, Close and the title-bar close get one wording of the wait message; Browse, Home
        // and Save get another.
        QTest::newRow("Browse") << IDC_SAVE_BROWSE << "Please wait while process is running.";
        QTest::newRow("Home") << IDC_SAVE_HOME << "Please wait while process is running.";
        QTest::newRow("Back") << IDC_SAVE_BACK << "Please wait while process is running....";
        QTest::newRow("Close") << IDC_CLOSE << "Please wait while process is running....";
        QTest::newRow("title-bar close") << IDC_TITLE_CLOSE << "Please wait while process is running....";
        // Save is hidden while saving, but OnCommand still delivers it.
        QTest::newRow("Save (hidden while saving)") << IDC_SAVE_SAVE << "Please wait while process is running.";
    }
    void refusalsWhileSaving()
    {
        QFETCH(int, command);
        QFETCH(QString, text);
        // The gate holds the job at the step named by this string, keeping the page in its saving
        // state until Release.
        CJobGate gate("text 1013 " + std::string(kTextSaveScanning));
        Page().JobPage().SetObserver(gate.Observer());
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        Page().ClickControl(IDC_SAVE_SAVE);
        QVERIFY(gate.WaitReached());
        // The job reaching the gate does not mean the status label has been updated yet, so the
        // test waits for the label as well.
        QVERIFY(WaitLong([&] { return Page().GetDlgItemText(IDC_SAVE_STATUS) == kTextSaveScanning; }));
        // The saving state.
        QVERIFY(Page().IsControlVisible(IDC_SAVE_STOP));
        QVERIFY(Page().IsControlVisible(IDC_SAVE_PROGRESS));
        QVERIFY(Page().IsControlVisible(IDC_SAVE_STATUS));
        QVERIFY(!Page().IsControlVisible(IDC_SAVE_SAVE));
        QVERIFY(!Page().IsControlVisible(IDC_SAVE_LIST_PROGRESS));
        for (int id : {IDC_SAVE_BESIDE_SOURCE, IDC_SAVE_EXTRACT_IMAGES, IDC_SAVE_EXTRACT_TEXT, IDC_SAVE_DESTINATION,
                       IDC_SAVE_BROWSE})
            QVERIFY(!Page().IsControlEnabled(id));

        // A queued Yes would confirm any close question; since the page stays visible, the home
        // page stays hidden and no quit is posted, the command only refused.
        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);  // would confirm a close question
        m_env->m_desktop.m_queueFolders.push_back(Tmp("out"));
        // OnCommand sends the command id directly, without going through a click.
        Page().OnCommand(command);
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{text});
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_pOwner, &Page());
        QVERIFY(Page().isVisible());
        QVERIFY(!m_home->isVisible());
        QCOMPARE(m_env->m_desktop.m_nChooserCalls, 0);
        QCOMPARE(m_env->m_desktop.m_nQuitPosts, 0);

        // After release the job finishes normally, which shows the refusal did not disturb the
        // save: exactly one entry ends up in "out".
        gate.Release();
        QVERIFY(WaitUntilIdle(&Page()));
        QCOMPARE(m_env->m_boxes.Texts().back(), QString("Recovery for selected PDF file has been completed successfully."));
        QCOMPARE(Entries(Tmp("out")).size(), 1);
    }

    void stopDuringTheSave()
    {
        CJobGate gate("text 1013 " + std::string(kTextSaveScanning));
        Page().JobPage().SetObserver(gate.Observer());
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        Page().ClickControl(IDC_SAVE_SAVE);
        QVERIFY(gate.WaitReached());

        // Answering No keeps the process-running flag at 1; the Yes that follows clears it to 0.
        // Box 1 is that second Yes/No question.
        m_env->m_boxes.QueueAnswer(MessageAnswer::No);
        Page().ClickControl(IDC_SAVE_STOP);
        QCOMPARE(RunState().m_nProcessRunning.load(), 1);
        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);
        Page().ClickControl(IDC_SAVE_STOP);
        QCOMPARE(RunState().m_nProcessRunning.load(), 0);
        QCOMPARE(m_env->m_boxes.Boxes()[1].m_strText, QString("Are you sure to stop the running process?"));
        QCOMPARE(m_env->m_boxes.Boxes()[1].m_buttons, MessageButtons::YesNo);
        // Still waiting for the job's end.
        Page().ClickControl(IDC_SAVE_BACK);
        QCOMPARE(m_env->m_boxes.Texts().back(), QString("Please wait while process is running...."));

        gate.Release();
        QVERIFY(WaitUntilIdle(&Page()));
        QCOMPARE(m_env->m_boxes.Texts().back(),
                 QString("Recovery of the PDF file \"report.pdf\" was stopped; no repaired file was saved."));
        QVERIFY(m_env->m_boxes.Boxes().back().m_bWarning);
        // A stopped run leaves no folder behind, and the page returns to its idle layout with the
        // destination enabled again.
        QVERIFY2(Entries(Tmp("out")).isEmpty(), "the stopped run's empty folder is removed");
        QVERIFY(Page().IsControlVisible(IDC_SAVE_SAVE));
        QVERIFY(!Page().IsControlVisible(IDC_SAVE_STOP));
        QVERIFY(!Page().IsControlVisible(IDC_SAVE_PROGRESS));
        QVERIFY(Page().IsControlEnabled(IDC_SAVE_DESTINATION));

        // Idle again: Stop asks nothing.
        const std::size_t boxes = m_env->m_boxes.Boxes().size();
        // With no job running, Stop shows no box.
        Page().OnCommand(IDC_SAVE_STOP);
        QCOMPARE(m_env->m_boxes.Boxes().size(), boxes);
    }

    void aFileThatCannotBeRecoveredIsSaid()
    {
        // The page reads its source when it is built, so a new page is made after the selected
        // file is changed.
        const QString bad = MakeNotAPdf(*m_env, "in/notes.pdf");
        RunState().m_strSelectedFile = ToPath(bad);
        m_page = std::make_unique<COrvelPDFSaveFileDlg>(m_home.get());
        QVERIFY(m_home->ShowChildPage(m_page.get()));
        Page().SetDlgItemText(IDC_SAVE_DESTINATION, Tmp("out"));
        Page().ClickControl(IDC_SAVE_SAVE);
        QVERIFY(WaitUntilIdle(&Page()));
        // A file that cannot be recovered gives exactly one warning box, one failure in the
        // summary, and nothing in "out".
        QCOMPARE(m_env->m_boxes.Texts().size(), 1);
        QVERIFY2(m_env->m_boxes.Texts()[0].startsWith("Recovery of the PDF file \"notes.pdf\" failed"),
                 qPrintable(m_env->m_boxes.Texts()[0]));
        QVERIFY(m_env->m_boxes.Boxes()[0].m_bWarning);
        QCOMPARE(Page().LastSummary().Failed(), 1);
        QVERIFY(Entries(Tmp("out")).isEmpty());
    }

    void informationButtonsOnlyExplain()
    {
        // Each information button has a tooltip that a click leaves unchanged; clicking shows no
        // box, ticks nothing and starts no job.
        for (int id : {IDC_SAVE_INFO_IMAGES, IDC_SAVE_INFO_TEXT, IDC_SAVE_INFO_BESIDE_SOURCE}) {
            auto* info = Page().Item<CButtonST>(id);
            QVERIFY(info);
            const QString tip = info->toolTip();
            QVERIFY(!tip.isEmpty());
            info->click();
            QCOMPARE(info->toolTip(), tip);
        }
        QCOMPARE(Page().Item<CButtonST>(IDC_SAVE_INFO_BESIDE_SOURCE)->toolTip(),
                 QString("Select this option to save repaired PDF file in its original file folder."));
        QVERIFY(m_env->m_boxes.Boxes().empty());
        QVERIFY(!Page().IsChecked(IDC_SAVE_BESIDE_SOURCE));
        QVERIFY(!Page().IsBusy());
    }

    void homeAndBackWhenIdle_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("Home") << IDC_SAVE_HOME;
        QTest::newRow("Back") << IDC_SAVE_BACK;
    }
    void homeAndBackWhenIdle()
    {
        QFETCH(int, command);
        // The work folder is created first so the test can show that leaving the page by Home or
        // Back removes it, shows the home page, hides this page and asks nothing.
        QDir().mkpath(m_env->WorkFolder());
        Page().ClickControl(command);
        QVERIFY(m_home->isVisible());
        QVERIFY(!Page().isVisible());
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
        QVERIFY(m_env->m_boxes.Boxes().empty());
    }
};

// Runs every test of this class with the given command-line arguments and returns the qExec
// result, which is 0 when all tests pass.
int RunSavePageTests(int argc, char** argv)
{
    TestSavePage tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_save_page.moc"
