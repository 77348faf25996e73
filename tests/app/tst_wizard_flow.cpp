// SPDX-License-Identifier: AGPL-3.0-or-later
// Navigation through the wizard: the single-file path and the list path to
// the recovery mode page and back, Home, the seam to the pages that follow
// the mode page, closing, and the start of the application.

#include "app.h"
#include "pages/file_list_page.h"
#include "pages/home_page.h"
#include "pages/mode_page.h"
#include "pages/page_factory.h"
#include "resources/resource_ids.h"
#include "wizard_fakes.h"

#include "platform/run_state.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace kavero;

namespace {

// Stands in for the preview and save pages of the next build.
class CFakeNextPage : public CWizardPage {
public:
    // Only forwards the template id and parent to CWizardPage, so the page has its template's
    // layout and no behaviour of its own; the tests tell the preview page from the save page by
    // TemplateId.
    CFakeNextPage(int templateId, CWizardPage* parent) : CWizardPage(templateId, parent) {}
};

// Shared by both fake factories, so m_nCalls counts preview and save pages together, and
// m_pLastParent holds the parent handed to the most recent call.
struct FactoryLog {
    int m_nCalls = 0;
    CWizardPage* m_pLastParent = nullptr;
};

// Both lambdas capture log by reference, so log must outlive every page creation made through
// these factories; each call bumps the count, records the parent and returns a bare CFakeNextPage
// for its template.
void RegisterFakeFactories(FactoryLog& log)
{
    RegisterPageFactory(PageKind::Preview, [&log](CWizardPage* parent) {
        ++log.m_nCalls;
        log.m_pLastParent = parent;
        return std::make_unique<CFakeNextPage>(IDD_PREVIEW_PAGE, parent);
    });
    RegisterPageFactory(PageKind::Save, [&log](CWizardPage* parent) {
        ++log.m_nCalls;
        log.m_pLastParent = parent;
        return std::make_unique<CFakeNextPage>(IDD_SAVE_PAGE, parent);
    });
}

}  // namespace

// init gives each test a fresh environment and a home page shown at (40, 30); cleanup resets the
// page before the environment.
class TestWizardFlow : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;
    // Tests that build their own application reset this first, so the only home page left is the
    // one the application makes.
    std::unique_ptr<COrvelPDFRecDlgProjDlg> m_home;

    // Dereferences without a check: valid only from init until a test resets m_home.
    COrvelPDFRecDlgProjDlg& Home() { return *m_home; }

    // Makes a real file under the environment's temporary folder, types its path and presses Next;
    // the result is Home().ModePage(), which stays null when Next refuses the path.
    COrvelPDFRecModeDlg* GoToModePageForOneFile()
    {
        const QString file = m_env->MakeFile("in/damaged.pdf");
        Home().SetDlgItemText(IDC_EDIT_PATH, file);
        Home().ClickControl(IDC_NEXT);
        return Home().ModePage();
    }

    // With an empty list it only picks the multiple-files radio and presses Next, as
    // fileListBackReturnsHome needs; otherwise it makes the files, queues them as the fake
    // desktop's answer to the open dialog, clicks Add Files and waits until the list is no longer
    // busy, since adding may still be running after the click.
    COrvelMultiplePDFFilesDlg* GoToFileListWith(const QStringList& relative)
    {
        Home().ClickControl(IDC_RADIO_MULTIPLE);
        Home().ClickControl(IDC_NEXT);
        COrvelMultiplePDFFilesDlg* list = Home().FileListPage();
        if (!list || relative.isEmpty()) return list;
        QStringList files;
        for (const QString& r : relative) files << m_env->MakeFile(r);
        m_env->m_desktop.m_queueOpenFiles.push_back(files);
        list->ClickControl(IDC_ADD_FILES);
        WaitFor([&] { return !list->IsBusy(); });
        return list;
    }

