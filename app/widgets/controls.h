// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The wizard's own control classes besides CButtonST: push buttons with a
// normal and a hot image, the Help menu button, labels that shorten long
// paths in the middle, pictures, link buttons and a separator line.

#include <QIcon>
#include <QLabel>
#include <QPushButton>

class QMenu;

namespace kavero {

struct CMenuTemplate;

// A push button with a 24 x 24 image beside its caption; the hot image
// replaces the normal one while the mouse is over the button.
class CImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit CImageButton(const QString& text, QWidget* parent = nullptr);
    void SetImages(int normalImageId, int hotImageId);
    void SetImages(const QIcon& normal, const QIcon& hot);
    bool IsHot() const { return m_bHot; }
    bool HasImages() const { return !m_iconNormal.isNull(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetHot(bool hot);
    QIcon m_iconNormal;
    QIcon m_iconHot;
    bool m_bHot = false;
};

// The Help button: a click drops down its menu below the button; the button
// keeps the chosen command (0 when the menu was dismissed) and then reports
// the click to its page.
class CMenuButton : public CImageButton {
    Q_OBJECT
public:
    CMenuButton(const QString& text, const CMenuTemplate& menu, QWidget* parent = nullptr);
    // Drops the menu down and returns the chosen command (0: none).
    int PopUpMenu();
    int MenuResult() const { return m_nMenuResult; }
    QMenu* Menu() const { return m_pMenu; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* m_pMenu;
    int m_nMenuResult = 0;
};

// A label; when it shortens long texts, it keeps both ends of a path and
// drops its middle, and shows the whole text as its tooltip.
class CLabel : public QLabel {
    Q_OBJECT
public:
    explicit CLabel(const QString& text, QWidget* parent = nullptr);
    void SetElideMiddle(bool elide);
    bool ElidesMiddle() const { return m_bElideMiddle; }
    void SetText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bElideMiddle = false;
};

// A link: its caption is the address, a click opens prefix + target with
// the desktop's associated program.
class CLinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit CLinkButton(QWidget* parent = nullptr);
    void SetURL(const QString& target) { m_strTarget = target; }
    void SetURLPrefix(const QString& prefix) { m_strPrefix = prefix; }
    QString Address() const { return m_strPrefix + m_strTarget; }
    // Sizes the button to its caption.
    void SizeToContent();

private:
    QString m_strPrefix;
    QString m_strTarget;
};

// A picture of the page frame (banner, side panel, bottom strip). Drawn at
// its own size from the top left; when the window has made it larger, its
// last column and row are drawn out to fill the rest, so the banner runs on
// to the right edge and the side panel down to the bottom strip.
class CPicture : public QWidget {
    Q_OBJECT
public:
    CPicture(const QPixmap& pixmap, QWidget* parent = nullptr);
    const QPixmap& Pixmap() const { return m_pixmap; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
};

// A thin engraved horizontal line through the middle of its box.
class CSeparator : public QWidget {
    Q_OBJECT
public:
    explicit CSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kavero
