/*
 * Lays out a title, a body, an optional accessory and a button row once, then lets the texts be
 * replaced in place. The constructor leaves labels and buttons blank, so setTexts() has to run
 * before the dialog is shown.
 */
#include "app/AlertDialog.hpp"

#include "base/L10n.hpp"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

namespace {

constexpr int kTextWidth = 320;

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

QLabel* textLabel()
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    // Texts are shown literally, so markup inside a phone's name is not rendered.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

AlertDialog::AlertDialog(QWidget* accessory) : title_(textLabel()), body_(textLabel()), buttons_(new QDialogButtonBox)
{
    setWindowTitle(qt(L10n::text("KALVENO Quarn")));
    auto* layout = new QVBoxLayout(this);

    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setMinimumWidth(kTextWidth);
    layout->addWidget(title_);
    layout->addWidget(body_);
    if (accessory) layout->addWidget(accessory, 0, Qt::AlignHCenter);

    confirm_ = buttons_->addButton(QString(), QDialogButtonBox::AcceptRole);
    confirm_->setDefault(true);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
}

void AlertDialog::setTexts(const std::string& title, const std::string& body, const std::string& confirm,
                           const std::string& cancel)
{
    title_->setText(qt(title));
    body_->setText(qt(body));
    confirm_->setText(qt(confirm));
    // A notice has no second button at all.
    if (!cancel_ && !cancel.empty()) cancel_ = buttons_->addButton(QString(), QDialogButtonBox::RejectRole);
    // Until some call passes a cancel text there is no second button to update.
    if (!cancel_) return;
    cancel_->setText(qt(cancel));
    // Once made, the button is kept and only hidden for an empty text, so a later question can
    // show it again.
    cancel_->setVisible(!cancel.empty());
}

}  // namespace quarn
