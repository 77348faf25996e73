// SPDX-License-Identifier: AGPL-3.0-or-later
// Small icons: the title-bar buttons (minimise, maximise, restore and close, normal and under
// the mouse), the information button, the list's file icon and the
// application icon in every size a desktop asks for.

#include "artwork.h"
#include "paint_kit.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

namespace artwork {

namespace {

enum class Face { Quiet, Amber, Red };

// The rounded face of a title-bar button, 25 x 18.
void TitleFace(QPainter& p, Face face)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1.5, 1.5, 22, 15);
    switch (face) {
    case Face::Quiet:
        p.setPen(QPen(QColor(255, 255, 255, 38), 1.0));
        p.setBrush(QColor(255, 255, 255, 16));
        break;
    case Face::Amber: {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0.0, kAmberLight);
        g.setColorAt(1.0, kAmber);
        p.setPen(QPen(kAmberDark, 1.0));
        p.setBrush(g);
        break;
    }
    case Face::Red: {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0.0, kRedLight);
        g.setColorAt(1.0, kRed);
        p.setPen(QPen(QColor(0x7a, 0x1c, 0x10), 1.0));
        p.setBrush(g);
        break;
    }
    }
    p.drawRoundedRect(r, 3.5, 3.5);
}

void MinimiseGlyph(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8.5, 11.5), QPointF(16.5, 11.5));
}

void MaximiseGlyph(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(8.5, 5.3, 8.0, 7.4));
    p.drawLine(QPointF(8.5, 6.3), QPointF(16.5, 6.3));
}

// Two windows, one behind the other: back to the size the window had.
void RestoreGlyph(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(10.5, 5.0), QPointF(17.0, 5.0), QPointF(17.0, 10.5)}));
    p.drawRect(QRectF(8.0, 7.3, 6.5, 5.7));
}

void CloseGlyph(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 1.9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.2, 5.7), QPointF(15.8, 12.3));
    p.drawLine(QPointF(15.8, 5.7), QPointF(9.2, 12.3));
}

void Info(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(6, 5), 10);
    g.setColorAt(0.0, kAmberLight);
    g.setColorAt(0.7, kAmber);
    g.setColorAt(1.0, kAmberDark);
    p.setPen(QPen(QColor(0x4a, 0x2a, 0x00), 0.9));
    p.setBrush(g);
    p.drawEllipse(QPointF(8, 8), 7.2, 7.2);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk1);
    p.drawEllipse(QPointF(8, 4.7), 1.25, 1.25);
    p.drawRoundedRect(QRectF(7.0, 6.8, 2.0, 5.6), 0.5, 0.5);
}

void CheckMark(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tick;
    tick.moveTo(2.2, 5.8);
    tick.lineTo(4.6, 8.2);
    tick.lineTo(9.0, 2.8);
    p.setPen(QPen(kAmberLight, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

// The message boxes' icons, 32 x 32: an amber disc with an "i" for notices,
// a silver one with a "?" for questions.
void MessageIcon(QPainter& p, bool question)
{
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(12, 10), 22);
    g.setColorAt(0.0, question ? kSilver : kAmberLight);
    g.setColorAt(0.7, question ? kSilverDim : kAmber);
    g.setColorAt(1.0, question ? kInk4 : kAmberDark);
    p.setPen(QPen(QColor(0, 0, 0, 140), 1.0));
    p.setBrush(g);
    p.drawEllipse(QPointF(16, 16), 14.5, 14.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk1);
    if (question) {
        QPainterPath q;
        q.moveTo(11.8, 12.6);
        q.cubicTo(11.8, 9.2, 13.8, 7.6, 16.2, 7.6);
        q.cubicTo(18.8, 7.6, 20.6, 9.3, 20.6, 11.7);
        q.cubicTo(20.6, 15.0, 16.4, 15.4, 16.4, 19.0);
        p.setPen(QPen(kInk1, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk1);
        p.drawEllipse(QPointF(16.4, 23.8), 2.0, 2.0);
    } else {
        p.drawEllipse(QPointF(16, 9.4), 2.3, 2.3);
        p.drawRoundedRect(QRectF(14.1, 13.4, 3.8, 11.6), 1.0, 1.0);
    }
}

// A warning: an amber triangle with an exclamation mark, for the boxes
// that say something was not recovered or could not be opened.
void WarningIcon(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(16, 2.5);
    triangle.lineTo(30, 28.5);
    triangle.lineTo(2, 28.5);
    triangle.closeSubpath();
    QLinearGradient g(QPointF(16, 2), QPointF(16, 29));
    g.setColorAt(0.0, kAmberLight);
    g.setColorAt(1.0, kAmberDark);
    p.setPen(QPen(QColor(0, 0, 0, 140), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk1);
    p.drawRoundedRect(QRectF(14.2, 10.0, 3.6, 10.6), 1.0, 1.0);
    p.drawEllipse(QPointF(16, 24.2), 2.0, 2.0);
}

void FileIcon(QPainter& p)
{
    DrawDocument(p, QRectF(3.5, 1.5, 13, 17), false);
}

}  // namespace

void DrawSmallIcons(std::vector<Artwork>& out)
{
    out.push_back({144, QSize(25, 18), [](QPainter& p) { TitleFace(p, Face::Quiet); MinimiseGlyph(p, kSilver); }, {}});
    out.push_back({145, QSize(25, 18), [](QPainter& p) { TitleFace(p, Face::Amber); MinimiseGlyph(p, kInk1); }, {}});
    out.push_back({180, QSize(25, 18), [](QPainter& p) { TitleFace(p, Face::Quiet); MaximiseGlyph(p, kSilver); }, {}});
    out.push_back({181, QSize(25, 18), [](QPainter& p) { TitleFace(p, Face::Amber); MaximiseGlyph(p, kInk1); }, {}});
    out.push_back({182, QSize(25, 18), [](QPainter& p) { TitleFace(p, Face::Quiet); RestoreGlyph(p, kSilver); }, {}});
    out.push_back({183, QSize(25, 18), [](QPainter& p) { TitleFace(p, Face::Amber); RestoreGlyph(p, kInk1); }, {}});
    out.push_back({161, QSize(25, 18), [](QPainter& p) { TitleFace(p, Face::Quiet); CloseGlyph(p, kSilver); }, {}});
    out.push_back({134, QSize(25, 18), [](QPainter& p) { TitleFace(p, Face::Red); CloseGlyph(p, Qt::white); }, {}});
    out.push_back({137, QSize(16, 16), Info, {}});
    out.push_back({171, QSize(20, 20), FileIcon, {}});
    out.push_back({0, QSize(32, 32), [](QPainter& p) { MessageIcon(p, false); }, QStringLiteral("message-info")});
    out.push_back({0, QSize(32, 32), [](QPainter& p) { MessageIcon(p, true); }, QStringLiteral("message-question")});
    out.push_back({0, QSize(32, 32), WarningIcon, QStringLiteral("message-warning")});
    // The tick of a checked check box (used by the style sheet).
    out.push_back({0, QSize(11, 11), CheckMark, QStringLiteral("check")});
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // The application icon comes as one file per size instead.
        out.push_back({128, QSize(size, size), [size](QPainter& p) { DrawAppIcon(p, QRectF(0, 0, size, size)); },
                       QStringLiteral("128-%1").arg(size), false});
    }
}

}  // namespace artwork
