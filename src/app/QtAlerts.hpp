#pragma once

#include "platform/Alerts.hpp"

#include <QDialog>
#include <QPointer>

#include <map>

namespace quarn {

// The application's alerts as Qt dialogs: modal for the application, raised to the front,
// answered through the main loop (other main-queue jobs run while one is open). Every dialog's
// window is titled with the application's name; the question itself is the dialog's bold first
// line, which a title bar would only repeat, cut.
class QtAlerts final : public Alerts {
public:
    static constexpr int kCodePointSize = 30;
    static constexpr int kCodeMinimumWidth = 220;

    AlertId askToAdmit(const Admission& alert, std::function<void(bool)> answer) override;
    void withdraw(AlertId id) override;
    void ask(const Question& question, std::function<void(bool)> answer) override;

    // The dialogs themselves, built but not shown.
    static QDialog* admissionDialog(const Admission& alert);
    static QDialog* questionDialog(const Question& question);

private:
    static void run(QDialog* dialog, std::function<void(bool)> answer);

    // Admission dialogs still open.
    std::map<AlertId, QPointer<QDialog>> admissions_;
    AlertId lastId_ = 0;
};

}  // namespace quarn
