#pragma once

#include "platform/Alerts.hpp"

#include <deque>
#include <optional>
#include <vector>

namespace quarn::sim {

// The simulated desktop's alerts: every alert shown is recorded; it stays open until the test
// answers it (`answer`), unless the test has chosen an answer given at once (`answerAtOnce`).
// Main thread only, like the real ones.
class SimAlerts final : public Alerts {
public:
    void askToAdmit(const Admission& alert, std::function<void(bool)> answer) override;

    // Every alert shown so far, oldest first.
    const std::vector<Admission>& shown() const { return shown_; }
    // Alerts still open.
    std::size_t open() const { return open_.size(); }
    // Closes the oldest open alert with the given choice. False when none is open.
    bool answer(bool confirm);

    // When set, every alert is answered so as soon as it is shown.
    std::optional<bool> answerAtOnce;

private:
    std::vector<Admission> shown_;
    std::deque<std::function<void(bool)>> open_;
};

}  // namespace quarn::sim
