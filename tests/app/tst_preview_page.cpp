// SPDX-License-Identifier: AGPL-3.0-or-later
// The preview page: its state while the job runs, the refusals, Stop, the
// progress message, the thumbnails and "Show preview in PDF viewer".

#include "desktop/path_text.h"
#include "job_pages_fixture.h"
#include "pages/home_page.h"
#include "pages/mode_page.h"
#include "pages/page_factory.h"
#include "pages/preview_page.h"
#include "resources/resource_ids.h"

#include "jobs/output_names.h"
#include "jobs/preview_job.h"
#include "platform/run_state.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <QTest>

#include <atomic>
#include <thread>

using namespace kavero;

namespace {

// Counts the calls queued to an object's thread (each arrives as one
// meta-call event).
class CQueuedCallCounter : public QObject {
public:
    // Incremented once for each meta-call event delivered while the filter is installed; the test
    // removes the filter before reading it, so later events are not counted.
    int m_nCalls = 0;
    // Always returns false, so every event still reaches the watched page; the filter only counts
    // and never swallows a queued call.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall) ++m_nCalls;
        return false;
    }
};

}  // namespace

// Each test slot runs between init() and cleanup(), so every test gets a new environment, a new
// home page and a new sample input. No test reuses a preview page from another.
class TestPreviewPage : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;
    // Root of the wizard: tests reach the preview page from it through GoToPreview, and read its
    // mode page and shown page after leaving the preview.
    std::unique_ptr<COrvelPDFRecDlgProjDlg> m_home;
    // Input path that OpenPreview passes to the wizard. init() sets it to a generated sample;
    // aFileWithNothingToRecover replaces it before opening, so the override must come before
    // OpenPreview.
    QString m_strFile;

    // Joins a relative path onto the environment's temporary folder without creating anything. For
    // example, Tmp("view") names the "view" folder there, which callers create themselves with
    // mkpath when needed.
    QString Tmp(const QString& relative) const { return QDir(m_env->m_tmp.path()).filePath(relative); }

    // Returns as soon as the preview page is shown, while its job may still run. It returns null
    // if the page was not reached, so callers QVERIFY it first.
    COrvelPDFFilePreviewDlg* OpenPreview(int modeRadio = IDC_STANDARD_MODE)
    {
        return GoToPreview(*m_home, m_strFile, modeRadio);
    }
    // Yields null both when the page was not reached and when the job did not go idle in time, so
    // one QVERIFY on the result covers both failures.
    COrvelPDFFilePreviewDlg* OpenFinishedPreview(int modeRadio = IDC_STANDARD_MODE)
    {
        COrvelPDFFilePreviewDlg* preview = OpenPreview(modeRadio);
        return preview && WaitUntilIdle(preview) ? preview : nullptr;
    }

