// SPDX-License-Identifier: AGPL-3.0-or-later
// The common page frame: built from the templates, every control reachable
// by its id, texts that fit, button images and tooltips, the icon buttons,
// Enter and Escape, dragging, the Help menu, the about box and the GUI
// bridge that workers use.

#include "pages/about_box.h"
#include "pages/file_list_page.h"
#include "pages/home_page.h"
#include "pages/mode_page.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"
#include "widgets/button_st.h"
#include "widgets/controls.h"
#include "widgets/dialog_units.h"
#include "widgets/step_panel.h"
#include "wizard_fakes.h"

#include "build_settings.h"
#include "platform/run_state.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QAbstractItemView>
#include <QMap>
#include <QSet>

#include <map>
#include <QTest>
#include <QTimer>

using namespace kavero;

namespace {

// A page of any template, for the kinds of page this build has and for the
// bare templates of those still to come.
std::unique_ptr<CWizardPage> MakePage(int templateId)
{
    // Maps each template id to the page class this build has for it. Any other id gets a bare
    // CWizardPage built straight from its template, so the preview and save layouts can be tested
    // without their page logic.
    switch (templateId) {
    case IDD_HOME_PAGE:
        return std::make_unique<COrvelPDFRecDlgProjDlg>();
    case IDD_FILE_LIST_PAGE:
        return std::make_unique<COrvelMultiplePDFFilesDlg>(nullptr);
    case IDD_MODE_PAGE:
        return std::make_unique<COrvelPDFRecModeDlg>(nullptr);
    default:
        return std::make_unique<CWizardPage>(templateId, nullptr);
    }
}

// QIcon has no equality operator, so icons are compared by rendering. Each is drawn at 24 x 24
// with a device pixel ratio of 1.0 and converted to one fixed format, so the result does not
// depend on the screen's scaling.
QImage IconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Builds an enter event at the widget's centre, giving the local, scene and global positions. It
// is delivered straight to the widget, so hover handling can be tested without moving a real
// pointer.
void SendEnter(QWidget* w)
{
    const QPointF c(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent enter(c, w->mapToGlobal(c), w->mapToGlobal(c));
    QApplication::sendEvent(w, &enter);
}

// The matching leave event, sent directly so that the widget drops its hover state.
void SendLeave(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// The rows shared by the per-template tests. The first three templates build real page classes;
// the last two go through MakePage's default case.
void AddTemplateRows()
{
    QTest::addColumn<int>("templateId");
    QTest::newRow("home page") << IDD_HOME_PAGE;
    QTest::newRow("file list page") << IDD_FILE_LIST_PAGE;
    QTest::newRow("recovery mode page") << IDD_MODE_PAGE;
    QTest::newRow("preview page template") << IDD_PREVIEW_PAGE;
    QTest::newRow("save page template") << IDD_SAVE_PAGE;
}

}  // namespace

// m_env is rebuilt for every test function, so message boxes, opened links and quit posts recorded
// by one test never show up in the checks of another.
class TestFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<CWizardTestEnv> m_env;

private slots:
    // init runs before each test function and cleanup after it, so every test starts with an empty
    // environment.
    void init() { m_env = std::make_unique<CWizardTestEnv>(); }
    void cleanup() { m_env.reset(); }

    void everyControlIsReachableById_data() { AddTemplateRows(); }
    void everyControlIsReachableById()
    {
        QFETCH(int, templateId);
        const std::optional<CPageTemplate> tpl = LoadPageTemplate(templateId);
        QVERIFY(tpl);
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        // Create must succeed for every template. CreateError gives the reason if it fails.
        QVERIFY2(page->Create(), qPrintable(page->CreateError()));
        // At its smallest the page fits an 800 x 600 screen; it may grow.
        QCOMPARE(page->size(), CWizardPage::MinimumPageSize());
        QCOMPARE(page->minimumSize(), CWizardPage::MinimumPageSize());
        // The page may grow well past a full-HD screen. Its minimum, including any window frame,
        // must still fit inside 800 x 600.
        QVERIFY(page->maximumWidth() > 1920 && page->maximumHeight() > 1080);
        QVERIFY(QRect(0, 0, 800, 600).contains(QRect(QPoint(0, 0), page->frameGeometry().size())));
        QCOMPARE(page->windowTitle(), QString("Kavero PDF Recovery"));
        QVERIFY(page->windowFlags() & Qt::FramelessWindowHint);
        // Counts the template controls that have ids. Controls marked kNoControlId cannot be
        // looked up and are not counted.
        int withId = 0;
        for (const CControlTemplate& c : tpl->m_vecControls) {
            if (c.m_nId == kNoControlId) continue;
            ++withId;
            QWidget* w = page->GetDlgItem(c.m_nId);
            QVERIFY2(w, qPrintable(QString("control %1 missing").arg(c.m_nId)));
            QCOMPARE(w->pos(), DuToPx(c.m_rectDu).topLeft());
            QCOMPARE(w->toolTip(), c.m_strTip);
            if (auto* button = dynamic_cast<QAbstractButton*>(w)) QCOMPARE(button->text(), c.m_strText);
            if (auto* label = dynamic_cast<QLabel*>(w)) QCOMPARE(label->text(), c.m_strText);
        }
        // ControlIds must hold exactly one entry per template control that has an id, so the page
        // registers no extra ids.
        QCOMPARE(int(page->ControlIds().size()), withId);
        QCOMPARE(page->GetDlgItem(4242), nullptr);
    }

    void framePictures_data() { AddTemplateRows(); }
    void framePictures()
    {
        QFETCH(int, templateId);
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        QList<QSize> sizes;
        // findChildren returns children in creation order. So the expected list fixes both the
        // sizes and the order of the pictures that have an image: 800 x 73 first, then 160 x 450,
        // then 800 x 45.
        for (CPicture* picture : page->findChildren<CPicture*>(QString(), Qt::FindDirectChildrenOnly))
            if (!picture->Pixmap().isNull()) sizes << picture->size();
        QCOMPARE(sizes, (QList<QSize>{{800, 73}, {160, 450}, {800, 45}}));
    }

    // Every caption fits its control, and a control that had to grow for its
    // text covers no control it did not cover in the template.
    void textsFitAndDoNotCollide_data() { AddTemplateRows(); }
    void textsFitAndDoNotCollide()
    {
        QFETCH(int, templateId);
        const std::optional<CPageTemplate> tpl = LoadPageTemplate(templateId);
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        // The page is shown before measuring, so the fit and overlap checks see the geometry the
        // page has on screen.
        page->show();
        for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(TextFits(w), qPrintable(QString("text clipped: \"%1\"")
                                                 .arg(dynamic_cast<QAbstractButton*>(w)
                                                          ? static_cast<QAbstractButton*>(w)->text()
                                                          : dynamic_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text() : QString())));
        for (const CControlTemplate& a : tpl->m_vecControls) {
            if (a.m_nId == kNoControlId) continue;
            const QRect grown = page->GetDlgItem(a.m_nId)->geometry();
            // A control still at its template rect cannot have grown over anything, so only
            // controls that were resized for their text are checked further.
            if (grown == DuToPx(a.m_rectDu)) continue;
            for (const CControlTemplate& b : tpl->m_vecControls) {
                // Group boxes are skipped as the second control because they enclose other
                // controls by design. A grown control inside one would otherwise always fail.
                if (b.m_nId == kNoControlId || b.m_nId == a.m_nId || b.m_kind == ControlKind::GroupBox) continue;
                // A grown control may overlap only the controls its template rect already
                // overlapped. New overlaps are the collisions this test rejects.
                const bool before = DuToPx(a.m_rectDu).intersects(DuToPx(b.m_rectDu));
                const bool after = grown.intersects(page->GetDlgItem(b.m_nId)->geometry());
                QVERIFY2(before || !after, qPrintable(QString("control %1 grew over %2").arg(a.m_nId).arg(b.m_nId)));
            }
        }
    }

    // Every page has its heading and one-line explanation in the same place
    // and style, and the frame's buttons at the same positions.
    void pagesShareHeadingAndButtonPlaces()
    {
        struct Place {
            QString m_strWhat;
            QRect m_rect;
            QString m_strFirstPage;
        };
        std::map<QString, Place> places;
        const int pages[] = {IDD_HOME_PAGE, IDD_FILE_LIST_PAGE, IDD_MODE_PAGE, IDD_PREVIEW_PAGE, IDD_SAVE_PAGE};
        auto check = [&](const QString& what, const QRect& rect, int templateId) {
            // try_emplace never overwrites an entry, so the first page to report a place fixes its
            // rect, and later pages must match it. If a check fails, QVERIFY2 returns from the
            // lambda only, but the failure is still recorded.
            const auto [it, added] = places.try_emplace(what, Place{what, rect, QString::number(templateId)});
            QVERIFY2(added || it->second.m_rect == rect,
                     qPrintable(QString("%1 of page %2 stands elsewhere than on page %3")
                                    .arg(what).arg(templateId).arg(it->second.m_strFirstPage)));
        };
        QSize size;
        for (int templateId : pages) {
            std::unique_ptr<CWizardPage> page = MakePage(templateId);
            QVERIFY(page->Create());
            // The first page sets the expected size; each later page must equal it.
            if (size.isEmpty()) size = page->size();
            QCOMPARE(page->size(), size);
            for (const char* style : {"heading", "note"}) {
                QList<QLabel*> found;
                for (QLabel* label : page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
                    if (label->property(kStyleProperty).toString() == QLatin1String(style)) found << label;
                // Exactly one direct-child label per page carries each style property. Two
                // headings or no heading would both fail.
                QCOMPARE(found.size(), 1);
                QVERIFY(!found[0]->text().isEmpty());
                QVERIFY2(found[0]->wordWrap() == false, "the explanation is one line");
                check(QLatin1String(style), found[0]->geometry(), templateId);
            }
            // Help, Home, Back, Close and the title-bar buttons by id; Next,
            // Save and the file list's Stop share the forward place.
            for (int id : {IDC_HELP_MENU, IDC_HOME, IDC_BACK, IDC_CLOSE, IDC_TITLE_MINIMIZE, IDC_TITLE_MAXIMIZE, IDC_TITLE_CLOSE})
                if (QWidget* w = page->GetDlgItem(id)) check(QString("control %1").arg(id), w->geometry(), templateId);
            // The forward place is found by caption rather than by id. Only a button reading
            // "Next" or "Save" at either id counts, so another button using one of these ids is
            // not taken as the forward button.
            for (int id : {IDC_NEXT, 1034})
                if (QWidget* w = page->GetDlgItem(id); w && dynamic_cast<QAbstractButton*>(w)) {
                    const QString text = static_cast<QAbstractButton*>(w)->text();
                    if (text == "Next" || text == "Save") check("forward button", w->geometry(), templateId);
                }
            // On the file list page, control 1033 is added to the forward place whatever its
            // caption, so it must stand exactly where Next and Save stand on the other pages.
            if (templateId == IDD_FILE_LIST_PAGE) check("forward button", page->GetDlgItem(1033)->geometry(), templateId);
        }
        // These two checks make sure the place checks actually ran. If every lookup had returned
        // null, the test would otherwise pass without comparing anything.
        QVERIFY(places.count("forward button"));
        QVERIFY(places.count(QString("control %1").arg(IDC_HOME)));
    }

    // Content keeps to one band right of the side panel and above the
    // bottom strip on every page; the strip holds the frame's buttons only.
    void contentKeepsTheSameMargins_data() { AddTemplateRows(); }
    void contentKeepsTheSameMargins()
    {
        QFETCH(int, templateId);
        const std::optional<CPageTemplate> tpl = LoadPageTemplate(templateId);
        const QSet<int> frameIds = {IDC_HELP_MENU, IDC_HOME, IDC_BACK, IDC_CLOSE, IDC_TITLE_MINIMIZE, IDC_TITLE_MAXIMIZE, IDC_TITLE_CLOSE};
        const QSet<QString> forward = {"Next", "Save", "Stop"};
        for (const CControlTemplate& c : tpl->m_vecControls) {
            if (c.m_kind == ControlKind::Picture) continue;
            const QRect r = c.m_rectDu;
            // The bounds are in dialog units. A caption in the forward set counts as a frame
            // button only when it sits in the bottom strip (top at 319 or below), so a Stop button
            // inside the content band is still checked as content.
            const bool frame = frameIds.contains(c.m_nId) || (forward.contains(c.m_strText) && r.top() >= 319);
            if (frame) {
                // A frame control sits either in the bottom strip or at the top edge, where the
                // title-bar buttons are.
                QVERIFY2(r.top() >= 319 || r.top() == 0, qPrintable(QString("frame control %1 off the strip").arg(c.m_nId)));
                continue;
            }
            if (c.m_nId == 1032) continue;  // the centred wait line
            // Content must start at 115 or further right and end by 525. For example, a control at
            // left 115 with width 410 ends exactly at 525 and passes. Its bottom must also stay at
            // or above 319.
            QVERIFY2(r.left() >= 115 && r.left() + r.width() <= 525 && r.top() + r.height() <= 319,
                     qPrintable(QString("control %1 (%2) leaves the content band").arg(c.m_nId).arg(c.m_strText)));
        }
    }

    // The options of a page (radio buttons and check boxes) start at one
    // left edge, whichever group holds them.
    void optionsLineUp_data() { AddTemplateRows(); }
    void optionsLineUp()
    {
        QFETCH(int, templateId);
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        QMap<int, QStringList> byLeft;
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (dynamic_cast<QCheckBox*>(b) || dynamic_cast<QRadioButton*>(b)) byLeft[b->x()] << b->text();
        // Zero groups is allowed, for pages that have no options. More than one left edge fails.
        QVERIFY2(byLeft.size() <= 1, qPrintable(QString("options at %1 left edges").arg(byLeft.size())));
    }

    // The save page's destination group holds where the files go, and the
    // extraction options have a group of their own.
    void saveOptionsAreGroupedByWhatTheyDo()
    {
        std::unique_ptr<CWizardPage> page = MakePage(IDD_SAVE_PAGE);
        QVERIFY(page->Create());
        // Group boxes and the controls they frame are siblings under the page, so membership is
        // decided by geometry. The first direct-child group box whose rect contains the control's
        // rect wins, and nullptr means no group contains it.
        auto groupOf = [&](int id) -> QGroupBox* {
            for (QGroupBox* g : page->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
                if (g->geometry().contains(page->GetDlgItem(id)->geometry())) return g;
            return nullptr;
        };
        QGroupBox* destination = groupOf(IDC_SAVE_DESTINATION);
        QVERIFY(destination);
        QCOMPARE(destination->title(), QString("Select destination path to save pdf files"));
        for (int id : {IDC_SAVE_BESIDE_SOURCE, IDC_SAVE_INFO_BESIDE_SOURCE, IDC_SAVE_BROWSE})
            QCOMPARE(groupOf(id), destination);
        QGroupBox* extraction = groupOf(IDC_SAVE_EXTRACT_IMAGES);
        QVERIFY(extraction);
        QVERIFY(extraction != destination);
        QVERIFY(!extraction->geometry().intersects(destination->geometry()));
        for (int id : {IDC_SAVE_EXTRACT_TEXT, IDC_SAVE_INFO_IMAGES, IDC_SAVE_INFO_TEXT}) QCOMPARE(groupOf(id), extraction);
        // Each explanation sits on its option's line.
        for (auto [option, info] : {std::pair{IDC_SAVE_BESIDE_SOURCE, IDC_SAVE_INFO_BESIDE_SOURCE},
                                    std::pair{IDC_SAVE_EXTRACT_IMAGES, IDC_SAVE_INFO_IMAGES},
                                    std::pair{IDC_SAVE_EXTRACT_TEXT, IDC_SAVE_INFO_TEXT}}) {
            const QRect o = page->GetDlgItem(option)->geometry(), i = page->GetDlgItem(info)->geometry();
            // An explanation belongs to its option when their vertical centres differ by at most
            // one pixel and the explanation starts right of the option.
            QVERIFY2(qAbs(o.center().y() - i.center().y()) <= 1, qPrintable(QString("explanation %1 off its line").arg(info)));
            QVERIFY(i.left() > o.right());
        }
    }

    // The count values stand right beside their captions, on their baseline.
    void countsSitBesideTheirCaptions_data()
    {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("caption");
        QTest::addColumn<int>("value");
        QTest::newRow("Total files:") << IDD_FILE_LIST_PAGE << 1028 << 1029;
        QTest::newRow("Total images found:") << IDD_PREVIEW_PAGE << 1017 << 1036;
    }
    void countsSitBesideTheirCaptions()
    {
        QFETCH(int, templateId);
        QFETCH(int, caption);
        QFETCH(int, value);
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        page->show();
        auto* c = page->Item<QLabel>(caption);
        auto* v = page->Item<QLabel>(value);
        // The value gets a real number so that its text has a height and baseline to compare,
        // rather than an empty label.
        v->setText("138");
        c->ensurePolished();
        v->ensurePolished();
        // Assumes the text is centred vertically in the label's contents rect: the top of the
        // contents, plus half the spare height, plus the font ascent.
        auto baseline = [](const QLabel* l) {
            const QFontMetrics fm(l->font());
            const QRect content = l->contentsRect();
            return l->y() + content.top() + (content.height() - fm.height()) / 2 + fm.ascent();
        };
        QCOMPARE(baseline(v), baseline(c));
        const int captionEnd = c->x() + QFontMetrics(c->font()).horizontalAdvance(c->text());
        // The value must start after the caption's drawn text ends, and within 8 pixels of it. For
        // example, a caption at x 200 with text 60 pixels wide puts the value between 260 and 268.
        QVERIFY2(v->x() >= captionEnd && v->x() - captionEnd <= 8,
                 qPrintable(QString("value at %1, caption ends at %2").arg(v->x()).arg(captionEnd)));
    }

    void sidePanelShowsTheFlowAndMarksTheStep_data()
    {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("selectionKind");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("current");
        const QStringList single{"Select file", "Recovery mode", "Preview", "Save"};
        const QStringList list{"Select files", "File list", "Recovery mode", "Save"};
        QTest::newRow("home page") << IDD_HOME_PAGE << 1 << single << 0;
        QTest::newRow("file list page") << IDD_FILE_LIST_PAGE << 2 << list << 1;
        QTest::newRow("mode page, one file") << IDD_MODE_PAGE << 1 << single << 1;
        QTest::newRow("mode page, a list") << IDD_MODE_PAGE << 2 << list << 2;
    }
    void sidePanelShowsTheFlowAndMarksTheStep()
    {
        QFETCH(int, templateId);
        QFETCH(int, selectionKind);
        QFETCH(QStringList, steps);
        QFETCH(int, current);
        // The selection kind in the shared run state is set before the page is created. Kind 1
        // gives the single-file steps and kind 2 the file-list steps, so the mode page marks index
        // 1 or 2 depending on the flow.
        RunState().m_nSelectionKind = selectionKind;
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        QVERIFY(page->StepPanel());
        QCOMPARE(page->StepPanel()->Titles(), steps);
        QCOMPARE(page->StepPanel()->Current(), current);
        // The panel lets mouse events through. This is what lets dragPageByItsPicture start a drag
        // on the left panel area.
        QVERIFY(page->StepPanel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void homePageStepsFollowTheChosenKindOfSelection()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        // Clicking the radio buttons switches the flow and the step titles at once. Switching back
        // still marks the first step, since the home page stays current.
        home.ClickControl(IDC_RADIO_MULTIPLE);
        QCOMPARE(home.StepPanel()->Flow(), WizardFlow::FileList);
        QCOMPARE(home.StepPanel()->Titles().at(1), QString("File list"));
        home.ClickControl(IDC_RADIO_SINGLE);
        QCOMPARE(home.StepPanel()->Flow(), WizardFlow::SingleFile);
        QCOMPARE(home.StepPanel()->Current(), 0);
    }

    // Tab walks through every control that takes input, and each shows that
    // it has the focus.
    void tabReachesEveryControl_data() { AddTemplateRows(); }
    void tabReachesEveryControl()
    {
        QFETCH(int, templateId);
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        page->ShowPageAt(QPoint(0, 0));
        // Focus and Tab handling need the page to be the active window; qWaitForWindowActive waits
        // until it is.
        QApplication::setActiveWindow(page.get());
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        QSet<QWidget*> wanted;
        for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Only visible, enabled direct children that take input are required: buttons, line
            // edits and item views.
            if (w->isHidden() || !w->isEnabled()) continue;
            if (dynamic_cast<QAbstractButton*>(w) || dynamic_cast<QLineEdit*>(w) ||
                dynamic_cast<QAbstractItemView*>(w))
                wanted << w;
        }
        QVERIFY(!wanted.isEmpty());
        QSet<QWidget*> reached;
        // The loop is capped at three Tab presses per wanted control, so a broken tab chain ends
        // the loop instead of hanging. It stops early once every wanted control has been reached.
        for (int i = 0; i < 3 * wanted.size() && reached != wanted; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : page.get(), Qt::Key_Tab);
            if (QWidget* now = QApplication::focusWidget()) {
                QWidget* control = now;
                while (control && control->parentWidget() != page.get()) control = control->parentWidget();
                if (control) reached << control;
            }
        }
        for (QWidget* w : wanted)
            QVERIFY2(reached.contains(w), qPrintable(QString("Tab never reaches %1").arg(w->objectName())));
    }

    void iconsAreSharpWhenScaled_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qreal>("ratio");
        for (const char* name : {"message-info", "message-question", "message-warning"})
            for (qreal ratio : {1.5, 2.0}) QTest::newRow(qPrintable(QString("%1 at %2x").arg(name).arg(ratio))) << name << ratio;
    }
    void iconsAreSharpWhenScaled()
    {
        QFETCH(QString, name);
        QFETCH(qreal, ratio);
        const QPixmap icon = LoadNamedBitmap(name, ratio);
        QVERIFY(!icon.isNull());
        // For both 1.5 and 2.0, the loader must return a bitmap with a device pixel ratio of 2.0
        // and a logical size of 32 x 32, that is 64 x 64 device pixels. At 1.5 the larger image is
        // scaled down rather than a smaller one being scaled up.
        QCOMPARE(icon.devicePixelRatio(), 2.0);
        QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(32, 32));
    }

