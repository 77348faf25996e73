// SPDX-License-Identifier: AGPL-3.0-or-later
// The wizard's window grows with the work: it can be resized from its edges
// and maximised, its controls follow the edges they are anchored to, and at
// its smallest, at 1366 x 768 and maximised on a 1920 x 1080 screen nothing
// overlaps, nothing is cut and the side panel and banner keep their size.
// Runs on an offscreen screen of 1920 x 1080 (see CMakeLists.txt).

#include "pages/file_list_page.h"
#include "pages/home_page.h"
#include "pages/mode_page.h"
#include "resources/resource_ids.h"
#include "widgets/button_st.h"
#include "widgets/controls.h"
#include "widgets/page_builder.h"
#include "widgets/step_panel.h"
#include "wizard_fakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace kavero;

namespace {

std::unique_ptr<CWizardPage> MakePage(int templateId)
{
    switch (templateId) {
    case IDD_HOME_PAGE:
        return std::make_unique<COrvelPDFRecDlgProjDlg>();
    case IDD_FILE_LIST_PAGE:
        return std::make_unique<COrvelMultiplePDFFilesDlg>(nullptr);
    case IDD_MODE_PAGE:
        return std::make_unique<COrvelPDFRecModeDlg>(nullptr);
    default:
        // The preview and save pages start jobs as they open; their layout
        // is their template's.
        return std::make_unique<CWizardPage>(templateId, nullptr);
    }
}

QString Name(const QWidget* w)
{
    if (const auto* button = dynamic_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
        return QString("\"%1\"").arg(button->text());
    if (const auto* label = dynamic_cast<const QLabel*>(w); label && !label->text().isEmpty())
        return QString("\"%1\"").arg(label->text());
    return w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
}

// The controls a user reads or works: everything but the frame's pictures,
// the side panel's steps and the group boxes (which hold other controls).
QList<QWidget*> Controls(const CWizardPage& page)
{
    QList<QWidget*> out;
    for (QWidget* w : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isHidden() || dynamic_cast<CPicture*>(w) || dynamic_cast<CStepPanel*>(w) ||
            dynamic_cast<QGroupBox*>(w))
            continue;
        out << w;
    }
    return out;
}

enum class Size { Smallest, Laptop, Maximised };

void Apply(CWizardPage& page, Size size)
{
    switch (size) {
    case Size::Smallest:
        page.showNormal();
        page.resize(page.minimumSize());
        break;
    case Size::Laptop:
        page.showNormal();
        page.resize(1366, 768);
        break;
    case Size::Maximised:
        page.showMaximized();
        break;
    }
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(WaitFor([&] { return (size == Size::Maximised) == page.isMaximized(); }));
    if (size == Size::Maximised) QVERIFY(WaitFor([&] { return page.size() == QSize(1920, 1080); }));
}

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;

private slots:
    void init() { m_env = std::make_unique<CWizardTestEnv>(); }
    void cleanup() { m_env.reset(); }

