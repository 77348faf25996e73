// SPDX-License-Identifier: AGPL-3.0-or-later
// The page frame's pictures: the banner across the top, the panel on the
// left with the wizard's steps, the strip along the bottom, and the about
// box's banner.

#include "artwork.h"
#include "paint_kit.h"

#include <QLinearGradient>

namespace artwork {

namespace {

// Faint amber rings on the right of a banner, for depth.
void Rings(QPainter& p, const QPointF& centre, const QRectF& clip)
{
    p.save();
    p.setClipRect(clip);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
        QColor c = kAmber;
        c.setAlpha(34 - i * 7);
        p.setPen(QPen(c, 1.2));
        const qreal r = 70 + i * 26;
        p.drawEllipse(centre, r, r);
    }
    p.restore();
}

void AccentLine(QPainter& p, const QRectF& r)
{
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0.0, kAmber);
    g.setColorAt(0.55, QColor(kAmber.red(), kAmber.green(), kAmber.blue(), 120));
    g.setColorAt(1.0, QColor(kAmber.red(), kAmber.green(), kAmber.blue(), 0));
    p.fillRect(r, g);
}

void Wordmark(QPainter& p, const QPointF& at, qreal size)
{
    const QFont bold = ArtFont(size, QFont::Bold);
    const QFont light = ArtFont(size, QFont::Light);
    p.setPen(Qt::white);
    p.setFont(bold);
    const QString first = QStringLiteral("Kavero ");
    p.drawText(at, first);
    const qreal w = QFontMetricsF(bold).horizontalAdvance(first);
    p.setPen(kSilver);
    p.setFont(light);
    p.drawText(at + QPointF(w, 0), QStringLiteral("PDF Recovery"));
}

void Banner(QPainter& p)
{
    const QRectF r(0, 0, 800, 73);
    FillGloss(p, r, QColor(0x3c, 0x40, 0x47), QColor(0x11, 0x12, 0x15), 0.10);
    Rings(p, QPointF(705, 150), r);
    DrawAppIcon(p, QRectF(16, 9, 54, 54));
    Wordmark(p, QPointF(80, 38), 25);
    p.setPen(kSilverDim);
    p.setFont(ArtFont(12));
    p.drawText(QPointF(82, 58), QStringLiteral("Repair damaged PDF files in a few steps"));
    AccentLine(p, QRectF(0, 71, 800, 2));
}

void SidePanel(QPainter& p)
{
    const QRectF r(0, 0, 160, 450);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(0x2b, 0x2e, 0x34));
    g.setColorAt(1.0, QColor(0x15, 0x16, 0x19));
    p.fillRect(r, g);
    // Edge towards the page: a dark line with a lighter one inside it.
    p.fillRect(QRectF(159, 0, 1, 450), QColor(0x0b, 0x0c, 0x0e));
    p.fillRect(QRectF(158, 0, 1, 450), QColor(0x3a, 0x3e, 0x45));

    p.setPen(kAmber);
    p.setFont(ArtFont(10.5, QFont::Bold));
    p.drawText(QPointF(16, 30), QStringLiteral("HOW IT WORKS"));

    // The steps themselves are drawn by the page over this picture, with
    // the current one marked (app/widgets/step_panel.cpp).

    // A large faint document at the foot of the panel.
    p.save();
    p.setOpacity(0.10);
    DrawAppIcon(p, QRectF(20, 300, 120, 120));
    p.restore();
}

void BottomStrip(QPainter& p)
{
    const QRectF r(0, 0, 800, 45);
    FillGloss(p, r, QColor(0x36, 0x39, 0x40), QColor(0x13, 0x14, 0x17), 0.06);
    p.fillRect(QRectF(0, 0, 800, 1), QColor(0x0b, 0x0c, 0x0e));
    p.fillRect(QRectF(0, 1, 800, 1), QColor(0x4e, 0x53, 0x5b));
}

void AboutBanner(QPainter& p)
{
    const QRectF r(0, 0, 395, 85);
    FillGloss(p, r, QColor(0x3c, 0x40, 0x47), QColor(0x11, 0x12, 0x15), 0.10);
    Rings(p, QPointF(350, 150), r);
    DrawAppIcon(p, QRectF(16, 13, 58, 58));
    Wordmark(p, QPointF(84, 45), 22);
    p.setPen(kSilverDim);
    p.setFont(ArtFont(11.5));
    p.drawText(QPointF(86, 65), QStringLiteral("Repair damaged PDF files"));
    AccentLine(p, QRectF(0, 83, 395, 2));
}

}  // namespace

void DrawPanels(std::vector<Artwork>& out)
{
    out.push_back({172, QSize(800, 73), Banner, {}});
    out.push_back({179, QSize(160, 450), SidePanel, {}});
    out.push_back({177, QSize(800, 45), BottomStrip, {}});
    out.push_back({153, QSize(395, 85), AboutBanner, {}});
}

}  // namespace artwork
