// SPDX-License-Identifier: AGPL-3.0-or-later
#include "widgets/key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace kavero {

namespace {
class CEnterEscapeFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only key presses sent to widgets are examined; every other event passes through
        // untouched.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
        // Escape is swallowed even in a control that takes Enter; Return and keypad Enter reach
        // such a control.
        if (key != Qt::Key_Escape && watched->property(kTakesEnterProperty).toBool()) return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        // Returning true consumes the press, and it does so only when the widget's top-level
        // window has opted in.
        return window && window->property(kSwallowKeysProperty).toBool();
    }
};
}  // namespace

void SwallowEnterAndEscape(QWidget* window)
{
    // Made once and parented to the application; the QPointer lets a later call make it again if
    // it has been destroyed.
    static QPointer<CEnterEscapeFilter> filter;
    if (!filter) {
        filter = new CEnterEscapeFilter(qApp);
        qApp->installEventFilter(filter);
    }
    window->setProperty(kSwallowKeysProperty, true);
}

}  // namespace kavero
