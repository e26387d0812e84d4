#include "platform/linux/X11PendingMoves.hpp"

#include <algorithm>

namespace quarn::linux_desktop {

Point X11PendingMoves::settled(Window window, Point now)
{
    auto p = pending_.find(window);
    if (p == pending_.end()) return now;
    const std::vector<Point>& to = p->second.to;
    auto reached = std::find(to.begin(), to.end(), now);
    if (now != p->second.from && reached == to.end()) {
        pending_.erase(p);
        return now;
    }
    const Point last = to.back();
    if (reached == to.end() - 1) pending_.erase(p);
    return last;
}

void X11PendingMoves::asked(Window window, Point now, Point to)
{
    auto [p, added] = pending_.try_emplace(window, Pending{now, {}});
    p->second.to.push_back(to);
}

void X11PendingMoves::keepOnly(const std::set<Window>& windows)
{
    std::erase_if(pending_, [&](const auto& p) { return !windows.contains(p.first); });
}

}  // namespace quarn::linux_desktop