private slots:
    // The home page is created and shown before the sample is made. Every test's preview therefore
    // starts from this home page at the point (20, 20).
    void init()
    {
        m_env = std::make_unique<CWizardTestEnv>();
        InstallPageFactories();
        m_home = std::make_unique<COrvelPDFRecDlgProjDlg>();
        QVERIFY(m_home->Create());
        m_home->ShowPageAt(QPoint(20, 20));
        m_strFile = MakeSample(*m_env, "in/report.pdf");
    }
    // The home page is released before the environment, the reverse of init(), so its pages are
    // destroyed while the environment they were built in still exists.
    void cleanup()
    {
        m_home.reset();
        m_env.reset();
    }

    // Each mode is paired with the status text its job shows while held at the gate: scanning in
    // Standard Mode, repairing in Advanced Mode.
    void whileTheJobRuns_data()
    {
        QTest::addColumn<int>("modeRadio");
        QTest::addColumn<QString>("status");
        QTest::newRow("Standard Mode") << IDC_STANDARD_MODE << QString(kTextScanning);
        QTest::newRow("Advanced Mode") << IDC_ADVANCED_MODE << QString(kTextRepairing);
    }
    void whileTheJobRuns()
    {
        QFETCH(int, modeRadio);
        QFETCH(QString, status);
        // The gate halts the job at the step described by its string, which ends in the expected
        // status. The job stays there until Release().
        CJobGate gate("text 1011 " + status.toStdString());
        ObservePreviewPages(gate.Observer());
        COrvelPDFFilePreviewDlg* preview = OpenPreview(modeRadio);
        QVERIFY(preview);
        // From here on the job is held, so every check below sees the page in its running state.
        QVERIFY(gate.WaitReached());
        // The status label is set from the job's side, so it is polled until it matches instead of
        // being compared at once.
        QVERIFY(WaitLong([&] { return preview->GetDlgItemText(IDC_PREVIEW_STATUS) == status; }));
        // Exactly one process is counted as running while the job is held.
        QCOMPARE(RunState().m_nProcessRunning.load(), 1);
        QVERIFY(preview->IsBusy());
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_STOP));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_PROGRESS));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_STATUS));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_HOME));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_NEXT));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_COUNT_CAPTION));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_COUNT));
        QVERIFY(!preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
        // The bar runs from its minimum to 1000, the scale that the WM_JOB_PROGRESS positions in
        // the later tests are measured on.
        QCOMPARE(preview->Item<QProgressBar>(IDC_PREVIEW_PROGRESS)->maximum(), 1000);
        // The work folder already exists while the job runs.
        QVERIFY(QDir(m_env->WorkFolder()).exists());
        // After release the job ends normally; the sample yields five thumbnails in either mode.
        gate.Release();
        QVERIFY(WaitUntilIdle(preview));
        QCOMPARE(preview->ThumbnailList()->count(), 5);
    }

    // Every command that would leave the page or act on a result, including Next, which is hidden,
    // and the viewer button, which is disabled while the job runs.
    void refusalsWhileTheJobRuns_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("Home") << IDC_PREVIEW_HOME;
        QTest::newRow("Back") << IDC_PREVIEW_BACK;
        QTest::newRow("Close") << IDC_CLOSE;
        QTest::newRow("title-bar close") << IDC_TITLE_CLOSE;
        QTest::newRow("Next (hidden while the job runs)") << IDC_PREVIEW_NEXT;
        QTest::newRow("Show preview in PDF viewer (disabled)") << IDC_PREVIEW_SHOW_IN_VIEWER;
    }
    void refusalsWhileTheJobRuns()
    {
        QFETCH(int, command);
        // Held in the scan step in Standard Mode, the default of OpenPreview.
        CJobGate gate("text 1011 " + std::string(kTextScanning));
        ObservePreviewPages(gate.Observer());
        COrvelPDFFilePreviewDlg* preview = OpenPreview();
        QVERIFY(preview);
        QVERIFY(gate.WaitReached());
        // A queued folder means a folder chooser would return one if it were reached. The checks
        // then show that no chooser was called and no quit was posted.
        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);  // would confirm a close question
        m_env->m_desktop.m_queueFolders.push_back(Tmp("in"));
        // Straight to the handler: a hidden or disabled button takes no click.
        preview->OnCommand(command);
        // The only box shown is the wait notice, and it is owned by the preview page, not by the
        // home page.
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Please wait for the running process."});
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_pOwner, preview);
        QVERIFY(preview->isVisible());
        QVERIFY(QDir(m_env->WorkFolder()).exists());
        // No save page was created, so the wizard did not move forward.
        QCOMPARE(preview->SavePage(), nullptr);
        QCOMPARE(m_env->m_desktop.m_nChooserCalls, 0);
        QCOMPARE(m_env->m_desktop.m_nQuitPosts, 0);
        // The refusal leaves the job running; it still finishes with its five thumbnails after
        // release.
        QVERIFY(preview->IsBusy());
        gate.Release();
        QVERIFY(WaitUntilIdle(preview));
        QCOMPARE(preview->ThumbnailList()->count(), 5);
    }

    // The first Stop question is answered No and leaves the job running. The second is answered
    // Yes and drops the running count from 1 to 0 at once, before the job has reached its end.
    void stopDuringTheScan()
    {
        CJobGate gate("text 1011 " + std::string(kTextScanning));
        ObservePreviewPages(gate.Observer());
        COrvelPDFFilePreviewDlg* preview = OpenPreview();
        QVERIFY(preview);
        QVERIFY(gate.WaitReached());

        m_env->m_boxes.QueueAnswer(MessageAnswer::No);
        preview->ClickControl(IDC_PREVIEW_STOP);
        QCOMPARE(RunState().m_nProcessRunning.load(), 1);
        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);
        preview->ClickControl(IDC_PREVIEW_STOP);
        // The count falls while the job is still held at the gate, so it reflects the stop request
        // rather than the job's end.
        QCOMPARE(RunState().m_nProcessRunning.load(), 0);
        QCOMPARE(m_env->m_boxes.Texts(),
                 QStringList({"Are you sure to stop the running process?", "Are you sure to stop the running process?"}));
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_buttons, MessageButtons::YesNo);
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_kind, MessageKind::Information);

        // Stopped, but the page still waits for the job's end sequence.
        m_env->m_boxes.Clear();
        // Back is still refused: after Stop the page keeps refusing until the job's end sequence
        // has run.
        preview->ClickControl(IDC_PREVIEW_BACK);
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Please wait for the running process."});
        QVERIFY(preview->isVisible());

        gate.Release();
        QVERIFY(WaitUntilIdle(preview));
        // No repair, no fallback: an empty list, no count, Next back; the
        // status line says the preview was stopped, and there is nothing to
        // show in the viewer.
        QCOMPARE(preview->ThumbnailList()->count(), 0);
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_COUNT));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_COUNT_CAPTION));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_NEXT));
        QVERIFY(preview->IsControlEnabled(IDC_PREVIEW_NEXT));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_STOP));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_STATUS));
        QCOMPARE(preview->GetDlgItemText(IDC_PREVIEW_STATUS),
                 QString("The preview was stopped before any page or image could be shown."));
        QVERIFY(!preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
        // A stop during the scan leaves the work folder existing but empty.
        QVERIFY(Entries(m_env->WorkFolder()).isEmpty());

        m_env->m_boxes.Clear();
        // Once idle, Back leaves without a question, shows the mode page and removes the work
        // folder.
        preview->ClickControl(IDC_PREVIEW_BACK);
        QVERIFY(m_env->m_boxes.Boxes().empty());
        QVERIFY(m_home->ModePage()->isVisible());
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
    }

    void stopWhileThumbnailsAreMade()
    {
        // Held later, in the image extraction step, so the first repair has already written the
        // viewer copy.
        CJobGate gate("text 1011 " + std::string(kTextExtractingImages));
        ObservePreviewPages(gate.Observer());
        COrvelPDFFilePreviewDlg* preview = OpenPreview();
        QVERIFY(preview);
        QVERIFY(gate.WaitReached());
        // Yes confirms the Stop question, so the job ends after release with its thumbnails
        // unfinished.
        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);
        preview->ClickControl(IDC_PREVIEW_STOP);
        gate.Release();
        QVERIFY(WaitUntilIdle(preview));
        // Thumbnails not yet named do not appear; the count is the list's.
        QCOMPARE(preview->ThumbnailList()->count(), 0);
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_COUNT));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_NEXT));
        // The first repair was done: the viewer copy is there.
        QVERIFY(Entries(m_env->WorkFolder()).contains("PreviewTmp.pdf"));
    }

    // A preview stopped while its thumbnails are made says it is partial;
    // a Stop question whose work ended while it was asked closes itself and
    // stops nothing.
    void stopQuestionAndPartialCount_data()
    {
        // false: Yes is answered while the job is still held. true: the job is released and ends
        // while the question is open.
        QTest::addColumn<bool>("workEndsWhileAsked");
        QTest::newRow("Yes while the thumbnails are made") << false;
        QTest::newRow("the work ends while asked") << true;
    }
    void stopQuestionAndPartialCount()
    {
        QFETCH(bool, workEndsWhileAsked);
        // Held at the thumbnail step named by the gate string, so at least one thumbnail may
        // already be listed when Stop is asked.
        CJobGate gate("thumb-add 1");
        ObservePreviewPages(gate.Observer());
        COrvelPDFFilePreviewDlg* preview = OpenPreview();
        QVERIFY(preview);
        QVERIFY(gate.WaitReached());
        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);
        if (workEndsWhileAsked) {
            // Runs while the Stop question is open: it releases the job and waits for the running
            // count to reach 0. The box then finds its work ended and is expected to close itself
            // without stopping anything.
            m_env->m_boxes.m_fnWhileOpen = [&](const CScriptedMessageBox::Shown&) {
                gate.Release();
                QVERIFY(WaitLong([&] { return RunState().m_nProcessRunning.load() == 0; }));
            };
        }
        preview->ClickControl(IDC_PREVIEW_STOP);
        gate.Release();
        QVERIFY(WaitUntilIdle(preview));
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Are you sure to stop the running process?"});
        // The box closed itself only in the row where the work ended while it was open.
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_bClosedItself, workEndsWhileAsked);
        const QString count = preview->GetDlgItemText(IDC_PREVIEW_COUNT);
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_COUNT));
        if (workEndsWhileAsked) {
            // Nothing was stopped, so the count label holds the plain number of listed thumbnails.
            QCOMPARE(count, QString::number(preview->ThumbnailList()->count()));
            QVERIFY(!preview->LastPreview().m_bStopped);
        } else {
            // A stopped preview reports "Stopped after N of M pages" with N below M. For example,
            // "Stopped after 1 of 5 pages" captures 1 and 5 and passes.
            const QRegularExpression partial("^Stopped after (\\d+) of (\\d+) pages$");
            const QRegularExpressionMatch match = partial.match(count);
            QVERIFY2(match.hasMatch(), qPrintable(count));
            QVERIFY(match.captured(1).toInt() < match.captured(2).toInt());
            QVERIFY(preview->LastPreview().m_bStopped);
        }
    }

    // A later start's file, while the preview page waits on the user, may
    // start the wizard over; while the preview runs, the file is named as
    // not opened.
    void aLaterFileWhileThePreviewWaitsOrRuns_data()
    {
        // false: the preview has finished and waits for the user. true: the preview's job is held
        // running.
        QTest::addColumn<bool>("running");
        QTest::newRow("waiting: start over") << false;
        QTest::newRow("running: busy, the file named") << true;
    }
    void aLaterFileWhileThePreviewWaitsOrRuns()
    {
        QFETCH(bool, running);
        // In the waiting row the gate is given "never" and is never waited on; the preview is
        // opened finished instead.
        CJobGate gate(running ? "text 1011 " + std::string(kTextScanning) : std::string("never"));
        ObservePreviewPages(gate.Observer());
        // The waiting row uses OpenFinishedPreview, so the job has ended before the later file
        // arrives.
        COrvelPDFFilePreviewDlg* preview = running ? OpenPreview() : OpenFinishedPreview();
        QVERIFY(preview);
        if (running) QVERIFY(gate.WaitReached());
        const QString later = MakeSample(*m_env, "in/later.pdf");
        // Answers whichever box asks. In the waiting row it accepts starting over; in the running
        // row the busy notice is the only box shown.
        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);
        m_home->OpenFiles({later});
        if (running) {
            // While running, the page stays up and the notice names the later file as not opened.
            QCOMPARE(m_env->m_boxes.Texts(), QStringList{WizardBusyText({later})});
            QVERIFY(preview->isVisible());
            gate.Release();
            QVERIFY(WaitUntilIdle(preview));
        } else {
            QCOMPARE(m_env->m_boxes.Texts(), QStringList{StartOverQuestion({later})});
            // Starting over shows the home page itself with the later file's path in its path
            // field.
            QCOMPARE(m_home->ShownPage(), static_cast<CWizardPage*>(m_home.get()));
            QCOMPARE(m_home->GetDlgItemText(IDC_EDIT_PATH), later);
            QVERIFY2(!QDir(m_env->WorkFolder()).exists(), "left as Home leaves it");
        }
    }

    // On an idle page Stop is ignored: no question is asked because nothing runs.
    void stopDoesNothingWhenNothingRuns()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        preview->OnCommand(IDC_PREVIEW_STOP);
        QVERIFY(m_env->m_boxes.Boxes().empty());
    }

    // Handled messages return 1 and unknown messages return 0. Tracing the bar: 700 is applied, 0
    // leaves it at 700, 1000 is applied, and the next message id is refused, leaving 1000.
    void progressMessage()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        auto* bar = preview->Item<QProgressBar>(IDC_PREVIEW_PROGRESS);
        preview->SetProgressRange(IDC_PREVIEW_PROGRESS, 0, 1000);
        QCOMPARE(preview->JobPage().SendMessage(WM_JOB_PROGRESS, 700, 0), std::intptr_t(1));
        QCOMPARE(bar->value(), 700);
        QCOMPARE(preview->JobPage().SendMessage(WM_JOB_PROGRESS, 0, 0), std::intptr_t(1));
        QCOMPARE(bar->value(), 700);
        QCOMPARE(preview->JobPage().SendMessage(WM_JOB_PROGRESS, 1000, 0), std::intptr_t(1));
        QCOMPARE(bar->value(), 1000);
        QCOMPARE(preview->JobPage().SendMessage(WM_JOB_PROGRESS + 1, 300, 0), std::intptr_t(0));
        QCOMPARE(bar->value(), 1000);
    }

    // A worker floods the page with progress while the GUI thread is blocked in join(), then
    // checks how many queued calls actually reached the page.
    void repeatedProgressFromAWorkerIsDropped()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        CQueuedCallCounter counter;
        preview->installEventFilter(&counter);
        // An engine reporting once per line: 50000 messages, 10 positions,
        // while the GUI thread is busy elsewhere (it waits for the worker).
        std::thread worker([preview] {
            CQtJobPage& page = preview->JobPage();
            page.SetProgressRange(IDC_PREVIEW_PROGRESS, 0, 1000);
            for (int line = 0; line < 50000; ++line) page.SendMessage(WM_JOB_PROGRESS, 100 + (line / 5000) * 100, 0);
            page.SetControlText(IDC_PREVIEW_STATUS, "after");
            page.SendMessage(WM_JOB_PROGRESS, 400, 0);
        });
        // All calls are queued before the GUI thread runs its event loop again, so none of them is
        // applied during the loop.
        worker.join();
        // The last call queued is the last applied.
        QVERIFY(WaitLong([&] { return preview->Item<QProgressBar>(IDC_PREVIEW_PROGRESS)->value() == 400; }));
        preview->removeEventFilter(&counter);
        QCOMPARE(preview->GetDlgItemText(IDC_PREVIEW_STATUS), QString("after"));
        // The range, one update that took every position up to 1000, the
        // text, and a new update after it (a position never jumps ahead of
        // a change queued before it).
        QCOMPARE(counter.m_nCalls, 4);
    }

    // Checks that merging progress updates never moves a position past a text change queued before
    // or after it.
    void progressKeepsItsPlaceAmongTheOtherChanges()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        auto* bar = preview->Item<QProgressBar>(IDC_PREVIEW_PROGRESS);
        preview->SetProgressRange(IDC_PREVIEW_PROGRESS, 0, 1000);
        // The status starts as "zero" before the worker sends anything.
        preview->SetDlgItemText(IDC_PREVIEW_STATUS, "zero");
        // Each move of the bar notes the status text it found.
        QStringList moves;
        // Each move of the bar records its new value with the status text visible at that moment,
        // which shows where the update landed among the text changes.
        QObject::connect(bar, &QProgressBar::valueChanged, preview, [&](int value) {
            moves << QString("%1 %2").arg(value).arg(preview->GetDlgItemText(IDC_PREVIEW_STATUS));
        });
        std::thread worker([preview] {
            CQtJobPage& page = preview->JobPage();
            page.SendMessage(WM_JOB_PROGRESS, 250, 0);
            page.SetControlText(IDC_PREVIEW_STATUS, "one");
            page.SendMessage(WM_JOB_PROGRESS, 500, 0);
            page.SendMessage(WM_JOB_PROGRESS, 750, 0);
            page.SetControlText(IDC_PREVIEW_STATUS, "two");
            page.SendMessage(WM_JOB_PROGRESS, 900, 0);
        });
        // The worker's calls all wait in the queue until WaitLong runs the event loop below.
        worker.join();
        // 900 is the last position sent; once the bar shows it, all the queued moves have been
        // applied.
        QVERIFY(WaitLong([&] { return bar->value() == 900; }));
        // 500 and 750 became one move, after "one" and before "two".
        QCOMPARE(moves, QStringList({"250 zero", "750 one", "900 two"}));
    }

    // The worker calls the job page while the GUI thread sits in join(). Any call that waited for
    // the GUI thread would deadlock, so finishing at all shows that none of them waits.
    void jobCallsArriveInOrderWithoutWaiting()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        QImage red(200, 200, QImage::Format_ARGB32);
        red.fill(qRgba(200, 0, 0, 255));
        QImage blue(200, 200, QImage::Format_ARGB32);
        blue.fill(qRgba(0, 0, 200, 255));

        // The GUI thread serves nothing while the worker runs: a call that
        // waited for it would never return.
        std::vector<int> counts;
        MessageAnswer answer = MessageAnswer::No;
        std::thread worker([&] {
            CQtJobPage& page = preview->JobPage();
            page.ListDeleteAllItems(IDC_PREVIEW_LIST);
            // Answers come from the job page's own record of queued changes, not from the GUI
            // list, which still holds five items.
            counts.push_back(page.ListItemCount(IDC_PREVIEW_LIST));
            page.ThumbnailsClear();
            // ThumbnailsAdd returns the new thumbnail's index: red gets 0, blue gets 1. Traced,
            // counts becomes {0, 0, 1, 2, 2}, with the last value taken after the two inserts.
            counts.push_back(page.ThumbnailsAdd(red));
            counts.push_back(page.ThumbnailsAdd(blue));
            counts.push_back(page.ThumbnailsCount());
            page.ListAttachThumbnails(IDC_PREVIEW_LIST);
            // Image0 shows thumbnail 1 (blue) and Image1 shows thumbnail 0 (red); the pixel checks
            // below confirm that mapping.
            page.ListInsertItem(IDC_PREVIEW_LIST, page.ListItemCount(IDC_PREVIEW_LIST), "Image0", 1);
            page.ListInsertItem(IDC_PREVIEW_LIST, page.ListItemCount(IDC_PREVIEW_LIST), "Image1", 0);
            counts.push_back(page.ListItemCount(IDC_PREVIEW_LIST));
            page.SetControlText(IDC_PREVIEW_COUNT, "1");
            page.ShowControl(IDC_PREVIEW_COUNT_CAPTION, false);
            page.SetControlText(IDC_PREVIEW_COUNT, "2");
            page.ShowControl(IDC_PREVIEW_COUNT_CAPTION, true);
            page.EnableControl(IDC_PREVIEW_SHOW_IN_VIEWER, false);
            // Returns Ok without waiting for the GUI thread, while the box itself is shown later.
            answer = page.ShowMessageBox("done", MessageButtons::Ok, MessageKind::Information);
        });
        worker.join();
        QCOMPARE(counts, std::vector<int>({0, 0, 1, 2, 2}));
        QCOMPARE(answer, MessageAnswer::Ok);
        // Nothing has reached the page yet...
        QCOMPARE(preview->ThumbnailList()->count(), 5);
        QVERIFY(m_env->m_boxes.Boxes().empty());

        // ...and then everything does, in the order it was made.
        QVERIFY(WaitLong([&] { return !m_env->m_boxes.Boxes().empty(); }));
        CThumbnailModel* list = preview->ThumbnailList()->Model();
        QCOMPARE(list->Count(), 2);
        QCOMPARE(list->Name(0), QString("Image0"));
        QCOMPARE(list->Name(1), QString("Image1"));
        QCOMPARE(list->Picture(0).toImage().pixel(50, 50), qRgba(0, 0, 200, 255));
        QCOMPARE(list->Picture(1).toImage().pixel(50, 50), qRgba(200, 0, 0, 255));
        QCOMPARE(preview->Thumbnails().Count(), 2);
        // The count label holds the later of its two texts, "2", and the caption ends up visible
        // because its show call came last.
        QCOMPARE(preview->GetDlgItemText(IDC_PREVIEW_COUNT), QString("2"));
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_COUNT_CAPTION));
        QVERIFY(!preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"done"});
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_pOwner, preview);
    }

    // A job that draws faster than the GUI thread lists is held back a few
    // thumbnails ahead, so it cannot flood the GUI thread; nothing else waits.
    void thumbnailsWaitWhenTheGuiThreadIsFarBehind()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        QImage red(200, 200, QImage::Format_ARGB32);
        red.fill(qRgba(200, 0, 0, 255));
        // Three more than the cap, so the worker must block before it can add them all.
        const int total = kMaxPendingThumbnails + 3;
        std::atomic<int> added{0};
        std::thread worker([&] {
            CQtJobPage& page = preview->JobPage();
            page.ThumbnailsClear();
            for (int i = 0; i < total; ++i) {
                page.ThumbnailsAdd(red);
                ++added;
            }
        });
        // The GUI thread serves nothing meanwhile: the worker stops at the cap.
        QDeadlineTimer deadline(60000);
        while (!preview->JobPage().IsWaitingForGui() && !deadline.hasExpired()) std::this_thread::yield();
        QVERIFY(preview->JobPage().IsWaitingForGui());
        // The worker stopped exactly at the cap: the add just past it is the call that blocks.
        QCOMPARE(added.load(), kMaxPendingThumbnails);
        QCOMPARE(preview->JobPage().PendingThumbnails(), kMaxPendingThumbnails);
        // Once the GUI thread applies them, the worker goes on.
        QVERIFY(WaitLong([&] { return added.load() == total; }));
        worker.join();
        QVERIFY(WaitLong([&] { return preview->Thumbnails().Count() == total; }));
        // Once every thumbnail has been applied, none is left pending.
        QCOMPARE(preview->JobPage().PendingThumbnails(), 0);
    }

    void thumbnailsShowWhiteAsTransparent()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        // Thumbnail 0 is a page and thumbnail 3 is an image in the sample's list.
        const QImage page = preview->Thumbnails().Image(0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage image = preview->Thumbnails().Image(3).toImage().convertToFormat(QImage::Format_ARGB32);
        // Each thumbnail fills a 200 by 200 cell.
        QCOMPARE(page.size(), QSize(200, 200));
        // A portrait page: as tall as the cell, framed in black, with its
        // white paper opaque and the cell beside it transparent.
        QCOMPARE(page.pixel(100, 0), qRgba(0, 0, 0, 255));
        QCOMPARE(page.pixel(100, 199), qRgba(0, 0, 0, 255));
        // The cell beside the portrait page is fully transparent.
        QCOMPARE(qAlpha(page.pixel(0, 100)), 0);
        QCOMPARE(page.pixel(173, 196), qRgba(255, 255, 255, 255));
        // An image has no frame, and its white shows the list through.
        QVERIFY(image.pixel(100, 100) != qRgba(0, 0, 0, 255));
        QCOMPARE(qAlpha(image.pixel(100, 100)), 255);
    }

    void aFileWithNothingToRecover_data()
    {
        // The "folder" bytes act as a marker: that row creates a folder at the file's path instead
        // of writing a file.
        QTest::addColumn<QByteArray>("bytes");  // "folder": a folder typed as the file
        QTest::addColumn<int>("modeRadio");
        QTest::addColumn<QString>("status");
        const QString text = "just some text\nwith lines\n";
        QTest::newRow("text, Advanced Mode")
            << text.toUtf8() << IDC_ADVANCED_MODE
            << QString("Nothing could be recovered in Advanced Mode: no page, page-tree node or catalog found. "
                       "Try Standard Mode.");
        QTest::newRow("text, Standard Mode")
            << text.toUtf8() << IDC_STANDARD_MODE
            << QString("Nothing could be recovered in Standard Mode: no PDF objects or trailer found in the input. "
                       "Try Advanced Mode.");
        QTest::newRow("empty file") << QByteArray() << IDC_STANDARD_MODE
                                    << QString("Nothing could be recovered: the file is empty.");
        QTest::newRow("PNG named .pdf") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << IDC_ADVANCED_MODE
                                        << QString("Nothing could be recovered: not a PDF file.");
        QTest::newRow("folder typed as the file")
            << QByteArray("folder") << IDC_STANDARD_MODE
            << QString("Nothing could be recovered: the path names a folder, not a file.");
    }
    void aFileWithNothingToRecover()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, modeRadio);
        QFETCH(QString, status);
        // Must be set before OpenFinishedPreview, which reads m_strFile.
        m_strFile = Tmp("in/nothing.pdf");
        QDir().mkpath(Tmp("in"));
        if (bytes == "folder") {
            QVERIFY(QDir().mkpath(m_strFile));
        } else {
            QFile f(m_strFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The QFile closes on leaving the block, so the bytes are on disk before the preview
            // opens the file.
            f.write(bytes);
        }
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview(modeRadio);
        QVERIFY(preview);
        QCOMPARE(preview->ThumbnailList()->count(), 0);
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_COUNT));
        QVERIFY(!preview->IsControlVisible(IDC_PREVIEW_COUNT_CAPTION));
        // The page says why, and offers nothing that cannot work.
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_STATUS));
        QCOMPARE(preview->GetDlgItemText(IDC_PREVIEW_STATUS), status);
        QVERIFY(preview->IsControlVisible(IDC_PREVIEW_NEXT));
        // Next is shown but disabled, because there is nothing to save.
        QVERIFY(!preview->IsControlEnabled(IDC_PREVIEW_NEXT));
        QVERIFY(!preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
        // With nothing recovered, there is no preview file to copy to the viewer.
        QVERIFY(preview->PreviewFile().isEmpty());
        QVERIFY(m_env->m_boxes.Boxes().empty());
        QVERIFY(m_env->m_desktop.m_listOpened.isEmpty());
    }

    // No folder is queued, so the chooser returns none. The command then copies and opens nothing,
    // and the preview file stays.
    void showPreviewCancelled()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        preview->ClickControl(IDC_PREVIEW_SHOW_IN_VIEWER);
        QCOMPARE(m_env->m_desktop.m_nChooserCalls, 1);
        QCOMPARE(m_env->m_desktop.m_strLastTitle, QString("Select location to select file(s)."));
        QCOMPARE(m_env->m_desktop.m_pLastOwner, preview);
        QVERIFY(m_env->m_desktop.m_listOpened.isEmpty());
        QVERIFY(QFile::exists(preview->PreviewFile()));
    }

    void showPreviewCopiesOpensAndWorksEveryTime()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        // The repaired preview's bytes are read first, so the copy can be compared with them byte
        // for byte.
        const QByteArray repaired = [&] {
            QFile f(preview->PreviewFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(repaired.startsWith("%PDF"));
        QDir().mkpath(Tmp("view"));
        // A path typed with a blank after it.
        m_env->m_desktop.m_queueFolders.push_back(Tmp("view") + " ");
        preview->ClickControl(IDC_PREVIEW_SHOW_IN_VIEWER);

        const QStringList copies = Entries(Tmp("view"));
        QCOMPARE(copies.size(), 1);
        // The copy's name is a date, then a 12-hour time stamp in parentheses, then a fixed prefix
        // and the input's base name "report".
        const QRegularExpression name("^[A-Z][a-z]{2}-\\d\\d-\\d{4}\\(\\d\\d-\\d\\d-\\d\\d-[AP]M\\)ORVREP_report\\.pdf$");
        QVERIFY2(name.match(copies[0]).hasMatch(), qPrintable(copies[0]));
        const QString copy = QDir(Tmp("view")).filePath(copies[0]);
        // Exactly the copy is opened, not the preview work file.
        QCOMPARE(m_env->m_desktop.m_listOpened, QStringList{copy});
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), repaired);
        QVERIFY(QFile::exists(preview->PreviewFile()));

        // The preview work file stays: the command works again, into another
        // folder too.
        QDir().mkpath(Tmp("view2"));
        m_env->m_desktop.m_queueFolders.push_back(Tmp("view2"));
        preview->ClickControl(IDC_PREVIEW_SHOW_IN_VIEWER);
        QCOMPARE(m_env->m_desktop.m_listOpened.size(), 2);
        QCOMPARE(Entries(Tmp("view2")).size(), 1);
        QVERIFY(m_env->m_boxes.Boxes().empty());
        QVERIFY(preview->IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
    }

    void showPreviewViewerThatCannotStartIsSaid()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        QDir().mkpath(Tmp("view"));
        // Makes the desktop report this reason when it is asked to open the copy.
        m_env->m_desktop.m_strOpenFailure = QStringLiteral("xdg-open, which starts the PDF viewer, is not installed");
        m_env->m_desktop.m_queueFolders.push_back(Tmp("view"));
        preview->ClickControl(IDC_PREVIEW_SHOW_IN_VIEWER);
        const QStringList copies = Entries(Tmp("view"));
        QCOMPARE(copies.size(), 1);
        const QString copy = QDir(Tmp("view")).filePath(copies[0]);
        // The failure is known later, on the GUI thread.
        QVERIFY(WaitFor([&] { return !m_env->m_boxes.Boxes().empty(); }));
        const CScriptedMessageBox::Shown box = m_env->m_boxes.Boxes().back();
        QVERIFY(box.m_bWarning);
        QCOMPARE(box.m_pOwner, preview);
        // The warning gives the copy's full path, so the user can still open the repaired file by
        // other means.
        QCOMPARE(box.m_strText, QString("The PDF viewer could not be started: xdg-open, which starts the PDF viewer, is "
                                        "not installed.\nThe repaired preview was saved as \"%1\"; open it with a PDF "
                                        "viewer of your choice.")
                                    .arg(copy));
    }

    void thumbnailsHaveTooltipsSayingWhatTheyAre()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        CThumbnailModel* list = preview->ThumbnailList()->Model();
        // More than three entries, so the list holds both pages and images.
        QVERIFY(list->Count() > 3);
        QCOMPARE(list->ToolTip(0), QString("Page 1"));
        QCOMPARE(list->ToolTip(1), QString("Page 2"));
        QCOMPARE(list->Name(0), QString("Image0"));
        // Pages are captioned "Page N" with N counted from 1, and images begin with "Image ".
        QCOMPARE(list->ToolTip(list->Count() - 1).left(6), QString("Image "));
        // The caption under each thumbnail is what its tooltip says.
        for (int row = 0; row < list->Count(); ++row) {
            QCOMPARE(list->Caption(row), list->ToolTip(row));
            QCOMPARE(list->data(list->index(row), Qt::DisplayRole).toString(), list->ToolTip(row));
        }
        // "Go to page" selects the page's thumbnail.
        auto* number = preview->Item<QSpinBox>(IDC_PREVIEW_GOTO_NUMBER);
        QVERIFY(number);
        // The spin box's upper limit is the last page number, not the count of all thumbnails.
        QCOMPARE(number->maximum(), list->LastPage());
        number->setValue(2);
        preview->ClickControl(IDC_PREVIEW_GOTO);
        // Page 2 selects row 1, because rows count from zero.
        QCOMPARE(preview->ThumbnailList()->currentIndex().row(), 1);
        // The size slider draws the thumbnails at its size.
        auto* size = preview->Item<QSlider>(IDC_PREVIEW_SIZE);
        QVERIFY(size);
        // Setting the slider to 300 sets both the list's icon size and the picture size to 300 by
        // 300.
        size->setValue(300);
        QCOMPARE(preview->ThumbnailList()->iconSize(), QSize(300, 300));
        QCOMPARE(list->Picture(0).size(), QSize(300, 300));
        // ... drawn again from the repaired file, not scaled: the page's
        // frame stays one sharp black pixel wide, where the 200-pixel
        // thumbnail scaled would blur it into what lies inside it.
        QTRY_VERIFY_WITH_TIMEOUT(preview->Thumbnails().HasExact(list->ImageOfRow(0), 300), 20000);
        const QImage drawn = list->Picture(0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage scaled = preview->Thumbnails()
                                  .Image(list->ImageOfRow(0))
                                  .scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawn.size(), QSize(300, 300));
        // The sum of the three channels, from 0 for black to 765 for white. The pixel just inside
        // the frame must be above 150 when redrawn, and at least 60 darker when scaled.
        const auto brightness = [](QRgb p) { return qRed(p) + qGreen(p) + qBlue(p); };
        QCOMPARE(drawn.pixel(150, 0), qRgba(0, 0, 0, 255));
        QCOMPARE(drawn.pixel(150, 299), qRgba(0, 0, 0, 255));
        QVERIFY(brightness(drawn.pixel(150, 1)) > 150);
        QVERIFY2(brightness(scaled.pixel(150, 1)) < brightness(drawn.pixel(150, 1)) - 60, "scaled, the frame blurs");
        // The step panel's third title reads "Preview" and its current step index is 2.
        QCOMPARE(preview->StepPanel()->Titles().at(2), QString("Preview"));
        QCOMPARE(preview->StepPanel()->Current(), 2);
    }

    void showPreviewCopyThatFailsIsSaid()
    {
        COrvelPDFFilePreviewDlg* preview = OpenFinishedPreview();
        QVERIFY(preview);
        // Folders in the way of every name the copy can get in the next
        // minute make the copy fail.
        QDir().mkpath(Tmp("view"));
        // One folder is created per second for the next 60 seconds, each at the name a copy made
        // at that second would get. Whenever the click happens within that minute, its target name
        // is taken.
        const std::int64_t now = CurrentTime();
        for (std::int64_t t = now; t < now + 60; ++t)
            QDir().mkpath(QString::fromStdString(MakeViewerCopyName(ToPath(Tmp("view")), ToPath(m_strFile), t).string()));
        m_env->m_desktop.m_queueFolders.push_back(Tmp("view"));
        preview->ClickControl(IDC_PREVIEW_SHOW_IN_VIEWER);
        QVERIFY(m_env->m_desktop.m_listOpened.isEmpty());
        // Exactly one warning box is shown, and nothing is opened.
        QCOMPARE(m_env->m_boxes.Texts().size(), 1);
        QVERIFY2(m_env->m_boxes.Texts()[0].startsWith("The preview could not be copied to the selected folder: "),
                 qPrintable(m_env->m_boxes.Texts()[0]));
        QVERIFY(m_env->m_boxes.Boxes()[0].m_bWarning);
        // The preview work file stays: another folder works.
        QVERIFY(QFile::exists(preview->PreviewFile()));
        QDir().mkpath(Tmp("view2"));
        m_env->m_desktop.m_queueFolders.push_back(Tmp("view2"));
        preview->ClickControl(IDC_PREVIEW_SHOW_IN_VIEWER);
        // The count is 1 because the failed copy into "view" opened nothing.
        QCOMPARE(m_env->m_desktop.m_listOpened.size(), 1);
        QCOMPARE(Entries(Tmp("view2")).size(), 1);
    }

    void aNewPreviewPageStartsIdle()
    {
        // The leftover running count must be cleared by constructing the page, as the check before
        // Create() shows. Mode 0 makes the job run nothing, so the page goes idle at once.
        RunState().m_nProcessRunning = 1;  // left over
        RunState().m_nRecoveryMode = 0;     // no mode: the job runs nothing
        // A page with no parent, on the stack, built outside the wizard path.
        COrvelPDFFilePreviewDlg page(nullptr);
        QCOMPARE(RunState().m_nProcessRunning.load(), 0);
        QVERIFY(page.Create());
        QVERIFY(WaitUntilIdle(&page));
        QVERIFY(page.IsControlVisible(IDC_PREVIEW_HOME));
        QVERIFY(!page.IsControlVisible(IDC_PREVIEW_STOP));
        QVERIFY(!page.IsControlVisible(IDC_PREVIEW_PROGRESS));
        QVERIFY(!page.IsControlVisible(IDC_PREVIEW_STATUS));
        QVERIFY(!page.IsControlVisible(IDC_PREVIEW_COUNT));
        QVERIFY(!page.IsControlVisible(IDC_PREVIEW_COUNT_CAPTION));
        QVERIFY(!page.IsControlEnabled(IDC_PREVIEW_SHOW_IN_VIEWER));
        QCOMPARE(page.windowTitle(), QString("Kavero PDF Recovery"));
    }
};

// Runs every test slot of TestPreviewPage with the given arguments and returns QTest's result,
// which is nonzero when any test fails.
int RunPreviewPageTests(int argc, char** argv)
{
    TestPreviewPage tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_preview_page.moc"
