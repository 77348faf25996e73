// SPDX-License-Identifier: AGPL-3.0-or-later
#include "paint_kit.h"

#include <QLinearGradient>
#include <QPaintEngine>
#include <QRadialGradient>
#include <QtMath>

namespace artwork {

// First a vertical gradient from top to bottom over all of r. Then a white wash over the upper 48%
// fades from glossAlpha to a quarter of it and ends in a hard edge. With glossAlpha 0.10, alpha
// goes from 25 to 6.
void FillGloss(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom, qreal glossAlpha)
{
    QLinearGradient base(r.topLeft(), r.bottomLeft());
    base.setColorAt(0.0, top);
    base.setColorAt(1.0, bottom);
    p.fillRect(r, base);
    // The gloss: a soft light over the upper half that ends in a clear edge.
    QRectF upper(r.left(), r.top(), r.width(), r.height() * 0.48);
    QLinearGradient gloss(upper.topLeft(), upper.bottomLeft());
    gloss.setColorAt(0.0, QColor(255, 255, 255, int(glossAlpha * 255 * 1.0)));
    gloss.setColorAt(1.0, QColor(255, 255, 255, int(glossAlpha * 255 * 0.25)));
    p.fillRect(upper, gloss);
}

QFont ArtFont(qreal pixelSize, int weight)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // The size is rounded and kept at least 1: 10.5 gives 11, and 0.3 gives 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void DrawDocument(QPainter& p, const QRectF& r, bool withLettering)
{
    // save and restore give the caller back its pen, brush and render hints.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal fold = r.width() * 0.30;
    QPainterPath page;
    page.moveTo(r.topLeft());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.bottomRight());
    page.lineTo(r.bottomLeft());
    page.closeSubpath();

    QLinearGradient paper(r.topLeft(), r.bottomRight());
    paper.setColorAt(0.0, kPaper);
    paper.setColorAt(1.0, kPaperShade);
    // The outline width follows the page width, never below 0.6.
    p.setPen(QPen(QColor(0, 0, 0, 120), qMax(0.6, r.width() / 40.0)));
    p.setBrush(paper);
    p.drawPath(page);

    // The folded corner.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(0xb9, 0xb6, 0xae));
    p.drawPath(corner);

    // Text lines on the paper.
    if (r.width() >= 14) {
        p.setPen(QPen(QColor(0x9a, 0x98, 0x92), qMax(0.7, r.height() / 40.0), Qt::SolidLine, Qt::RoundCap));
        const qreal x0 = r.left() + r.width() * 0.16;
        const qreal x1 = r.right() - r.width() * 0.16;
        for (int i = 0; i < 3; ++i) {
            const qreal y = r.top() + r.height() * (0.30 + 0.11 * i);
            p.drawLine(QPointF(x0, y), QPointF(i == 0 ? r.right() - fold - r.width() * 0.06 : x1, y));
        }
    }

    // The red band.
    const QRectF band(r.left() - r.width() * 0.08, r.top() + r.height() * 0.62, r.width() * 0.86, r.height() * 0.22);
    QLinearGradient red(band.topLeft(), band.bottomLeft());
    red.setColorAt(0.0, kRedLight);
    red.setColorAt(1.0, kRed.darker(115));
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawRoundedRect(band, band.height() * 0.18, band.height() * 0.18);
    if (withLettering) {
        // Left of centre: the repair badge covers the band's right end.
        const QRectF box = band.adjusted(0, 0, -band.width() * 0.24, 0);
        const QFont font = ArtFont(band.height() * 0.78, QFont::Bold);
        if (p.paintEngine() && p.paintEngine()->type() == QPaintEngine::SVG) {
            // As outlines: a scalable icon must not depend on the fonts of
            // the machine that shows it.
            QPainterPath letters;
            // addText puts the baseline at the origin, so the next line centres the glyphs'
            // bounding box on box.
            letters.addText(0, 0, font, QStringLiteral("PDF"));
            letters.translate(box.center() - letters.boundingRect().center());
            p.fillPath(letters, Qt::white);
        } else {
            p.setPen(Qt::white);
            p.setFont(font);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("PDF"));
        }
    }
    p.restore();
}

void DrawRepairBadge(QPainter& p, const QPointF& c, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre is shifted up and left, so the disc looks lit from that side.
    QRadialGradient disc(c - QPointF(radius * 0.3, radius * 0.4), radius * 1.4);
    disc.setColorAt(0.0, kAmberLight);
    disc.setColorAt(0.6, kAmber);
    disc.setColorAt(1.0, kAmberDark);
    p.setPen(QPen(QColor(0x3a, 0x22, 0x00, 160), qMax(0.6, radius / 10.0)));
    p.setBrush(disc);
    p.drawEllipse(c, radius, radius);

    // A circular arrow: an open arc with an arrow head at its end.
    const qreal r = radius * 0.52;
    const qreal w = qMax(1.0, radius * 0.20);
    QPen pen(Qt::white, w, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF arc(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // The arc runs counterclockwise from 100 degrees to 360 degrees, leaving the upper right open.
    p.drawArc(arc, 100 * 16, 260 * 16);
    // Arrow head at the arc's end (angle 100 degrees).
    const qreal a = qDegreesToRadians(100.0);
    // The sine is subtracted because y grows downward, so 100 degrees lies above the centre and
    // slightly to its left.
    const QPointF end(c.x() + r * qCos(a), c.y() - r * qSin(a));
    QPainterPath head;
    const qreal h = radius * 0.36;
    head.moveTo(end + QPointF(-h * 0.15, -h * 0.85));
    head.lineTo(end + QPointF(h * 0.95, h * 0.05));
    head.lineTo(end + QPointF(-h * 0.35, h * 0.75));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(head);
    p.restore();
}

// All sizes follow r's width; r's height is not used. For s = 32, the page is 19.84 x 25.6 at
// 5.12, 1.28 with lettering, and the badge has radius 7.68 at 23.04, 23.68. Below 32 there is no
// lettering.
void DrawAppIcon(QPainter& p, const QRectF& r)
{
    const qreal s = r.width();
    const QRectF doc(r.left() + s * 0.16, r.top() + s * 0.04, s * 0.62, s * 0.80);
    DrawDocument(p, doc, s >= 32);
    DrawRepairBadge(p, QPointF(r.left() + s * 0.72, r.top() + s * 0.74), s * 0.24);
}

}  // namespace artwork
