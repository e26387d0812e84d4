#pragma once

#include "platform/ScreenCaptureService.hpp"
#include "platform/linux/RandrChangeWatch.hpp"
#include "platform/linux/X11Connection.hpp"

#include <mutex>
#include <string>

namespace quarn::linux_desktop {

// Screen capture on an X server: the displays are the active RandR outputs and the RandR 1.5
// monitors over no output (identified as X11WindowServer identifies them: X11OutputGeometry),
// listed when the displays change and kept in between (RandrChangeWatch), and each stream is an
// X11CaptureStream with its own connection. X has no permission to record the screen: every client may read it, so
// permission is always granted and never asked for.
//
// Without an X server there is nothing to capture (no shareable displays). Thread-safe.
class X11ScreenCapture final : public ScreenCaptureService {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11ScreenCapture(std::string displayName = {});

    bool hasPermission() override { return true; }
    bool requestPermission() override { return true; }
    std::vector<std::uint32_t> shareableDisplays() override;
    // Throws ScreenCaptureError when the configured size is not one a PixelBuffer can have.
    std::shared_ptr<CaptureStream> makeStream(std::uint32_t displayID,
                                              const CaptureConfiguration& configuration) override;

private:
    std::string displayName_;
    std::mutex mutex_;
    X11Connection connection_;  // for the list of displays
    RandrChangeWatch watch_;
    std::vector<std::uint32_t> displays_;
};

}  // namespace quarn::linux_desktop
