/*
 * Paints a fixed-size switch whose on/off state lives in QAbstractButton: the base class handles
 * clicks and keys, and painting reads isChecked(), isEnabled() and the focus afresh.
 */
#include "settings_ui/SmallSwitch.hpp"

#include "settings_ui/Style.hpp"

#include <QPainter>

namespace quarn {

namespace {
constexpr int kWidth = 30;
constexpr int kHeight = 18;
constexpr double kKnobInset = 2;
// Room around the track for the focus ring, which must show on the highlight-filled track too.
constexpr double kFocusMargin = 2.5;
}  // namespace

SmallSwitch::SmallSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SmallSwitch::sizeHint() const
{
    // Twice 2.5 plus 0.5 is cut to 5, so the hint is 35 by 23; the Fixed size policy holds the
    // widget to it.
    const int margin = static_cast<int>(2 * kFocusMargin + 0.5);
    return {kWidth + margin, kHeight + margin};
}

void SmallSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel keeps the outline inside the 30 by 18 area: at the hinted size the track
    // spans x 3 to 32 and y 3 to 20.
    QRectF track(kFocusMargin + 0.5, (height() - kHeight) / 2.0 + 0.5, kWidth - 1, kHeight - 1);
    double radius = track.height() / 2;
    QColor fill = isChecked() ? palette().color(QPalette::Highlight) : Style::primary(*this, 0.18);
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // The knob is 17 - 2 * 2 = 13 across; its left edge stands at x 5 when off and 17 when on.
    double knob = track.height() - 2 * kKnobInset;
    double x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
    Style::drawFocusRing(painter, *this, track.adjusted(-kFocusMargin, -kFocusMargin, kFocusMargin, kFocusMargin),
                         radius + kFocusMargin);
}

}  // namespace quarn
