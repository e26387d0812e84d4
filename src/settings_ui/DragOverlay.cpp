/*
 * Lays a mouse-transparent child widget over a window, follows the window's size through an event
 * filter and hands each repaint to the caller's function.
 */
#include "settings_ui/DragOverlay.hpp"

#include <QEvent>
#include <QPainter>

namespace quarn {

DragOverlay::DragOverlay(QWidget& window, std::function<void(QPainter&)> paint)
    : QWidget(&window), paint_(std::move(paint))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window.rect());
    // The window may be resized while the drag lasts.
    window.installEventFilter(this);
    // A child created after its window is on screen stays hidden until shown; raising puts it
    // above its siblings.
    show();
    raise();
}

bool DragOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // False lets the window go on to handle the event itself.
    return false;
}

void DragOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_(painter);
}

}  // namespace quarn
