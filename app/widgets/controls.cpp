// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/controls.h"

#include "desktop/desktop.h"
#include "resources/resources.h"
#include "widgets/page_template.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace kavero {

namespace {
constexpr int kButtonImageSize = 24;
}

CImageButton::CImageButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
}

void CImageButton::SetImages(int normalImageId, int hotImageId)
{
    SetImages(LoadIcon(normalImageId), LoadIcon(hotImageId));
}

void CImageButton::SetImages(const QIcon& normal, const QIcon& hot)
{
    m_iconNormal = normal;
    m_iconHot = hot;
    setIconSize(QSize(kButtonImageSize, kButtonImageSize));
    // Shows the hot image at once if the mouse is already over the button when the images change;
    // with no hot image the normal one is used.
    setIcon(m_bHot && !hot.isNull() ? hot : normal);
}

void CImageButton::SetHot(bool hot)
{
    m_bHot = hot;
    // Without a normal image the icon is left as it is, but m_bHot is still recorded, so a later
    // SetImages starts with the right face.
    if (m_iconNormal.isNull()) return;
    setIcon(hot && !m_iconHot.isNull() ? m_iconHot : m_iconNormal);
}

void CImageButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // A disabled button never lights up.
    if (isEnabled()) SetHot(true);
}

void CImageButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    SetHot(false);
}

void CImageButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The button is disabled while the mouse is over it, so no leave event comes; this drops the
    // hot image.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) SetHot(false);
}

CMenuButton::CMenuButton(const QString& text, const CMenuTemplate& menu, QWidget* parent)
    : CImageButton(text, parent), m_pMenu(new QMenu(this))
{
    // Each item's command number rides in its action's data, and PopUpMenu reads it back from the
    // chosen action.
    for (const CMenuItemTemplate& item : menu.m_vecItems) {
        QAction* action = m_pMenu->addAction(item.m_strText);
        action->setData(item.m_nCommand);
    }
}

int CMenuButton::PopUpMenu()
{
    // The button looks pressed for as long as the menu is open; exec blocks until an item is
    // chosen or the menu is dismissed.
    setDown(true);
    // The menu's top left sits one pixel below the button's bottom-left corner.
    QAction* chosen = m_pMenu->exec(mapToGlobal(rect().bottomLeft() + QPoint(0, 1)));
    setDown(false);
    // A dismissed menu gives 0, so 0 cannot serve as a command number.
    m_nMenuResult = chosen ? chosen->data().toInt() : 0;
    return m_nMenuResult;
}

void CMenuButton::paintEvent(QPaintEvent* event)
{
    CImageButton::paintEvent(event);
    // The drop-down mark at the right edge.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor mark = isEnabled() ? palette().buttonText().color() : palette().color(QPalette::Disabled, QPalette::ButtonText);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    // A downward triangle centred 7.5 px from the right edge, a little below the middle: at height
    // 24, cy is 13, with corners at (cx−3, 11.5), (cx+3, 11.5) and (cx, 14.8).
    const qreal cx = width() - 7.5, cy = height() / 2.0 + 1;
    const QPointF tri[3] = {{cx - 3, cy - 1.5}, {cx + 3, cy - 1.5}, {cx, cy + 1.8}};
    p.drawPolygon(tri, 3);
}

CLabel::CLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void CLabel::SetElideMiddle(bool elide)
{
    m_bElideMiddle = elide;
    update();
}

void CLabel::SetText(const QString& text)
{
    setText(text);
    // The tooltip is set only when the whole text is wider than the label's contents as they are
    // now.
    if (m_bElideMiddle) setToolTip(fontMetrics().horizontalAdvance(text) > contentsRect().width() ? text : QString());
}

void CLabel::paintEvent(QPaintEvent* event)
{
    if (!m_bElideMiddle) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QRect r = contentsRect();
    // The text keeps both ends and loses its middle to an ellipsis, so that it fits the contents
    // width.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width());
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

CLinkButton::CLinkButton(QWidget* parent) : QPushButton(parent)
{
    // A dynamic property that the style sheet can select to style these buttons as links.
    setProperty("kaveroKind", QStringLiteral("link"));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QPushButton::clicked, this, [this] {
        // With an empty target a click opens nothing, even if a prefix is set.
        if (!m_strTarget.isEmpty()) Desktop().OpenWithShell(Address());
    });
}

void CLinkButton::SizeToContent()
{
    // Polishing first lets the style sheet's font and padding count in sizeHint. The width follows
    // the caption, and the height never shrinks.
    ensurePolished();
    resize(sizeHint().width(), qMax(height(), sizeHint().height()));
}

CSeparator::CSeparator(QWidget* parent) : QWidget(parent)
{
    // Clicks pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CSeparator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A dark line with a midlight one just below it gives the engraved look.
    const int y = height() / 2;
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, y, width() - 1, y);
    p.setPen(palette().color(QPalette::Midlight));
    p.drawLine(0, y + 1, width() - 1, y + 1);
}

CPicture::CPicture(const QPixmap& pixmap, QWidget* parent) : QWidget(parent), m_pixmap(pixmap) {}

QSize CPicture::sizeHint() const
{
    // This is in device-independent pixels, so a @2x pixmap lays out the same as its normal one.
    return m_pixmap.deviceIndependentSize().toSize();
}

void CPicture::paintEvent(QPaintEvent*)
{
    if (m_pixmap.isNull()) return;
    QPainter p(this);
    const qreal ratio = m_pixmap.devicePixelRatio();
    const QSize own = sizeHint();
    const int w = std::min(width(), own.width());
    const int h = std::min(height(), own.height());
    // Source rectangles are in the pixmap's device pixels.
    const auto src = [ratio](qreal x, qreal y, qreal sw, qreal sh) {
        return QRectF(x * ratio, y * ratio, sw * ratio, sh * ratio);
    };
    // For a @2x 800 x 73 banner, w = 800 and h = 73 read the source rectangle 1600 x 146.
    p.drawPixmap(QRectF(0, 0, w, h), m_pixmap, src(0, 0, w, h));
    if (width() > own.width())
        p.drawPixmap(QRectF(own.width(), 0, width() - own.width(), h), m_pixmap, src(own.width() - 1, 0, 1, h));
    if (height() > own.height())
        p.drawPixmap(QRectF(0, own.height(), w, height() - own.height()), m_pixmap, src(0, own.height() - 1, w, 1));
    // The bottom-right pixel fills the corner that both stretched strips leave out.
    if (width() > own.width() && height() > own.height())
        p.drawPixmap(QRectF(own.width(), own.height(), width() - own.width(), height() - own.height()), m_pixmap,
                     src(own.width() - 1, own.height() - 1, 1, 1));
}

}  // namespace kavero
