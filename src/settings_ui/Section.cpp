/*
 * Stacks a title label over an empty card, which the owner or a subclass fills through card().
 */
#include "settings_ui/Section.hpp"

#include "settings_ui/Card.hpp"
#include "settings_ui/Style.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace quarn {

namespace {
constexpr int kSpacing = 8;
constexpr int kTitleInset = 16;
}  // namespace

Section::Section(QWidget* parent) : QWidget(parent), title_(new QLabel(this)), card_(new Card(this))
{
    auto* column = new QVBoxLayout(this);
    // The column has no margins of its own, so the card spans the section's full width; only the
    // title is inset, by its own margin.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    title_->setFont(Style::headline());
    title_->setContentsMargins(kTitleInset, 0, 0, 0);
    column->addWidget(title_);
    column->addWidget(card_);
}

void Section::setTitle(const QString& title)
{
    title_->setText(title);
}

QString Section::title() const
{
    return title_->text();
}

}  // namespace quarn
