/*
 * Compares the CRTCs as read now with the snapshot taken when this process last placed them, and
 * corrects the corner of a panning display that stayed put. Without a snapshot, corners are
 * returned as read.
 */
#include "platform/linux/X11HeldPanning.hpp"

#include <algorithm>

namespace quarn::linux_desktop {

void X11HeldPanning::placed(std::vector<Crtc> crtcs)
{
    placed_ = std::move(crtcs);
}

std::vector<Point> X11HeldPanning::placesOf(const std::vector<Crtc>& now) const
{
    std::vector<Point> places;
    for (const Crtc& c : now) places.push_back({c.area.x, c.area.y});
    auto sameSet = [&] {
        // Order is ignored, but id, area and panning flag must all match.
        return now.size() == placed_.size() && std::all_of(now.begin(), now.end(), [&](const Crtc& c) {
                   return std::find(placed_.begin(), placed_.end(), c) != placed_.end();
               });
    };
    // As this process left them: nothing moved.
    if (placed_.empty() || sameSet()) return places;
    Point corner{placed_.front().area.x, placed_.front().area.y};
    for (const Crtc& c : placed_) corner = {std::min(corner.x, c.area.x), std::min(corner.y, c.area.y)};
    for (std::size_t i = 0; i < now.size(); ++i) {
        // The server may have grown the panning area with the screen, never moved its corner.
        const bool held =
            now[i].pans && std::any_of(placed_.begin(), placed_.end(), [&](const Crtc& c) {
                return c.id == now[i].id && c.pans && c.area.x == now[i].area.x && c.area.y == now[i].area.y;
            });
        // With the placed corner at (0, 300), a panning CRTC still at (1920, 300) is reported at
        // (1920, 0).
        if (held) places[i] = {now[i].area.x - corner.x, now[i].area.y - corner.y};
    }
    return places;
}

}  // namespace quarn::linux_desktop
