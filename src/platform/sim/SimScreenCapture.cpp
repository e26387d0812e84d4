/*
 * Plays a capture service whose frames come from calls, not from a timer. `deliverFrame` advances
 * a display's picture and offers it to each live stream; a stream that accepts draws it, records
 * the delivery and queues its handler. Service and streams share one `State` and its mutex: public
 * calls take the lock, while `deliver` and `post` expect it held. A stream needs an output before
 * it can start.
 */
#include "platform/sim/SimScreenCapture.hpp"

#include "platform/sim/TestPattern.hpp"

#include <algorithm>

namespace quarn::sim {

// Streams are driven by `deliverFrame` with the service's lock held.
class SimScreenCapture::Stream final : public CaptureStream {
public:
    Stream(std::shared_ptr<State> state, std::uint32_t displayID, CaptureConfiguration configuration)
        : state_(std::move(state)), displayID_(displayID), configuration_(configuration)
    {}

    void addOutput(std::shared_ptr<SerialQueue> queue, Output output) override
    {
        std::lock_guard lock(state_->mutex);
        // Nothing clears the queue, so a stream keeps its first output for life, even across a
        // stop.
        if (queue_) throw ScreenCaptureError("the stream already has an output");
        if (!queue || !output) throw ScreenCaptureError("an output needs a queue and a handler");
        queue_ = std::move(queue);
        output_ = std::move(output);
    }

    void startCapture() override
    {
        std::lock_guard lock(state_->mutex);
        // `post` uses the queue unchecked, so a running stream must have one.
        if (!queue_) throw ScreenCaptureError("the stream has no output");
        if (!state_->displays.contains(displayID_)) throw ScreenCaptureError("the display is gone");
        if (!state_->streamRefusal.empty()) throw ScreenCaptureError(state_->streamRefusal);
        running_ = true;
    }

    void stopCapture() override
    {
        std::lock_guard lock(state_->mutex);
        // The output, the hold and the last delivery time stay, so a restarted stream still keeps
        // its interval from before the stop.
        running_ = false;
    }

    void holdFrames() override
    {
        std::lock_guard lock(state_->mutex);
        held_ = true;
    }

    bool releaseFrames() override
    {
        std::lock_guard lock(state_->mutex);
        // Read before the flags are cleared. A hold during which no complete frame was withheld
        // gives false and posts nothing.
        bool changed = held_ && changedWhileHeld_;
        held_ = false;
        changedWhileHeld_ = false;
        // The picture as it is now, at once.
        if (changed && running_) {
            // This frame skips the interval check itself, but the next one from `deliverFrame` is
            // timed from it.
            lastDelivery_ = state_->clock->uptime();
            post(CaptureFrameStatus::complete, state_->pictureIndex[displayID_]);
        }
        return changed;
    }

    void refreshFrame() override
    {
        std::lock_guard lock(state_->mutex);
        // During a hold nothing is sent or remembered here. Otherwise the current picture is drawn
        // again, without advancing it and whatever the interval.
        if (!running_ || held_) return;
        lastDelivery_ = state_->clock->uptime();
        post(CaptureFrameStatus::complete, state_->pictureIndex[displayID_]);
    }

    // With the state's lock held.
    bool deliver(std::uint32_t displayID, std::optional<CaptureFrameStatus> status, int pictureIndex)
    {
        if (!running_ || displayID != displayID_) return false;
        double now = state_->clock->uptime();
        // A little slack so that frames exactly one interval apart are not refused by rounding.
        constexpr double kIntervalSlackSeconds = 1e-6;
        // The first frame has no predecessor and passes. With an interval of 0.1 and the last
        // delivery at 5.0, a frame at 5.05 is refused and one at 5.1 accepted.
        if (lastDelivery_ && now - *lastDelivery_ < configuration_.minimumFrameInterval - kIntervalSlackSeconds) {
            return false;
        }
        // Withheld frames and those with another status use up the interval too.
        lastDelivery_ = now;
        // Only complete frames are withheld; another status, or none, passes through a hold
        // unchanged.
        if (held_ && status == CaptureFrameStatus::complete) {
            changedWhileHeld_ = true;
            post(CaptureFrameStatus::withheld, pictureIndex);
        } else {
            post(status, pictureIndex);
        }
        return true;
    }

private:
    // With the state's lock held. A withheld frame carries no picture.
    void post(std::optional<CaptureFrameStatus> status, int pictureIndex)
    {
        std::shared_ptr<PixelBuffer> buffer;
        if (status != CaptureFrameStatus::withheld) {
            // A new buffer for each frame, so the recorded deliveries keep their own pictures. A
            // frame without status gets one too.
            buffer = PixelBuffer::make(configuration_.width, configuration_.height);
            drawTestPattern(*buffer, pictureIndex);
        }
        CapturedFrame frame{status, std::move(buffer), state_->clock->uptime()};
        state_->deliveries.push_back({displayID_, frame});
        // Queued rather than called here, where the lock is held: a handler that called back into
        // the stream would deadlock. The copies of handler and frame let the task run even if the
        // stream is gone.
        queue_->async([output = output_, frame] { output(frame); });
    }

