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
    void ask(const Question& question, std::function<void(bool)> answer) override;

    // Every admission alert shown so far, oldest first.
    const std::vector<Admission>& shown() const { return shown_; }
    // Every question asked so far, oldest first.
    const std::vector<Question>& asked() const { return asked_; }
    // Alerts still open.
    std::size_t open() const { return open_.size(); }
    // Closes the oldest open alert with the given choice. False when none is open.
    bool answer(bool confirm);

    // When set, every alert is answered so as soon as it is shown.
    std::optional<bool> answerAtOnce;

private:
    void open(std::function<void(bool)> answer);

    std::vector<Admission> shown_;
    std::vector<Question> asked_;
    std::deque<std::function<void(bool)>> open_;
};

}  // namespace quarn::sim
