#pragma once

#include "platform/DisplayArrangement.hpp"
#include "platform/WindowServer.hpp"
#include "platform/sim/SimDesktop.hpp"

#include <map>
#include <memory>

#include <mutex>

namespace quarn::sim {

// The simulated desktop's window server: displays with modes, virtual displays, mirroring and
// configuration transactions, keeping the rules of a real one.
//
// - Identifiers are handed out from 1 upwards and never reused. There is exactly one main
//   display while any display is online: the first one that came online, until another is
//   made main or it goes, when the first remaining display takes over.
// - A display's bounds are its origin and its current mode's size in points.
// - Mirroring and moving follow DisplayArrangement's rules.
// - A virtual display is online once settings gave it its modes (each mode's pixels must fit
//   the descriptor's maximum and an int); a HiDPI one lists each mode
//   twice, first backed by twice its points in pixels (HiDPI), then as the low-resolution
//   duplicate of one pixel per point.
// - Every online display is active.
// - The windows of `desktop` whose centre lies on a display that goes are carried onto the main
//   display, at the same place relative to it as far as they fit (as desktops do when a
//   monitor is unplugged).
// - A transaction takes effect only at completion and only if every request is valid (known
//   online displays, a mode of the display, no display mirroring itself); otherwise nothing
//   changes. Completing a transaction in which nothing was requested is a caller's fault: it
//   is counted (`emptyCompletions`) and otherwise ignored.
class SimWindowServer final : public WindowServer {
public:
    explicit SimWindowServer(std::shared_ptr<SimDesktop> desktop = nullptr) : desktop_(std::move(desktop)) {}

    struct DisplayAttributes {
        std::optional<std::string> uuid;
        // The origin, and the size of the current mode.
        Rect bounds;
        bool isBuiltIn = false;
        std::uint32_t vendorNumber = 0;
    };

    struct TransactionCounts {
        int completed = 0;  // applied or refused
        int cancelled = 0;  // by `cancel` or by dropping the transaction
        int emptyCompletions = 0;
    };

    // Without `modes` the display has one default desktop mode of the bounds' size, one pixel
    // per point. Otherwise those are its modes (their ids are reassigned), and it starts in the
    // first one of the bounds' size, else in the first one.
    DisplayId addDisplay(DisplayAttributes attributes, std::vector<DisplayMode> modes = {});
    void removeDisplay(DisplayId id);
    void setMainDisplay(DisplayId id);

    // Every descriptor of a virtual display asked for, refused or not, in order.
    std::vector<VirtualDisplayDescriptor> virtualDisplayRequests();
    // Whether configurations can be begun (true until set).
    void setConfigurationsAllowed(bool allowed);
    // Makes the window server refuse every new virtual display (false until set).
    void setRefusesVirtualDisplays(bool refuses);
    TransactionCounts transactionCounts();

    std::vector<Display> activeDisplays() override;
    std::vector<DisplayId> onlineDisplays() override;
    DisplayId mainDisplay() override;
    DisplayId mirrorsDisplay(DisplayId display) override;
    std::uint32_t vendorNumber(DisplayId display) override;
    std::optional<Rect> bounds(DisplayId display) override;
    std::optional<DisplayMode> currentMode(DisplayId display) override;
    std::vector<DisplayMode> modes(DisplayId display) override;
    bool setMode(DisplayId display, const DisplayMode& mode) override;
    std::unique_ptr<Configuration> beginConfiguration() override;
    std::optional<DisplayId> createVirtualDisplay(const VirtualDisplayDescriptor& descriptor) override;
    bool applyVirtualDisplaySettings(DisplayId display, const VirtualDisplaySettings& settings) override;
    void destroyVirtualDisplay(DisplayId display) override;
    std::string virtualDisplayRefusal() override;

private:
    class SimConfiguration;

    // What the arrangement does not hold; kept for every display made, online or not.
    struct Identity {
        std::optional<std::string> uuid;
        bool isBuiltIn = false;
        std::uint32_t vendorNumber = 0;
        std::optional<VirtualDisplayDescriptor> virtualDescriptor;
    };

    // All under mutex_.
    void comeOnline(DisplayArrangement::Entry entry);
    void remove(DisplayId id);
    bool apply(const std::vector<DisplayArrangement::Request>& requests);

    std::shared_ptr<SimDesktop> desktop_;
    std::mutex mutex_;
    DisplayArrangement arrangement_;  // the online displays
    std::map<DisplayId, Identity> identities_;
    DisplayId nextId_ = 1;
    bool configurationsAllowed_ = true;
    bool refusesVirtualDisplays_ = false;
    TransactionCounts counts_;
    std::vector<VirtualDisplayDescriptor> virtualDisplayRequests_;
    std::string refusal_;
};

}  // namespace quarn::sim
