#include "platform/sim/SimAlerts.hpp"

namespace quarn::sim {

void SimAlerts::askToAdmit(const Admission& alert, std::function<void(bool)> answer)
{
    shown_.push_back(alert);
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
