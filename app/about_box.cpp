/*
 * Builds the modal About dialog from the IDD_ABOUTBOX page template and fills its link buttons,
 * notice and title. The constructor creates the controls into m_mapControls; OnInitDialog then
 * finds them by id and fills them, so it must run after BuildControls. Mouse presses and moves go
 * to m_drag first and reach QDialog only when it declines them. ShowAboutBox runs the dialog in
 * its own modal loop.
 */
#include "about_box.h"

#include "build_settings.h"
#include "controls.h"
#include "dialog_units.h"
#include "key_filter.h"
#include "resource_ids.h"
#include "resources.h"

#include "platform/message_box.h"

#include <QMouseEvent>

namespace kavero {

namespace {
QFont AboutFont()
{
    // A semi-bold sans serif with a 15-pixel character cell (a 13-pixel em).
    QFont font;
    // Several families are given so that a system lacking the first still gets a similar sans
    // serif.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

struct LinkSetup {
    int m_nId;
    const char* m_szPrefix;
    const char* m_szTarget;
    const char* m_szTip;
};
}  // namespace

COrvelAboutDlg::COrvelAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_font(AboutFont())
{
    setWindowIcon(LoadIcon(IDR_MAINFRAME));
    SwallowEnterAndEscape(this);
    // Without a template the dialog keeps its default size and has no controls, and OnInitDialog
    // then sets only the window title.
    if (const std::optional<CPageTemplate> tpl = LoadPageTemplate(IDD_ABOUTBOX)) {
        setFixedSize(DuToPx(tpl->m_sizeDu));
        // Each control reports its id here; only IDOK closes the dialog, and every other id is
        // ignored.
        m_mapControls = BuildControls(this, *tpl, [this](int id) {
            if (id == IDOK) accept();
        });
    }
    OnInitDialog();
}

void COrvelAboutDlg::OnInitDialog()
{
    // The visible text is the bare target, while "mailto:" goes separately to SetURLPrefix; the
    // website takes an empty prefix.
    static const LinkSetup kLinks[] = {
        {IDC_LINK_WEBSITE, "", CompanyWebsite, "Company website"},
        {IDC_LINK_SUPPORT, "mailto:", SupportEmail, "Support email address"},
        {IDC_LINK_SALES, "mailto:", SalesEmail, "Sales email address"},
    };
    for (const LinkSetup& l : kLinks) {
        auto* link = Item<CLinkButton>(l.m_nId);
        if (!link) continue;
        link->SetURLPrefix(QString::fromLatin1(l.m_szPrefix));
        link->SetURL(QString::fromUtf8(l.m_szTarget));
        link->setText(QString::fromUtf8(l.m_szTarget));
        // Runs after setText so the button's size fits the new text.
        link->SizeToContent();
        link->setToolTip(QString::fromLatin1(l.m_szTip));
    }
    if (auto* notice = Item<CLabel>(IDC_ABOUT_NOTICE)) {
        notice->setFont(m_font);
        notice->setText(QString::fromUtf8(AboutNotice));
    }
    if (auto* title = Item<CLabel>(IDC_ABOUT_TITLE)) {
        title->setFont(m_font);
        title->setText(QString::fromLatin1(kAppTitle));
        title->repaint();
    }
    setWindowTitle(QString::fromLatin1(kAppTitle));
}

QWidget* COrvelAboutDlg::GetDlgItem(int id) const
{
    const auto it = m_mapControls.find(id);
    // An unknown id gives nullptr rather than inserting an entry.
    return it == m_mapControls.end() ? nullptr : it->second;
}

void COrvelAboutDlg::mousePressEvent(QMouseEvent* event)
{
    if (m_drag.Press(this, event)) event->accept();
    else QDialog::mousePressEvent(event);
}

void COrvelAboutDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag.Move(this, event)) event->accept();
    else QDialog::mouseMoveEvent(event);
}

void COrvelAboutDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // Runs on every release, so a drag ends even when QDialog also handles the event.
    m_drag.Release();
    QDialog::mouseReleaseEvent(event);
}

void ShowAboutBox()
{
    COrvelAboutDlg about;
    about.exec();
}

}  // namespace kavero
