#include "app/QtAlerts.hpp"

#include "base/L10n.hpp"

#include <QDialogButtonBox>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quarn {

namespace {

constexpr int kTextWidth = 320;

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// Title, body and the two buttons; `accessory` (may be null) goes between body and buttons.
QDialog* buildDialog(const std::string& title, const std::string& body, QWidget* accessory, const std::string& confirm,
                     const std::string& cancel)
{
    auto* dialog = new QDialog;
    dialog->setWindowTitle(qt(L10n::text("KALVENO Quarn")));
    auto* layout = new QVBoxLayout(dialog);

    auto* titleLabel = new QLabel(qt(title));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setWordWrap(true);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setMinimumWidth(kTextWidth);
    layout->addWidget(titleLabel);

    auto* bodyLabel = new QLabel(qt(body));
    bodyLabel->setWordWrap(true);
    bodyLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(bodyLabel);

    if (accessory) layout->addWidget(accessory, 0, Qt::AlignHCenter);

    auto* buttons = new QDialogButtonBox;
    QPushButton* confirmButton = buttons->addButton(qt(confirm), QDialogButtonBox::AcceptRole);
    if (!cancel.empty()) buttons->addButton(qt(cancel), QDialogButtonBox::RejectRole);
    confirmButton->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

}  // namespace

QDialog* QtAlerts::admissionDialog(const Admission& alert)
{
    // The code, large in monospaced digits, is what the user compares with the phone.
    auto* code = new QLabel(qt(alert.code));
    code->setTextFormat(Qt::PlainText);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(kCodePointSize);
    font.setWeight(QFont::DemiBold);
    code->setFont(font);
    code->setAlignment(Qt::AlignCenter);
    QString spoken = qt(alert.code);
    spoken.remove(QLatin1Char(' '));
    code->setAccessibleName(spoken);
    code->setFixedWidth(std::max(code->sizeHint().width(), kCodeMinimumWidth));
    return buildDialog(alert.title, alert.body, code, alert.confirm, alert.cancel);
}

QDialog* QtAlerts::questionDialog(const Question& question)
{
    return buildDialog(question.title, question.body, nullptr, question.confirm, question.cancel);
}

void QtAlerts::run(QDialog* dialog, std::function<void(bool)> answer)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answer = std::move(answer)](int result) { answer(result == QDialog::Accepted); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

Alerts::AlertId QtAlerts::askToAdmit(const Admission& alert, std::function<void(bool)> answer)
{
    const AlertId id = ++lastId_;
    QDialog* dialog = admissionDialog(alert);
    admissions_[id] = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [this, id] { admissions_.erase(id); });
    run(dialog, std::move(answer));
    return id;
}

void QtAlerts::withdraw(AlertId id)
{
    auto it = admissions_.find(id);
    if (it == admissions_.end()) return;
    QPointer<QDialog> dialog = it->second;
    admissions_.erase(it);
    if (!dialog) return;
    // Closed without an answer: nothing hears that it finished.
    QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
    dialog->close();
}

void QtAlerts::ask(const Question& question, std::function<void(bool)> answer)
{
    run(questionDialog(question), std::move(answer));
}

}  // namespace quarn