    void aboutBoxShowsTheVersionAndOnlyConfiguredLinks()
    {
        AboutValues values = BuildAboutValues();
        values.m_strVersion = "4.5.6";
        // Clearing the website must hide its link, while the support link, which keeps its value,
        // stays visible.
        values.m_strWebsite.clear();
        COrvelAboutDlg about(nullptr, values);
        about.show();
        QCOMPARE(about.Item<QLabel>(IDC_ABOUT_VERSION)->text(), QString("Version 4.5.6"));
        QVERIFY(about.Item<QLabel>(IDC_ABOUT_VERSION)->isVisible());
        QVERIFY(!about.GetDlgItem(IDC_LINK_WEBSITE)->isVisible());
        QVERIFY(about.GetDlgItem(IDC_LINK_SUPPORT)->isVisible());
        // A border of its own around the box.
        const QImage shot = about.grab().toImage();
        // The box draws its own border: the pixel at the middle of the left edge and the one at
        // the bottom-right corner must both have the border colour.
        QCOMPARE(shot.pixelColor(0, shot.height() / 2), QColor(0x6a, 0x70, 0x7a));
        QCOMPARE(shot.pixelColor(shot.width() - 1, shot.height() - 1), QColor(0x6a, 0x70, 0x7a));

        // A box built without values must show the build's ProductVersion in the same "Version"
        // format.
        COrvelAboutDlg built;
        QCOMPARE(built.Item<QLabel>(IDC_ABOUT_VERSION)->text(), QString("Version %1").arg(ProductVersion));
    }

