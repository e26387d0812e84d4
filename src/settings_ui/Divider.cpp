/*
 * Draws a one-pixel-high line that stretches with its row and stops short of both edges.
 */
#include "settings_ui/Divider.hpp"

#include "settings_ui/Style.hpp"

#include <QPainter>

namespace quarn {

namespace {
constexpr int kInset = 16;
constexpr double kLineOpacity = 0.12;
}  // namespace

Divider::Divider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A width of 100 gives a line of 68 from x = 16; at 32 or less the clamp leaves nothing to
    // draw.
    painter.fillRect(QRect(kInset, 0, std::max(0, width() - 2 * kInset), 1), Style::primary(*this, kLineOpacity));
}

}  // namespace quarn
