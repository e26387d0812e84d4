/*
 * Shows an address with a copy button in one row, and a help note below. refresh() sets the
 * address and the translated texts together, so it must run once before the card has anything to
 * show. The copy button takes its text from the address label, which is the only place the address
 * is kept.
 */
#include "settings_ui/RemoteAddressCard.hpp"

#include "settings_ui/CaptionText.hpp"
#include "settings_ui/LocalText.hpp"
#include "settings_ui/Row.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quarn {

using LocalText::text;

namespace {
constexpr int kSpacing = 8;
}  // namespace

RemoteAddressCard::RemoteAddressCard(QWidget* parent)
    : Card(parent), address_(new QLabel), copy_(new QPushButton), help_(CaptionText::note())
{
    auto* control = new QWidget;
    auto* line = new QHBoxLayout(control);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kSpacing);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Plain text keeps the label from reading anything in the address as markup.
    address_->setTextFormat(Qt::PlainText);
    line->addWidget(address_, 0, Qt::AlignVCenter);
    line->addWidget(copy_, 0, Qt::AlignVCenter);
    row_ = new Row(control);
    add(row_);
    add(help_);
    QObject::connect(copy_, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // Read at the time of the click, so the copy matches the address on show after any number
        // of refreshes.
        clipboard->setText(address_->text());
    });
}

void RemoteAddressCard::refresh(const QString& address)
{
    row_->setTitle(text("settings.remote"));
    address_->setText(address);
    copy_->setText(text("settings.remote.copy"));
    help_->setText(text("settings.remote.help"));
}

}  // namespace quarn
