#pragma once

#include "platform/WindowServer.hpp"

#include <mutex>

namespace quarn::sim {

// The simulated desktop's window server: displays with modes, virtual displays, mirroring and
// configuration transactions, keeping the rules of a real one.
//
// - Identifiers are handed out from 1 upwards and never reused. There is exactly one main
//   display while any display is online: the first one that came online, until another is
//   made main or it goes, when the first remaining display takes over. The main display's
//   origin is (0, 0): moving it moves every display by the same amount.
// - A display's bounds are its origin and its current mode's size in points.
// - A display that mirrors another reports whom it mirrors and shares its master's origin;
//   asking to mirror a display that mirrors yet another joins that one's master. A display
//   that stops mirroring is placed to the right of every other display, top at y = 0.
// - A virtual display is online once settings gave it its modes; a HiDPI one lists each mode
//   twice, first backed by twice its points in pixels (HiDPI), then as the low-resolution
//   duplicate of one pixel per point.
// - Every online display is active.
// - A transaction takes effect only at completion and only if every request is valid (known
//   online displays, a mode of the display, no display mirroring itself); otherwise nothing
//   changes. Completing a transaction in which nothing was requested is a caller's fault: it
//   is counted (`emptyCompletions`) and otherwise ignored.
class SimWindowServer final : public WindowServer {
public:
    struct DisplaySpec {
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
    DisplayId addDisplay(DisplaySpec spec, std::vector<DisplayMode> modes = {});
    void removeDisplay(DisplayId id);
    void setMainDisplay(DisplayId id);

    // What this process asked of the virtual display when it made it; none for other displays.
    std::optional<VirtualDisplayDescriptor> virtualDisplayDescriptor(DisplayId id);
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

private:
    class SimConfiguration;

    struct Entry {
        DisplayId id = 0;
        std::optional<std::string> uuid;
        Point origin;
        bool isBuiltIn = false;
        std::uint32_t vendorNumber = 0;
        std::vector<DisplayMode> modes;
        std::size_t current = 0;
        DisplayId mirrors = kNoDisplay;
        bool online = false;
        std::optional<VirtualDisplayDescriptor> virtualDescriptor;

        Rect bounds() const;
    };

    struct Request {
        enum class Kind { mirror, mode, origin } kind;
        DisplayId display;
        DisplayId master = kNoDisplay;
        DisplayMode mode;
        Point origin;
    };

    // All under mutex_. `find` answers online displays only.
    static Entry* find(std::vector<Entry>& displays, DisplayId id);
    static void placeBesideOthers(std::vector<Entry>& displays, Entry& entry);
    void keepMainAtOrigin(std::vector<Entry>& displays) const;
    void remove(DisplayId id);
    // Applies the requests in order, all or none; false when one is invalid.
    bool apply(const std::vector<Request>& requests);

    std::mutex mutex_;
    std::vector<Entry> displays_;
    DisplayId mainId_ = kNoDisplay;
    DisplayId nextId_ = 1;
    bool configurationsAllowed_ = true;
    bool refusesVirtualDisplays_ = false;
    TransactionCounts counts_;
};

}  // namespace quarn::sim
