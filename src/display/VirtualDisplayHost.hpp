#pragma once

#include "base/MainQueue.hpp"
#include "base/PixelSize.hpp"
#include "model/ConnectionLog.hpp"
#include "model/DisplayLayout.hpp"
#include "model/PhonePlacement.hpp"
#include "platform/PowerSources.hpp"
#include "platform/WindowServer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The virtual display that stands for the phone: made with HiDPI modes shaped like the phone's
// screen, set to the mode that matches the chosen display size, placed beside the display and
// edge where the user put the phone (or, in notebook mode, given the computer's own displays
// as mirrors), and removed again. It also repairs the physical displays after every removal
// and when asked: one found mirroring the phone's display is unmirrored, one left in a mode
// smaller than 640 x 400 points goes back to a normal mode, each with a connection-log line.
//
// Works on the window server given at construction, and places the phone's display among the
// physical displays it and the power sources describe. Main thread only: every operation, and
// the delayed repairs run on the main queue given at construction. One host lives for the
// whole run.
class VirtualDisplayHost {
public:
    static constexpr std::uint32_t kVendorNumber = DisplayLayout::kVirtualDisplayVendorNumber;
    static constexpr std::uint32_t kProductNumber = 1;
    static constexpr std::uint32_t kSerialNumber = 2;
    static constexpr std::uint32_t kNotebookSerialNumber = 3;
    static constexpr double kPixelsPerInch = 460;
    static constexpr double kRefreshRate = 60;
    // After a removal the physical displays are repaired twice: the window server may settle
    // its arrangement late.
    static constexpr double kFirstRepairDelaySeconds = 0.8;
    static constexpr double kSecondRepairDelaySeconds = 2.5;

    // Why `create` gave no display.
    enum class Failure {
        badSize,         // a size not positive, or limits past 32 bits
        noWindowServer,  // the platform has none
        noRoom,          // the window server has no room for another display (no spare output)
        modesRefused,    // the window server refused the display's modes
    };

    // Without a window server no display can be made (`Failure::noWindowServer`) and nothing is
    // placed, mirrored or repaired. Repairs are written to `log`, which must outlive the repairs
    // `main` still holds.
    VirtualDisplayHost(MainQueue& main, ConnectionLog& log, std::shared_ptr<WindowServer> windowServer,
                       std::shared_ptr<PowerSources> powerSources);
    ~VirtualDisplayHost();

    VirtualDisplayHost(const VirtualDisplayHost&) = delete;
    VirtualDisplayHost& operator=(const VirtualDisplayHost&) = delete;

    // Destroys the previous display, then makes one for a phone screen of the given pixels
    // (the coordinator passes even sizes) with its modes and returns its identifier. None when
    // a size is not positive, the display's limits exceed 32 bits, or the window server
    // refuses the display or its modes; a refusal is written to the connection log and the
    // system log with the window server's reason.
    std::optional<DisplayId> create(const std::string& name, std::int64_t pixelWidth, std::int64_t pixelHeight,
                                    bool notebook);
    // Why the latest `create` gave none; none after one that made a display.
    std::optional<Failure> failure() const { return failure_; }

    // Undoes the mirroring, removes the display, and repairs the physical displays 0.8 s and
    // 2.5 s later; the repairs are scheduled also when there was no display.
    void destroy();

    // Makes every other online display that mirrors none mirror `onto`. True when that was
    // applied; false when no transaction could be made, nothing was left to mirror, or the
    // window server refused.
    bool mirrorPhysicalDisplays(DisplayId onto);

    // Sets the display to its HiDPI desktop mode of the phone's aspect whose width is nearest to
    // `targetWidth` points (0: the narrowest) and returns the capture size of that mode (even
    // pixels, never wider than the phone). None when no mode fits or setting it fails.
    std::optional<PixelSize> selectMode(DisplayId display, std::int64_t targetWidth, std::int64_t pixelWidth,
                                        std::int64_t pixelHeight);

    // Moves the display flush against the placement's edge of its display, centred at `along`
    // of that edge. Nothing moves when the placement's display is gone or the origin does not
    // fit 32 bits.
    void place(DisplayId display, const PhonePlacement& next);

    // The identifiers of every online display, in the window server's order.
    std::vector<DisplayId> onlineDisplays() const;

    // Repairs the physical displays (those not of kVendorNumber): with `unmirrorFrom`, one that
    // mirrors exactly that display mirrors nothing again; one in a mode narrower than 640 or
    // lower than 400 points is set to its normal mode. One connection-log line per change.
    // `except` does not change the result.
    void repairPhysicalDisplays(std::optional<DisplayId> except, std::optional<DisplayId> unmirrorFrom);

    // The current virtual display, and the display the others were last mirrored onto.
    std::optional<DisplayId> display() const { return display_; }
    std::optional<DisplayId> mirroredOnto() const { return mirroredOnto_; }

private:
    void unmirror();
    void noteRefusal(WindowServer& windowServer);
    static void repair(WindowServer& windowServer, ConnectionLog& log, std::optional<DisplayId> unmirrorFrom);
    // A sound desktop mode for the display: its default mode, else its widest HiDPI mode, else
    // its widest mode, among the desktop modes at least 640 points wide.
    static std::optional<WindowServer::DisplayMode> normalMode(WindowServer& windowServer, DisplayId display);

    MainQueue& main_;
    ConnectionLog& log_;
    std::shared_ptr<WindowServer> windowServer_;
    std::shared_ptr<PowerSources> powerSources_;
    std::optional<DisplayId> display_;
    std::optional<DisplayId> mirroredOnto_;
    std::optional<Failure> failure_;
};

}  // namespace quarn
