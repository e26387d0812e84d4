#pragma once

#include "base/Clock.hpp"
#include "platform/ScreenCaptureService.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quarn::sim {

// The simulated desktop's screen capture. Its displays show the moving test pattern; a
// display's picture advances when the test says so (`deliverFrame`), which delivers one frame
// to every running stream of that display, drawn at the stream's size into a new pixel
// buffer and stamped with the clock's uptime. Like the real service it keeps to each stream's
// minimum frame interval (a frame due sooner is not delivered), stops delivering once a display
// is removed, and while a stream is held delivers complete frames as withheld ones (without a
// picture), the current picture following at once when the hold ends.
class SimScreenCapture final : public ScreenCaptureService {
public:
    struct Delivery {
        std::uint32_t displayID = 0;
        CapturedFrame frame;
    };

    void addDisplay(std::uint32_t displayID);
    void removeDisplay(std::uint32_t displayID);
    // Screen recording permission; without it the shareable content cannot be read. A request
    // never grants it by itself: the user grants it in the system's settings (this call).
    void setPermitted(bool permitted);
    // How many times permission was requested.
    int permissionRequests() const;
    // The service refuses to start streams, for this reason; empty: it starts them again.
    void refuseStreams(std::string reason);
    // The media clock that stamps frames (the system clock until set); must outlive the capture.
    void useClock(const Clock& clock);

    // Advances the display's picture and delivers it (with `status`; none for a frame without
    // status) to the running streams of that display. Returns how many streams got it.
    int deliverFrame(std::uint32_t displayID, std::optional<CaptureFrameStatus> status = CaptureFrameStatus::complete);

    std::vector<Delivery> deliveries() const;
    std::vector<CaptureConfiguration> streamConfigurations() const;

    bool hasPermission() override;
    bool requestPermission() override;
    std::vector<std::uint32_t> shareableDisplays() override;
    std::shared_ptr<CaptureStream> makeStream(std::uint32_t displayID,
                                              const CaptureConfiguration& configuration) override;

private:
    class Stream;
    struct State {
        mutable std::mutex mutex;
        std::set<std::uint32_t> displays;
        std::map<std::uint32_t, int> pictureIndex;
        bool permitted = true;
        int permissionRequests = 0;
        std::string streamRefusal;
        const Clock* clock = &Clock::system();
        std::vector<std::weak_ptr<Stream>> streams;
        std::vector<Delivery> deliveries;
        std::vector<CaptureConfiguration> configurations;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quarn::sim
