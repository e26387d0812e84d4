#include "settings_ui/SmallSwitch.hpp"

#include "settings_ui/Style.hpp"

#include <QPainter>

namespace quarn {

namespace {
constexpr int kWidth = 30;
constexpr int kHeight = 18;
constexpr double kKnobInset = 2;
}  // namespace

SmallSwitch::SmallSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SmallSwitch::sizeHint() const
{
    return {kWidth, kHeight};
}

void SmallSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF track(0.5, (height() - kHeight) / 2.0 + 0.5, kWidth - 1, kHeight - 1);
    double radius = track.height() / 2;
    QColor fill = isChecked() ? palette().color(QPalette::Highlight) : Style::primary(*this, 0.18);
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    double knob = track.height() - 2 * kKnobInset;
    double x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}

}  // namespace quarn
