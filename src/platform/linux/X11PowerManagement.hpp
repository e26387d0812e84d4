#pragma once

#include "platform/PowerManagement.hpp"
#include "platform/linux/X11Connection.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace quarn::linux_desktop {

// Power management through the X server's screen saver and DPMS. The main display is asleep
// while DPMS has powered the monitors down or the screen saver is blanking. User activity
// resets the screen saver and forces DPMS on. While any assertion is held the screen saver is
// suspended (XScreenSaverSuspend) and DPMS is disabled; releasing the last one lifts the
// suspension and enables DPMS again if it was enabled when the first was taken.
//
// One connection of its own (X11Connection), kept open while an assertion is held: the
// server ends a client's screen-saver suspension when the client goes. Without an X server the
// display is never asleep, activity does nothing and no assertion is given. Thread-safe.
class X11PowerManagement final : public PowerManagement {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11PowerManagement(std::string displayName = {});

    bool isMainDisplayAsleep() override;
    void declareUserActivity(const std::string& name) override;
    std::unique_ptr<Assertion> preventDisplaySleep(const std::string& name) override;

private:
    class Held;
    struct State {
        explicit State(std::string displayName) : connection(std::move(displayName)) {}
        std::mutex mutex;
        X11Connection connection;
        int held = 0;
        bool dpmsWasEnabled = false;
        // With the mutex held.
        void release();
    };

    std::shared_ptr<State> state_;
};

}  // namespace quarn::linux_desktop
