#include "platform/sim/SimWindowServer.hpp"

#include <algorithm>

namespace quarn::sim {

DisplayId SimWindowServer::addDisplay(DisplaySpec spec)
{
    std::lock_guard lock(mutex_);
    DisplayId id = nextId_++;
    displays_.push_back({id, std::move(spec)});
    if (mainId_ == 0) mainId_ = id;
    return id;
}

void SimWindowServer::removeDisplay(DisplayId id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(displays_, [id](const Entry& e) { return e.id == id; });
    if (mainId_ == id) mainId_ = displays_.empty() ? 0 : displays_.front().id;
}

void SimWindowServer::setMainDisplay(DisplayId id)
{
    std::lock_guard lock(mutex_);
    if (std::any_of(displays_.begin(), displays_.end(), [id](const Entry& e) { return e.id == id; })) mainId_ = id;
}

std::vector<WindowServer::Display> SimWindowServer::activeDisplays()
{
    std::lock_guard lock(mutex_);
    std::vector<Display> result;
    for (const Entry& e : displays_) {
        result.push_back({e.id, e.spec.uuid, e.spec.bounds, e.id == mainId_, e.spec.isBuiltIn, e.spec.vendorNumber});
    }
    return result;
}

}  // namespace quarn::sim
