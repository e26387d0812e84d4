#include "app/QtAlerts.hpp"

#include "app/AlertDialog.hpp"

#include <utility>

namespace quarn {

QtAlerts::QtAlerts(const Clock& clock) : admission_(std::make_unique<AdmissionDialog>(clock))
{
    // Its window too is made now: no peer's hello pays for it.
    admission_->winId();
    QObject::connect(admission_.get(), &QDialog::finished, admission_.get(),
                     [this](int result) { admissionFinished(result == QDialog::Accepted); });
}

QtAlerts::~QtAlerts() = default;

AlertDialog* QtAlerts::questionDialog(const Question& question)
{
    auto* dialog = new AlertDialog;
    dialog->setTexts(question.title, question.body, question.confirm, question.cancel);
    return dialog;
}

Alerts::AlertId QtAlerts::askToAdmit(const Admission& alert, std::function<void(bool)> answer)
{
    if (admissionAnswer_) std::exchange(admissionAnswer_, nullptr)(false);
    askedId_ = ++lastId_;
    admissionAnswer_ = std::move(answer);
    admission_->setAdmission(alert);
    admission_->show();
    admission_->raise();
    return askedId_;
}

void QtAlerts::admissionFinished(bool consented)
{
    if (!admissionAnswer_) return;
    askedId_ = 0;
    std::exchange(admissionAnswer_, nullptr)(consented);
}

void QtAlerts::withdraw(AlertId id)
{
    if (id != askedId_ || !admissionAnswer_) return;
    askedId_ = 0;
    admissionAnswer_ = nullptr;
    // Hidden without an answer (hiding does not finish a dialog), once this main-queue job is
    // done: the next phone in line is usually asked about at once, in the dialog as it stands,
    // which spares the window system an unmap and a map.
    QMetaObject::invokeMethod(
        admission_.get(),
        [this] {
            if (!admissionAnswer_) admission_->hide();
        },
        Qt::QueuedConnection);
}

void QtAlerts::ask(const Question& question, std::function<void(bool)> answer)
{
    AlertDialog* dialog = questionDialog(question);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answer = std::move(answer)](int result) { answer(result == QDialog::Accepted); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace quarn
