/*
 * Works out where each frame will end up from where it shows now and what was asked for it.
 * `settled` makes two passes: the first compares all frames with their requests to learn how far
 * the manager has got, the second uses that to keep or drop each frame's pending requests. It then
 * advances the change number, so the `asked` calls that follow belong to the next change.
 */
#include "platform/linux/X11PendingMoves.hpp"

#include <algorithm>

namespace quarn::linux_desktop {

std::vector<X11PendingMoves::Request>::const_iterator X11PendingMoves::shown(const Pending& pending, Point now)
{
    // Searched from the newest, so a place asked twice counts as its later request. The base of a
    // reverse iterator lies one past its element, hence the step back below.
    auto at = std::find_if(pending.requests.rbegin(), pending.requests.rend(),
                           [&](const Request& r) { return r.place == now; });
    if (at == pending.requests.rend() || now == pending.before) return pending.requests.end();
    return std::prev(at.base());
}

std::map<X11PendingMoves::Window, Point> X11PendingMoves::settled(const std::map<Window, Point>& frames)
{
    // The earliest change whose requests some frame shows the manager has not been through.
    unsigned behindSince = kNoChange;
    const double now = clock_.uptime();
    for (const auto& [window, pending] : pending_) {
        auto frame = frames.find(window);
        if (frame == frames.end()) continue;
        auto at = shown(pending, frame->second);
        if (at != pending.requests.end()) {
            // With requests of changes 3, 4 and 5 and the frame at the place of 4, changes up to 4
            // are carried out and the manager is behind since 5.
            carriedOut_ = std::max(carriedOut_, at->change);
            if (std::next(at) != pending.requests.end()) behindSince = std::min(behindSince, std::next(at)->change);
        } else if (frame->second == pending.before && pending.before != pending.requests.back().place &&
                   now - pending.firstAskedAt <= kManagerBacklogSeconds) {
            behindSince = std::min(behindSince, pending.requests.front().change);
        }
    }
    std::map<Window, Point> result;
    for (const auto& [window, at] : frames) result[window] = settledOne(window, at, behindSince);
    ++change_;
    return result;
}

Point X11PendingMoves::settledOne(Window window, Point now, unsigned behindSince)
{
    auto p = pending_.find(window);
    if (p == pending_.end()) return now;
    Pending& pending = p->second;
    // A copy, since the erasures below would leave a reference dangling.
    const Request last = pending.requests.back();
    const bool timeOver = clock_.uptime() - pending.askedAt > kManagerLagSeconds;
    auto at = shown(pending, now);
    if (now == last.place) {
        // Asked back where it was: carried out, or not begun yet.
        if (now != pending.before || timeOver || carriedOut_ >= last.change) pending_.erase(p);
        return last.place;
    }
    if (at != pending.requests.end()) {
        // Part of the way: what the manager has carried out is no longer pending.
        pending.before = at->place;
        // The shown request is not the last one here, so at least one always remains for `back()`.
        pending.requests.erase(pending.requests.begin(),
                               pending.requests.begin() + (at - pending.requests.begin()) + 1);
        return last.place;
    }
    if (now == pending.before) return last.place;
    // Elsewhere: moved by the manager before it carried out the requests, or after (by it or
    // by the user).
    if (carriedOut_ < last.change && (behindSince <= last.change || !timeOver)) return last.place;
    pending_.erase(p);
    return now;
}

void X11PendingMoves::asked(Window window, Point now, Point to)
{
    const double time = clock_.uptime();
    auto p = pending_.find(window);
    if (p == pending_.end()) {
        pending_[window] = {now, {{to, change_}}, time, time};
        return;
    }
    // `before` and `firstAskedAt` keep their values from the first request, even when the oldest
    // is dropped.
    Pending& pending = p->second;
    pending.requests.push_back({to, change_});
    if (pending.requests.size() > kMaxRequests) pending.requests.erase(pending.requests.begin());
    pending.askedAt = time;
}

void X11PendingMoves::keepOnly(const std::set<Window>& windows)
{
    std::erase_if(pending_, [&](const auto& p) { return !windows.contains(p.first); });
}

}  // namespace quarn::linux_desktop
