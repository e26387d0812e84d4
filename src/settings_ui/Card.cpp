/*
 * Stacks child rows edge to edge in a vertical layout and paints a rounded, faint panel behind
 * them.
 */
#include "settings_ui/Card.hpp"

#include "settings_ui/Style.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quarn {

namespace {
constexpr double kCornerRadius = 12;
constexpr double kFillOpacity = 0.04;
}  // namespace

Card::Card(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Takes the width on offer but no more height than the rows need, so the card does not stretch
    // in a tall window.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void Card::add(QWidget* child)
{
    column_->addWidget(child);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, Style::primary(*this, kFillOpacity));
}

}  // namespace quarn
