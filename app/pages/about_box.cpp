// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/about_box.h"

#include "build_settings.h"
#include "resources/resource_ids.h"
#include "resources/resources.h"
#include "widgets/controls.h"
#include "widgets/dialog_units.h"
#include "widgets/key_filter.h"

#include "platform/message_box.h"

#include <QMouseEvent>
#include <QPainter>

namespace kavero {

namespace {
// The families are tried in order, so the first one installed on the system is used.
QFont AboutFont()
{
    // A semi-bold sans serif with a 15-pixel character cell (a 13-pixel em).
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// One row of the link table: the control id, a prefix put before the target when the link is
// opened ("mailto:" for addresses), the target itself, and the tooltip text.
struct LinkSetup {
    int m_nId;
    const char* m_szPrefix;
    QString m_strTarget;
    const char* m_szTip;
};
}  // namespace

AboutValues BuildAboutValues()
{
    // The braced values are assigned to AboutValues fields in declaration order, so this order
    // must match the struct.
    return {QString::fromUtf8(CompanyWebsite), QString::fromUtf8(SupportEmail), QString::fromUtf8(SalesEmail),
            QString::fromUtf8(AboutNotice), QString::fromUtf8(ProductVersion), QString::fromUtf8(SourceUrl)};
}

COrvelAboutDlg::COrvelAboutDlg(QWidget* parent, const AboutValues& values)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_font(AboutFont())
{
    setWindowIcon(LoadIcon(IDR_MAINFRAME));
    // The template gives the size in dialog units, and the controls are built from it. If no
    // template loads, the box has no controls, and every Item lookup below returns null.
    SwallowEnterAndEscape(this);
    if (const std::optional<CPageTemplate> tpl = LoadPageTemplate(IDD_ABOUTBOX)) {
        setFixedSize(DuToPx(tpl->m_sizeDu));
        // OK is the only command that closes the box, through accept().
        m_mapControls = BuildControls(this, *tpl, [this](int id) {
            if (id == IDOK) accept();
        });
    }
    OnInitDialog(values);
}

void COrvelAboutDlg::OnInitDialog(const AboutValues& values)
{
    const LinkSetup links[] = {
        {IDC_LINK_WEBSITE, "", values.m_strWebsite, "Company website"},
        {IDC_LINK_SUPPORT, "mailto:", values.m_strSupportEmail, "Support email address"},
        {IDC_LINK_SALES, "mailto:", values.m_strSalesEmail, "Sales email address"},
        {IDC_LINK_LICENCE, "", QString::fromLatin1(kLicenceUrl), "The text of the GNU Affero General Public License"},
        {IDC_LINK_SOURCE, "", values.m_strSourceUrl, "Source code of Kavero PDF Recovery"},
    };
    for (const LinkSetup& l : links) {
        // Item uses dynamic_cast, so a missing control, or one of another type, gives null and the
        // row is skipped.
        auto* link = Item<CLinkButton>(l.m_nId);
        if (!link) continue;
        link->SetURLPrefix(QString::fromLatin1(l.m_szPrefix));
        link->SetURL(l.m_strTarget);
        // The visible text is the target without its prefix, so an address shows without
        // "mailto:".
        link->setText(l.m_strTarget);
        link->SizeToContent();
        link->setToolTip(QString::fromLatin1(l.m_szTip));
        // A link to nowhere is not offered, as no product page is opened
        // when none is configured.
        link->setVisible(!l.m_strTarget.trimmed().isEmpty());
    }
    if (auto* notice = Item<CLabel>(IDC_ABOUT_NOTICE)) {
        notice->setFont(m_font);
        notice->setText(values.m_strNotice);
    }
    if (auto* version = Item<CLabel>(IDC_ABOUT_VERSION)) {
        // An empty version string leaves the label blank and hidden, rather than showing "Version
        // " alone.
        version->setText(values.m_strVersion.isEmpty() ? QString() : QStringLiteral("Version %1").arg(values.m_strVersion));
        version->setVisible(!values.m_strVersion.isEmpty());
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
    // An id with no built control gives null.
    return it == m_mapControls.end() ? nullptr : it->second;
}

void COrvelAboutDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // A border of its own: on a dark desktop the window manager's frame
    // alone does not set the box apart.
    QPainter p(this);
    p.setPen(QColor(0x6a, 0x70, 0x7a));
    // Drawn after the base paint, so it sits on top. The -1 adjustment keeps the right and bottom
    // lines inside the widget: on a 300 by 200 box they fall at x 299 and y 199.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void COrvelAboutDlg::mousePressEvent(QMouseEvent* event)
{
    // Presses that m_drag does not claim go on to QDialog's normal handling.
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
    // Release is called on every release, claimed or not, so a drag never outlives the button.
    m_drag.Release();
    QDialog::mouseReleaseEvent(event);
}

void ShowAboutBox()
{
    // It has no parent, and exec() blocks in a local event loop until OK or the close button.
    COrvelAboutDlg about;
    about.exec();
}

}  // namespace kavero
