// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Page templates are laid out in dialog units of an 8-point dialog font.
// One conversion is used everywhere: horizontal units are a quarter of a
// 6-pixel base width, vertical units an eighth of a 13-pixel base height
// (so the 800 x 73 banner covers 533 x 45 units). Each coordinate is
// converted on its own and rounded, as the system maps dialog rectangles,
// so neighbouring controls keep their shared edges.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kavero {

inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

constexpr int DuToPxX(int du) { return (du * kBaseUnitX + (du >= 0 ? 2 : -2)) / 4; }
constexpr int DuToPxY(int du) { return (du * kBaseUnitY + (du >= 0 ? 4 : -4)) / 8; }

inline QPoint DuToPx(QPoint du) { return {DuToPxX(du.x()), DuToPxY(du.y())}; }
inline QSize DuToPx(QSize du) { return {DuToPxX(du.width()), DuToPxY(du.height())}; }
inline QRect DuToPx(const QRect& du)
{
    const int left = DuToPxX(du.x());
    const int top = DuToPxY(du.y());
    const int right = DuToPxX(du.x() + du.width());
    const int bottom = DuToPxY(du.y() + du.height());
    return {left, top, right - left, bottom - top};
}

}  // namespace kavero
