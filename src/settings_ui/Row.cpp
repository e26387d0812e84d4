/*
 * Lays out a title at the leading edge and a given control at the trailing edge, taking the
 * control over as its child.
 */
#include "settings_ui/Row.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace quarn {

namespace {
constexpr int kInset = 16;
constexpr int kMinimumGap = 16;
constexpr int kMinimumHeight = 40;
}  // namespace

Row::Row(QWidget* control, QWidget* parent) : QWidget(parent), title_(new QLabel(this))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(kInset, 0, kInset, 0);
    line->addWidget(title_, 0, Qt::AlignVCenter);
    // The fixed spacing holds the gap at 16 when the row is narrow and the stretch after it has
    // shrunk to nothing.
    line->addSpacing(kMinimumGap);
    line->addStretch(1);
    control->setParent(this);
    line->addWidget(control, 0, Qt::AlignVCenter);
    setMinimumHeight(kMinimumHeight);
}

void Row::setTitle(const QString& title)
{
    title_->setText(title);
}

QString Row::title() const
{
    return title_->text();
}

}  // namespace quarn
