// SPDX-License-Identifier: AGPL-3.0-or-later
// The wizard by keyboard: every page opens with the focus on its main
// control, Tab walks the controls as they read (the title bar's buttons
// last) and Shift+Tab walks back; the "i" buttons are reached with Tab,
// show that they have the focus, and Space or Enter opens their
// explanation. The pages are reached through the wizard itself, so each
// shows the controls it shows to a user (the preview after its job).

#include "job_pages_fixture.h"
#include "pages/file_list_page.h"
#include "pages/home_page.h"
#include "pages/mode_page.h"
#include "pages/page_factory.h"
#include "pages/preview_page.h"
#include "pages/save_page.h"
#include "resources/resource_ids.h"
#include "widgets/button_st.h"

#include <QApplication>
#include <QTest>
#include <QToolTip>

using namespace kavero;

namespace {

// The id of the page's control that holds the focus (the control itself or
// a part of it, like a spin box's text); 0 when the focus is elsewhere.
int FocusedId(const CWizardPage& page)
{
    // Climbs from the focused widget up the parent chain until it reaches a direct child of the
    // page, so a spin box's inner text edit counts as the spin box itself. A focus outside the
    // page climbs to null.
    QWidget* focus = QApplication::focusWidget();
    while (focus && focus->parentWidget() != &page) focus = focus->parentWidget();
    if (!focus) return 0;
    // Maps that child back to an id by comparing it with the widget of each of the page's control
    // ids. A direct child that is none of those controls also yields 0.
    for (int id : page.ControlIds())
        if (page.GetDlgItem(id) == focus) return id;
    return 0;
}

// Renders ids as space-separated numbers for the failure messages of the Tab walks; {3, 7} becomes
// "3 7".
QString Ids(const QList<int>& ids)
{
    QStringList out;
    for (int id : ids) out << QString::number(id);
    return out.join(' ');
}

}  // namespace

// Each row gets a fresh environment and home page in init, walks the wizard to the page it names,
// drives it with key clicks, and reads back which control id holds the focus.
class TestKeyboard : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;
    // Reset before m_env in cleanup, so the pages go before the environment they were made in.
    std::unique_ptr<COrvelPDFRecDlgProjDlg> m_home;

    // The page a row names, opened the way a user opens it.
    CWizardPage* Open(const QString& page)
    {
        // "home" returns at once. The list routes go through the several-files choice. Every other
        // name first needs a sample file.
        COrvelPDFRecDlgProjDlg& home = *m_home;
        if (page == "home") return &home;
        if (page == "file list" || page == "mode, list") {
            // Choosing several files and pressing Next makes the home page create its file list
            // page. A null page here makes the caller's QVERIFY fail.
            home.ClickControl(IDC_RADIO_MULTIPLE);
            home.ClickControl(IDC_NEXT);
            COrvelMultiplePDFFilesDlg* list = home.FileListPage();
            if (!list || page == "file list") return list;
            // Queued as the answer the fake desktop gives when Add files opens its chooser, so no
            // real dialog shows.
            m_env->m_desktop.m_queueOpenFiles.push_back({MakeSample(*m_env, "in/a.pdf")});
            list->ClickControl(IDC_ADD_FILES);
            // Adding works in the background, so Next is clicked only once the page is idle. A
            // timeout returns null, and the row fails at its QVERIFY instead of on a busy page.
            if (!WaitLong([list] { return !list->IsBusy(); })) return nullptr;
            list->ClickControl(IDC_NEXT);
            return list->ModePage();
        }
        // Made only on the single-file routes, since "home" and the list routes have returned
        // already.
        const QString file = MakeSample(*m_env, "in/report.pdf");
        if (page == "mode, one file") {
            home.SetDlgItemText(IDC_EDIT_PATH, file);
            home.ClickControl(IDC_NEXT);
            return home.ModePage();
        }
        // Both preview and save go through the preview in standard mode. Its job must finish
        // before any focus check, so the thumbnails and the controls it shows after the job are
        // there.
        COrvelPDFFilePreviewDlg* preview = GoToPreview(home, file, IDC_STANDARD_MODE);
        if (!preview || !WaitUntilIdle(preview)) return nullptr;
        if (page == "preview") return preview;
        // The save page is reached from the finished preview by Next, as a user reaches it.
        preview->ClickControl(IDC_NEXT);
        return preview->SavePage();
    }

    // Key clicks are sent to the application's focus widget, so the page must be the active window
    // before the first check. Returns false if it never becomes active.
    static bool Activate(CWizardPage* page)
    {
        QApplication::setActiveWindow(page);
        return QTest::qWaitForWindowActive(page);
    }

