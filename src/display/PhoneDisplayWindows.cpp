#include "display/PhoneDisplayWindows.hpp"

#include "base/CarriedOnto.hpp"
#include "platform/Accessibility.hpp"
#include "platform/WindowList.hpp"

#include <algorithm>

namespace quarn {

namespace {

// The layer of ordinary application windows in the on-screen list.
constexpr std::int64_t kOrdinaryLayer = 0;

}  // namespace

PhoneDisplayWindows PhoneDisplayWindows::on(const Platform& platform, const Rect& display)
{
    PhoneDisplayWindows noted;
    noted.accessibility_ = platform.accessibility;
    noted.display_ = display;
    if (!platform.accessibility || !platform.windowList) return noted;
    std::optional<std::vector<WindowInfo>> shown = platform.windowList->onScreenWindows();
    if (!shown) return noted;
    // The list tells whose windows show there; the accessibility interface names them.
    std::vector<ProcessId> owners;
    for (const WindowInfo& info : *shown) {
        if (info.layer != kOrdinaryLayer || !info.ownerPid || !info.bounds) continue;
        if (!display.contains(info.bounds->center())) continue;
        if (std::find(owners.begin(), owners.end(), *info.ownerPid) == owners.end()) owners.push_back(*info.ownerPid);
    }
    for (ProcessId pid : owners) {
        for (WindowElement window : platform.accessibility->windows(pid).value_or(std::vector<WindowElement>{})) {
            std::optional<Rect> frame = platform.accessibility->frame(window);
            if (frame && display.contains(frame->center())) noted.windows_.emplace_back(window, *frame);
        }
    }
    return noted;
}

void PhoneDisplayWindows::bringBack(const Rect& display) const
{
    if (!accessibility_) return;
    // Wherever the desktop has put them meanwhile (a window manager may move them late), each
    // goes where it was.
    for (const auto& [window, frame] : windows_)
        accessibility_->setPosition(window, carriedOnto(frame, display_, display));
}

}  // namespace quarn
