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
// (X11OutputGeometry). Its own thread ("quarn.x11-grab") and X connection watch the root window
// with XDamage and make a frame when something on the output changed (the first frame always, a
// moved or reshaped cursor over it too when the cursor is shown), paced by FramePacer (about one
// per minimum frame interval, never more than a second's worth of intervals in any second, early
// enough to catch up with a picture that changes at that very rate), never while `queueDepth`
// frames wait for the output, and never while held (then each frame due is reported as withheld
// and the changes add up for the next one). A frame that only the cursor's move asks for comes
// at most 20 times a second. A refresh makes the next frame a whole one even when nothing
// changed.
//
// The output's picture is kept from one frame to the next: a frame grabs (XShm) only the rows
// the damage covers, draws the cursor in, converts the rows that changed into a pooled
// PixelBuffer (BgraFrameConverter: libyuv, scaled when the configured size differs from the
// output's, a large change split between helper threads) and is stamped with the system uptime
// at which it was grabbed.
//
// The cursor is followed only while it is over the output: then XInput 2 motion events
// (X11MotionEvents) and XFixes cursor events tell when it moved, and its position is read then
// (at most once per frame interval) and, to catch a warp that raised no event, every 0.1 s.
// Elsewhere a mouse moving sends nothing: pointer barriers around the output
// (X11ArrivalBarriers) tell when the mouse brings the pointer over it, and only a warp or an
// absolute move there (a phone's touch), which meets no barrier, is looked for every 0.25 s.
// Without barriers (XFixes 5 and XInput 2.3) the cursor is followed everywhere. A warp from
// elsewhere into a window on the output whose client takes the motion shows within 0.25 s.
// With nothing changing the thread sleeps between those looks.
//
// An output that loses its mode or a server that goes away ends the stream: frames just stop.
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
    void holdFrames() override;
    bool releaseFrames() override;
    void refreshFrame() override;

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