private slots:
    // Runs before every row, so no row sees the pages or environment of the row before.
    void init()
    {
        m_env = std::make_unique<CWizardTestEnv>();
        InstallPageFactories();
        m_home = std::make_unique<COrvelPDFRecDlgProjDlg>();
        QVERIFY(m_home->Create());
        m_home->ShowPageAt(QPoint(20, 20));
    }
    void cleanup()
    {
        // A tooltip left open by an explanation row would otherwise still count as visible when
        // the next row checks QToolTip::isVisible.
        QToolTip::hideText();
        m_home.reset();
        m_env.reset();
    }

    // The first id is the control that has the focus when the page opens;
    // Tab goes through the rest and comes back to it.
    void tabFollowsTheLayout_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QList<int>>("order");
        // In every row the title bar's three buttons follow the page's last bottom button.
        const QList<int> titleBar = {IDC_TITLE_MINIMIZE, IDC_TITLE_MAXIMIZE, IDC_TITLE_CLOSE};
        // On home, the single-file radio comes only after the title bar, just before the walk
        // wraps back to the path.
        QTest::newRow("home: the path, then Browse")
            << "home"
            << QList<int>{IDC_EDIT_PATH, IDC_BROWSE_FILE, IDC_RADIO_MULTIPLE, IDC_HELP_MENU, IDC_NEXT, IDC_CLOSE} +
                   titleBar + QList<int>{IDC_RADIO_SINGLE, IDC_EDIT_PATH};
        QTest::newRow("file list: Add files, its row, the list")
            << "file list"
            << QList<int>{IDC_ADD_FILES, IDC_SEARCH_FILES, IDC_REMOVE_FILES, IDC_REMOVE_ALL, IDC_FILE_LIST,
                          IDC_HELP_MENU, IDC_BACK, IDC_NEXT, IDC_CLOSE} +
                   titleBar + QList<int>{IDC_ADD_FILES};
        QTest::newRow("mode of one file: each mode, then its explanation")
            << "mode, one file"
            << QList<int>{IDC_STANDARD_MODE, IDC_INFO_STANDARD, IDC_ADVANCED_MODE, IDC_INFO_ADVANCED, IDC_HELP_MENU,
                          IDC_BACK, IDC_NEXT, IDC_CLOSE} +
                   titleBar + QList<int>{IDC_STANDARD_MODE};
        QTest::newRow("mode of a list: Home too")
            << "mode, list"
            << QList<int>{IDC_STANDARD_MODE, IDC_INFO_STANDARD, IDC_ADVANCED_MODE, IDC_INFO_ADVANCED, IDC_HELP_MENU,
                          IDC_HOME, IDC_BACK, IDC_NEXT, IDC_CLOSE} +
                   titleBar + QList<int>{IDC_STANDARD_MODE};
        // On the preview, the row above the thumbnails (size, page number, Go, show in viewer)
        // comes after the title bar and before the wrap back to the thumbnail list.
        QTest::newRow("preview: the thumbnails, the row above them last")
            << "preview"
            << QList<int>{IDC_PREVIEW_LIST, IDC_HELP_MENU, IDC_PREVIEW_HOME, IDC_PREVIEW_BACK, IDC_PREVIEW_NEXT, IDC_CLOSE} +
                   titleBar +
                   QList<int>{IDC_PREVIEW_SIZE, IDC_PREVIEW_GOTO_NUMBER, IDC_PREVIEW_GOTO, IDC_PREVIEW_SHOW_IN_VIEWER,
                              IDC_PREVIEW_LIST};
        // On the save page, the beside-the-source option and its "i" button come after the title
        // bar, just before the wrap back to the destination.
        QTest::newRow("save: the destination, the options, Save")
            << "save"
            << QList<int>{IDC_SAVE_DESTINATION, IDC_SAVE_BROWSE, IDC_SAVE_EXTRACT_IMAGES, IDC_SAVE_INFO_IMAGES,
                          IDC_SAVE_EXTRACT_TEXT, IDC_SAVE_INFO_TEXT, IDC_HELP_MENU, IDC_SAVE_HOME, IDC_SAVE_BACK,
                          IDC_SAVE_SAVE, IDC_CLOSE} +
                   titleBar + QList<int>{IDC_SAVE_BESIDE_SOURCE, IDC_SAVE_INFO_BESIDE_SOURCE, IDC_SAVE_DESTINATION};
    }
    void tabFollowsTheLayout()
    {
        QFETCH(QString, page);
        QFETCH(QList<int>, order);
        CWizardPage* shown = Open(page);
        QVERIFY(shown);
        QVERIFY(Activate(shown));
        QCOMPARE(FocusedId(*shown), order.front());

        // Starts with the id focused at opening and records one id per Tab. With N ids in the row,
        // N-1 Tabs are pressed, and the last must again be the first id, which closes the cycle.
        QList<int> forward{FocusedId(*shown)};
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << FocusedId(*shown);
        }
        QVERIFY2(forward == order, qPrintable("Tab went " + Ids(forward)));

        // Starts from the wrapped-around control. Each Shift+Tab steps one place back and its id
        // is prepended, so after N-1 presses the list is rebuilt in forward order and must equal
        // the row.
        QList<int> back{FocusedId(*shown)};
        for (int i = 1; i < order.size(); ++i) {
            // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so that is what is
            // sent.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(FocusedId(*shown));
        }
        QVERIFY2(back == order, qPrintable("Shift+Tab went " + Ids(back)));
    }

    void explanationsOpenFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("info");
        QTest::addColumn<int>("key");
        // Each of the five explanation buttons is tried once with Space and once with Return,
        // which gives ten rows.
        for (const auto& [name, key] : {std::pair{"Space", int(Qt::Key_Space)}, std::pair{"Enter", int(Qt::Key_Return)}}) {
            QTest::newRow(qPrintable(QString("Standard Mode, %1").arg(name))) << "mode, one file" << IDC_INFO_STANDARD << key;
            QTest::newRow(qPrintable(QString("Advanced Mode, %1").arg(name))) << "mode, one file" << IDC_INFO_ADVANCED << key;
            QTest::newRow(qPrintable(QString("beside the source, %1").arg(name))) << "save" << int(IDC_SAVE_INFO_BESIDE_SOURCE) << key;
            QTest::newRow(qPrintable(QString("images, %1").arg(name))) << "save" << int(IDC_SAVE_INFO_IMAGES) << key;
            QTest::newRow(qPrintable(QString("text, %1").arg(name))) << "save" << int(IDC_SAVE_INFO_TEXT) << key;
        }
    }
    void explanationsOpenFromTheKeyboard()
    {
        QFETCH(QString, page);
        QFETCH(int, info);
        QFETCH(int, key);
        CWizardPage* shown = Open(page);
        QVERIFY(shown);
        QVERIFY(Activate(shown));
        auto* button = shown->Item<CButtonST>(info);
        QVERIFY(button);
        // A picture of the button before it has the focus, to show below that the focus mark
        // changes its pixels and not only a flag.
        const QImage plain = button->grab().toImage();
        QVERIFY(!button->ShowsFocusMark());

        // Reached with Tab, it shows that it has the focus.
        for (int i = 0; i < 30 && FocusedId(*shown) != info; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The loop above presses Tab at most 30 times; if the button is not in the Tab chain, this
        // comparison fails.
        QCOMPARE(FocusedId(*shown), info);
        QVERIFY(button->ShowsFocusMark());
        QVERIFY(button->grab().toImage() != plain);

        // Closes any tooltip that opened on its own, so the visible tooltip after the key click
        // can only come from that key.
        QToolTip::hideText();
        QVERIFY(WaitFor([] { return !QToolTip::isVisible(); }));
        // Sent straight to the button, which holds the focus; the int column is cast back to a
        // Qt::Key.
        QTest::keyClick(button, Qt::Key(key));
        QVERIFY(WaitFor([] { return QToolTip::isVisible(); }));
        // The shown text must be the button's own tooltip, and that tooltip must be non-empty so
        // two empty strings cannot pass.
        QCOMPARE(QToolTip::text(), button->toolTip());
        QVERIFY(!button->toolTip().isEmpty());
        // Enter opened the explanation and did nothing else.
        QVERIFY(shown->isVisible());
        // No message box was recorded, so the key did not also trigger another button of the page.
        QVERIFY(m_env->m_boxes.Boxes().empty());
        QCOMPARE(FocusedId(*shown), info);

        // The next key takes it away.
        QTest::keyClick(button, Qt::Key_Tab);
        // Tab moves the focus off the button; the explanation closes and the focus mark goes with
        // it.
        QVERIFY(WaitFor([] { return !QToolTip::isVisible(); }));
        QVERIFY(!button->ShowsFocusMark());
    }
};

// Runs this suite with the arguments main passes on (the program name and Qt Test's options) and
// returns qExec's result.
int RunKeyboardTests(int argc, char** argv)
{
    TestKeyboard tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_keyboard.moc"
