#include "settings_ui/SettingSlider.hpp"

#include <QWheelEvent>

namespace quarn {

SettingSlider::SettingSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Focus by click or Tab only: the wheel must not take it in passing.
    setFocusPolicy(Qt::StrongFocus);
}

void SettingSlider::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        // Ignored, the event travels on to the parents and scrolls the page.
        event->ignore();
        return;
    }
    QSlider::wheelEvent(event);
}

}  // namespace quarn