    void aboutBoxTextsFit()
    {
        COrvelAboutDlg about;
        about.show();
        for (QWidget* w : about.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY(TextFits(w));
    }

    void imageButtons_data()
    {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("hot");
        QTest::addColumn<QString>("tip");
        QTest::newRow("Help") << IDD_HOME_PAGE << IDC_HELP_MENU << IDB_HELP << IDB_HELP_HOT << "Help for Kavero PDF Recovery";
        QTest::newRow("Close") << IDD_HOME_PAGE << IDC_CLOSE << IDB_CLOSE << IDB_CLOSE_HOT << "Close the application";
        QTest::newRow("Next") << IDD_HOME_PAGE << IDC_NEXT << IDB_NEXT << IDB_NEXT_HOT
                              << "Click next button to continue the application";
        QTest::newRow("Back") << IDD_MODE_PAGE << IDC_BACK << IDB_BACK << IDB_BACK_HOT
                              << "Click back button to get on the previous page";
        QTest::newRow("Home") << IDD_MODE_PAGE << IDC_HOME << IDB_HOME << IDB_HOME_HOT
                              << "Click home button to get on the home page of the software";
        QTest::newRow("Stop") << IDD_FILE_LIST_PAGE << IDC_STOP << IDB_STOP << IDB_STOP_HOT << "Stop the running process.";
        QTest::newRow("Add files") << IDD_FILE_LIST_PAGE << IDC_ADD_FILES << IDB_ADD_FILES << IDB_ADD_FILES_HOT
                                   << "Add PDF file(s) in the list.";
        QTest::newRow("Search files") << IDD_FILE_LIST_PAGE << IDC_SEARCH_FILES << IDB_SEARCH_FILES
                                      << IDB_SEARCH_FILES_HOT << "Search PDF file(s) in selected folder";
        QTest::newRow("Remove files") << IDD_FILE_LIST_PAGE << IDC_REMOVE_FILES << IDB_REMOVE_FILES
                                      << IDB_REMOVE_FILES_HOT << "Remove selected PDF file(s) from the list";
        QTest::newRow("Remove All") << IDD_FILE_LIST_PAGE << IDC_REMOVE_ALL << IDB_REMOVE_ALL << IDB_REMOVE_ALL_HOT
                                    << "Remove all PDF file(s) from the list";
    }
    void imageButtons()
    {
        QFETCH(int, templateId);
        QFETCH(int, id);
        QFETCH(int, normal);
        QFETCH(int, hot);
        QFETCH(QString, tip);
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        auto* button = page->Item<CImageButton>(id);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), tip);
        QCOMPARE(button->iconSize(), QSize(24, 24));
        // The normal image is shown first, the hot image while the pointer is over the button, and
        // the normal image again after the leave event.
        QCOMPARE(IconImage(button->icon()), IconImage(LoadIcon(normal)));
        SendEnter(button);
        QVERIFY(button->IsHot());
        QCOMPARE(IconImage(button->icon()), IconImage(LoadIcon(hot)));
        SendLeave(button);
        QCOMPARE(IconImage(button->icon()), IconImage(LoadIcon(normal)));
    }

    void browseButtonHasTipAndNoImage()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        auto* browse = home.Item<CImageButton>(IDC_BROWSE_FILE);
        QVERIFY(browse);
        QVERIFY(!browse->HasImages());
        QCOMPARE(browse->toolTip(), QString("Browse PDF file for recovery."));
    }

    void titleBarButtonsSwapIcons_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("hover");
        QTest::addColumn<QString>("tip");
        QTest::newRow("minimise") << IDC_TITLE_MINIMIZE << IDI_MINIMIZE << IDI_MINIMIZE_HOT << "Minimize the application";
        QTest::newRow("maximise") << IDC_TITLE_MAXIMIZE << IDI_MAXIMIZE << IDI_MAXIMIZE_HOT << "Maximize the window";
        QTest::newRow("close") << IDC_TITLE_CLOSE << IDI_CLOSE << IDI_CLOSE_HOT << "Close the application";
    }
    // Only the id and tooltip are fetched; the faces are checked through CurrentFace rather than
    // by comparing icons.
    void titleBarButtonsSwapIcons()
    {
        QFETCH(int, id);
        QFETCH(QString, tip);
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.show();
        auto* button = home.Item<CButtonST>(id);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), tip);
        QCOMPARE(button->CurrentFace(), CButtonST::Face::Normal);
        // Title-bar icons are 25 x 18, unlike the 24 x 24 images of the frame's image buttons.
        QCOMPARE(button->IconSize(), QSize(25, 18));
        SendEnter(button);
        QCOMPARE(button->CurrentFace(), CButtonST::Face::Hover);
        SendLeave(button);
        QCOMPARE(button->CurrentFace(), CButtonST::Face::Normal);
    }

    void dragFromTheBannerLeavesNoHover()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.ShowPageAt(QPoint(50, 50));
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        auto* minimise = home.Item<CButtonST>(IDC_TITLE_MINIMIZE);
        // The press lands on the banner, away from any control, and starts a drag of the page.
        QTest::mousePress(&home, Qt::LeftButton, {}, QPoint(400, 20));
        SendEnter(minimise);  // the pointer crosses the button during the drag
        // While a drag is under way, the pointer passing over the button must not mark it hovered,
        // so no hover face is left behind after the drag.
        QVERIFY(!minimise->IsHovered());
        QTest::mouseRelease(&home, Qt::LeftButton, {}, QPoint(400, 20));
    }

    void infoButtonsKeepTheirIcon()
    {
        COrvelPDFRecModeDlg mode(nullptr);
        QVERIFY(mode.Create());
        for (int id : {IDC_INFO_STANDARD, IDC_INFO_ADVANCED}) {
            auto* info = mode.Item<CButtonST>(id);
            QVERIFY(info);
            // Info buttons show the hover face from the start and keep it on enter and on click.
            // Their tooltip is also unchanged by the click.
            QCOMPARE(info->CurrentFace(), CButtonST::Face::Hover);  // the one icon, always
            QCOMPARE(info->IconSize(), QSize(16, 16));
            SendEnter(info);
            QCOMPARE(info->CurrentFace(), CButtonST::Face::Hover);
            const QString tip = info->toolTip();
            mode.ClickControl(id);
            QCOMPARE(info->toolTip(), tip);
        }
        QCOMPARE(mode.Item<CButtonST>(IDC_INFO_STANDARD)->toolTip(),
                 QString("Select this option to extract data from corrupt PDF file."));
        QCOMPARE(mode.Item<CButtonST>(IDC_INFO_ADVANCED)->toolTip(),
                 QString("Select this option to extract maximum possible data from corrupt PDF file."));
    }

    void disabledIconButtonPassesFocusAndDrawsGrey()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.show();
        QApplication::setActiveWindow(&home);
        auto* minimise = home.Item<CButtonST>(IDC_TITLE_MINIMIZE);
        minimise->setFocus();
        QVERIFY(minimise->hasFocus());
        SendEnter(minimise);
        const QImage enabled = minimise->grab().toImage();
        // Disabling a focused, hovered button must give up the focus and clear the hover state.
        // Its grabbed image must then differ from the enabled one.
        minimise->setEnabled(false);
        QVERIFY(!minimise->hasFocus());
        QVERIFY(!minimise->IsHovered());
        const QImage disabled = minimise->grab().toImage();
        QVERIFY(enabled != disabled);
    }

    void enterAndEscapeDoNothing_data()
    {
        QTest::addColumn<int>("templateId");
        QTest::addColumn<int>("focusId");
        QTest::addColumn<int>("key");
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
            const QByteArray k = key == Qt::Key_Escape ? "Escape" : key == Qt::Key_Return ? "Return" : "Enter";
            QTest::newRow("home, Next focused, " + k) << IDD_HOME_PAGE << IDC_NEXT << key;
            QTest::newRow("home, path edit focused, " + k) << IDD_HOME_PAGE << IDC_EDIT_PATH << key;
            QTest::newRow("file list, Close focused, " + k) << IDD_FILE_LIST_PAGE << IDC_CLOSE << key;
            QTest::newRow("mode page, page focused, " + k) << IDD_MODE_PAGE << 0 << key;
        }
    }
    void enterAndEscapeDoNothing()
    {
        QFETCH(int, templateId);
        QFETCH(int, focusId);
        QFETCH(int, key);
        RunState().m_nSelectionKind = 1;
        std::unique_ptr<CWizardPage> page = MakePage(templateId);
        QVERIFY(page->Create());
        page->ShowPageAt(QPoint(0, 0));
        QWidget* target = focusId ? page->GetDlgItem(focusId) : page.get();
        // Making a focused push button the default gives Enter its strongest chance to trigger
        // that button. The test still expects no reaction at all.
        if (auto* button = dynamic_cast<QPushButton*>(target)) button->setDefault(true);
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(page->isVisible());
        // Doing nothing means all of the following: the page stays visible, no message box is
        // recorded, no quit is posted, and the home page has created neither a mode page nor a
        // file list page.
        QVERIFY(m_env->m_boxes.Boxes().empty());
        QCOMPARE(m_env->m_desktop.m_nQuitPosts, 0);
        if (auto* home = dynamic_cast<COrvelPDFRecDlgProjDlg*>(page.get())) {
            QCOMPARE(home->ModePage(), nullptr);
            QCOMPARE(home->FileListPage(), nullptr);
        }
    }

    void aboutBoxIgnoresEnterAndEscape()
    {
        COrvelAboutDlg about;
        about.show();
        QTest::keyClick(&about, Qt::Key_Escape);
        QTest::keyClick(&about, Qt::Key_Return);
        QTest::keyClick(about.GetDlgItem(IDOK), Qt::Key_Enter);
        QVERIFY(about.isVisible());
        // result() stays 0 after the keys. Only a mouse click on OK closes the box, with result
        // Accepted.
        QCOMPARE(about.result(), 0);
        QTest::mouseClick(about.GetDlgItem(IDOK), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    // From the keyboard: the box opens on OK, Tab walks its links, and
    // Space on OK closes it.
    void aboutBoxOpensOnOk()
    {
        COrvelAboutDlg about;
        about.show();
        QApplication::setActiveWindow(&about);
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QWidget* ok = about.GetDlgItem(IDOK);
        QCOMPARE(QApplication::focusWidget(), ok);
        QList<QWidget*> reached;
        // Starting from OK, Tab is pressed until focus returns to OK, with at most 8 presses. The
        // links must be in that cycle, and reached must end on OK.
        for (int i = 0; i < 8 && (reached.isEmpty() || reached.back() != ok); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        QCOMPARE(reached.back(), ok);
        QVERIFY(reached.contains(about.GetDlgItem(IDC_LINK_WEBSITE)));
        QVERIFY(about.isVisible());
        // Space on the focused OK closes the box as accepted.
        QTest::keyClick(ok, Qt::Key_Space);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void aboutBoxContentsAndLinks()
    {
        COrvelAboutDlg about;
        QCOMPARE(about.windowTitle(), QString("Kavero PDF Recovery"));
        QCOMPARE(about.Item<QLabel>(IDC_ABOUT_TITLE)->text(), QString("Kavero PDF Recovery"));
        QCOMPARE(about.Item<QLabel>(IDC_ABOUT_NOTICE)->text(), QString::fromUtf8(AboutNotice));
        QVERIFY(about.Item<QLabel>(IDC_ABOUT_LICENCE)->text().contains("GNU Affero General Public License, version 3 or later"));
        struct Row {
            int m_nId;
            QString m_strCaption;
            QString m_strOpened;
            QString m_strTip;
        };
        const Row rows[] = {
            {IDC_LINK_WEBSITE, CompanyWebsite, CompanyWebsite, "Company website"},
            {IDC_LINK_SUPPORT, SupportEmail, QString("mailto:") + SupportEmail, "Support email address"},
            {IDC_LINK_SALES, SalesEmail, QString("mailto:") + SalesEmail, "Sales email address"},
            {IDC_LINK_LICENCE, kLicenceUrl, kLicenceUrl, "The text of the GNU Affero General Public License"},
            {IDC_LINK_SOURCE, SourceUrl, SourceUrl, "Source code of Kavero PDF Recovery"},
        };
        for (const Row& r : rows) {
            auto* link = about.Item<CLinkButton>(r.m_nId);
            QVERIFY(link);
            QCOMPARE(link->text(), r.m_strCaption);
            QCOMPARE(link->toolTip(), r.m_strTip);
            // Each link must be at least as wide as its size hint, so its caption is not cut off.
            QVERIFY(link->width() >= link->sizeHint().width());
            link->click();
            // Clicking a link hands its target to the fake desktop. Email links get a "mailto:"
            // prefix, while web links are opened as captioned.
            QCOMPARE(m_env->m_desktop.m_listOpened.last(), r.m_strOpened);
        }
    }

    void dragPageByItsPicture()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.ShowPageAt(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        const QPoint onPanel(60, 400);  // the left panel picture
        QTest::mousePress(&home, Qt::LeftButton, {}, onPanel);
        QTest::mouseMove(&home, onPanel + QPoint(30, 20));
        // A press on the left panel, a move of (30, 20) and a release move the page from (100,
        // 100) to (130, 120).
        QTest::mouseRelease(&home, Qt::LeftButton, {}, onPanel + QPoint(30, 20));
        QCOMPARE(home.pos(), QPoint(130, 120));
    }

    void helpMenuOffersHelpAndAbout()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        auto* help = home.Item<CMenuButton>(IDC_HELP_MENU);
        QVERIFY(help);
        QStringList texts;
        QList<int> commands;
        for (QAction* a : help->Menu()->actions()) {
            texts << a->text();
            // Each menu action carries its command id in its data, so the chosen action can be
            // turned into a command.
            commands << a->data().toInt();
        }
        QCOMPARE(texts, (QStringList{"Help", "About"}));
        QCOMPARE(commands, (QList<int>{ID_HELP_HELP, ID_HELP_ABOUT}));
    }

    void helpCommandOpensTheHelpWindow()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.ShowPageAt(QPoint(0, 0));
        auto* help = home.Item<CMenuButton>(IDC_HELP_MENU);
        // Choose "Help" in the drop-down as a user would.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(0)).center());
        });
        help->click();
        // The menu button keeps the chosen command, and choosing Help opens a visible help window
        // that is a child of the page.
        QCOMPARE(help->MenuResult(), ID_HELP_HELP);
        auto* window = home.findChild<QWidget*>("kaveroHelpWindow");
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString("Kavero PDF Recovery"));
    }

    void dismissedMenuDoesNothing()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        home.ShowPageAt(QPoint(0, 0));
        // Command 0 stands for a dismissed menu. It must open neither the help window nor a modal
        // dialog.
        home.OnHelpMenuCommand(0);
        QCOMPARE(home.findChild<QWidget*>("kaveroHelpWindow"), nullptr);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void aboutCommandRunsTheAboutBox()
    {
        COrvelPDFRecDlgProjDlg home;
        QVERIFY(home.Create());
        bool seen = false;
        // The about box runs modally, so OnHelpMenuCommand does not return until the box closes.
        // The timer fires inside the box's event loop, confirms the box is the active modal widget
        // and clicks OK so the call can return.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<COrvelAboutDlg*>(QApplication::activeModalWidget());
            QVERIFY(about);
            seen = true;
            QTest::mouseClick(about->GetDlgItem(IDOK), Qt::LeftButton);
        });
        home.OnHelpMenuCommand(ID_HELP_ABOUT);
        QVERIFY(seen);
    }

    // A worker's progress positions reach the bar; a repeated position is
    // dropped only while nothing else moved the bar.
    void progressFromAWorker()
    {
        CWizardPage page(IDD_PREVIEW_PAGE, nullptr);
        QVERIFY(page.Create());
        auto* bar = page.Item<QProgressBar>(IDC_JOB_PROGRESS);
        // Runs fn on a worker thread, waits for the worker to finish, then processes events so
        // that the GUI updates the worker queued reach the bar before the checks.
        auto fromWorker = [&](const std::function<void()>& fn) {
            QVERIFY(page.StartWorker([fn](std::stop_token) { fn(); }));
            QVERIFY(WaitFor([&] { return !page.IsWorkerRunning(); }));
            QCoreApplication::processEvents();
        };
        // The position 500 is set five times. The repeats are dropped, since nothing else moved
        // the bar, and the bar still ends at 500.
        fromWorker([&] {
            page.SetProgressRange(IDC_JOB_PROGRESS, 0, 1000);
            for (int i = 0; i < 5; ++i) page.SetProgressPos(IDC_JOB_PROGRESS, 500);
        });
        QCOMPARE(bar->value(), 500);
        // Shrinking the range to 0..100 pulls the bar's value down to 100.
        fromWorker([&] { page.SetProgressRange(IDC_JOB_PROGRESS, 0, 100); });  // clamps to 100
        QCOMPARE(bar->value(), 100);
        fromWorker([&] {
            // Because the clamp moved the bar, setting 500 again must not be dropped as a repeat.
            page.SetProgressRange(IDC_JOB_PROGRESS, 0, 1000);
            page.SetProgressPos(IDC_JOB_PROGRESS, 500);
        });
        QCOMPARE(bar->value(), 500);
        // The GUI thread moves the bar to 0 directly. The worker's next 500 equals the last
        // position the worker sent, but it must still be applied.
        page.SetProgressPos(IDC_JOB_PROGRESS, 0);  // the GUI thread moves it
        fromWorker([&] { page.SetProgressPos(IDC_JOB_PROGRESS, 500); });
        QCOMPARE(bar->value(), 500);
        fromWorker([&] { page.SetProgressRange(IDC_JOB_PROGRESS, 0, 0); });
        // A range of 0..0 would make QProgressBar show its busy animation. The page shows an empty
        // bar with a maximum of 1 instead.
        QCOMPARE(bar->maximum(), 1);  // an empty bar, not Qt's busy animation
    }

    void controlOperationsKeepTheirOrder()
    {
        CWizardPage page(IDD_PREVIEW_PAGE, nullptr);
        QVERIFY(page.Create());
        QVERIFY(page.StartWorker([&](std::stop_token) {
            // A hundred text updates, followed by a hide and then a show, from the worker. The
            // checks below pass only if the GUI thread applies them in the order they were sent.
            for (int i = 0; i < 100; ++i) page.SetDlgItemText(IDC_PREVIEW_STATUS, QString::number(i));
            page.ShowControl(IDC_PREVIEW_STOP, false);
            page.ShowControl(IDC_PREVIEW_STOP, true);
            page.EnableControl(IDC_NEXT, false);
        }));
        QVERIFY(WaitFor([&] { return !page.IsWorkerRunning(); }));
        QCoreApplication::processEvents();
        QCOMPARE(page.GetDlgItemText(IDC_PREVIEW_STATUS), QString("99"));
        QVERIFY(page.IsControlVisible(IDC_PREVIEW_STOP));
        QVERIFY(!page.IsControlEnabled(IDC_NEXT));
    }

    void messageBoxFromAWorkerIsShownOnTheGuiThread()
    {
        CWizardPage page(IDD_PREVIEW_PAGE, nullptr);
        QVERIFY(page.Create());
        // The fake answers the next message box with Yes, so the worker's Show call returns
        // without any user input.
        m_env->m_boxes.QueueAnswer(MessageAnswer::Yes);
        std::atomic<int> answer{-1};
        QVERIFY(page.StartWorker([&](std::stop_token) {
            answer = int(page.Show("Are you sure to stop the running process?", MessageButtons::YesNo,
                                   MessageKind::Information));
        }));
        QVERIFY(WaitFor([&] { return !page.IsWorkerRunning(); }));
        QCOMPARE(answer.load(), int(MessageAnswer::Yes));
        QCOMPARE(m_env->m_boxes.Boxes().size(), std::size_t(1));
        // The box was recorded once, with the page as its owner, even though the worker asked for
        // it.
        QCOMPARE(m_env->m_boxes.Boxes()[0].m_pOwner, &page);
    }

    // A page destroyed while its worker waits for the GUI thread releases
    // the worker instead of waiting for it forever, and never runs the call.
    void destroyingAPageReleasesAWaitingWorker()
    {
        auto page = std::make_unique<CWizardPage>(IDD_PREVIEW_PAGE, nullptr);
        QVERIFY(page->Create());
        std::atomic<bool> ran{false};
        std::atomic<int> result{-1};
        std::atomic<bool> waiting{false};
        QVERIFY(page->StartWorker([&, p = page.get()](std::stop_token) {
            // waiting is set just before the blocking call, so the test thread knows the worker is
            // at, or about to reach, CallOnGui.
            waiting = true;
            result = p->CallOnGui([&] { ran = true; }) ? 1 : 0;
        }));
        while (!waiting) std::this_thread::yield();
        // The page is destroyed without running the event loop, so the queued call can never be
        // delivered.
        page.reset();  // no event processing in between
        // result is read right after the reset and must already be 0. So destroying the page waits
        // for the worker, whose CallOnGui has returned false.
        QCOMPARE(result.load(), 0);
        QVERIFY(!ran);
        // Even after events are processed, the dropped call must not run.
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    void busyWhileTheRunFlagIsSet()
    {
        CWizardPage page(IDD_PREVIEW_PAGE, nullptr);
        QVERIFY(page.Create());
        QVERIFY(!page.IsBusy());
        // IsBusy follows the process-running flag in the shared run state. While the flag is set,
        // RefuseIfBusy shows its text in a box and returns true.
        RunState().m_nProcessRunning = 1;
        QVERIFY(page.IsBusy());
        QVERIFY(page.RefuseIfBusy("Please wait for the running process."));
        QCOMPARE(m_env->m_boxes.Texts(), QStringList{"Please wait for the running process."});
        RunState().m_nProcessRunning = 0;
        // After the flag is cleared, the page is no longer busy and RefuseIfBusy returns false.
        QVERIFY(!page.RefuseIfBusy("x"));
    }
};

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
