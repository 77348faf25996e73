// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/window_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kavero {

Qt::Edges ResizeEdgesAt(const QWidget* window, QPoint pos)
{
    // A window that is maximised, full screen or of fixed size (equal minimum and maximum) gives
    // no edges, so a press on it always moves and never resizes. Otherwise a corner gives two
    // edges: at width 400 with a 6-pixel band, x = 2 gives LeftEdge (2 < 6) and x = 395 gives
    // RightEdge (395 >= 394).
    if (window->isMaximized() || window->isFullScreen() || window->minimumSize() == window->maximumSize()) return {};
    Qt::Edges edges;
    if (pos.x() < kResizeBorder) edges |= Qt::LeftEdge;
    if (pos.x() >= window->width() - kResizeBorder) edges |= Qt::RightEdge;
    if (pos.y() < kResizeBorder) edges |= Qt::TopEdge;
    if (pos.y() >= window->height() - kResizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

namespace {

Qt::CursorShape CursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top-left and bottom-right corners get the falling diagonal, the other two the rising
        // one. For Left|Top, true == true selects SizeFDiagCursor. For Right|Top, false == true
        // selects SizeBDiagCursor.
        const bool falling = (edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal) return Qt::SizeHorCursor;
    if (vertical) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

}  // namespace

bool CSurfaceDrag::Press(QWidget* window, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return false;
    const Qt::Edges edges = ResizeEdgesAt(window, event->position().toPoint());
    QWindow* handle = window->windowHandle();
    if (edges) {
        // When the window system takes the resize, m_edges stays empty, so Move leaves the
        // geometry to it.
        if (handle && handle->startSystemResize(edges)) return true;
        m_edges = edges;
        m_ptPress = event->globalPosition().toPoint();
        m_rectPress = window->geometry();
        return true;
    }
    if (handle && handle->startSystemMove()) return true;
    m_bDragging = true;
    // The offset is taken from the frame's top-left because QWidget::move places the frame, so the
    // window keeps its place under the mouse.
    m_ptOffset = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    return true;
}

bool CSurfaceDrag::Move(QWidget* window, QMouseEvent* event)
{
    // With no left button held, Move only updates the hover cursor and reports the event as not
    // handled.
    if (!(event->buttons() & Qt::LeftButton)) {
        const Qt::Edges edges = ResizeEdgesAt(window, event->position().toPoint());
        if (edges) window->setCursor(CursorFor(edges));
        else window->unsetCursor();
        return false;
    }
    if (m_edges) {
        // The edges dragged follow the mouse; the window keeps its minimum.
        const QPoint d = event->globalPosition().toPoint() - m_ptPress;
        const QSize least = window->minimumSize();
        QRect r = m_rectPress;
        // Each dragged edge is clamped so the window never gets smaller than its minimum. With
        // left 100, right 499 and minimum width 200, the left edge stops at 500 - 200 = 300,
        // leaving a width of 200.
        if (m_edges & Qt::LeftEdge) r.setLeft(std::min(r.left() + d.x(), r.right() + 1 - least.width()));
        if (m_edges & Qt::RightEdge) r.setRight(std::max(r.right() + d.x(), r.left() + least.width() - 1));
        if (m_edges & Qt::TopEdge) r.setTop(std::min(r.top() + d.y(), r.bottom() + 1 - least.height()));
        if (m_edges & Qt::BottomEdge) r.setBottom(std::max(r.bottom() + d.y(), r.top() + least.height() - 1));
        window->setGeometry(r);
        return true;
    }
    // Set only by a move that fell back from the window system; Release clears it.
    if (!m_bDragging) return false;
    window->move(event->globalPosition().toPoint() - m_ptOffset);
    return true;
}

}  // namespace kavero