private slots:
    // The environment comes first so the home page is created inside it.
    void init()
    {
        m_env = std::make_unique<CWizardTestEnv>();
        m_home = std::make_unique<COrvelPDFRecDlgProjDlg>();
        QVERIFY(m_home->Create());
        m_home->ShowPageAt(QPoint(40, 30));
    }
    void cleanup()
    {
        m_home.reset();
        m_env.reset();
    }

    void homeStartsWithOneFile()
    {
        QVERIFY(Home().IsChecked(IDC_RADIO_SINGLE));
        QVERIFY(!Home().IsChecked(IDC_RADIO_MULTIPLE));
        QVERIFY(Home().IsControlEnabled(IDC_EDIT_PATH));
        QVERIFY(Home().GetDlgItemText(IDC_EDIT_PATH).isEmpty());
        QVERIFY(!Home().windowIcon().isNull());
    }

    void radioButtonsStayExclusiveAndKeepThePath()
    {
        // The path must survive being greyed out: switching back re-enables the box with the same
        // text, and Browse stays enabled in both modes.
        Home().SetDlgItemText(IDC_EDIT_PATH, "/some/file.pdf");
        Home().ClickControl(IDC_RADIO_MULTIPLE);
        QVERIFY(!Home().IsChecked(IDC_RADIO_SINGLE));
        QVERIFY(Home().IsChecked(IDC_RADIO_MULTIPLE));
        QVERIFY(!Home().IsControlEnabled(IDC_EDIT_PATH));
        QVERIFY(Home().IsControlEnabled(IDC_BROWSE_FILE));
        Home().ClickControl(IDC_RADIO_MULTIPLE);  // clicking it again keeps it chosen
        QVERIFY(Home().IsChecked(IDC_RADIO_MULTIPLE));
        Home().ClickControl(IDC_RADIO_SINGLE);
        QVERIFY(Home().IsChecked(IDC_RADIO_SINGLE));
        QVERIFY(!Home().IsChecked(IDC_RADIO_MULTIPLE));
        QVERIFY(Home().IsControlEnabled(IDC_EDIT_PATH));
        QCOMPARE(Home().GetDlgItemText(IDC_EDIT_PATH), QString("/some/file.pdf"));
    }

    // The first click takes the queued file; the second finds the queue empty, which the fake
    // desktop answers as a cancelled dialog, so the path is left alone. The path is compared in
    // native separators.
    void browseFillsThePath()
    {
        const QString file = m_env->MakeFile("chosen.pdf");
        m_env->m_desktop.m_queueOpenFile.push_back(file);
        Home().ClickControl(IDC_BROWSE_FILE);
        QCOMPARE(Home().GetDlgItemText(IDC_EDIT_PATH), QDir::toNativeSeparators(file));
        QCOMPARE(m_env->m_desktop.m_pLastOwner, &Home());
        QCOMPARE(m_env->m_desktop.m_strLastFilter, QString(".pdf Files (*.pdf)"));
        Home().ClickControl(IDC_BROWSE_FILE);  // cancelled: the path stays
        QCOMPARE(Home().GetDlgItemText(IDC_EDIT_PATH), QDir::toNativeSeparators(file));
    }

    void nextRefusesAPathThatDoesNotExist_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << "";
        QTest::newRow("missing file") << "/nonexistent/kavero/x.pdf";
    }
    // Both rows must give the same single message box, owned by the home page; no mode page is
    // built and the selection kind stays 0.
    void nextRefusesAPathThatDoesNotExist()
    {
        QFETCH(QString, path);
        Home().SetDlgItemText(IDC_EDIT_PATH, path);
        Home().ClickControl(IDC_NEXT);
        QCOMPARE(m_env->m_boxes.Texts(),
                 QStringList{"Please select valid PDF file path to continue the recovery process...."});
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_pOwner, &Home());
        QCOMPARE(Home().ModePage(), nullptr);
        QVERIFY(Home().isVisible());
        QCOMPARE(RunState().m_nSelectionKind, 0);
    }

    // Existence is the only test: a folder passes, with no check of the extension and no message.
    void anyExistingPathPasses()
    {
        Home().SetDlgItemText(IDC_EDIT_PATH, m_env->m_tmp.path());  // a folder
        Home().ClickControl(IDC_NEXT);
        QVERIFY(Home().ModePage());
        QVERIFY(m_env->m_boxes.Boxes().empty());
    }

    // The mode page opens where the home page stood; Back moves the home page to wherever the mode
    // page was dragged, destroys the mode window and removes the work folder made just before
    // Back, yet the object survives.
    void singleFileToModePageAndBack()
    {
        COrvelPDFRecModeDlg* mode = GoToModePageForOneFile();
        QVERIFY(mode);
        QCOMPARE(RunState().m_nSelectionKind, 1);
        QCOMPARE(QString::fromStdString(RunState().m_strSelectedFile.string()), m_env->m_tmp.path() + "/in/damaged.pdf");
        QVERIFY(mode->isVisible());
        QVERIFY(!Home().isVisible());
        QCOMPARE(mode->pos(), QPoint(40, 30));
        QCOMPARE(mode->ParentPage(), &Home());
        QVERIFY(!mode->IsControlVisible(IDC_HOME));
        QVERIFY(mode->IsChecked(IDC_STANDARD_MODE));
        QVERIFY(!mode->IsChecked(IDC_ADVANCED_MODE));

        mode->move(90, 60);  // the user dragged it
        QDir().mkpath(m_env->WorkFolder());
        mode->ClickControl(IDC_BACK);
        QVERIFY(Home().isVisible());
        QCOMPARE(Home().pos(), QPoint(90, 60));
        QVERIFY(!mode->isVisible());
        QVERIFY(mode->IsWindowDestroyed());
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
        QCOMPARE(Home().ModePage(), mode);  // the object stays until the next Next
    }

    // The QPointer turns null when the second Next deletes the first page; the new page starts on
    // Standard Mode although the first was left on Advanced.
    void nextBuildsAFreshModePage()
    {
        QPointer<COrvelPDFRecModeDlg> first = GoToModePageForOneFile();
        first->ClickControl(IDC_ADVANCED_MODE);
        first->ClickControl(IDC_BACK);
        COrvelPDFRecModeDlg* second = GoToModePageForOneFile();
        QVERIFY(first.isNull());
        QVERIFY(second);
        QVERIFY(second->IsChecked(IDC_STANDARD_MODE));  // a new page starts with Standard Mode
    }

    void modeRadiosStayExclusive()
    {
        COrvelPDFRecModeDlg* mode = GoToModePageForOneFile();
        mode->ClickControl(IDC_ADVANCED_MODE);
        QVERIFY(!mode->IsChecked(IDC_STANDARD_MODE));
        QVERIFY(mode->IsChecked(IDC_ADVANCED_MODE));
        mode->ClickControl(IDC_STANDARD_MODE);
        QVERIFY(mode->IsChecked(IDC_STANDARD_MODE));
        QVERIFY(!mode->IsChecked(IDC_ADVANCED_MODE));
    }

    void modeNextWithoutTheNextPagesSaysSo()
    {
        // Next first stores recovery mode 1 (Standard) and only then reports that the following
        // page is missing, leaving the mode page shown and no preview page built.
        COrvelPDFRecModeDlg* mode = GoToModePageForOneFile();
        mode->ClickControl(IDC_NEXT);
        QCOMPARE(RunState().m_nRecoveryMode, 1);
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"This page is not available in this build."});
        QVERIFY(mode->isVisible());
        QCOMPARE(mode->PreviewPage(), nullptr);
    }

    // The list path leads to the save page and the single-file path to the preview page; the
    // recovery mode is 1 for Standard and 2 for Advanced.
    void modeNextOpensTheFollowingPage_data()
    {
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("mode");
        QTest::newRow("one file, Standard Mode: preview") << false << false << IDD_PREVIEW_PAGE << 1;
        QTest::newRow("one file, Advanced Mode: preview") << false << true << IDD_PREVIEW_PAGE << 2;
        QTest::newRow("list, Standard Mode: save") << true << false << IDD_SAVE_PAGE << 1;
        QTest::newRow("list, Advanced Mode: save") << true << true << IDD_SAVE_PAGE << 2;
    }
    void modeNextOpensTheFollowingPage()
    {
        QFETCH(bool, list);
        QFETCH(bool, advanced);
        QFETCH(int, templateId);
        QFETCH(int, mode);
        FactoryLog log;
        // The fakes must be registered before the mode page's Next, which is what builds the
        // following page.
        RegisterFakeFactories(log);
        COrvelPDFRecModeDlg* modePage = nullptr;
        if (list) {
            COrvelMultiplePDFFilesDlg* files = GoToFileListWith({"a.pdf"});
            files->ClickControl(IDC_NEXT);
            modePage = files->ModePage();
        } else {
            modePage = GoToModePageForOneFile();
        }
        QVERIFY(modePage);
        if (advanced) modePage->ClickControl(IDC_ADVANCED_MODE);
        modePage->ClickControl(IDC_NEXT);
        QCOMPARE(RunState().m_nRecoveryMode, mode);
        // Which accessor holds the following page depends on the path: SavePage for a list,
        // PreviewPage for one file.
        CWizardPage* next = list ? modePage->SavePage() : modePage->PreviewPage();
        QVERIFY(next);
        QCOMPARE(next->TemplateId(), templateId);
        // The factory must receive the mode page itself as parent, which is what lets Back and
        // Home walk up the chain.
        QCOMPARE(log.m_pLastParent, modePage);
        QVERIFY(next->isVisible());
        QVERIFY(!modePage->isVisible());
        // The following page takes the mode page's position, as the mode page took the home
        // page's.
        QCOMPARE(next->pos(), modePage->pos());

        // Back from the following page finds the choice kept.
        next->ReturnToParent();
        QVERIFY(modePage->isVisible());
        QCOMPARE(modePage->IsChecked(IDC_ADVANCED_MODE), advanced);

        // Next again replaces the page created before.
        QPointer<CWizardPage> old = next;
        modePage->ClickControl(IDC_NEXT);
        // Pressing Next again deletes the page made before, so the QPointer is null, and the
        // factory runs a second time, giving a count of 2.
        QVERIFY(old.isNull());
        QCOMPARE(log.m_nCalls, 2);

        // Home from the following page shows the home page through the parents.
        CWizardPage* again = list ? modePage->SavePage() : modePage->PreviewPage();
        // ReturnHome climbs through the mode page to the home page, hiding the following page.
        again->ReturnHome();
        QVERIFY(Home().isVisible());
        QVERIFY(!again->isVisible());
    }

    void listToModePageAndHome()
    {
        COrvelMultiplePDFFilesDlg* list = GoToFileListWith({"a.pdf", "b.pdf"});
        QVERIFY(list);
        // On the list path the selection kind is 2, no single file is kept, and the run state
        // points at the list page through its IFileList interface.
        QCOMPARE(RunState().m_nSelectionKind, 2);
        QVERIFY(RunState().m_strSelectedFile.empty());
        QCOMPARE(RunState().m_pFileList, static_cast<IFileList*>(list));
        QCOMPARE(list->pos(), QPoint(40, 30));
        list->ClickControl(IDC_NEXT);
        COrvelPDFRecModeDlg* mode = list->ModePage();
        QVERIFY(mode && mode->isVisible());
        QVERIFY(!list->isVisible());
        // Home is shown on the mode page only on this path; the single-file path hides it.
        QVERIFY(mode->IsControlVisible(IDC_HOME));

        // Back returns to the list, with its files.
        mode->ClickControl(IDC_BACK);
        QVERIFY(list->isVisible());
        QCOMPARE(list->ListedPaths().size(), 2);

        list->ClickControl(IDC_NEXT);
        mode = list->ModePage();
        mode->move(5, 6);
        mode->ClickControl(IDC_HOME);
        QVERIFY(Home().isVisible());
        QCOMPARE(Home().pos(), QPoint(5, 6));
        QVERIFY(!mode->isVisible());
        QVERIFY(!list->isVisible());

        // The next Next builds a fresh, empty list.
        QPointer<COrvelMultiplePDFFilesDlg> old = list;
        // The home page's Next deletes the old list and builds an empty one, which the run state
        // then points to instead.
        Home().ClickControl(IDC_NEXT);
        QVERIFY(old.isNull());
        COrvelMultiplePDFFilesDlg* fresh = Home().FileListPage();
        QVERIFY(fresh && fresh->isVisible());
        QVERIFY(fresh->ListedPaths().isEmpty());
        QCOMPARE(RunState().m_pFileList, static_cast<IFileList*>(fresh));
    }

    void fileListBackReturnsHome()
    {
        // Back from an empty list goes home, destroys the list's window and removes the work
        // folder.
        COrvelMultiplePDFFilesDlg* list = GoToFileListWith({});
        QDir().mkpath(m_env->WorkFolder());
        list->ClickControl(IDC_BACK);
        QVERIFY(Home().isVisible());
        QVERIFY(list->IsWindowDestroyed());
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
    }

    void closeAsksFirst_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Close, answered No") << IDC_CLOSE << false;
        QTest::newRow("Close, answered Yes") << IDC_CLOSE << true;
        QTest::newRow("title-bar close, answered No") << IDC_TITLE_CLOSE << false;
        QTest::newRow("title-bar close, answered Yes") << IDC_TITLE_CLOSE << true;
    }
    // Both Close buttons ask one Yes/No question owned by the mode page; only Yes posts a single
    // quit and removes the work folder, while No leaves it in place.
    void closeAsksFirst()
    {
        QFETCH(int, button);
        QFETCH(bool, yes);
        COrvelPDFRecModeDlg* mode = GoToModePageForOneFile();
        QDir().mkpath(m_env->WorkFolder());
        m_env->m_boxes.QueueAnswer(yes ? MessageAnswer::Yes : MessageAnswer::No);
        mode->ClickControl(button);
        QCOMPARE(m_env->m_boxes.Boxes().size(), std::size_t(1));
        const CScriptedMessageBox::Shown& box = m_env->m_boxes.Boxes()[0];
        QCOMPARE(box.m_strText, QString("Do you want to close the application?"));
        QCOMPARE(box.m_buttons, MessageButtons::YesNo);
        QCOMPARE(box.m_kind, MessageKind::Question);
        QCOMPARE(box.m_pOwner, mode);
        QCOMPARE(m_env->m_desktop.m_nQuitPosts, yes ? 1 : 0);
        QCOMPARE(QDir(m_env->WorkFolder()).exists(), !yes);
    }

    void productPageOpensOnlyWhenSet_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("no product page") << "";
        QTest::newRow("product page") << "https://www.kavero.example/pdf-recovery";
    }
    // The product page opens only for a non-empty address, and the quit is posted once either way.
    void productPageOpensOnlyWhenSet()
    {
        QFETCH(QString, url);
        CloseApplication(&Home(), url);
        QCOMPARE(m_env->m_desktop.m_listOpened, url.isEmpty() ? QStringList() : QStringList{url});
        QCOMPARE(m_env->m_desktop.m_nQuitPosts, 1);
    }

    void minimiseMinimises()
    {
        Home().ClickControl(IDC_TITLE_MINIMIZE);
        QVERIFY(Home().windowState() & Qt::WindowMinimized);
    }

    void secondInstanceIsRefused()
    {
        // Resetting the home page ensures the visibility check at the end sees no earlier window.
        m_home.reset();
        QTemporaryDir locks;
        CSingleInstanceGuard first("kavero-test", locks.path().toStdString());
        // A second guard on the same name and lock folder while the first is held yields the
        // result that makes InitInstance return false, after an ownerless information box.
        CSingleInstanceGuard second("kavero-test", locks.path().toStdString());
        COrvelPDFRecDlgProjApp app(second.Result());
        QVERIFY(!app.InitInstance());
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Another instance of application is already running"});
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_pOwner, nullptr);
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_kind, MessageKind::Information);
        for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
    }

    // The whole life: the home page opens, Close is confirmed, the quit ends
    // the home page's loop and InitInstance returns.
    void applicationRunsTheHomePageUntilClosed()
    {
        // Reset so that the only visible home page is the one the application creates.
        m_home.reset();
        QDir().mkpath(m_env->WorkFolder());
        COrvelPDFRecDlgProjApp app(InstanceCheck::First);
        COrvelPDFRecDlgProjDlg* shown = nullptr;
        // Ending the found page's modal loop on quit is what lets InitInstance return in this
        // test.
        m_env->m_desktop.m_fnOnQuit = [&] {
            if (shown) shown->EndDialog(0);
        };
        // With a zero delay this runs once the application's home page is processing events; it
        // finds the visible home page, queues Yes and clicks Close, which asks, posts the quit and
        // thereby ends the loop.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* home = dynamic_cast<COrvelPDFRecDlgProjDlg*>(w); home && home->isVisible()) shown = home;
            QVERIFY(shown);
            m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);
            shown->ClickControl(IDC_CLOSE);
        });
        // InitInstance returns false after the home page's loop ends; by then the work folder is
        // gone and the organisation name has been set.
        QVERIFY(!app.InitInstance());
        QVERIFY(shown);
        QCOMPARE(m_env->m_desktop.m_nQuitPosts, 1);
        QVERIFY(!QDir(m_env->WorkFolder()).exists());
        QCOMPARE(QCoreApplication::organizationName(), QString("KaveroPDFRecv18.0"));
    }
};

// QTEST_MAIN creates the QApplication and runs the private slots in declaration order; the moc
// include supplies the meta-object for the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(TestWizardFlow)
#include "tst_wizard_flow.moc"
