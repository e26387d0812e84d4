#include "settings_ui/Fade.hpp"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace quarn::Fade {

namespace {
constexpr int kDurationMilliseconds = 250;
}  // namespace

void setPresent(QWidget& widget, bool present)
{
    if (widget.isHidden() != present) return;
    widget.setVisible(present);
    if (!present || !widget.window()->isVisible()) return;
    auto* effect = new QGraphicsOpacityEffect(&widget);
    effect->setOpacity(0);
    widget.setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(kDurationMilliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(animation, &QPropertyAnimation::finished, &widget, [&widget] { widget.setGraphicsEffect(nullptr); });
    animation->start();
}

}  // namespace quarn::Fade
