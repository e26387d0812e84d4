#include "platform/linux/X11PendingMoves.hpp"

namespace quarn::linux_desktop {

Point X11PendingMoves::settled(Window window, Point now)
{
    auto p = pending_.find(window);
    if (p == pending_.end()) return now;
    const Point last = p->second.last;
    const bool carriedOut = now == last;
    if (carriedOut || clock_.uptime() - p->second.askedAt > kManagerLagSeconds) {
        pending_.erase(p);
        return carriedOut ? last : now;
    }
    return last;
}

void X11PendingMoves::asked(Window window, Point to)
{
    pending_[window] = {to, clock_.uptime()};
}

void X11PendingMoves::keepOnly(const std::set<Window>& windows)
{
    std::erase_if(pending_, [&](const auto& p) { return !windows.contains(p.first); });
}

}  // namespace quarn::linux_desktop
