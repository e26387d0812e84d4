/*
 * Renders a widget once into a pixmap, then repaints that pixmap at an opacity driven by an
 * animation. Each step stores the new opacity and asks for a repaint. The source is drawn only
 * during construction; afterwards its pointer serves just to match a ghost to its element.
 */
#include "settings_ui/FadeGhost.hpp"

#include "settings_ui/Animation.hpp"

#include <QPainter>
#include <QVariantAnimation>

namespace quarn {

FadeGhost::FadeGhost(QWidget& source, double opacity, const Animation& animation)
    : source_(&source), opacity_(opacity), fade_(new QVariantAnimation(this))
{
    // Only what the element draws, on a clear ground: the window's background shows through
    // around it as it fades, and rounded cards keep their corners.
    const qreal ratio = source.devicePixelRatioF();
    // At a ratio of 2, a 100 by 40 element gets 200 by 80 pixels, which the ratio set next draws
    // at 100 by 40 again.
    picture_ = QPixmap(source.size() * ratio);
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    source.render(&picture_, QPoint(), QRegion(), QWidget::DrawChildren);

    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(source.height());
    setMinimumWidth(0);
    // The layout may stretch or squeeze the width freely, while the fixed height keeps the removed
    // element's space.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fade_->setDuration(animation.milliseconds());
    fade_->setEasingCurve(animation.curve);
    fade_->setStartValue(opacity);
    fade_->setEndValue(0.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        // Deletion waits for the event loop; hiding first makes `of` pass over this ghost until
        // then.
        hide();
        deleteLater();
    });
    fade_->start();
}

FadeGhost* FadeGhost::of(const QWidget& widget, QWidget* parent)
{
    if (!parent) return nullptr;
    for (FadeGhost* ghost : parent->findChildren<FadeGhost*>(Qt::FindDirectChildrenOnly)) {
        if (ghost->source() == &widget && !ghost->isHidden()) return ghost;
    }
    return nullptr;
}

void FadeGhost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(0, 0, picture_);
}

}  // namespace quarn
