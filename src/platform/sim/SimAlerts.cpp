/*
 * Records each alert, then either answers it on the spot or queues it with its callback until it
 * is answered or withdrawn.
 */
#include "platform/sim/SimAlerts.hpp"

#include <algorithm>

namespace quarn::sim {

Alerts::AlertId SimAlerts::askToAdmit(const Admission& alert, std::function<void(bool)> answer)
{
    shown_.push_back(alert);
    return open(std::move(answer), alert);
}

void SimAlerts::withdraw(AlertId id)
{
    auto it =
        std::find_if(open_.begin(), open_.end(), [id](const Open& alert) { return alert.id == id && alert.admission; });
    if (it == open_.end()) return;
    withdrawn_.push_back(*it->admission);
    open_.erase(it);
}

void SimAlerts::ask(const Question& question, std::function<void(bool)> answer)
{
    asked_.push_back(question);
    open(std::move(answer), std::nullopt);
}

Alerts::AlertId SimAlerts::open(std::function<void(bool)> answer, std::optional<Admission> admission)
{
    const AlertId id = ++lastId_;
    // The callback runs here before the caller has the id.
    if (answerAtOnce) {
        answer(*answerAtOnce);
        return id;
    }
    open_.push_back(Open{id, std::move(answer), std::move(admission)});
    return id;
}

bool SimAlerts::answer(bool confirm)
{
    if (open_.empty()) return false;
    // The callback leaves the queue before it runs, so it may itself open or withdraw alerts.
    std::function<void(bool)> reply = std::move(open_.front().answer);
    open_.pop_front();
    reply(confirm);
    return true;
}

}  // namespace quarn::sim
