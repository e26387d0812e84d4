#pragma once

#include "platform/Alerts.hpp"
#include "platform/SystemLog.hpp"

#include <memory>

namespace quarn::linux_desktop {

// Alerts on a desktop where the application has no dialogs yet: every question is answered
// "no" at once, and the system log says why, so that a user who wonders why a new phone is
// not admitted finds the reason.
class RefusingAlerts final : public Alerts {
public:
    explicit RefusingAlerts(std::shared_ptr<SystemLog> systemLog);

    void askToAdmit(const Admission& alert, std::function<void(bool)> answer) override;

private:
    std::shared_ptr<SystemLog> systemLog_;
};

}  // namespace quarn::linux_desktop
