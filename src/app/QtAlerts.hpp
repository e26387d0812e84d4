#pragma once

#include "app/AdmissionDialog.hpp"
#include "platform/Alerts.hpp"

#include <functional>
#include <memory>

namespace quarn {

// The application's alerts as Qt dialogs, raised to the front and answered through the main loop
// (other main-queue jobs run while one is open). A question is modal for the application. The
// admission question is one dialog, made with the alerts and asked again for every phone; it
// never takes the keyboard focus by itself, so it is not modal (`AdmissionDialog`). Made after
// the application object.
class QtAlerts final : public Alerts {
public:
    // `clock` times how long the admission question has been focused.
    explicit QtAlerts(const Clock& clock);
    ~QtAlerts() override;

    // One admission question at a time: asking while one is open answers the open one false.
    AlertId askToAdmit(const Admission& alert, std::function<void(bool)> answer) override;
    void withdraw(AlertId id) override;
    void ask(const Question& question, std::function<void(bool)> answer) override;

    // A question's dialog, built but not shown.
    static AlertDialog* questionDialog(const Question& question);

private:
    void admissionFinished(bool consented);

    std::unique_ptr<AdmissionDialog> admission_;
    // The open admission question and its answer; none while the dialog is hidden.
    AlertId askedId_ = 0;
    std::function<void(bool)> admissionAnswer_;
    AlertId lastId_ = 0;
};

}  // namespace quarn