    std::shared_ptr<State> state_;
    std::uint32_t displayID_;
    CaptureConfiguration configuration_;
    std::shared_ptr<SerialQueue> queue_;
    Output output_;
    bool running_ = false;
    bool held_ = false;
    bool changedWhileHeld_ = false;
    std::optional<double> lastDelivery_;
};

void SimScreenCapture::addDisplay(std::uint32_t displayID)
{
    std::lock_guard lock(state_->mutex);
    state_->displays.insert(displayID);
}

void SimScreenCapture::removeDisplay(std::uint32_t displayID)
{
    std::lock_guard lock(state_->mutex);
    // Streams stay running and the picture count is kept, so adding the display again resumes
    // both.
    state_->displays.erase(displayID);
}

void SimScreenCapture::setPermitted(bool permitted)
{
    std::lock_guard lock(state_->mutex);
    state_->permitted = permitted;
}

int SimScreenCapture::permissionRequests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->permissionRequests;
}

void SimScreenCapture::refuseStreams(std::string reason)
{
    std::lock_guard lock(state_->mutex);
    // Checked only when a stream starts; those already running go on.
    state_->streamRefusal = std::move(reason);
}

bool SimScreenCapture::hasPermission()
{
    std::lock_guard lock(state_->mutex);
    return state_->permitted;
}

bool SimScreenCapture::requestPermission()
{
    std::lock_guard lock(state_->mutex);
    ++state_->permissionRequests;
    return state_->permitted;
}

void SimScreenCapture::useClock(const Clock& clock)
{
    std::lock_guard lock(state_->mutex);
    state_->clock = &clock;
}

int SimScreenCapture::deliverFrame(std::uint32_t displayID, std::optional<CaptureFrameStatus> status)
{
    std::lock_guard lock(state_->mutex);
    if (!state_->displays.contains(displayID)) return 0;
    int& index = state_->pictureIndex[displayID];
    // Counted once for each call, not for each stream, so all streams show the same picture. From
    // 3, a complete frame shows 4 and an idle one after it shows 4 again, even if no stream
    // accepted the first.
    if (status == CaptureFrameStatus::complete) ++index;
    int delivered = 0;
    // The service holds streams weakly, so a stream ends when its owner drops it; the leftovers
    // are swept here.
    std::erase_if(state_->streams, [](const std::weak_ptr<Stream>& s) { return s.expired(); });
    for (const auto& weak : state_->streams) {
        if (auto stream = weak.lock(); stream && stream->deliver(displayID, status, index)) ++delivered;
    }
    return delivered;
}

std::vector<SimScreenCapture::Delivery> SimScreenCapture::deliveries() const
{
    std::lock_guard lock(state_->mutex);
    return state_->deliveries;
}

std::vector<CaptureConfiguration> SimScreenCapture::streamConfigurations() const
{
    std::lock_guard lock(state_->mutex);
    return state_->configurations;
}

std::vector<std::uint32_t> SimScreenCapture::shareableDisplays()
{
    std::lock_guard lock(state_->mutex);
    if (!state_->permitted) throw ScreenCaptureError("screen recording is not permitted");
    return {state_->displays.begin(), state_->displays.end()};
}

std::shared_ptr<CaptureStream> SimScreenCapture::makeStream(std::uint32_t displayID,
                                                            const CaptureConfiguration& configuration)
{
    // Refused before anything is recorded, so such a size never shows in `streamConfigurations`.
    // Whether the display exists is checked only in `startCapture`.
    if (!PixelBuffer::supports(configuration.width, configuration.height)) {
        throw ScreenCaptureError("the capture size is not supported");
    }
    auto stream = std::make_shared<Stream>(state_, displayID, configuration);
    std::lock_guard lock(state_->mutex);
    state_->configurations.push_back(configuration);
    state_->streams.push_back(stream);
    return stream;
}

}  // namespace quarn::sim
