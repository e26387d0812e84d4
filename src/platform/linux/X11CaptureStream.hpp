#pragma once

#include "platform/ScreenCaptureService.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quarn::linux_desktop {

// A stream of one display's picture: a RandR output, or a RandR 1.5 monitor over no output
// (X11OutputGeometry). Its own thread ("quarn.x11-grab") and X
// connection watch the root window with XDamage and grab the output's rectangle with XShm
// when something in it changed (the first frame always, a moved or reshaped cursor over it
// too when the cursor is shown), at most once per minimum frame interval and never while
// `queueDepth` frames wait for the output. Each grab gets the cursor drawn in, is converted
// (and scaled when the configured size differs from the output's) into a new PixelBuffer
// and is stamped with the system uptime at which it was grabbed. An output that loses its
// mode or a server that goes away ends the stream: frames just stop.
class X11CaptureStream final : public CaptureStream {
public:
    X11CaptureStream(std::string displayName, std::uint32_t output, CaptureConfiguration configuration);
    ~X11CaptureStream() override;

    X11CaptureStream(const X11CaptureStream&) = delete;
    X11CaptureStream& operator=(const X11CaptureStream&) = delete;

    void addOutput(std::shared_ptr<SerialQueue> queue, Output output) override;
    // Throws ScreenCaptureError when the X server cannot be reached, lacks XShm, XDamage,
    // XFixes or RandR, or the output is not active.
    void startCapture() override;
    void stopCapture() override;

private:
    class Worker;

    std::mutex mutex_;
    std::string displayName_;
    std::uint32_t output_;
    CaptureConfiguration configuration_;
    std::shared_ptr<SerialQueue> queue_;
    Output handler_;
    bool stopped_ = false;
    std::unique_ptr<Worker> worker_;
    std::thread thread_;
};

}  // namespace quarn::linux_desktop
