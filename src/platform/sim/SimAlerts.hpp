#pragma once

#include "platform/Alerts.hpp"

#include <deque>
#include <optional>
#include <vector>

namespace quarn::sim {

// The simulated desktop's alerts: every alert shown is recorded; it stays open until the test
// answers it (`answer`) or, for an admission alert, the caller withdraws it, unless the test has
// chosen an answer given at once (`answerAtOnce`).
// Main thread only, like the real ones.
class SimAlerts final : public Alerts {
public:
    AlertId askToAdmit(const Admission& alert, std::function<void(bool)> answer) override;
    void withdraw(AlertId id) override;
    void ask(const Question& question, std::function<void(bool)> answer) override;

    // Every admission alert shown so far, oldest first.
    const std::vector<Admission>& shown() const { return shown_; }
    // Every question asked so far, oldest first.
    const std::vector<Question>& asked() const { return asked_; }
    // Alerts still open.
    std::size_t open() const { return open_.size(); }
    // Admission alerts withdrawn while open, oldest first.
    const std::vector<Admission>& withdrawn() const { return withdrawn_; }
    // Closes the oldest open alert with the given choice. False when none is open.
    bool answer(bool confirm);

    // When set, every alert is answered so as soon as it is shown.
    std::optional<bool> answerAtOnce;

private:
    struct Open {
        AlertId id;
        std::function<void(bool)> answer;
        std::optional<Admission> admission;  // none for a question
    };
    AlertId open(std::function<void(bool)> answer, std::optional<Admission> admission);

    std::vector<Admission> shown_;
    std::vector<Question> asked_;
    std::vector<Admission> withdrawn_;
    std::deque<Open> open_;
    AlertId lastId_ = 0;
};

}  // namespace quarn::sim
