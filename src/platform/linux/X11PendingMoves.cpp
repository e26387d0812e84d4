#include "platform/linux/X11PendingMoves.hpp"

#include <algorithm>

namespace quarn::linux_desktop {

Point X11PendingMoves::settled(Window window, Point now)
{
    auto p = pending_.find(window);
    if (p == pending_.end()) return now;
    Pending& pending = p->second;
    const Point last = pending.places.back();
    const bool timeOver = clock_.uptime() - pending.askedAt > kManagerLagSeconds;
    // Where the frame shows before the last request was carried out, if the manager is behind.
    auto earlier = std::find(pending.places.begin(), pending.places.end() - 1, now);
    const bool behind = now == pending.before || earlier != pending.places.end() - 1;
    if (now == last) {
        // Where it was before, and asked back there: carried out, or not begun yet.
        if (!behind || timeOver) pending_.erase(p);
        return last;
    }
    if (behind) {
        // Part of the way: what the manager has carried out is no longer pending.
        if (earlier != pending.places.end() - 1) {
            pending.before = *earlier;
            pending.places.erase(pending.places.begin(), earlier + 1);
        }
        return last;
    }
    if (!timeOver) return last;
    pending_.erase(p);
    return now;
}

void X11PendingMoves::asked(Window window, Point now, Point to)
{
    auto p = pending_.find(window);
    if (p == pending_.end()) {
        pending_[window] = {now, {to}, clock_.uptime()};
        return;
    }
    Pending& pending = p->second;
    pending.places.push_back(to);
    if (pending.places.size() > kMaxRequests) pending.places.erase(pending.places.begin());
    pending.askedAt = clock_.uptime();
}

void X11PendingMoves::keepOnly(const std::set<Window>& windows)
{
    std::erase_if(pending_, [&](const auto& p) { return !windows.contains(p.first); });
}

}  // namespace quarn::linux_desktop
