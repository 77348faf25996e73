// SPDX-License-Identifier: AGPL-3.0-or-later
// The 24 x 24 images of the wizard's push buttons, a normal and a hot one
// each: silver glyphs that turn amber under the mouse, with a small coloured
// badge where the button adds, removes or stops something.

#include "artwork.h"
#include "paint_kit.h"

#include <QPainterPath>
#include <QPolygonF>

namespace artwork {

namespace {

// The colours one glyph is drawn with. DrawButtonImages sets m_body to silver, or to a light amber
// when m_bHot is set, and takes m_accent from the button's kButtons row. Several glyphs fill their
// accent parts with m_body when hot, so the whole glyph turns amber.
struct Ink {
    QColor m_body;
    QColor m_accent;
    bool m_bHot;
};

// Round caps and joins keep the ends and corners of the thin strokes soft at 24 x 24.
QPen Stroke(const QColor& c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Clears the brush so that a fill left by an earlier step does not fill the path. The pen and
// brush stay set for the caller.
void Outline(QPainter& p, const QPainterPath& path, const QColor& c, qreal width)
{
    p.setPen(Stroke(c, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The fold is 35% of the width. For the rect 4.0, 2.8, 11.5 x 15.5, the fold is 4.025, so the cut
// runs from x 11.475 on the top edge to y 6.825 on the right edge (x 15.5).
QPainterPath DocumentPath(const QRectF& r)
{
    const qreal fold = r.width() * 0.35;
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    // A second, open subpath draws the crease. The closeSubpath above keeps it from joining the
    // outline.
    path.moveTo(r.right() - fold, r.top());
    path.lineTo(r.right() - fold, r.top() + fold);
    path.lineTo(r.right(), r.top() + fold);
    return path;
}

// A round badge at the lower right of a glyph with a plus, minus or cross.
enum class BadgeMark { Plus, Minus, Cross };

// The disc has radius 5.6 and the mark's arms are d = 2.7 long. The cross uses 0.8 * d per axis,
// so each diagonal arm is about 3.05 long, close to the plus's arms. At centre 16.8, 16.8 the disc
// spans 11.2 to 22.4 and stays inside the 24 x 24 image.
void Badge(QPainter& p, const QPointF& c, const QColor& fill, BadgeMark mark)
{
    p.setPen(QPen(kInk0, 1.2));
    p.setBrush(fill);
    p.drawEllipse(c, 5.6, 5.6);
    p.setPen(Stroke(Qt::white, 2.0));
    const qreal d = 2.7;
    switch (mark) {
    case BadgeMark::Plus:
        p.drawLine(QPointF(c.x() - d, c.y()), QPointF(c.x() + d, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - d), QPointF(c.x(), c.y() + d));
        break;
    case BadgeMark::Minus:
        p.drawLine(QPointF(c.x() - d, c.y()), QPointF(c.x() + d, c.y()));
        break;
    case BadgeMark::Cross:
        p.drawLine(QPointF(c.x() - d * 0.8, c.y() - d * 0.8), QPointF(c.x() + d * 0.8, c.y() + d * 0.8));
        p.drawLine(QPointF(c.x() + d * 0.8, c.y() - d * 0.8), QPointF(c.x() - d * 0.8, c.y() + d * 0.8));
        break;
    }
}

using GlyphFn = void (*)(QPainter&, const Ink&);

void Help(QPainter& p, const Ink& ink)
{
    p.setPen(Stroke(ink.m_body, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 9.2, 9.2);
    QPainterPath q;
    q.moveTo(9.0, 9.6);
    q.cubicTo(9.0, 7.4, 10.4, 6.4, 12.1, 6.4);
    q.cubicTo(13.9, 6.4, 15.1, 7.6, 15.1, 9.2);
    q.cubicTo(15.1, 11.4, 12.2, 11.6, 12.2, 14.0);
    Outline(p, q, ink.m_body, 2.2);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.m_body);
    p.drawEllipse(QPointF(12.2, 17.4), 1.45, 1.45);
}

void Power(QPainter& p, const Ink& ink)
{
    p.setPen(Stroke(ink.m_body, 2.4));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree. Starting at 125 degrees and sweeping 290 degrees
    // counterclockwise ends at 55 degrees. That leaves a 70 degree gap centred on the top, where
    // the line below goes.
    p.drawArc(QRectF(4.2, 5.0, 15.6, 15.6), 125 * 16, 290 * 16);
    p.drawLine(QPointF(12, 3.2), QPointF(12, 11.6));
}

void ArrowRight(QPainter& p, const Ink& ink)
{
    QPainterPath a;
    a.moveTo(4.5, 12);
    a.lineTo(18.5, 12);
    a.moveTo(12.5, 5.8);
    a.lineTo(18.7, 12);
    a.lineTo(12.5, 18.2);
    Outline(p, a, ink.m_body, 2.6);
}

void ArrowLeft(QPainter& p, const Ink& ink)
{
    // translate(24) followed by scale(-1, 1) maps x to 24 - x, so the tip at 18.7 lands at 5.3.
    // save and restore keep the mirror out of anything drawn later with this painter.
    p.save();
    p.translate(24, 0);
    p.scale(-1, 1);
    ArrowRight(p, ink);
    p.restore();
}

void Home(QPainter& p, const Ink& ink)
{
    QPainterPath roof;
    roof.moveTo(3.2, 12.2);
    roof.lineTo(12, 4.0);
    roof.lineTo(20.8, 12.2);
    Outline(p, roof, ink.m_body, 2.3);
    QPainterPath body;
    body.moveTo(6.2, 10.6);
    body.lineTo(6.2, 20.2);
    body.lineTo(17.8, 20.2);
    // The body is left open at the top because the roof's stroke covers that edge.
    body.lineTo(17.8, 10.6);
    Outline(p, body, ink.m_body, 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.m_bHot ? ink.m_body : ink.m_accent);
    p.drawRoundedRect(QRectF(10.2, 14.0, 3.6, 6.2), 0.8, 0.8);
}

// The octagon's corners are built from a, b, c and d. Its colours ignore ink.m_body and stay red
// in both states, only lightening when hot, with a white square inside.
void Stop(QPainter& p, const Ink& ink)
{
    QPolygonF oct;
    const qreal a = 3.2, b = 8.6, c = 15.4, d = 20.8;
    oct << QPointF(b, a) << QPointF(c, a) << QPointF(d, b) << QPointF(d, c) << QPointF(c, d) << QPointF(b, d)
        << QPointF(a, c) << QPointF(a, b);
    p.setPen(QPen(ink.m_bHot ? kAmberLight : QColor(0x5a, 0x14, 0x0c), 1.4));
    p.setBrush(ink.m_bHot ? kRedLight : kRed);
    p.drawPolygon(oct);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8.6, 8.6, 6.8, 6.8), 1.0, 1.0);
}

void AddFiles(QPainter& p, const Ink& ink)
{
    Outline(p, DocumentPath(QRectF(4.0, 2.8, 11.5, 15.5)), ink.m_body, 1.8);
    Badge(p, QPointF(16.8, 16.8), ink.m_bHot ? kAmber : kGreen, BadgeMark::Plus);
}

void RemoveFiles(QPainter& p, const Ink& ink)
{
    Outline(p, DocumentPath(QRectF(4.0, 2.8, 11.5, 15.5)), ink.m_body, 1.8);
    Badge(p, QPointF(16.8, 16.8), ink.m_bHot ? kRedLight : kRed, BadgeMark::Minus);
}

void RemoveAll(QPainter& p, const Ink& ink)
{
    // A smaller sheet sits at the upper right. The L-shaped line drawn next suggests a second
    // sheet behind it.
    Outline(p, DocumentPath(QRectF(7.0, 2.2, 10.5, 13.5)), ink.m_body, 1.6);
    p.setPen(Stroke(ink.m_body, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath back;
    back.moveTo(4.0, 5.6);
    back.lineTo(4.0, 18.6);
    back.lineTo(12.0, 18.6);
    p.drawPath(back);
    Badge(p, QPointF(16.8, 16.8), ink.m_bHot ? kRedLight : kRed, BadgeMark::Cross);
}

void SearchFiles(QPainter& p, const Ink& ink)
{
    QPainterPath folder;
    folder.moveTo(2.8, 17.5);
    folder.lineTo(2.8, 5.0);
    folder.lineTo(8.0, 5.0);
    folder.lineTo(9.8, 7.0);
    folder.lineTo(17.5, 7.0);
    folder.lineTo(17.5, 9.0);
    // The folder's right side stops at y 9.0 and its bottom edge at x 9.0. The lens spans x 9.7 to
    // 18.9 and y 9.2 to 18.4, so neither line runs into it.
    Outline(p, folder, ink.m_body, 1.8);
    QPainterPath bottom;
    bottom.moveTo(2.8, 17.5);
    bottom.lineTo(9.0, 17.5);
    Outline(p, bottom, ink.m_body, 1.8);
    // The magnifier over the folder.
    p.setPen(Stroke(ink.m_bHot ? ink.m_body : ink.m_accent, 2.2));
    p.setBrush(QColor(255, 255, 255, ink.m_bHot ? 40 : 25));
    p.drawEllipse(QPointF(14.3, 13.8), 4.6, 4.6);
    p.setPen(Stroke(ink.m_bHot ? ink.m_body : ink.m_accent, 3.0));
    // The handle starts about 4.8 from the lens centre (3.4 along each axis), just outside the 4.6
    // radius.
    p.drawLine(QPointF(17.7, 17.2), QPointF(21.0, 20.5));
}

void ShowPreview(QPainter& p, const Ink& ink)
{
    QPainterPath eye;
    eye.moveTo(2.5, 12);
    // Two quadratic curves meet at the eye's corners, 2.5 and 21.5 on the centre line.
    eye.quadTo(12, 2.5, 21.5, 12);
    eye.quadTo(12, 21.5, 2.5, 12);
    Outline(p, eye, ink.m_body, 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.m_bHot ? ink.m_body : ink.m_accent);
    p.drawEllipse(QPointF(12, 12), 3.8, 3.8);
    p.setBrush(kInk0);
    p.drawEllipse(QPointF(12, 12), 1.6, 1.6);
}

void Save(QPainter& p, const Ink& ink)
{
    QPainterPath disk;
    disk.moveTo(4.0, 3.5);
    disk.lineTo(16.8, 3.5);
    disk.lineTo(20.5, 7.2);
    disk.lineTo(20.5, 20.5);
    disk.lineTo(4.0, 20.5);
    disk.closeSubpath();
    Outline(p, disk, ink.m_body, 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.m_body);
    // The shutter at the top is always filled with the body colour. The label below uses the
    // accent, or the body colour when hot.
    p.drawRect(QRectF(7.5, 3.5, 7.5, 5.0));
    p.setBrush(ink.m_bHot ? ink.m_body : ink.m_accent);
    p.drawRoundedRect(QRectF(7.2, 12.6, 10.0, 7.9), 1.0, 1.0);
}

// One row per button: the ids of its normal and hot images, its glyph, and the accent passed in as
// Ink::m_accent.
struct ButtonArt {
    int m_nNormal;
    int m_nHot;
    GlyphFn m_fn;
    QColor m_accent;
};

// Each row yields two images. The Artwork entries carry no name, so each file is named by its id,
// and a duplicate id anywhere in the artwork would overwrite another image's file.
const ButtonArt kButtons[] = {
    {135, 136, Power, kSilver},        {138, 140, Help, kSilver},
    {141, 142, Home, kAmber},          {146, 147, ArrowRight, kSilver},
    {149, 150, RemoveAll, kRed},       {151, 152, Stop, kRed},
    {156, 157, ArrowLeft, kSilver},    {165, 166, AddFiles, kGreen},
    {167, 168, RemoveFiles, kRed},     {169, 170, SearchFiles, kAmber},
    {173, 174, ShowPreview, kAmber},   {175, 176, Save, kAmber},
};

}  // namespace

// Appends the normal image and then the hot image for each row, 24 entries for the 12 rows.
void DrawButtonImages(std::vector<Artwork>& out)
{
    for (const ButtonArt& b : kButtons) {
        for (bool hot : {false, true}) {
            const GlyphFn fn = b.m_fn;
            const QColor accent = b.m_accent;
            // The lambda is stored in out and runs later in main, after this loop ends. It
            // therefore captures fn, accent and hot by value.
            out.push_back({hot ? b.m_nHot : b.m_nNormal, QSize(24, 24), [fn, accent, hot](QPainter& p) {
                               // The inner lambda runs during the DrawWithShadow call. The shadow
                               // sits 1 unit lower; DrawWithShadow scales this by the painter's
                               // transform, so at @2x it moves 2 px. The shadow's opacity is 0.75
                               // for the hot image and 0.6 otherwise.
                               DrawWithShadow(p, QPointF(0, 1.0), hot ? 0.75 : 0.6, [&](QPainter& q) {
                                   fn(q, Ink{hot ? QColor(0xff, 0xb8, 0x45) : kSilver, accent, hot});
                               });
                           },
                           {}});
        }
    }
}

}  // namespace artwork
