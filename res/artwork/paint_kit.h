// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Shared colours and shapes of Kavero's artwork: a dark, glossy "black
// scheme" with silver glyphs and an amber accent. Everything is drawn in
// device-independent pixels; the caller scales the painter for the sharper
// resolutions.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace artwork {

// Surfaces, darkest first.
inline const QColor kInk0{0x0f, 0x10, 0x13};
inline const QColor kInk1{0x19, 0x1b, 0x1f};
inline const QColor kInk2{0x25, 0x28, 0x2d};
inline const QColor kInk3{0x31, 0x35, 0x3b};
inline const QColor kInk4{0x42, 0x46, 0x4e};
// Glyphs and text.
inline const QColor kSilver{0xe4, 0xe7, 0xeb};
inline const QColor kSilverDim{0x9c, 0xa3, 0xad};
// Accents.
inline const QColor kAmber{0xf5, 0xa6, 0x23};
inline const QColor kAmberLight{0xff, 0xd0, 0x7a};
inline const QColor kAmberDark{0xc2, 0x74, 0x00};
inline const QColor kRed{0xd6, 0x45, 0x31};
inline const QColor kRedLight{0xf0, 0x6a, 0x52};
inline const QColor kGreen{0x5c, 0xc2, 0x5a};
inline const QColor kPaper{0xf6, 0xf5, 0xf1};
inline const QColor kPaperShade{0xd5, 0xd3, 0xcc};

// The glossy dark fill of the banner and the bottom strip: a lighter upper
// half over a deep lower half.
void FillGloss(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom, qreal glossAlpha);

// A PDF document: paper with a folded corner and a red band; the band's
// "PDF" lettering is drawn only where it stays legible.
void DrawDocument(QPainter& p, const QRectF& r, bool withLettering);

// The repair badge of the application icon: an amber disc with a white
// circular arrow.
void DrawRepairBadge(QPainter& p, const QPointF& centre, qreal radius);

// The application icon at any size.
void DrawAppIcon(QPainter& p, const QRectF& r);

// A font of the artwork in pixel size (DejaVu Sans, the family every build
// machine has).
QFont ArtFont(qreal pixelSize, int weight = QFont::Normal);

}  // namespace artwork
