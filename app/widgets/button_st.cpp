// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/button_st.h"

#include "resources/resources.h"
#include "widgets/key_filter.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

namespace kavero {

namespace {
QSize NaturalSize(const QIcon& icon, int id)
{
    if (icon.isNull()) return {};
    if (id != 0) {
        const QSize s = ResourceImageSize(id);
        if (s.isValid()) return s;
    }
    const QList<QSize> sizes = icon.availableSizes();
    return sizes.isEmpty() ? QSize(16, 16) : sizes.front();
}
}  // namespace

CButtonST::CButtonST(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
}

void CButtonST::SetIcons(const QIcon& hover, const QIcon& normal)
{
    m_iconHover = hover;
    m_iconNormal = normal;
    m_sizeHover = NaturalSize(hover, 0);
    m_sizeNormal = NaturalSize(normal, 0);
    update();
}

void CButtonST::SetIcons(int hoverIconId, int normalIconId)
{
    m_iconHover = hoverIconId ? LoadIcon(hoverIconId) : QIcon();
    m_iconNormal = normalIconId ? LoadIcon(normalIconId) : QIcon();
    m_sizeHover = NaturalSize(m_iconHover, hoverIconId);
    m_sizeNormal = NaturalSize(m_iconNormal, normalIconId);
    update();
}

void CButtonST::SetBorderVisible(bool visible)
{
    m_bDrawBorder = visible;
    update();
}

void CButtonST::EnableTransparency(bool transparent)
{
    // The parent's pixels show through wherever this button paints nothing;
    // Qt composes them afresh for every paint, so no copy is kept.
    m_bTransparent = transparent;
    setAutoFillBackground(!transparent);
    update();
}

void CButtonST::SetFlat(bool flat)
{
    m_bFlat = flat;
    update();
}

void CButtonST::SetAlwaysTrack(bool always)
{
    m_bAlwaysTrack = always;
}

void CButtonST::SetTipText(const QString& text)
{
    if (toolTip() != text) setToolTip(text);
}

void CButtonST::SetShowsTipWhenPressed(bool shows)
{
    if (m_bShowsTip == shows) return;
    m_bShowsTip = shows;
    // Enter presses it too, although the page swallows Enter elsewhere:
    // it presses no default button and closes nothing.
    setProperty(kTakesEnterProperty, shows);
    if (shows) {
        connect(this, &QAbstractButton::clicked, this, &CButtonST::ShowTip);
        if (accessibleName().isEmpty()) setAccessibleName(QStringLiteral("Explanation"));
    } else {
        disconnect(this, &QAbstractButton::clicked, this, &CButtonST::ShowTip);
    }
}

void CButtonST::ShowTip()
{
    if (toolTip().isEmpty()) return;
    // Below the button, where neither the mouse pointer nor the button
    // hides it; a key press or the next click takes it away.
    QToolTip::showText(mapToGlobal(QPoint(0, height() + 2)), toolTip(), this);
}

void CButtonST::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_bShowsTip && enter && event->modifiers() == Qt::NoModifier) {
        // Like Space: down on the press, pressed on the release (the tooltip
        // would vanish with a release that came after it).
        if (!event->isAutoRepeat()) {
            m_bEnterDown = true;
            setDown(true);
        }
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CButtonST::keyReleaseEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_bEnterDown && enter) {
        if (event->isAutoRepeat()) {
            event->accept();
            return;
        }
        m_bEnterDown = false;
        setDown(false);
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

CButtonST::Face CButtonST::CurrentFace() const
{
    if (isDown() || m_bMouseOnButton || m_iconNormal.isNull()) return Face::Hover;
    return Face::Normal;
}

QSize CButtonST::IconSize() const
{
    return CurrentFace() == Face::Hover ? m_sizeHover : m_sizeNormal;
}

QSize CButtonST::sizeHint() const
{
    return m_sizeHover.expandedTo(m_sizeNormal).grownBy(QMargins(1, 1, 1, 1));
}

void CButtonST::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool pressed = isDown();
    if (!m_bTransparent) p.fillRect(rect(), palette().button());

    if (m_bFlat && m_bDrawBorder && (m_bMouseOnButton || pressed)) {
        // A thin raised (or, while pressed, sunken) rectangle.
        const QColor light = palette().light().color(), dark = palette().dark().color();
        const QRect r = rect().adjusted(0, 0, -1, -1);
        p.setPen(pressed ? dark : light);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(pressed ? light : dark);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }

    const QIcon& icon = CurrentFace() == Face::Hover ? m_iconHover : m_iconNormal;
    if (icon.isNull()) return;
    const QSize size = IconSize();
    QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    if (pressed) target.translate(m_ptPressedOffset);
    icon.paint(&p, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // Reached with Tab, the button shows it: a dotted amber rectangle, so the
    // keyboard user sees where the focus is even on a transparent button.
    if (hasFocus() && m_bFocusFromKeyboard) {
        p.setPen(QPen(QColor(0xff, 0xd2, 0x7a), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CButtonST::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // The focus that comes back with the window stays as it came before.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_bFocusFromKeyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
}

void CButtonST::SetHover(bool hover)
{
    if (m_bMouseOnButton == hover) return;
    m_bMouseOnButton = hover;
    update();
}

void CButtonST::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (!m_bFlat || !isEnabled()) return;
    // A drag that started elsewhere (moving the page) does not light it up.
    if ((QApplication::mouseButtons() & Qt::LeftButton) && !m_bMouseOnButton) return;
    if (m_bAlwaysTrack || window()->isActiveWindow()) SetHover(true);
}

void CButtonST::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    SetHover(false);
}

void CButtonST::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QAbstractButton::mousePressEvent(event);
}

void CButtonST::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_bFocusFromKeyboard = false;
    if (m_bEnterDown) {
        m_bEnterDown = false;
        setDown(false);
    }
    SetHover(false);
}

void CButtonST::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        // Qt passes the focus on by itself when a focused widget is disabled.
        if (!isEnabled()) SetHover(false);
        break;
    case QEvent::ActivationChange:
        if (!window()->isActiveWindow()) SetHover(false);
        break;
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
}

}  // namespace kavero
