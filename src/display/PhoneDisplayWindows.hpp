#pragma once

#include "base/Rect.hpp"
#include "platform/Platform.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace quarn {

// The windows on the phone's display when the same phone's session starts again (a change of
// display size or notebook fit, a new hello): its display goes for a moment and the desktop
// carries them onto the main display. Once the new display is live they go back, each at the
// same place relative to it as far as it fits. Every application's windows count, this
// program's own settings window too. Main thread only.
class PhoneDisplayWindows {
public:
    PhoneDisplayWindows() = default;

    // The ordinary windows (layer 0) whose centre lies on `display` now.
    static PhoneDisplayWindows on(const Platform& platform, const Rect& display);

    bool empty() const { return windows_.empty(); }
    // Puts every noted window that still exists onto `display`; their size is kept.
    void bringBack(const Rect& display) const;

private:
    std::shared_ptr<Accessibility> accessibility_;
    Rect display_;
    // Each window with its frame when noted.
    std::vector<std::pair<WindowElement, Rect>> windows_;
};

}  // namespace quarn
