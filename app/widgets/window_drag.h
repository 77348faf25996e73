// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Moving and resizing a window without a system frame by dragging its
// surface: the surface works as the caption bar, and a thin band along its
// edges as the frame's borders. The window system moves or resizes the
// window where it can; elsewhere (offscreen, some X11 window managers) the
// window follows the mouse.

#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

namespace kavero {

// How far inside the window's edge a press still takes the border.
inline constexpr int kResizeBorder = 6;

// The edges a press at pos (window coordinates) would drag; none inside
// the band, or when the window cannot be resized (fixed size, maximised).
Qt::Edges ResizeEdgesAt(const QWidget* window, QPoint pos);

class CSurfaceDrag {
public:
    // Each returns whether it handled the event. Move also sets the cursor
    // for the border under the mouse when no button is held.
    bool Press(QWidget* window, QMouseEvent* event);
    bool Move(QWidget* window, QMouseEvent* event);
    void Release() { m_bDragging = false; m_edges = {}; }

private:
    bool m_bDragging = false;
    Qt::Edges m_edges;
    QPoint m_ptOffset;
    QPoint m_ptPress;
    QRect m_rectPress;
};

}  // namespace kavero
