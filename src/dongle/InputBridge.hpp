#pragma once

#include "base/Clock.hpp"
#include "base/MainQueue.hpp"
#include "base/Point.hpp"
#include "dongle/DuoForwarder.hpp"
#include "dongle/PhoneActions.hpp"
#include "dongle/PhoneEdge.hpp"
#include "dongle/SerialLink.hpp"
#include "model/Settings.hpp"
#include "platform/EventFlags.hpp"
#include "platform/EventPoster.hpp"
#include "platform/EventTap.hpp"
#include "platform/PowerSources.hpp"
#include "platform/SystemSound.hpp"
#include "platform/TapEvent.hpp"
#include "platform/WindowServer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quarn {

// Decides who gets the computer's mouse and keyboard. In local mode the computer keeps them and
// the bridge watches for the cursor being pushed through the edge that faces the phone and for
// the hotkey; either hands control to the phone (duo mode), in which the cursor is hidden and
// held still and every mouse, scroll and key event is swallowed and written to the dongle
// instead (`DuoForwarder`). Pushing back, the hotkey, the status menu or the application itself
// returns control. `PhoneEdge` locates the edge; the bridge passes on the timed actions it
// performs on the phone of its own (Home, the on-screen keyboard, opening the receiver app) to
// `PhoneActions`.
//
// One instance lives for the whole run; everything happens on the main queue. It reaches the
// rest of the application only through its callbacks.
class InputBridge final {
public:
    enum class Mode {
        local,  // the computer keeps its input
        duo,    // keyboard and mouse drive the phone
    };

    // How the cursor is hidden and shown (the application's cursor control).
    struct CursorHooks {
        std::function<void()> hide;
        std::function<void()> show;
    };

    // The desktop services the bridge works through. `eventTap` and `systemSound` must be set;
    // without an event poster nothing is warped and the cursor's location is unknown, without a
    // window server there are no displays (and no edge), without power sources no battery.
    struct Desktop {
        std::shared_ptr<EventTap> eventTap;
        std::shared_ptr<EventPoster> eventPoster;
        std::shared_ptr<SystemSound> systemSound;
        std::shared_ptr<WindowServer> windowServer;
        std::shared_ptr<PowerSources> powerSources;
    };

    // `log` hears when opening the receiver app fails.
    InputBridge(MainQueue& main, const Clock& clock, SerialLink& serial, Settings& settings, ConnectionLog& log,
                Desktop desktop, CursorHooks cursor);
    ~InputBridge();

    InputBridge(const InputBridge&) = delete;
    InputBridge& operator=(const InputBridge&) = delete;

    // Creates the event tap when there is none; true when a tap exists afterwards, false when
    // the desktop refuses one. The tap is never removed.
    bool startTap();
    bool hasTap() const { return hasTap_; }

    // Leaves duo mode, or enters it (as by the hotkey) with the keyboard's current modifiers.
    void toggle();
    // Returns control to the computer; nothing in local mode.
    void exitDuo();

    Mode mode() const { return mode_; }

    // While true the hotkey is not intercepted (the settings window records a new one).
    void setHotkeySuspended(bool suspended);

    // Called at the end of entering and of leaving duo mode.
    std::function<void()> onChange;
    // Called while entering duo mode, before the dongle is told.
    std::function<void()> willEnterPhone;
    // Asked before each edge test; true blocks edge switching.
    std::function<bool()> edgeBlocked;

    // Phone-side actions.
    void pressHomeOnPhone();
    // The dongle's Bluetooth link to the phone became secured.
    void phoneDidConnect();
    // Types the receiver app's name into the phone's search and opens it. `stillWaiting`
    // answers, when asked later, whether the extended display still waits for the phone.
    void openReceiverApp(std::function<bool()> stillWaiting);

private:
    // Switching.
    bool handle(const TapEvent& event);
    bool handleLocal(const TapEvent& event);
    void enterDuo(std::optional<Point> fromEdgeAt, EventFlags flags);
    void reserveHotkey();
    // Has the tap watch the part of the edge that faces the phone, located anew when asked.
    void watchEdge();
    void warp(Point to);

    // Duo mode: forwarding, and the push back toward the computer.
    bool handleDuo(const TapEvent& event);
    void trackReturn(double dx, double dy);

    MainQueue& main_;
    const Clock& clock_;
    std::shared_ptr<EventTap> tap_;
    std::shared_ptr<EventPoster> poster_;
    std::shared_ptr<SystemSound> sound_;
    CursorHooks cursor_;
    SerialLink& serial_;
    Settings& settings_;
    PhoneEdge edge_;
    DuoForwarder forwarder_;
    PhoneActions actions_;
    Settings::ObserverId settingsObserver_ = 0;

    Mode mode_ = Mode::local;
    bool hotkeySuspended_ = false;
    bool hasTap_ = false;
    double pushAmount_ = 0;
    double lastPushTime_ = 0;
    Point parkPoint_;
    std::optional<Point> returnPoint_;
    double virtualPos_ = 0;
    double returnPush_ = 0;
    std::optional<std::uint16_t> swallowKeyUp_;
};

}  // namespace quarn
