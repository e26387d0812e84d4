#include "settings_ui/Fade.hpp"

#include "settings_ui/Animation.hpp"
#include "settings_ui/FadeGhost.hpp"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace quarn::Fade {

namespace {

// The opacity of a fade-in still running on `widget`, ending it; 1 when none runs.
double endFadeIn(QWidget& widget)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (!effect) return 1;
    double opacity = effect->opacity();
    widget.setGraphicsEffect(nullptr);
    return opacity;
}

void fadeIn(QWidget& widget, double from, const Animation& animation)
{
    auto* effect = new QGraphicsOpacityEffect(&widget);
    effect->setOpacity(from);
    widget.setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(animation.milliseconds());
    fade->setStartValue(from);
    fade->setEndValue(1.0);
    fade->setEasingCurve(animation.curve);
    QObject::connect(fade, &QPropertyAnimation::finished, &widget, [&widget, effect] {
        if (widget.graphicsEffect() == effect) widget.setGraphicsEffect(nullptr);
    });
    fade->start();
}

}  // namespace

FadeGhost* leaveGhost(QWidget& widget, QBoxLayout& layout, int index)
{
    const Animation* animation = Animation::current();
    if (!animation || !widget.isVisible()) return nullptr;
    double opacity = endFadeIn(widget);
    auto* ghost = new FadeGhost(widget, opacity, *animation);
    layout.insertWidget(index, ghost);
    // A layout shows what it takes only once the event loop runs: the picture must stand in
    // for the element at once.
    ghost->show();
    return ghost;
}

void setPresent(QWidget& widget, bool present)
{
    FadeGhost* ghost = FadeGhost::of(widget, widget.parentWidget());
    const Animation* animation = Animation::current();
    if (present) {
        if (!widget.isHidden()) return;
        // Back before its picture has faded: the element takes over from the picture.
        double from = ghost ? ghost->opacity() : 0;
        delete ghost;
        widget.setVisible(true);
        if (animation && widget.window()->isVisible()) fadeIn(widget, from, *animation);
        return;
    }
    if (widget.isHidden()) {
        // Removed at once while a picture of an earlier removal still fades.
        if (!animation) delete ghost;
        return;
    }
    auto* layout = qobject_cast<QBoxLayout*>(widget.parentWidget() ? widget.parentWidget()->layout() : nullptr);
    if (layout) leaveGhost(widget, *layout, layout->indexOf(&widget));
    endFadeIn(widget);
    widget.setVisible(false);
}

void crossFade(QWidget& widget, const std::function<void()>& change)
{
    const Animation* animation = Animation::current();
    QWidget* parent = widget.parentWidget();
    if (!animation || !widget.isVisible() || !parent) {
        change();
        return;
    }
    delete FadeGhost::of(widget, parent);
    auto* ghost = new FadeGhost(widget, endFadeIn(widget), *animation);
    ghost->setParent(parent);
    ghost->setGeometry(widget.geometry());
    ghost->show();
    ghost->raise();
    change();
    fadeIn(widget, 0, *animation);
}

}  // namespace quarn::Fade
