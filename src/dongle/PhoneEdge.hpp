#pragma once

#include "base/ClosedRange.hpp"
#include "base/Point.hpp"
#include "base/Rect.hpp"
#include "model/PhysicalDisplays.hpp"
#include "model/Settings.hpp"
#include "platform/EventTap.hpp"
#include "platform/PowerSources.hpp"
#include "platform/TapEvent.hpp"
#include "platform/WindowServer.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace quarn {

// The stretch of a display's edge that faces the phone, located afresh on every call from the
// settings (edge, display, place along it, the phone's kind) and the physical displays: the
// line the desktop is asked to hold the pointer at, whether a move pushes through it, and where
// the cursor comes back from the phone. Main thread only.
class PhoneEdge {
public:
    // Without a window server there are no displays, so no stretch; without power sources no
    // battery.
    PhoneEdge(const Settings& settings, std::shared_ptr<WindowServer> windowServer,
              std::shared_ptr<PowerSources> powerSources);

    PhoneEdge(const PhoneEdge&) = delete;
    PhoneEdge& operator=(const PhoneEdge&) = delete;

    // The line the desktop watches: none with edge switching off, without the display or when
    // no part of its edge faces the phone.
    std::optional<EventTap::EdgeLine> line() const;

    // How far `move` pushes through the stretch, where no other display continues beyond it;
    // none when it does not push there.
    std::optional<double> push(const TapEvent& move) const;

    // 40 points inside the edge, level with `near` as far as the stretch allows (the whole edge
    // where none faces the phone); `near` itself without the display.
    Point pointInside(Point near) const;

private:
    // The display the phone sits beside among `displays`, and the stretch of its edge that faces
    // the phone, if any.
    struct Facing {
        Rect bounds;
        std::optional<ClosedRange> segment;
    };
    std::optional<Facing> facing(const std::vector<DisplayInfo>& displays) const;

    const Settings& settings_;
    PhysicalDisplays displays_;
};

}  // namespace quarn
