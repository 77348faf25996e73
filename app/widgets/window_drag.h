#pragma once
// Moving a window by dragging its surface, as if it were the caption bar:
// the window system moves the window where it can; elsewhere (offscreen,
// some X11 window managers) the window follows the mouse.

#include <QPoint>

class QMouseEvent;
class QWidget;

namespace kavero {

class CSurfaceDrag {
public:
    // Each returns whether it handled the event.
    bool Press(QWidget* window, QMouseEvent* event);
    bool Move(QWidget* window, QMouseEvent* event);
    void Release() { m_bDragging = false; }

private:
    bool m_bDragging = false;
    QPoint m_ptOffset;
};

}  // namespace kavero
