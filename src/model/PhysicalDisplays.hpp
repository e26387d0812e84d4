#pragma once

#include "model/DisplayInfo.hpp"
#include "platform/PowerSources.hpp"
#include "platform/WindowServer.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace quarn {

// The computer's physical displays as the window server drives them, the application's own
// virtual displays left out, each with the form that decides its stand: a built-in screen is a
// notebook's where the machine has an internal battery, else an all-in-one's.
//
// May be called from any thread that may query the window server.
class PhysicalDisplays {
public:
    // Either service may be empty: without a window server there are no displays, without power
    // sources no internal battery.
    PhysicalDisplays(std::shared_ptr<WindowServer> windowServer, std::shared_ptr<PowerSources> powerSources);

    PhysicalDisplays(const PhysicalDisplays&) = delete;
    PhysicalDisplays& operator=(const PhysicalDisplays&) = delete;

    // The active physical displays in the window server's order, read afresh on every call.
    std::vector<DisplayInfo> list() const;

private:
    // Whether the machine has an internal battery: asked the first time a built-in screen needs
    // it and then kept. An unreadable list counts as no battery.
    bool hasBattery() const;

    std::shared_ptr<WindowServer> windowServer_;
    std::shared_ptr<PowerSources> powerSources_;
    mutable std::once_flag batteryAsked_;
    mutable bool hasBattery_ = false;
};

}  // namespace quarn
