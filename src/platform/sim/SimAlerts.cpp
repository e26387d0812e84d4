#include "platform/sim/SimAlerts.hpp"

namespace quarn::sim {

void SimAlerts::askToAdmit(const Admission& alert, std::function<void(bool)> answer)
{
    shown_.push_back(alert);
    open(std::move(answer));
}

void SimAlerts::ask(const Question& question, std::function<void(bool)> answer)
{
    asked_.push_back(question);
    open(std::move(answer));
}

void SimAlerts::open(std::function<void(bool)> answer)
{
    if (answerAtOnce) {
        answer(*answerAtOnce);
        return;
    }
    open_.push_back(std::move(answer));
}

bool SimAlerts::answer(bool confirm)
{
    if (open_.empty()) return false;
    std::function<void(bool)> reply = std::move(open_.front());
    open_.pop_front();
    reply(confirm);
    return true;
}

}  // namespace quarn::sim
