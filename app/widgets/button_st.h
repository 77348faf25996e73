// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// CButtonST: a push button that shows an icon instead of a caption and
// changes the icon while the mouse is over it. The wizard uses it flat,
// borderless and transparent for the title-bar buttons and the small
// information buttons, each with a tooltip.

#include <QAbstractButton>
#include <QIcon>

namespace kavero {

class CButtonST : public QAbstractButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget* parent = nullptr);

    // The hover icon is drawn while the button is pressed or the mouse is
    // over it; the normal one otherwise. Without a normal icon the hover
    // icon is drawn always. Sizes are taken from the icons themselves.
    void SetIcons(const QIcon& hover, const QIcon& normal = QIcon());
    void SetIcons(int hoverIconId, int normalIconId = 0);
    void SetBorderVisible(bool visible);
    void EnableTransparency(bool transparent = true);
    void SetFlat(bool flat);
    void SetAlwaysTrack(bool always);
    // Sets the tooltip; the same text again changes nothing.
    void SetTipText(const QString& text);
    // An information button: pressed (a click, or Space or Enter while it
    // has the focus) it shows its tooltip below itself, so its explanation
    // can be read without a mouse.
    void SetShowsTipWhenPressed(bool shows);
    bool ShowsTipWhenPressed() const { return m_bShowsTip; }
    // Whether the button draws the keyboard focus mark now.
    bool ShowsFocusMark() const { return hasFocus() && m_bFocusFromKeyboard; }

    bool IsHovered() const { return m_bMouseOnButton; }
    enum class Face { Normal, Hover };
    // The icon the next paint draws.
    Face CurrentFace() const;
    QSize IconSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetHover(bool hover);
    void ShowTip();

    QIcon m_iconHover;
    QIcon m_iconNormal;
    QSize m_sizeHover;
    QSize m_sizeNormal;
    bool m_bFlat = true;
    bool m_bDrawBorder = true;
    bool m_bTransparent = false;
    bool m_bAlwaysTrack = true;
    bool m_bMouseOnButton = false;
    bool m_bFocusFromKeyboard = false;
    bool m_bShowsTip = false;
    bool m_bEnterDown = false;
    QPoint m_ptPressedOffset{1, 1};
};

}  // namespace kavero