    void theScreenIsLargeEnough()
    {
        // The maximised case needs the test's screen (CMakeLists.txt).
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1920, 1080));
    }

    void nothingOverlapsOrIsCut_data()
    {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("size");
        const std::pair<const char*, int> pages[] = {{"home", IDD_HOME_PAGE},
                                                     {"file list", IDD_FILE_LIST_PAGE},
                                                     {"mode", IDD_MODE_PAGE},
                                                     {"preview", IDD_PREVIEW_PAGE},
                                                     {"save", IDD_SAVE_PAGE}};
        const std::pair<const char*, Size> sizes[] = {
            {"smallest", Size::Smallest}, {"1366x768", Size::Laptop}, {"maximised", Size::Maximised}};
        for (const auto& [page, id] : pages)
            for (const auto& [size, s] : sizes)
                QTest::newRow(qPrintable(QString("%1, %2").arg(page, size))) << id << int(s);
    }
    void nothingOverlapsOrIsCut()
    {
        QFETCH(int, templateId);
        QFETCH(int, size);
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        page->SetStep(WizardFlow::SingleFile, 0);
        // What overlapped at the template's own size (the file list's Next
        // and Stop share a place and show one at a time) may still.
        std::map<QWidget*, QRect> base;
        for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) base[w] = w->geometry();
        const QRect panel = page->StepPanel()->geometry();

        Apply(*page, Size(size));
        if (QTest::currentTestFailed()) return;
        const QRect window = page->rect();
        const int bannerBottom = 73, stripTop = window.height() - 45, panelRight = 160;
        const QList<QWidget*> controls = Controls(*page);
        for (QWidget* w : controls) {
            const QRect r = w->geometry();
            QVERIFY2(window.contains(r), qPrintable(Name(w) + " is cut by the window's edge"));
            QVERIFY2(TextFits(w), qPrintable(Name(w) + ": its text is cut"));
            // Content keeps right of the side panel; the frame's buttons
            // keep to the banner or the bottom strip.
            const bool inBanner = r.bottom() < bannerBottom, inStrip = r.top() >= stripTop;
            if (!inBanner && !inStrip) {
                QVERIFY2(r.left() >= panelRight, qPrintable(Name(w) + " runs under the side panel"));
                QVERIFY2(r.top() >= bannerBottom && r.bottom() < stripTop,
                         qPrintable(Name(w) + " runs into the banner or the bottom strip"));
            }
            for (QWidget* other : controls) {
                if (other <= w || base[w].intersects(base[other])) continue;
                QVERIFY2(!r.intersects(other->geometry()), qPrintable(Name(w) + " overlaps " + Name(other)));
            }
        }
        // The group boxes still hold what they held.
        for (QGroupBox* group : page->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
            for (QWidget* w : controls)
                if (base[group].contains(base[w]))
                    QVERIFY2(group->geometry().contains(w->geometry()), qPrintable(Name(w) + " left its group"));
        // The side panel and the banner keep their size.
        QCOMPARE(page->StepPanel()->geometry(), panel);
        for (CPicture* picture : page->findChildren<CPicture*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (picture->Pixmap().height() == 73) QCOMPARE(picture->geometry(), QRect(0, 0, window.width(), 73));
            if (picture->Pixmap().width() == 160) QCOMPARE(picture->width(), 160);
        }
    }

    // The file list, the preview and the save page's path use the room.
    void theMainControlsGrow_data()
    {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("taller");
        QTest::newRow("file list") << IDD_FILE_LIST_PAGE << IDC_FILE_LIST << true;
        QTest::newRow("thumbnails") << IDD_PREVIEW_PAGE << int(IDC_PREVIEW_LIST) << true;
        QTest::newRow("destination path") << IDD_SAVE_PAGE << int(IDC_SAVE_DESTINATION) << false;
        QTest::newRow("home page's path") << IDD_HOME_PAGE << IDC_EDIT_PATH << false;
    }
    void theMainControlsGrow()
    {
        QFETCH(int, templateId);
        QFETCH(int, id);
        QFETCH(bool, taller);
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        page->show();
        const QSize before = page->GetDlgItem(id)->size();
        page->resize(page->width() + 300, page->height() + 200);
        const QSize after = page->GetDlgItem(id)->size();
        QCOMPARE(after.width(), before.width() + 300);
        QCOMPARE(after.height(), taller ? before.height() + 200 : before.height());
        page->resize(page->minimumSize());
        QCOMPARE(page->GetDlgItem(id)->size(), before);
    }

    void maximiseButtonTogglesAndSaysWhatItDoes()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.show();
        auto* button = home.Item<CButtonST>(IDC_TITLE_MAXIMIZE);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QString("Maximize the window"));
        home.ClickControl(IDC_TITLE_MAXIMIZE);
        QVERIFY(WaitFor([&] { return home.isMaximized(); }));
        QCOMPARE(button->toolTip(), QString("Restore the window to its size"));
        home.ClickControl(IDC_TITLE_MAXIMIZE);
        QVERIFY(WaitFor([&] { return !home.isMaximized(); }));
        QCOMPARE(button->toolTip(), QString("Maximize the window"));
        QCOMPARE(home.size(), home.minimumSize());
    }

    // Where the window system cannot resize (offscreen), the page follows
    // the mouse itself, and never below its smallest size.
    void edgesResizeTheWindow()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.ShowPageAt(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        const QSize least = home.size();
        const QPoint corner(home.width() - 2, home.height() - 2);
        QTest::mousePress(&home, Qt::LeftButton, {}, corner);
        QTest::mouseMove(&home, corner + QPoint(200, 100));
        QTest::mouseRelease(&home, Qt::LeftButton, {}, corner + QPoint(200, 100));
        QCOMPARE(home.size(), least + QSize(200, 100));
        QCOMPARE(home.pos(), QPoint(100, 100));
        const QPoint grown(home.width() - 2, home.height() - 2);
        QTest::mousePress(&home, Qt::LeftButton, {}, grown);
        QTest::mouseMove(&home, grown - QPoint(600, 600));
        QTest::mouseRelease(&home, Qt::LeftButton, {}, grown - QPoint(600, 600));
        QCOMPARE(home.size(), least);
        // The middle of the banner still moves the window.
        QTest::mousePress(&home, Qt::LeftButton, {}, QPoint(400, 30));
        QTest::mouseMove(&home, QPoint(450, 60));
        QTest::mouseRelease(&home, Qt::LeftButton, {}, QPoint(450, 60));
        QCOMPARE(home.size(), least);
    }

    void doubleClickOnTheBannerMaximises()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.show();
        QTest::mouseDClick(&home, Qt::LeftButton, {}, QPoint(400, 30));
        QVERIFY(WaitFor([&] { return home.isMaximized(); }));
        QTest::mouseDClick(&home, Qt::LeftButton, {}, QPoint(400, 30));
        QVERIFY(WaitFor([&] { return !home.isMaximized(); }));
        // Below the banner a double click is no caption bar's.
        QTest::mouseDClick(&home, Qt::LeftButton, {}, QPoint(400, 300));
        QTest::qWait(20);
        QVERIFY(!home.isMaximized());
    }

    // The next page takes the window's place, size and state, and so does
    // the page that Back returns to.
    void pagesFollowTheWindow_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("resized") << false;
        QTest::newRow("maximised") << true;
    }
    void pagesFollowTheWindow()
    {
        QFETCH(bool, maximised);
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.ShowPageAt(QPoint(30, 40));
        home.resize(1000, 700);
        if (maximised) home.showMaximized();
        QVERIFY(WaitFor([&] { return home.isMaximized() == maximised; }));
        auto child = std::make_unique<COrvelPDFRecModeDlg>(&home);
        QVERIFY(home.ShowChildPage(child.get()));
        QVERIFY(WaitFor([&] { return child->isMaximized() == maximised; }));
        if (maximised) {
            QVERIFY(WaitFor([&] { return child->size() == QSize(1920, 1080); }));
            QCOMPARE(child->normalGeometry().size(), QSize(1000, 700));
            child->showNormal();
            QVERIFY(WaitFor([&] { return !child->isMaximized(); }));
        }
        QVERIFY(WaitFor([&] { return child->size() == QSize(1000, 700); }));
        child->resize(1100, 650);
        child->ReturnToParent();
        QCOMPARE(home.size(), QSize(1100, 650));
        QVERIFY(!home.isMaximized());
    }

    // The size and state are kept with the two places, and the next start
    // opens at the kept size, within the screen.
    void theWindowIsRememberedOnClose_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<QSize>("opens");
        QTest::newRow("larger") << QSize(1200, 800) << false << QSize(1200, 800);
        QTest::newRow("maximised") << QSize(900, 650) << true << QSize(1920, 1080);
        QTest::newRow("larger than the screen") << QSize(5000, 4000) << false << QSize(1920, 1080);
    }
    void theWindowIsRememberedOnClose()
    {
        QFETCH(QSize, size);
        QFETCH(bool, maximised);
        QFETCH(QSize, opens);
        {
            COrvelPDFRecDlgProjDlg home;
            QVERIFY(home.Create());
            home.show();
            home.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            home.resize(size);
            if (maximised) home.showMaximized();
            QVERIFY(WaitFor([&] { return home.isMaximized() == maximised; }));
            CloseApplication(&home, QString());
        }
        const CUserPlaces kept(m_env->m_places.File());
        QCOMPARE(kept.WindowMaximized(), maximised);
        COrvelPDFRecDlgProjDlg next;
        QSize shown;
        QTimer::singleShot(50, &next, [&] {
            shown = next.size();
            next.EndDialog(0);
        });
        next.RunModal();
        QCOMPARE(shown, opens);
        QCOMPARE(next.isMaximized(), maximised);
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
