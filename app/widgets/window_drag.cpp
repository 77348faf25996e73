#include "widgets/window_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kavero {

bool CSurfaceDrag::Press(QWidget* window, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return false;
    if (QWindow* handle = window->windowHandle(); handle && handle->startSystemMove()) return true;
    m_bDragging = true;
    m_ptOffset = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    return true;
}

bool CSurfaceDrag::Move(QWidget* window, QMouseEvent* event)
{
    if (!m_bDragging || !(event->buttons() & Qt::LeftButton)) return false;
    window->move(event->globalPosition().toPoint() - m_ptOffset);
    return true;
}

}  // namespace kavero
